/*
 * Lets the user pick a published paper and shows its dashboard. reload_papers() fills listed_ and
 * the combo in the same order, and chosen_ is an index into both. User picks, select() and refills
 * lead to choose(), which drops a request for another paper and then calls reload(). Until a paper
 * is chosen, the timer and the refresh button have no effect.
 */
#include "pages/papers/dash_panel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include "config_store/configuration.h"
#include "config_store/settings.h"
#include "crash_log/safe_slot.h"
#include "pages/papers/dash_fetch.h"
#include "pages/papers/dash_view.h"
#include "widgets/win_combo.h"

DashPanel::DashPanel(const theme::Palette& colours, QWidget* parent) : QWidget(parent), colours_(colours) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    auto* top = new QHBoxLayout;
    combo_ = new WinCombo(this);
    combo_->setMinimumWidth(240);
    refresh_ = new QPushButton(QStringLiteral("刷新"), this);
    refresh_->setCursor(Qt::PointingHandCursor);
    auto_ = new QCheckBox(QStringLiteral("自动刷新（20 秒）"), this);
    auto_->setChecked(true);
    top->addWidget(combo_, 1);
    top->addWidget(refresh_);
    top->addWidget(auto_);
    box->addLayout(top);
    status_ = new QLabel(QStringLiteral("选一份试卷看数据"), this);
    status_->setTextFormat(Qt::PlainText);
    status_->setObjectName(QStringLiteral("sub"));
    box->addWidget(status_);
    view_ = new QTextBrowser(this);
    view_->setOpenLinks(false);
    box->addWidget(view_, 1);

    timer_ = new QTimer(this);
    timer_->setInterval(kReloadMs);
    connect(timer_, &QTimer::timeout, this, [this] { reload(); });
    connect(auto_, &QCheckBox::toggled, this, [this](bool on) { on ? timer_->start() : timer_->stop(); });
    connect(refresh_, &QPushButton::clicked, this, [this] { reload(); });
    connect(combo_, QOverload<int>::of(&QComboBox::activated), this, [this](int i) { choose(i); });
    // Ticking the box above happened before the connection, so it did not start the timer.
    timer_->start();
}

void DashPanel::reload_papers() {
    listed_ = online_quiz::published_papers(config_store::load());
    {
        // Keeps the combo from announcing the intermediate states of clearing and refilling.
        const QSignalBlocker block(combo_);
        combo_->clear();
        for (const auto& p : listed_)
            combo_->addItem(QStringLiteral("《%1》 %2").arg(p.title.isEmpty() ? QStringLiteral("未命名") : p.title, p.code));
        if (listed_.empty()) combo_->addItem(QStringLiteral("（还没有发布过在线试卷）"));
        combo_->setCurrentIndex(0);
    }
    // Old indices mean nothing in the new list. With -1, choose(0) counts as a change even if row
    // 0 was chosen before, so a request for the old row 0 is dropped.
    chosen_ = -1;
    if (!listed_.empty()) choose(0);
}

bool DashPanel::select(const QString& code, const QString& key) {
    for (size_t i = 0; i < listed_.size(); ++i)
        if (listed_[i].code == code && listed_[i].key == key) {
            // Setting the index in code does not emit activated, so choose() must be called
            // explicitly. Without a match the current choice stays as it was.
            combo_->setCurrentIndex(static_cast<int>(i));
            choose(static_cast<int>(i));
            return true;
        }
    return false;
}

void DashPanel::choose(int index) {
    // Also covers the placeholder row: with no papers, picking row 0 gives 0 >= 0 and returns.
    if (index < 0 || index >= static_cast<int>(listed_.size())) return;
    if (index != chosen_) {
        // A request for the paper chosen before would show the wrong paper.
        if (fetch_) {
            // deleteLater() leaves the old request alive until the event loop runs, so it is
            // disconnected first and cannot deliver its answer in between. Picking the same paper
            // again skips this block and lets its running request finish.
            QObject::disconnect(fetch_, nullptr, this, nullptr);
            fetch_->deleteLater();
        }
        fetch_ = nullptr;
        chosen_ = index;
    }
    reload();
}

void DashPanel::reload() {
    if (chosen_ < 0 || fetch_) return;
    const auto& paper = listed_[static_cast<size_t>(chosen_)];
    refresh_->setEnabled(false);
    // The service base is read from the configuration on each reload, so a changed setting applies
    // from the next request.
    fetch_ = new DashFetch(config_store::key::service_base(config_store::load()), paper.code.toStdString(),
                           paper.key.toStdString(), this);
    connect(fetch_, &DashFetch::ok, this, crash_log::safe_slot("DashPanel.on_ok", [this](const Json& a) { on_ok(a); }));
    connect(fetch_, &DashFetch::bad, this, crash_log::safe_slot("DashPanel.on_bad", [this](const QString& m) { on_bad(m); }));
    fetch_->start();
}

// Must come first in both result handlers, since reload() refuses to start while fetch_ is set.
// Deletion is deferred because the request is still emitting the signal that led here.
void DashPanel::finish() {
    if (fetch_) fetch_->deleteLater();
    fetch_ = nullptr;
    refresh_->setEnabled(true);
}

void DashPanel::on_ok(const Json& answer) {
    finish();
    if (!json::bool_of(answer, "ok")) {
        status_->setText(dash_refusal(answer));
        return;
    }
    status_->setText(dash_headline(answer));
    view_->setHtml(dash_html(answer, colours_, DashLook::Panel));
}

void DashPanel::on_bad(const QString& message) {
    finish();
    status_->setText(QStringLiteral("加载失败：") + message);
}
