/*
 * Runs one dashboard request as a job and turns its outcome into either the ok or the bad signal.
 */
#include "pages/papers/dash_fetch.h"

#include "online_quiz/dashboard.h"

namespace {

struct Outcome {
    // The braces in start() fill these members by position, so their order matters.
    bool ok = false;
    Json answer;
    QString message = QStringLiteral("程序内部出错，详情见 error.log");
};

}  // namespace

DashFetch::DashFetch(std::string base, std::string code, std::string key, QObject* parent)
    : QObject(parent), base_(std::move(base)), code_(std::move(code)), key_(std::move(key)) {}

DashFetch::~DashFetch() { job_.cancel(); }

void DashFetch::start() {
    job_ = jobs::run<Outcome>(
        this,
        [base = base_, code = code_, key = key_](const jobs::Token& token) {
            try {
                return Outcome{true, online_quiz::dashboard(base, code, key, std::chrono::seconds(20),
                                                            [&token] { return token.cancelled(); }),
                               {}};
            } catch (const net::Error& e) {
                return Outcome{false, Json(), online_quiz::dashboard_failure(e)};
            }
        },
        [this](Outcome r) {
            if (r.ok)
                emit ok(r.answer);
            else
                emit bad(r.message);
        });
}
