// The reference of the start-up benchmark: the least a Qt 5 program with a
// window needs, one Chinese label of the main window's size.

#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label(QString::fromUtf8("截图搜题"));
    label.setWindowTitle(QStringLiteral("minimal"));
    label.resize(980, 680);
    label.show();
    return app.exec();
}
