#include "widgets/key_capture.h"

#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

KeyCapture::KeyCapture(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("按下新的快捷键"));
    setFixedSize(320, 120);
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(QStringLiteral("请按 F1 ~ F12 中的一个键\n（Esc 取消）"), this);
    hint->setAlignment(Qt::AlignCenter);
    layout->addWidget(hint);
}

void KeyCapture::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        reject();
        return;
    }
    // Modifiers held with the key are not part of the hotkey.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        key_name = QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
