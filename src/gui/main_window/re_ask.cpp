/*
 * Sends one question to the model on a separate thread and reports back through signals. run()
 * builds the client from the object's own copy of the configuration, emits a delta for each
 * streamed fragment, and ends with done or, when an exception arrives, with fail and its text.
 */
#include "main_window/re_ask.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "crash_log/crash_log.h"
#include "net/error.h"
#include "ocr_ai/ai_client.h"

namespace {

// "type_error" for nlohmann's json::type_error: the bare class name.
std::string type_name(const std::exception& e) {
    int status = 0;
    // The demangled name is allocated with malloc, so it must be released with free. If demangling
    // fails, the raw type name is used.
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                               std::free);
    std::string name = (status == 0 && out) ? std::string(out.get()) : std::string(typeid(e).name());
    // For "std::runtime_error" the last "::" is at 3, so five characters go and "runtime_error"
    // remains.
    const size_t colon = name.rfind("::");
    if (colon != std::string::npos) name.erase(0, colon + 2);
    return name;
}

}  // namespace

ReAsk::ReAsk(Json cfg, std::string question, int generation, QObject* parent)
    : QThread(parent), cfg_(std::move(cfg)), question_(std::move(question)), generation_(generation) {}

void ReAsk::run() {
    crash_log::guarded("ReAsk.run", [this] {
        try {
            ocr_ai::AiClient client(cfg_);
            const auto [answer, seconds] = client.solve(question_, [this](const std::string& fragment) {
                emit delta(generation_, QString::fromStdString(fragment));
            });
            emit done(generation_, QString::fromStdString(answer), seconds);
        } catch (const net::Error& e) {
            emit fail(generation_, QString::fromStdString(e.text()));
        } catch (const std::exception& e) {
            // Shown as "type: message", like the model client's own failures.
            emit fail(generation_, QString::fromStdString(type_name(e) + ": " + e.what()));
        }
    });
}
