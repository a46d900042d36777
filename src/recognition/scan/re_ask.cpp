/*
 * Runs one model request as a background job and reports it through Qt signals. start() hands the
 * work its own copies of the inputs, streamed fragments come back through the job's token, and the
 * final Outcome ends in either done or fail.
 */
#include "scan/re_ask.h"

#include "crash_log/crash_log.h"
#include "net/error.h"

namespace scan {

ReAsk::ReAsk(Json cfg, std::string question, ocr_ai::ClientOptions options, QObject* parent)
    : QObject(parent), cfg_(std::move(cfg)), question_(std::move(question)), options_(std::move(options)) {}

ReAsk::~ReAsk() { cancel(); }

void ReAsk::cancel() { job_.cancel(); }

void ReAsk::start() {
    // The configuration, question and options are captured as copies, so the work reads no member
    // of this object, which may be deleted while the request is still running.
    job_ = jobs::run<Outcome>(
        this,
        [this, cfg = cfg_, question = question_, options = options_](const jobs::Token& token) mutable {
            options.cancelled = [token] { return token.cancelled(); };
            try {
                ocr_ai::AiClient client(cfg, options);
                const auto [answer, seconds] = client.solve(question, [this, &token](const std::string& fragment) {
                    // Runs on this object's thread, and only while it exists.
                    token.post([this, f = QString::fromStdString(fragment)] { emit delta(f); });
                });
                return Outcome{true, QString::fromStdString(answer), seconds};
            } catch (const net::Error& e) {
                return Outcome{false, QString::fromStdString(e.text()), 0.0};
            } catch (const std::exception& e) {
                // Puts the exception's type before its message, the form fail() declares.
                return Outcome{false, QString::fromStdString(crash_log::current_exception_name() + ": " + e.what()),
                               0.0};
            }
        },
        [this](Outcome r) {
            if (r.ok)
                emit done(r.text, r.seconds);
            else
                emit fail(r.text);
        },
        Outcome{false, QStringLiteral("Error: 程序内部出错，详情见 error.log"), 0.0});
}

}  // namespace scan
