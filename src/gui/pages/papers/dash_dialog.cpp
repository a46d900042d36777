/*
 * Shows one paper's dashboard and keeps it current. The timer, the refresh button and the
 * constructor all call reload(), which starts a DashFetch and returns at once. The result comes
 * back to on_ok or on_bad, which release the request and update the status line. fetch_ is the
 * shared state: while it is set no second request starts, so each result handler has to clear it.
 */
#include "pages/papers/dash_dialog.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "config_store/configuration.h"
#include "config_store/settings.h"
#include "crash_log/safe_slot.h"
#include "pages/papers/dash_fetch.h"
#include "pages/papers/dash_view.h"

DashDialog::DashDialog(QWidget* parent, const QString& code, const QString& key, const QString& title,
                       const theme::Palette& colours)
    : QDialog(parent),
      code_(code),
      key_(key),
      base_(config_store::key::service_base(config_store::load())),
      colours_(colours) {
    setWindowTitle(title.isEmpty() ? QStringLiteral("试卷后台") : QStringLiteral("试卷后台 · ") + title);
    resize(860, 640);
    setModal(true);
    auto* box = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    status_ = new QLabel(QStringLiteral("加载中…"), this);
    // The headline carries the paper's title from the answer. Without this, QLabel would guess the
    // format and could render a title containing tags as rich text.
    status_->setTextFormat(Qt::PlainText);
    status_->setStyleSheet(QStringLiteral("color:%1;").arg(colours.muted));
    auto_ = new QCheckBox(QStringLiteral("自动刷新（20 秒）"), this);
    auto_->setChecked(true);
    refresh_ = new QPushButton(QStringLiteral("刷新"), this);
    top->addWidget(status_, 1);
    top->addWidget(auto_);
    top->addWidget(refresh_);
    box->addLayout(top);
    view_ = new QTextBrowser(this);
    // Otherwise QTextBrowser would follow a clicked link itself and replace the dashboard.
    view_->setOpenLinks(false);
    box->addWidget(view_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    auto* browser = new QPushButton(QStringLiteral("在浏览器打开"), this);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    bottom->addWidget(browser);
    bottom->addWidget(close);
    box->addLayout(bottom);

    timer_ = new QTimer(this);
    timer_->setInterval(kReloadMs);
    connect(timer_, &QTimer::timeout, this, [this] { reload(); });
    connect(auto_, &QCheckBox::toggled, this, [this](bool on) { on ? timer_->start() : timer_->stop(); });
    connect(refresh_, &QPushButton::clicked, this, [this] { reload(); });
    connect(browser, &QPushButton::clicked, this, [this] { QDesktopServices::openUrl(QUrl(browser_link())); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // The box was ticked before its toggled signal was connected, so the timer has to be started
    // by hand. Its first tick comes only after 20 s, hence the direct reload() as well.
    timer_->start();
    reload();
}

QString DashDialog::browser_link() const {
    return QString::fromStdString(base_) + QStringLiteral("/dash.html?code=") + code_ + QStringLiteral("&key=") + key_;
}

void DashDialog::reload() {
    if (fetch_) return;
    refresh_->setEnabled(false);
    fetch_ = new DashFetch(base_, code_.toStdString(), key_.toStdString(), this);
    connect(fetch_, &DashFetch::ok, this, crash_log::safe_slot("DashDialog.on_ok", [this](const Json& a) { on_ok(a); }));
    connect(fetch_, &DashFetch::bad, this, crash_log::safe_slot("DashDialog.on_bad", [this](const QString& m) { on_bad(m); }));
    fetch_->start();
}

void DashDialog::on_ok(const Json& answer) {
    // This slot runs while the request is still emitting its signal, so deletion waits for the
    // event loop. The QPointer would clear itself only then, so it is nulled now to let the next
    // reload() start.
    if (fetch_) fetch_->deleteLater();
    fetch_ = nullptr;
    // Every answer ends the request, so the button comes back after any.
    refresh_->setEnabled(true);
    // A refusal changes only the status line, as a failed request does in on_bad, so the figures
    // of the last good answer stay visible.
    if (!json::bool_of(answer, "ok")) {
        status_->setText(dash_refusal(answer));
        return;
    }
    status_->setText(dash_headline(answer));
    view_->setHtml(dash_html(answer, colours_, DashLook::Dialog));
}

void DashDialog::on_bad(const QString& message) {
    if (fetch_) fetch_->deleteLater();
    fetch_ = nullptr;
    refresh_->setEnabled(true);
    status_->setText(QStringLiteral("加载失败：") + message);
}
