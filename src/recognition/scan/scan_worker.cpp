/*
 * Runs the scan as repeated cycles on a thread of its own. A cycle has the overlay hidden, takes a
 * picture, and goes on only if the picture has changed, holds enough text and shows another
 * question than the last one read; then it answers from the bank or, failing that, from the model.
 * Each early exit has its own wait, so the loop never runs flat out. Pause, stop, holds, forced
 * cycles and the configuration arrive through the shared ScanControl, while results leave as
 * signals. The picture, question key and idle count remembered from earlier cycles decide how far
 * the next one gets.
 */
#include "scan/scan_worker.h"

#include <QMetaMethod>
#include <QThread>
#include <QTime>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <typeinfo>
#include <utility>

#include "app/app_constants.h"
#include "capture/capture.h"
#include "config_store/settings.h"
#include "crash_log/crash_log.h"
#include "jobs/jobs.h"
#include "net/error.h"
#include "question_bank/question_bank.h"
#include "unicode/number_text.h"
#include "unicode/unicode.h"

namespace scan {

namespace {

using app::COLOR_ACCENT;
using app::COLOR_ERR;
using app::COLOR_IDLE;
using app::COLOR_OK;
using app::COLOR_WARN;

constexpr int kKeyLength = 300;
constexpr int kMinTextLength = 6;
constexpr int kMaxIdleRounds = 8;
// How long a capture waits for the window to have hidden the overlay.
constexpr double kCaptureAckWait = 0.2;
// The shortest wait between cycles, drawing or not.
constexpr double kLeastIdle = 0.15;

// The screen could not be read at all (a window that cannot be captured
// is not a failure: it is reported as a state).
class CaptureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Failure {
    std::string type, message;
};

// The failure being handled, as the run log shows it; call inside a catch block.
Failure current_failure() {
    // The bare throw raises the exception in flight again so that the handlers can sort it by
    // type; with none in flight it would end the program.
    try {
        throw;
    } catch (const net::Error& e) {
        return {e.name(), e.message()};
    } catch (const std::exception& e) {
        return {crash_log::current_exception_name(), e.what()};
    } catch (...) {
        return {crash_log::current_exception_name(), {}};
    }
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// Two decimals, always with a point whatever the locale.
QString f2(double v) { return unicode::fixed(v, 2); }

// Counts code points, not bytes: three Chinese characters take nine bytes in UTF-8 but have length
// 3, which is under kMinTextLength.
int length_of(const std::string& text) { return static_cast<int>(unicode::to_u32(text).size()); }

}  // namespace

// ---- rules ------------------------------------------------------------------

std::string question_key(const std::string& text) {
    // Built from code points, so the cut cannot split a character. "1 + 2" and "1+2" give one key,
    // and so do two texts that differ only after their 300th character that is not white space.
    std::u32string key;
    for (char32_t c : unicode::to_u32(text)) {
        if (unicode::is_space(c)) continue;
        key.push_back(c);
        if (key.size() == kKeyLength) break;
    }
    return unicode::to_utf8(key);
}

std::optional<QRect> ratio_box(QSize size, const Json& ratio) {
    if (!ratio.is_object() || ratio.empty()) return std::nullopt;
    // A value that is not a number clears this flag, and the whole box is then dropped further
    // down; a missing value just takes its default.
    bool ok = true;
    auto value = [&](const char* key, double missing) {
        const auto it = ratio.find(key);
        if (it == ratio.end()) return missing;
        if (!it->is_number()) ok = false;
        return ok ? it->get<double>() : missing;
    };
    // The origin stops at 0.98 and the size is trimmed to the room left, so the box stays inside
    // the picture. With x 0.5 and w 0.8 on a width of 1000, w becomes 0.5 and the box runs from
    // 500 to 1000.
    const double x = std::clamp(value("x", 0.0), 0.0, 0.98);
    const double y = std::clamp(value("y", 0.0), 0.0, 0.98);
    const double w = std::max(std::min(value("w", 1.0), 1.0 - x), 0.02);
    const double h = std::max(std::min(value("h", 1.0), 1.0 - y), 0.02);
    if (!ok) return std::nullopt;
    const int W = size.width(), H = size.height();
    const int left = static_cast<int>(x * W), top = static_cast<int>(y * H);
    const int right = static_cast<int>((x + w) * W), bottom = static_cast<int>((y + h) * H);
    // The least width of 0.02 is 8 pixels on a picture 400 wide, so even a valid ratio can end
    // here.
    if (right - left <= 8 || bottom - top <= 8) return std::nullopt;
    return QRect(left, top, right - left, bottom - top);
}

QImage crop_to_ratio(const QImage& image, const Json& ratio) {
    const auto box = ratio_box(image.size(), ratio);
    if (!box) return image;
    const QImage part = image.copy(*box);
    return part.isNull() ? image : part;
}

// One round gives 0.4 s, three give 1.2 s, and the eighth reaches the ceiling (3.2 cut to 3.0),
// which is why counting stops at kMaxIdleRounds.
double idle_sleep(int idle_rounds) { return std::min(0.4 * idle_rounds, 3.0); }

bool detail::ocr_poor(const std::string& text, double confidence) {
    const std::u32string t = unicode::to_u32(unicode::strip(unicode::to_qstring(text)));
    // Besides judging short text as poor, this keeps the division below from meeting an empty
    // string.
    if (t.size() < 12) return true;
    const auto ideographs = std::count_if(t.begin(), t.end(), [](char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; });
    // Of 20 characters, 8 ideographs make 0.40 and count as poor, while 9 make 0.45 and pass.
    if (static_cast<double>(ideographs) / static_cast<double>(t.size()) < 0.42) return true;
    // A confidence of exactly 0.0 is not held against the text; only values above it and under
    // 0.78 are.
    if (confidence != 0.0 && confidence < 0.78) return true;
    return t.find(U'\u25A1') != std::u32string::npos || t.find(U"\u53E3\u53E3") != std::u32string::npos;
}

// ---- sources ----------------------------------------------------------------

ScanSources ScanSources::real() {
    ScanSources s;
    s.capture_window = [](platform::WindowId id, const OwnWindows& own) { return capture::capture(id, own); };
    s.make_grabber = [] {
        // Shared because std::function copies what it captures: every copy of the returned
        // function then uses this one grabber.
        auto grabber = std::make_shared<capture::ScreenGrabber>();
        return Grab([grabber](const Region& r, const OwnWindows& own) {
            return grabber->grab(r.left, r.top, r.width, r.height, own);
        });
    };
    s.make_idle = [](const Region& r, platform::WindowId window, ScanControl& control) -> Idle {
        auto watch = window ? std::make_shared<platform::DrawingWatch>(window)
                            : std::make_shared<platform::DrawingWatch>(r.left, r.top, r.width, r.height);
        // Without a working watch the worker gets no idle function, and idle_for falls back to the
        // pacer.
        if (!watch->ok()) return nullptr;
        // The watch goes with the loop, on its thread: the waker only borrows it.
        control.set_waker([w = watch.get()] { w->wake(); });
        return [watch, &control](double seconds, const OwnWindows& own) {
            // A first stretch by time: what a capture itself causes to be
            // drawn settles, and a flickering corner cannot spin the loop.
            const double gap = std::min(seconds, kLeastIdle);
            // A wait of 1.2 s spends 0.15 s here and about 1050 ms on the watch; one of 0.15 s or
            // less never reaches the watch.
            if (!control.wait_for(gap) || seconds <= gap) return false;
            return watch->wait(static_cast<int>((seconds - gap) * 1000), own);
        };
    };
    s.make_ocr = [] {
        auto engine = std::make_shared<ocr_ai::OcrEngine>();
        return Recognize([engine](const QImage& image) { return engine->recognize(image); });
    };
    return s;
}

// ---- the worker -------------------------------------------------------------

ScanWorker::ScanWorker(Json cfg, Region region, platform::WindowId window)
    : ScanWorker(std::move(cfg), region, window, ScanSources::real(), std::make_unique<SteadyPacer>()) {}

// The configuration moves into the control, where cycles look it up, and a null pacer is replaced,
// so pacer_ can be used without a test.
ScanWorker::ScanWorker(Json cfg, Region region, platform::WindowId window, ScanSources sources,
                       std::unique_ptr<ScanPacer> pacer)
    : control_(std::make_shared<ScanControl>(std::move(cfg))),
      region_(region),
      window_(window),
      sources_(std::move(sources)),
      pacer_(pacer ? std::move(pacer) : std::make_unique<SteadyPacer>()) {
    // Answers cross to the window's thread with their origin.
    qRegisterMetaType<scan::AnswerOrigin>("scan::AnswerOrigin");
}

ScanWorker::~ScanWorker() = default;

QThread* ScanWorker::start(ScanWorker* worker) {
    auto* thread = new QThread;
    thread->setObjectName("ScanWorker");
    // Qt refuses to move an object that has a parent, so the worker must have been made without
    // one.
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &ScanWorker::loop, Qt::DirectConnection);
    // Direct: the window's event loop may already be gone when quitting.
    connect(worker, &ScanWorker::loop_returned, thread, &QThread::quit, Qt::DirectConnection);
    // The worker belongs to the finished thread and is deleted there as it winds down; the QThread
    // object belongs to the thread that called start and needs that one's event loop.
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // The callback holds the control, not the worker, so it can still be called after the worker
    // has deleted itself. Adopting comes before the thread starts, so no run goes unregistered.
    jobs::adopt(thread, [control = worker->control()] { control->abandon(); });
    thread->start();
    return thread;
}

void ScanWorker::loop() {
    crash_log::guarded("ScanWorker.loop", [this] {
        emit_state("就绪，等待题目", COLOR_IDLE);
        // Only a screen rectangle needs a grabber; a window is captured through capture_window
        // instead.
        if (window_ == 0) grab_ = sources_.make_grabber();
        if (sources_.make_idle && pacer_->real_time()) idle_ = sources_.make_idle(region_, window_, *control_);
        while (control_->running()) {
            // A forced cycle gets past the pause. Its flag stays set until cycle() has a picture
            // to read, so a skipped capture is tried again.
            if (control_->paused() && !control_->force_once()) {
                emit_state("已暂停", COLOR_WARN);
                pause_for(0.2);
                continue;
            }
            // An exception costs only its own cycle. The report has to be made inside the handler,
            // because emit_failure looks at the exception in flight.
            try {
                cycle();
            } catch (...) {
                emit_failure();
            }
        }
    });
    // Made on this thread, so released here; the waker first, so that no
    // stop is still using the watch.
    control_->set_waker({});
    idle_ = nullptr;
    grab_ = nullptr;
    // Comes last because it makes the thread quit, after which the worker is deleted.
    emit loop_returned();
}

void ScanWorker::pause_for(double seconds) { pacer_->sleep(seconds, *control_); }

void ScanWorker::idle_for(double seconds) {
    if (idle_)
        idle_(seconds, control_->own_windows());
    else
        pause_for(seconds);
}

void ScanWorker::emit_state(const char* text, const char* colour) {
    emit state(QString::fromUtf8(text), QString::fromLatin1(colour));
}

void ScanWorker::emit_failure() {
    // A request abandoned because of a stop is no failure.
    if (request_cancelled_) return;
    const Failure f = current_failure();
    emit failed(q(f.type + ": " + f.message));
    emit_state("出错（见下方日志）", COLOR_ERR);
    // Standard error is the crash log once the program runs.
    const std::string report = "\n--- " + QTime::currentTime().toString("HH:mm:ss").toStdString() +
                               " ScanWorker ---\n" + crash_log::failure_report();
    std::fputs(report.c_str(), stderr);
    std::fflush(stderr);
    // Keeps a failure that repeats in every cycle from flooding the log.
    pause_for(1.5);
}

ScanSources::Recognize& ScanWorker::ensure_ocr() {
    if (!ocr_) {
        emit_state("加载识别模型…", COLOR_WARN);
        // If making the engine throws, ocr_ stays empty and the next cycle that needs it tries
        // again.
        ocr_ = sources_.make_ocr();
    }
    return *ocr_;
}

bool ScanWorker::capture_cleared() {
    const quint64 ticket = control_->request_capture();
    emit prepare_capture(ticket);
    // Nobody to hide anything: no answer to wait for.
    if (!isSignalConnected(QMetaMethod::fromSignal(&ScanWorker::prepare_capture))) return true;
    if (control_->wait_capture_ack(ticket, kCaptureAckWait)) return true;
    // A busy or stopped window: a picture that may show the overlay is never taken.
    emit after_capture();
    return false;
}

void ScanWorker::cycle() {
    // Left set from an earlier cycle, this would make emit_failure swallow a real failure.
    request_cancelled_ = false;
    // Spares the overlay a pointless hiding. A hold can still begin while the window is being
    // waited for, so capture_unless_held asks again at the moment of capture.
    if (control_->captures_held()) {
        emit_state("纠错中，暂停识别", COLOR_WARN);
        pause_for(0.2);
        return;
    }
    if (!capture_cleared()) return;
    // Time for the window system to take the overlay off the screen.
    pause_for(0.06);

    QImage image;
    const auto take = [&] {
        const ScanSources::OwnWindows own = control_->own_windows();
        image = window_ != 0 ? sources_.capture_window(window_, own) : grab_(region_, own);
    };
    bool taken = false;
    try {
        taken = control_->capture_unless_held(take);
    } catch (...) {
        // The window must hear that the capture is over on the failing path too, or what it hid
        // would stay hidden.
        emit after_capture();
        throw;
    }
    emit after_capture();
    if (!taken) return;
    if (window_ != 0) {
        if (image.isNull()) {
            emit_state("抓不到这个窗口（最小化 / 已关闭）", COLOR_WARN);
            pause_for(1.2);
            return;
        }
        const auto cfg = control_->config();
        if (const auto it = cfg->find("win_ratio"); it != cfg->end()) {
            try {
                image = crop_to_ratio(image, *it);
            } catch (...) {
                // The whole window then.
            }
        }
    } else if (image.isNull()) {
        throw CaptureError("cannot read the screen region");
    }

    // Taken after the crop, so changes elsewhere in the window do not count.
    Fingerprint seen = fingerprint(image);
    const bool unchanged = config_store::key::dedupe(*control_->config()) && last_seen_ &&
                           !control_->force_once() && same_capture(*last_seen_, seen);
    // Replaced even when nothing changed: each picture is compared with the one just before it,
    // not with the last one read.
    last_seen_ = std::move(seen);
    if (unchanged) {
        idle_rounds_ = std::min(idle_rounds_ + 1, kMaxIdleRounds);
        // Equality rather than "at least" shows the message once per quiet stretch, since the
        // count passes 3 once and then stops at 8.
        if (idle_rounds_ == 3) emit_state("监控中（画面没变化，已降频）", COLOR_IDLE);
        idle_for(idle_sleep(idle_rounds_));
        return;
    }

    idle_rounds_ = 0;
    control_->clear_force_once();
    emit_state("识别中…", COLOR_ACCENT);
    const ocr_ai::OcrResult ocr = ensure_ocr()(image);
    // Once a run: a fallback engine reads worse, and the user should know.
    if (!engine_logged_ && !ocr.engine.empty()) {
        engine_logged_ = true;
        emit detail(q(ocr.engine));
    }
    const QString ocr_cost = f2(ocr.seconds);
    const int length = length_of(ocr.text);
    // The question key is left alone here, so a question that vanishes and comes back is not asked
    // twice.
    if (length < kMinTextLength) {
        emit detail("OCR " + ocr_cost + "s · 没读到文字，跳过");
        emit_state("没读到文字（区域里没内容？）", COLOR_WARN);
        idle_for(0.6);
        return;
    }

    const std::string key = question_key(ocr.text);
    // A forced cycle gets past the picture test but not this one: the same question still ends
    // here.
    if (key == last_q_key_) {
        emit detail("OCR " + ocr_cost + "s · 同一道题，跳过（不重复请求）");
        emit_state("同一道题，已跳过", COLOR_IDLE);
        idle_for(std::max(1.0, config_store::key::scan_interval(*control_->config())));
        return;
    }
    // Set before an answer is sought, so a question whose request fails is not sent again by later
    // cycles until another has been read.
    last_q_key_ = key;
    emit ocr_done(q(ocr.text));
    emit detail("OCR " + ocr_cost + "s · " + QString::number(length) + " 字 · 置信 " + f2(ocr.confidence));

    if (config_store::key::bank_first(*control_->config())) {
        if (const auto hit = question_bank::lookup(ocr.text)) {
            AnswerOrigin origin;
            origin.bank_used = true;
            origin.bank_score = hit->score;
            // The 0.0 seconds tell the receiver that no model was called, and the return below
            // ends the cycle before one is.
            emit finished_answer(q("答案：" + hit->answer + "\n解析：" + hit->solution), 0.0, origin);
            emit detail("题库命中（相似度 " + f2(hit->score) + "）· 未调用 AI");
            emit_state("本地题库命中", COLOR_OK);
            idle_for(std::max(0.3, config_store::key::scan_interval(*control_->config())));
            return;
        }
    }

    double ai_cost = 0.0;
    AnswerOrigin origin;
    // If this throws, no finished_answer is emitted; the failure goes to loop() and is reported
    // there.
    const std::string answer = answer_by_model(*control_->config(), ocr.text, ocr.confidence, image, ai_cost, origin);
    if (origin.last_usage && origin.last_usage->total != 0) {
        emit detail("AI " + f2(ai_cost) + "s · 输入 " + QString::number(origin.last_usage->in) + " / 输出 " +
                    QString::number(origin.last_usage->out) + " tokens");
    }
    emit finished_answer(q(answer), ai_cost, origin);
    emit detail("OCR " + ocr_cost + "s + AI " + f2(ai_cost) + "s ≈ " + f2(ocr.seconds + ai_cost) + "s");
    emit_state("完成", COLOR_OK);
    // An interval of 1.0 s waits 0.7 s, and one of 0.4 s waits the least, 0.2 s.
    idle_for(std::max(0.2, config_store::key::scan_interval(*control_->config()) - 0.3));
}

std::string ScanWorker::answer_by_model(const Json& cfg, const std::string& text, double confidence,
                                        const QImage& image, double& ai_cost, AnswerOrigin& origin) {
    const bool has_vision = !unicode::strip(q(config_store::key::vision_model(cfg))).isEmpty();
    const std::string mode = config_store::key::vision_mode(cfg);
    // The picture goes first only if a vision model is named and the mode is "always", or "auto"
    // with poor text; any other mode means text alone.
    bool vision = has_vision && (mode == "always" || (mode == "auto" && detail::ocr_poor(text, confidence)));

    // A stop lets the request finish: its answer is shown and recorded.
    // Only the end of the program cuts it off.
    ocr_ai::ClientOptions options = sources_.client;
    // Besides answering the client, this notes that the cut was deliberate, which the handler
    // below and emit_failure both read.
    options.cancelled = [this] {
        if (!control_->abandoned()) return false;
        request_cancelled_ = true;
        return true;
    };
    ocr_ai::AiClient client(cfg, options);
    const ocr_ai::AiClient::DeltaFn on_delta = [this](const std::string& fragment) { emit delta(q(fragment)); };

    std::pair<std::string, double> result;
    if (vision) {
        emit_state("看图作答…", COLOR_ACCENT);
        emit detail("OCR 不可靠 → 直接把截图交给视觉模型");
        std::optional<Failure> image_failure;
        try {
            result = client.solve_image(image, on_delta);
        } catch (...) {
            // At the end of the program the text request must not be started as a substitute.
            if (request_cancelled_) throw;
            image_failure = current_failure();
        }
        if (image_failure) {
            // Fragments the picture attempt already delivered stay shown.
            vision = false;
            emit detail(q("图片作答失败（" + image_failure->type + "），退回文字作答"));
        }
    }
    if (!vision) {
        emit_state("请求 AI…", COLOR_ACCENT);
        result = client.solve(text, on_delta);
    }
    origin.used_vision = vision;
    origin.last_usage = client.last_usage();
    ai_cost = result.second;
    return result.first;
}

}  // namespace scan
