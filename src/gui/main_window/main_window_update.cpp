// The window's part of updates: the check and its report, the update button,
// the download with its progress lines, the installer's start and the quit.

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>

#include <exception>
#include <string>

#include "config_store/data_folder.h"
#include "crash_log/safe_slot.h"
#include "jobs/jobs.h"
#include "main_window/main_window.h"
#include "net/error.h"
#include "updater/download.h"
#include "updater/installer.h"
#include "updater/version.h"
#include "widgets/dark_box.h"

namespace {

// At most one of the two strings is filled, since a download error returns from the job before the
// installer is tried. With both empty the finishing slot goes on to quit the program.
struct Downloaded {
    std::string download_error;  // "kind: text"
    std::string start_error;     // the check of the signature or the start
};

// Cuts after the conversion to QString, so n counts UTF-16 units and the UTF-8 bytes of a Chinese
// character are not split. A text shorter than n comes back whole.
QString first(const std::string& text, int n) { return QString::fromStdString(text).left(n); }

}  // namespace

QString MainWindow::update_button_text() const {
    return update_ ? QStringLiteral("更新 %1").arg(QString::fromStdString(update_->latest))
                   : QStringLiteral("发现新版本");
}

// Keeps the result for start_update, which takes the address, version and size from it. While the
// window is collapsed the button's text is left alone and the tooltip alone carries the version.
void MainWindow::remember_update(const updater::CheckResult& result) {
    update_ = result;
    if (!collapsed_) update_btn_->setText(update_button_text());
    update_btn_->setToolTip(update_button_text());
    update_btn_->show();
}

void MainWindow::check_updates_async(bool silent) {
    // A request made while a check runs is dropped, even one that is not silent. The finishing
    // slot clears the flag before its early returns, so no outcome blocks later checks.
    // about_check neither reads nor sets it.
    if (checking_update_) return;
    checking_update_ = true;
    if (!silent) add_log(QStringLiteral("正在检查更新…"));
    // The sources are worked out before the job starts and copied into it, so the job does not
    // read cfg() from its own thread.
    const updater::Sources from = updater::sources_for(cfg());
    jobs::run<updater::CheckResult>(
        this,
        [from](const jobs::Token& token) {
            return updater::check(from, std::chrono::seconds(10), [token] { return token.cancelled(); });
        },
        crash_log::safe_slot("MainWindow.check_updates", [this, silent](updater::CheckResult r) {
            checking_update_ = false;
            if (!r.ok) {
                // A silent check keeps quiet about failures and about being up to date; a new
                // version is logged either way.
                if (!silent) add_log(QStringLiteral("检查更新失败：%1").arg(first(r.error, 80)));
                return;
            }
            if (r.has_update) {
                remember_update(r);
                const QString latest = QString::fromStdString(r.latest);
                add_log(QStringLiteral("发现新版本 v%1（当前 v%2）").arg(latest, config_store::APP_VERSION));
                if (silent && tray())
                    tray()->showMessage(QStringLiteral("发现新版本"),
                                        QStringLiteral("v%1 可用，点窗口右上角「更新」").arg(latest),
                                        QSystemTrayIcon::Information, 4000);
                return;
            }
            if (!silent) add_log(QStringLiteral("已是最新版本 v%1").arg(config_store::APP_VERSION));
        }),
        updater::CheckResult{false, {}, {}, {}, false, 0, "Error: 检查更新时出错"});
}

void MainWindow::about_check(QLabel* status) {
    // The label can be destroyed before the check ends. The pointer is then null and the text is
    // dropped, while a found update is still remembered.
    QPointer<QLabel> line(status);
    if (line) line->setText(QStringLiteral("正在检查更新…"));
    const updater::Sources from = updater::sources_for(cfg());
    jobs::run<updater::CheckResult>(
        this,
        [from](const jobs::Token& token) {
            return updater::check(from, std::chrono::seconds(10), [token] { return token.cancelled(); });
        },
        crash_log::safe_slot("MainWindow.about_check", [this, line](updater::CheckResult r) {
            QString text;
            if (!r.ok) {
                text = QStringLiteral("检查失败：%1").arg(first(r.error, 60));
            } else if (r.has_update) {
                remember_update(r);
                text = QStringLiteral("发现新版本 v%1，可在左侧「发现新版本」下载").arg(QString::fromStdString(r.latest));
            } else {
                text = QStringLiteral("已是最新版本 v%1").arg(config_store::APP_VERSION);
            }
            if (line) line->setText(text);
        }),
        updater::CheckResult{false, {}, {}, {}, false, 0, "Error: 检查更新时出错"});
}

void MainWindow::start_update() {
    // Without a stored result or a download address the click becomes a check that reports to the
    // log; downloading then takes another click.
    if (!update_ || update_->url.empty()) {
        check_updates_async(false);
        return;
    }
    // A copy, so the question and the download refer to the same version even if another check
    // replaces update_ meanwhile. The size is in bytes: 52428800 / 1048576 is shown as 50MB.
    const updater::CheckResult u = *update_;
    const QString text = QStringLiteral("下载 v%1（%2MB）并安装？\n安装时本程序会自动关闭，装完重新打开即可。")
                             .arg(QString::fromStdString(u.latest))
                             .arg(static_cast<double>(u.size) / 1048576.0, 0, 'f', 0);
    if (!ask_yes(this, QStringLiteral("更新 Solvara"), text, QStringLiteral("确定"), /*danger=*/false)) return;

    // Blocks a second download. Both failure branches of the finishing slot enable the button
    // again; after success it stays disabled because the program quits.
    update_btn_->setEnabled(false);
    // Reset for each download, so the mark left by an earlier one does not affect which progress
    // lines appear.
    progress_mark_ = -1;
    add_log(QStringLiteral("开始下载更新…"));
    QPointer<MainWindow> self(this);
    jobs::run<Downloaded>(
        this,
        [url = u.url, self](const jobs::Token& token) {
            Downloaded d;
            std::string path;
            try {
                path = updater::download(
                    url,
                    [token, self](long long got, long long total) {
                        // Progress is reported from the job, so the log and progress_mark_ are
                        // touched in a posted call. The window may be gone by the time that call
                        // runs, hence the test of self.
                        token.post([self, got, total] {
                            if (!self) return;
                            const std::string line = updater::progress_line(self->progress_mark_, got, total);
                            if (!line.empty()) self->add_log(QString::fromStdString(line));
                        });
                    },
                    std::chrono::seconds(60), [token] { return token.cancelled(); });
            } catch (const net::Error& e) {
                d.download_error = e.text();
            } catch (const std::exception& e) {
                // The prefix keeps the "kind: text" form and also makes the string non-empty when
                // what() is empty, which the test below relies on to recognise a failure.
                d.download_error = std::string("OSError: ") + e.what();
            }
            // A program quitting meanwhile starts no installer.
            if (!d.download_error.empty() || token.cancelled()) return d;
            // Checking a large installer's signature takes a moment: here,
            // off the window's thread.
            token.post([self] {
                if (self) self->add_log(QStringLiteral("下载完成，正在启动安装…"));
            });
            try {
                updater::run_installer(path);
            } catch (const std::exception& e) {
                d.start_error = e.what();
            }
            return d;
        },
        crash_log::safe_slot("MainWindow.update_downloaded", [this](Downloaded d) {
            if (!d.download_error.empty()) {
                add_log(QStringLiteral("下载失败：%1").arg(QString::fromStdString(d.download_error)));
                update_btn_->setEnabled(true);
                return;
            }
            if (!d.start_error.empty()) {
                add_log(QStringLiteral("启动安装失败：%1").arg(QString::fromStdString(d.start_error)));
                update_btn_->setEnabled(true);
                return;
            }
            // The window is the timer's context object, so the quit is not called if the window is
            // destroyed within the 400 ms.
            QTimer::singleShot(400, this, [this] { quit_app(); });
        }),
        Downloaded{"Error: 下载时出错", {}});
}
