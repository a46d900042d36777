/*
 * Drives a scan worker on virtual time with fake sources and keeps what it emits. record() ties
 * the worker's signals to a Recording, and ScriptedPacer::sleep writes into the same log when
 * given that Recording, so sleeps and signals can be checked as one sequence. still_screen()
 * supplies the picture and the recognised text, and state_colours() the expected colour for a
 * state text.
 */
#include "scan_harness.h"


#include "app/app_constants.h"

namespace scan_test {

// The clock moves and the entry is logged before the callback, so on_sleep sees the new time and
// anything it logs comes after its own sleep.
void ScriptedPacer::sleep(double seconds, const scan::ScanControl&) {
    clock_ += seconds;
    // QString::number drops trailing zeros, so 0.4 is logged as "sleep:0.4" and 3.0 as "sleep:3".
    if (rec) rec->log.push_back("sleep:" + QString::number(seconds).toStdString());
    if (on_sleep) on_sleep(seconds);
}

std::vector<std::string> Recording::state_texts() const {
    std::vector<std::string> out;
    for (const auto& s : states) out.push_back(s.text);
    return out;
}

std::vector<std::string> Recording::without(std::initializer_list<const char*> kinds, size_t from) const {
    std::vector<std::string> out;
    for (size_t i = from; i < log.size(); ++i) {
        bool drop = false;
        // rfind from position 0 tests for a prefix: "state" drops every "state:…" entry.
        for (const char* k : kinds) drop = drop || log[i].rfind(k, 0) == 0;
        if (!drop) out.push_back(log[i]);
    }
    return out;
}

// The slots hold `rec` by reference and `clock` by pointer, so both must outlive the connections.
void record(scan::ScanWorker& worker, Recording& rec, const scan::ScanPacer* clock, QObject* context) {
    using W = scan::ScanWorker;
    QObject* ctx = context ? context : &worker;
    // Queued slots run only once the context's thread processes events.
    const Qt::ConnectionType type = context ? Qt::QueuedConnection : Qt::DirectConnection;
    auto s = [](const QString& t) { return t.toStdString(); };
    QObject::connect(&worker, &W::state, ctx, [&rec, clock, s](const QString& text, const QString& colour) {
        // The time is read when the slot runs, which for a queued delivery may be later than the
        // emission.
        rec.states.push_back({s(text), s(colour), clock ? clock->now() : 0.0});
        rec.log.push_back("state:" + s(text));
    }, type);
    QObject::connect(&worker, &W::detail, ctx, [&rec, s](const QString& text) {
        rec.details.push_back(s(text));
        rec.log.push_back("detail:" + s(text));
    }, type);
    QObject::connect(&worker, &W::ocr_done, ctx, [&rec, s](const QString& text) {
        rec.ocr_texts.push_back(s(text));
        rec.log.push_back("ocr:" + s(text));
    }, type);
    QObject::connect(&worker, &W::delta, ctx, [&rec, s](const QString& text) {
        rec.deltas.push_back(s(text));
        rec.log.push_back("delta:" + s(text));
    }, type);
    QObject::connect(&worker, &W::finished_answer, ctx,
                     [&rec, s](const QString& text, double seconds, const scan::AnswerOrigin& origin) {
                         rec.answers.push_back({s(text), seconds, origin});
                         rec.log.push_back("answer:" + s(text));
                     }, type);
    QObject::connect(&worker, &W::failed, ctx, [&rec, s](const QString& text) {
        rec.failures.push_back(s(text));
        rec.log.push_back("failed:" + s(text));
    }, type);
    // Answers like the window: nothing to hide here.
    QObject::connect(&worker, &W::prepare_capture, ctx, [&rec, control = worker.control()](quint64 ticket) {
        // Logged before the acknowledgement, so "prepare" precedes whatever the worker does once
        // it is released.
        rec.log.push_back("prepare");
        control->acknowledge_capture(ticket);
    }, type);
    QObject::connect(&worker, &W::after_capture, ctx, [&rec] { rec.log.push_back("after"); }, type);
    QObject::connect(&worker, &W::loop_returned, ctx, [&rec] { rec.loop_returned = true; }, type);
}

scan::ScanSources still_screen(const std::string& text, double confidence) {
    using scan::ScanSources;
    ScanSources src;
    // A null image: this source has a picture only for regions, not for windows.
    src.capture_window = [](platform::WindowId, const ScanSources::OwnWindows&) { return QImage(); };
    src.make_grabber = [] {
        return ScanSources::Grab([](const scan::Region& r, const ScanSources::OwnWindows&) {
            // The picture takes the region's size, so a 200 by 100 region yields 200 by 100 white
            // pixels.
            QImage img(r.width, r.height, QImage::Format_RGB888);
            img.fill(Qt::white);
            return img;
        });
    };
    // Text and confidence are captured by value, so the engine does not depend on the caller's
    // arguments staying alive.
    src.make_ocr = [text, confidence] {
        return ScanSources::Recognize([text, confidence](const QImage&) {
            return ocr_ai::OcrResult{text, confidence, 0.1, {}};
        });
    };
    return src;
}

// Built once on the first call and shared afterwards; keys must match the emitted text exactly,
// punctuation included.
const std::map<std::string, std::string>& state_colours() {
    static const std::map<std::string, std::string> m = {
        {"就绪，等待题目", app::COLOR_IDLE},
        {"已暂停", app::COLOR_WARN},
        {"纠错中，暂停识别", app::COLOR_WARN},
        {"抓不到这个窗口（最小化 / 已关闭）", app::COLOR_WARN},
        {"监控中（画面没变化，已降频）", app::COLOR_IDLE},
        {"识别中…", app::COLOR_ACCENT},
        {"加载识别模型…", app::COLOR_WARN},
        {"没读到文字（区域里没内容？）", app::COLOR_WARN},
        {"同一道题，已跳过", app::COLOR_IDLE},
        {"本地题库命中", app::COLOR_OK},
        {"看图作答…", app::COLOR_ACCENT},
        {"请求 AI…", app::COLOR_ACCENT},
        {"完成", app::COLOR_OK},
        {"出错（见下方日志）", app::COLOR_ERR},
    };
    return m;
}

}  // namespace scan_test
