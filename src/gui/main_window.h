#pragma once

#include <QIcon>
#include <QWidget>

class QPlainTextEdit;

// The main window: for now its frame and run log, with the interface the
// entry relies on.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    void show_main();
    void open_online(const QString& code);
    void add_log(const QString& line);
    void open_settings();
    QIcon _app_icon() const;
    bool has_tray() const { return false; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPlainTextEdit* log_ = nullptr;
};
