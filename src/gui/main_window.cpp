/*
 * Shows a title and a time-stamped, read-only log as the whole main window. Opening a paper or the
 * settings only writes a line to that log; the paper call also brings the window forward. Closing
 * quits, because has_tray() returns false.
 */
#include "main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTime>
#include <QVBoxLayout>

#include "app/app_constants.h"
#include "app/resource_path.h"
#include "config/config_store.h"

namespace {
constexpr int kLogLines = 200;
}

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mainWin"));
    setWindowTitle(QString::fromUtf8(app::APP_TITLE));
    resize(720, 480);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("%1  v%2").arg(app::APP_TITLE, config_store::APP_VERSION), this);
    title->setObjectName(QStringLiteral("pageTitle"));
    log_ = new QPlainTextEdit(this);
    log_->setReadOnly(true);
    log_->setMaximumBlockCount(kLogLines);
    layout->addWidget(title);
    layout->addWidget(log_, 1);
}

void MainWindow::show_main() {
    // Restores a minimised window first; raising alone would leave it minimised.
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::open_online(const QString& code) {
    add_log(QStringLiteral("收到在线试卷：%1").arg(code));
    show_main();
}

void MainWindow::add_log(const QString& line) {
    const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    log_->appendPlainText(QStringLiteral("[%1] %2").arg(time, line));
}

void MainWindow::open_settings() {
    add_log(QStringLiteral("配置文件：%1").arg(QString::fromStdString(config_store::config_path())));
}

QIcon MainWindow::_app_icon() const { return QIcon(QString::fromStdString(app::resource_path("app.png"))); }

void MainWindow::closeEvent(QCloseEvent* event) {
    // Without a tray there is no way back to a hidden window: closing ends the program.
    event->accept();
    // run() turns off quitting on the last closed window, so accepting the event alone would leave
    // the event loop running.
    if (!has_tray()) qApp->quit();
}
