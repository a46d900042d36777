/*
 * Connects the window to a scan run: it checks the settings, starts a worker on its own thread,
 * relays the worker's signals and stores questions, answers and corrections. The session keeps the
 * run's control, not the worker, and drops it on stop, so a late result can still arrive after the
 * run is forgotten. last_question_ and awaiting_answer_ tie each answer or failure to the question
 * on show. Asking again goes through a separate ReAsk object but ends in the same answer handling.
 */
#include "scan/scan_session.h"

#include <QThread>

#include <utility>

#include "answer_text/answer_text.h"
#include "app/app_constants.h"
#include "config_store/configuration.h"
#include "config_store/history.h"
#include "config_store/settings.h"
#include "crash_log/crash_log.h"
#include "crash_log/safe_slot.h"
#include "question_bank/question_bank.h"
#include "scan/re_ask.h"
#include "unicode/code_points.h"
#include "unicode/unicode.h"

namespace scan {

namespace {

// Each line break becomes one space before the cut, so breaks count towards max_chars.
QString one_line(QString s, int max_chars) {
    return unicode::cp_left(s.replace(QLatin1Char('\n'), QLatin1Char(' ')), max_chars);
}

}  // namespace

ScanSession::ScanSession(Json cfg, QObject* parent)
    : QObject(parent),
      cfg_(std::move(cfg)),
      factory_([](const Json& c, Region region, platform::WindowId window) {
          return new ScanWorker(c, region, window);
      }) {}

ScanSession::~ScanSession() {
    // No waiting here: the worker ends its loop by itself and its thread
    // deletes itself; the program waits for it when quitting.
    if (control_) control_->abandon();
}

// The copy in cfg_ serves the next run and the next re-ask; a run under way gets the new record
// through its control.
void ScanSession::set_config(Json cfg) {
    cfg_ = std::move(cfg);
    if (control_) control_->set_config(cfg_);
}

// Applies `change` twice, to the stored record and to the copy in memory, so it must have the same
// effect both times and must not move out of what it captured.
void ScanSession::store(const std::function<void(Json&)>& change) {
    config_store::update(change);
    change(cfg_);
    if (control_) control_->set_config(cfg_);
}

// ---- the run ----

void ScanSession::start() {
    if (config_store::key::api_key(cfg_).empty()) {
        emit log(QStringLiteral("还没配 API Key，先点右上角「设置」"));
        emit state(QStringLiteral("未配置 API Key"), app::COLOR_WARN);
        emit needs_key();
        return;
    }
    const Region region = region_of(cfg_);
    // In window mode the rectangle is not used as the target, so an empty one is refused only
    // outside that mode.
    if (!window_mode(cfg_) && (region.width <= 0 || region.height <= 0)) {
        emit log(QStringLiteral("还没框选区域，先点「框选区域」或「按窗口搜题」"));
        emit state(QStringLiteral("未选监控范围"), app::COLOR_WARN);
        return;
    }
    // A rectangle off the screens (a hand-edited or stale record) would only
    // capture black, and a huge one exhausts memory on the first grab.
    if (const Region desktop = platform::desktop_rect(); !window_mode(cfg_) && !on_desktop(region, desktop)) {
        emit log(QStringLiteral("框选的区域 %1×%2 @ (%3,%4) 超出了屏幕范围（%5×%6），请重新框选")
                     .arg(region.width)
                     .arg(region.height)
                     .arg(region.left)
                     .arg(region.top)
                     .arg(desktop.width)
                     .arg(desktop.height));
        emit state(QStringLiteral("区域超出屏幕"), app::COLOR_WARN);
        return;
    }
    ScanWorker* worker = factory_(cfg_, region, window_of(cfg_));
    control_ = worker->control();
    // The window list and any hold already in force are set before the thread starts, so they
    // apply from the first capture on.
    control_->set_own_windows(own_windows_);
    control_->hold_captures(holds_ > 0);
    // Connected before the thread starts, so no early signal from the worker is lost.
    attach(worker);
    thread_ = ScanWorker::start(worker);
    connect(thread_, &QThread::finished, this, [this, thread = thread_.data()] {
        // After stop() thread_ is null, and after a restart it is the newer thread. Either way the
        // old thread's end must not clear the current run or announce the stop a second time.
        if (thread_ != thread) return;  // a newer run is going
        forget_run();
        emit running_changed(false);
    });
    emit running_changed(true);
    emit log(QStringLiteral("已开始扫描"));
    emit state(QStringLiteral("启动中…"), app::COLOR_WARN);
}

void ScanSession::attach(ScanWorker* worker) {
    connect(worker, &ScanWorker::state, this, &ScanSession::state);
    connect(worker, &ScanWorker::detail, this, &ScanSession::log);
    connect(worker, &ScanWorker::ocr_done, this, &ScanSession::on_ocr);
    connect(worker, &ScanWorker::delta, this, &ScanSession::on_delta);
    connect(worker, &ScanWorker::finished_answer, this,
            [this](const QString& answer, double seconds, const AnswerOrigin& origin) {
                on_answer(answer, seconds, origin);
            });
    connect(worker, &ScanWorker::failed, this, &ScanSession::on_failed);
    // The handlers hide what they must before returning; then the worker,
    // which waits for this word, may capture.
    connect(worker, &ScanWorker::prepare_capture, this, [this, control = worker->control()](quint64 ticket) {
        crash_log::safe_slot("ScanSession.prepare_capture", [this] { emit prepare_capture(); })();
        control->acknowledge_capture(ticket);
    });
    connect(worker, &ScanWorker::after_capture, this, &ScanSession::after_capture);
}

void ScanSession::forget_run() {
    thread_ = nullptr;
    control_.reset();
}

void ScanSession::stop() {
    // The worker finishes the cycle under way by itself; its results still
    // arrive here and are handled like any other.
    if (control_) control_->stop();
    forget_run();
    emit running_changed(false);
    emit state(QStringLiteral("已停止"), app::COLOR_IDLE);
    emit log(QStringLiteral("已停止扫描"));
}

void ScanSession::abandon() {
    // Must come before stop(), which drops control_ and would leave nothing to abandon.
    if (control_) control_->abandon();
    if (re_ask_) re_ask_->cancel();
    stop();
}

void ScanSession::retarget() {
    if (!running()) return;
    emit log(QStringLiteral("监控范围变了，按新的范围重新开始扫描"));
    // start() does not end a run already going, so the old one is stopped first; its worker may
    // still be finishing a cycle when the new one begins.
    stop();
    start();
}

void ScanSession::toggle_pause() {
    if (!control_) {
        emit log(QStringLiteral("还没开始"));
        return;
    }
    const bool paused = !control_->paused();
    control_->set_paused(paused);
    emit state(paused ? QStringLiteral("已暂停") : QStringLiteral("继续扫描"),
               paused ? app::COLOR_WARN : app::COLOR_ACCENT);
    emit log(paused ? QStringLiteral("暂停") : QStringLiteral("继续"));
}

void ScanSession::shot_once() {
    if (!control_) {
        // Without a run this starts a continuing scan, not a single capture.
        start();
        return;
    }
    control_->request_once();
    emit log(QStringLiteral("手动识别一次"));
}

// ---- results ----

void ScanSession::on_ocr(const QString& text) {
    crash_log::safe_slot("ScanSession.on_ocr", [&] {
        crash_log::trace("ocr len=" + std::to_string(unicode::cp_len(text)));
        const std::string q = text.toStdString();
        // A repeated text changes nothing: the question is not announced again and
        // awaiting_answer_ keeps its value.
        if (q == last_question_) return;
        last_question_ = q;
        awaiting_answer_ = true;
        emit question(text);
        emit log(QStringLiteral("识别到：") + one_line(text, 60));
    })();
}

void ScanSession::on_delta(const QString& fragment) { emit delta(fragment); }

// The worker's answers come with an origin and no question, and belong to last_question_. A re-ask
// brings its own question and no origin, because the scan may have read another question
// meanwhile.
void ScanSession::on_answer(const QString& raw, double seconds, const std::optional<AnswerOrigin>& origin,
                            const std::optional<std::string>& question) {
    crash_log::safe_slot("ScanSession.on_answer", [&] {
        crash_log::trace("answer start len=" + std::to_string(unicode::cp_len(raw)));
        const std::string& q = question ? *question : last_question_;
        // A re-ask leaves the flag alone, since the scan may still owe an answer to its own
        // question.
        if (!question) awaiting_answer_ = false;
        const std::string answer = answer_text::ensure_answer_option(raw.toStdString(), q);
        emit this->answer(QString::fromStdString(answer), seconds, origin.value_or(AnswerOrigin{}), !origin);

        const bool bank_hit = origin && origin->bank_used;
        // The tests run left to right, so save() is reached only for a non-empty question, with
        // saving switched on and an answer that did not use the bank.
        if (!bank_hit && !q.empty() && config_store::key::auto_save_bank(cfg_) && question_bank::save(q, answer))
            emit log(QStringLiteral("已存入本地题库"));
        // Written whether or not the bank took the answer; 3.14159 seconds is recorded as 3.14.
        config_store::append_history(config_store::history_entry(q, answer, json::round_to(seconds, 2)));
        crash_log::trace("answer done");
    })();
}

void ScanSession::on_failed(const QString& text) {
    emit log(QStringLiteral("错误：") + text);
    // Failures before any question (a capture, the engine) leave the answer shown.
    if (!std::exchange(awaiting_answer_, false)) return;
    emit answer_failed(text);
}

void ScanSession::hold_captures() {
    // Holds nest: two holders take the count through 1, 2, 1, 0, and only the first and last steps
    // reach the control. The count is kept without a run too, for start() to apply. The first hold
    // may block until a capture under way ends.
    if (holds_++ == 0 && control_) control_->hold_captures(true);
}

void ScanSession::release_captures() {
    // A release without a matching hold is ignored, so the count cannot go below zero.
    if (holds_ == 0) return;
    if (--holds_ == 0 && control_) control_->hold_captures(false);
}

void ScanSession::set_own_windows(std::vector<platform::WindowId> ids) {
    own_windows_ = std::move(ids);
    if (control_) control_->set_own_windows(own_windows_);
}

void ScanSession::apply_correction(const std::string& question, const QString& text) {
    try {
        const std::string q = unicode::strip(question);
        // A bank that refuses the answer costs only the bank: the history
        // still records the correction.
        const bool banked = q.empty() || question_bank::save(q, text.toStdString());
        const bool logged = config_store::append_history(config_store::history_entry(q, text.toStdString(), 0, true));
        if (!banked) emit log(QStringLiteral("纠错保存失败：题库没有存下这条答案"));
        if (!logged) emit log(QStringLiteral("纠错保存失败：历史记录写不进去"));
        // corrected() needs both stores to succeed; after a partial failure only the log messages
        // above are sent.
        if (!banked || !logged) return;
        emit log(QStringLiteral("已纠错：本地题库和历史都已更新"));
        emit corrected();
    } catch (const std::exception& e) {
        // Called from the overlay's dialog: nothing may escape into Qt.
        emit log(QStringLiteral("纠错保存失败：") + QString::fromUtf8(e.what()));
    }
}

// ---- asking again ----

void ScanSession::ask_again() {
    if (last_question_.empty()) {
        emit log(QStringLiteral("还没有识别到题目"));
        return;
    }
    emit log(QStringLiteral("重问中…"));
    emit state(QStringLiteral("重问中…"), app::COLOR_ACCENT);
    emit asking_again();
    // A new ask replaces the one still running: whatever that one still
    // delivers is dropped, so two answers never mix.
    if (re_ask_) {
        re_ask_->cancel();
        // Deletion waits for the event loop, so this also works when called from within one of the
        // old object's own signals.
        re_ask_->deleteLater();
    }
    // Owned by the session; once finished, it stays until the next ask replaces it or the session
    // ends.
    auto* ask = new ReAsk(cfg_, last_question_, client_options_, this);
    re_ask_ = ask;
    connect(ask, &ReAsk::delta, this, &ScanSession::on_delta);
    connect(ask, &ReAsk::done, this, [this, ask](const QString& answer, double seconds) {
        on_answer(answer, seconds, std::nullopt, ask->question());
        emit state(QStringLiteral("完成"), app::COLOR_OK);
    });
    connect(ask, &ReAsk::fail, this, [this](const QString& text) {
        emit log(QStringLiteral("重问失败：") + text);
        emit state(QStringLiteral("出错"), app::COLOR_ERR);
        emit answer_failed(text);
    });
    ask->start();
}

}  // namespace scan
