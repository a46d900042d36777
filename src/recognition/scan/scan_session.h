#pragma once
// One user's scan run without any window: the worker on its thread, the
// live configuration record it reads, and what happens to each answer — it
// is completed with its option's wording, saved to the bank and recorded in
// the history — plus corrections and asking again. A window shows what the
// session reports through its signals and drives it through its methods;
// everything here runs on the GUI thread.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "ocr_ai/ai_client.h"
#include "scan/scan_target.h"
#include "scan/scan_worker.h"


namespace scan {

class ReAsk;

class ScanSession final : public QObject {
    Q_OBJECT
public:
    // Makes the worker of a new run; tests put in workers with their own
    // sources and pacer.
    using WorkerFactory = std::function<ScanWorker*(const Json& cfg, Region region, platform::WindowId window)>;

    explicit ScanSession(Json cfg, QObject* parent = nullptr);
    ~ScanSession() override;

    void set_worker_factory(WorkerFactory factory) { factory_ = std::move(factory); }
    // Options of the model client that asks again (tests shorten its waits).
    void set_client_options(ocr_ai::ClientOptions options) { client_options_ = std::move(options); }

    // The live record: the one a running worker reads.
    const Json& config() const { return cfg_; }
    void set_config(Json cfg);
    // The write rule: the stored record gets only these keys, and so does
    // the live one.
    void store(const std::function<void(Json&)>& change);

    // A run needs a key (else needs_key is emitted) and a target.
    void start();
    // Ends the run; the cycle under way finishes and its answer is still
    // delivered and recorded.
    void stop();
    // Ends the run for the end of the program: an answer still streaming is
    // cut off.
    void abandon();
    bool running() const { return thread_ != nullptr; }
    // The record names a new target: a run under way starts over on it
    // (a worker watches one target for its life).
    void retarget();
    void toggle_pause();
    // One cycle that ignores the pause and the change test; starts a run
    // when none is going.
    void shot_once();

    void ask_again();
    // A corrected answer for `question` (the one shown when the user began
    // correcting, which may no longer be the last one): bank and history.
    void apply_correction(const std::string& question, const QString& text);

    // While the user corrects an answer no picture is taken, in this run
    // or one started meanwhile. Holds nest; each hold needs its release.
    void hold_captures();
    void release_captures();
    bool captures_held() const { return holds_ > 0; }

    // The program's top-level windows, left out of the pictures from the
    // next capture on (the window hands them over at prepare_capture).
    void set_own_windows(std::vector<platform::WindowId> ids);

    // Text of the question recognised last; it outlives runs.
    const std::string& last_question() const { return last_question_; }

    // What the worker delivers (public so a test can stand in for it).
    void on_ocr(const QString& text);
    void on_delta(const QString& fragment);
    // A re-asked answer passes no origin and the question it was asked
    // for; otherwise the answer belongs to last_question.
    void on_answer(const QString& raw, double seconds, const std::optional<AnswerOrigin>& origin,
                   const std::optional<std::string>& question = std::nullopt);
    // A cycle failed ("type: message").
    void on_failed(const QString& text);

signals:
    // A state for the status line; colour is one of app::COLOR_*.
    void state(const QString& text, const QString& colour);
    // One line for the run log.
    void log(const QString& line);
    void running_changed(bool running);
    // A start without a model key: the settings page should open.
    void needs_key();
    // A new question was recognised: the previous answer is stale.
    void question(const QString& text);
    // Asking again has begun: the answer shown is stale.
    void asking_again();
    void delta(const QString& fragment);
    // The completed answer, before it is recorded; `re_asked` answers have
    // no origin of their own.
    void answer(const QString& text, double seconds, const scan::AnswerOrigin& origin, bool re_asked);
    void corrected();
    // The question recognised last will get no answer: "type: message".
    void answer_failed(const QString& text);
    // Hide whatever may cover the watched region now: the capture follows
    // as soon as the handlers have returned.
    void prepare_capture();
    void after_capture();

private:
    void attach(ScanWorker* worker);
    void forget_run();

    Json cfg_;
    WorkerFactory factory_;
    ocr_ai::ClientOptions client_options_;
    std::string last_question_;
    bool awaiting_answer_ = false;  // last_question_ is new and unanswered
    int holds_ = 0;
    std::vector<platform::WindowId> own_windows_;

    std::shared_ptr<ScanControl> control_;
    // The thread deletes itself once its loop has returned.
    QPointer<QThread> thread_;
    QPointer<ReAsk> re_ask_;
};

}  // namespace scan
