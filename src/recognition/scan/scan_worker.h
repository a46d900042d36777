#pragma once
// The scan loop: watches one target (a screen rectangle, or a window with an
// optional area inside it), notices when its picture changes, recognises the
// question, answers it from the bank or the chat model, and reports
// everything through signals. It runs on a thread of its own and never
// touches a widget; the window drives it through its ScanControl.

#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "ocr_ai/ai_client.h"
#include "ocr_ai/ocr_engine.h"
#include "platform.h"
#include "scan/change_signature.h"
#include "scan/scan_control.h"
#include "scan/scan_target.h"

class QThread;

namespace scan {

// What the window needs to know about an answer, from the cycle that
// produced it (a later cycle may already be running when it is handled).
struct AnswerOrigin {
    bool bank_used = false;    // from the bank, not the model
    double bank_score = 0.0;   // similarity of that bank hit
    bool used_vision = false;  // the model answered from the picture
    std::optional<ocr_ai::TokenUsage> last_usage;  // token counts of the model answer
};

// Where a cycle's pictures and text come from. real() is the program's;
// tests put in their own.
struct ScanSources {
    // The program's own top-level windows, which no picture may show.
    using OwnWindows = std::vector<platform::WindowId>;
    using Grab = std::function<QImage(const Region&, const OwnWindows&)>;
    using Recognize = std::function<ocr_ai::OcrResult(const QImage&)>;

    // The whole window's own content, or null when it cannot be captured.
    std::function<QImage(platform::WindowId, const OwnWindows&)> capture_window;
    // Called once on the worker's thread when the loop starts; the grabber
    // it returns is used there only. Null images are failures.
    std::function<Grab()> make_grabber;
    // Called on first need (it loads models: seconds); throws when no
    // engine can be made.
    std::function<Recognize()> make_ocr;
    // The waits between cycles: up to `seconds`, less once something may
    // have been drawn in the target (then true) or the run is stopped. Made
    // on the worker's thread when the loop starts, with the run's control,
    // and used only with a pacer of real time; without one (or when it gives
    // none) the worker waits by time alone.
    using Idle = std::function<bool(double seconds, const OwnWindows& own)>;
    std::function<Idle(const Region&, platform::WindowId, ScanControl&)> make_idle;
    ocr_ai::ClientOptions client;

    static ScanSources real();
};

class ScanWorker final : public QObject {
    Q_OBJECT

public:
    // `window` 0 watches `region`; otherwise that window. The target is fixed
    // for the worker's life. No parent: the worker moves to its thread.
    ScanWorker(Json cfg, Region region, platform::WindowId window = 0);
    ScanWorker(Json cfg, Region region, platform::WindowId window, ScanSources sources,
               std::unique_ptr<ScanPacer> pacer);
    ~ScanWorker() override;

    // Kept by the window to stop, pause, force a cycle and hand over a new
    // configuration; it outlives the worker.
    const std::shared_ptr<ScanControl>& control() const { return control_; }

    // Runs the cycles until stopped, on the calling thread.
    void loop();

    // Moves `worker` to a new thread whose start runs the loop. Worker and
    // thread delete themselves once the loop has returned, whatever the
    // window does meanwhile; the thread goes through the window's event
    // loop, so hold it in a QPointer. The program abandons and waits for it
    // when quitting. Connect the signals before calling this.
    static QThread* start(ScanWorker* worker);

signals:
    // A new state for the status line; colour is one of the app::COLOR_*.
    void state(const QString& text, const QString& colour);
    // One line for the run log.
    void detail(const QString& text);
    // The recognised text of a new question.
    void ocr_done(const QString& text);
    // One fragment of a streamed model answer.
    void delta(const QString& fragment);
    // The final answer; seconds is 0.0 for a bank hit.
    void finished_answer(const QString& text, double seconds, const scan::AnswerOrigin& origin);
    // A cycle failed: "type: message".
    void failed(const QString& text);
    // A capture is about to happen: hide the overlay, then answer with
    // control()->acknowledge_capture(ticket). While anything is connected
    // here, the worker captures only once that answer has come (it skips the
    // capture after a short wait without one). after_capture follows every
    // prepare_capture, a skipped capture's too.
    void prepare_capture(quint64 ticket);
    void after_capture();
    // The loop has returned (emitted on the worker's thread).
    void loop_returned();

private:
    ScanSources::Recognize& ensure_ocr();
    // Asks the window to clear the target; false when the capture must be skipped.
    bool capture_cleared();
    void cycle();
    void pause_for(double seconds);
    // The wait that ends a cycle: cut short by drawing in the target.
    void idle_for(double seconds);
    void emit_state(const char* text, const char* colour);
    void emit_failure();
    std::string answer_by_model(const Json& cfg, const std::string& text, double confidence,
                                const QImage& image, double& ai_cost, AnswerOrigin& origin);

    std::shared_ptr<ScanControl> control_;
    Region region_;
    platform::WindowId window_;
    ScanSources sources_;
    std::unique_ptr<ScanPacer> pacer_;

    ScanSources::Grab grab_;
    ScanSources::Idle idle_;
    std::optional<Fingerprint> last_seen_;  // of the capture before
    std::string last_q_key_;
    int idle_rounds_ = 0;
    std::optional<ScanSources::Recognize> ocr_;
    bool engine_logged_ = false;
    bool request_cancelled_ = false;  // this cycle's model request was cut off by the end of the program
};

// The recognised text without any white space, cut to 300 characters: two
// captures hold the same question when their keys are equal.
std::string question_key(const std::string& text);

// The area `ratio` {x, y, w, h} (fractions of the window) of a window image;
// the whole image when the ratio is absent or empty, holds a value that is
// not a number, or gives a box of 8 pixels or less either way.
QImage crop_to_ratio(const QImage& image, const Json& ratio);
// The box crop_to_ratio cuts from a picture of `size`; nullopt where it
// keeps the whole picture.
std::optional<QRect> ratio_box(QSize size, const Json& ratio);

// Seconds to sleep after `idle_rounds` unchanged captures in a row.
double idle_sleep(int idle_rounds);

namespace detail {
// OCR output too poor to trust (formulas, pictures, tables): the picture
// itself is then sent when a vision model is set.
bool ocr_poor(const std::string& text, double confidence);
}  // namespace detail

}  // namespace scan

Q_DECLARE_METATYPE(scan::AnswerOrigin)
