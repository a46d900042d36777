/*
 * Asks one question again on its own thread and reports fragments, the answer or a failure through
 * signals. Each signal carries the generation number given at construction, so a receiver can tell
 * requests apart.
 */
#include "main/re_ask.h"

#include "ai/ai_client.h"
#include "app/crash_log.h"
#include "net/error.h"

ReAsk::ReAsk(Json cfg, std::string question, int generation, QObject* parent)
    : QThread(parent), cfg_(std::move(cfg)), question_(std::move(question)), generation_(generation) {}

void ReAsk::run() {
    crash_log::guarded("ReAsk.run", [this] {
        // Failures caught here reach the receiver as a fail signal.
        try {
            ocr_ai::AiClient client(cfg_);
            const auto [answer, seconds] = client.solve(question_, [this](const std::string& fragment) {
                emit delta(generation_, QString::fromStdString(fragment));
            });
            emit done(generation_, QString::fromStdString(answer), seconds);
        } catch (const net::Error& e) {
            emit fail(generation_, QString::fromStdString(e.text()));
        } catch (const std::exception& e) {
            emit fail(generation_, QString::fromUtf8(e.what()));
        }
    });
}
