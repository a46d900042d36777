/*
 * Runs the paper page's two blocking requests as jobs: a worker fills a Result, which is then
 * handed to `done`. Both workers turn net::Error into a message and leave ok false, so a caller
 * has to read ok first. The inputs are taken by value and moved into the worker, so later changes
 * on the caller's side do not reach it.
 */
#include "pages/papers/paper_jobs.h"

#include <utility>

#include "net/error.h"
#include "online_quiz/paper_service.h"

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

jobs::Job OnlineFetch::start(QObject* context, std::string base, std::string code, std::function<void(Result)> done) {
    // The result for a worker that ends by an exception other than net::Error, which it does not
    // catch itself.
    Result thrown;
    thrown.message = QStringLiteral("未知错误");
    return jobs::run<Result>(
        context,
        [base = std::move(base), code = std::move(code)](const jobs::Token& token) {
            Result r;
            try {
                r.doc = online_quiz::fetch(base, code, std::chrono::seconds(15), [&token] { return token.cancelled(); });
                r.qs = online_quiz::normalize(r.doc);
                // Set last, so a net::Error from either call leaves ok false, even if doc is
                // already filled.
                r.ok = true;
            } catch (const net::Error& e) {
                r.message = q(e.message().empty() ? std::string(e.name()) : e.message());
            }
            return r;
        },
        std::move(done), thrown);
}

jobs::Job GradeThread::start(QObject* context, Json cfg, online_quiz::Question question, std::string mine,
                             std::function<void(Result)> done) {
    Result thrown;
    thrown.message = QStringLiteral("未知错误");
    return jobs::run<Result>(
        context,
        [cfg = std::move(cfg), question = std::move(question), mine = std::move(mine)](const jobs::Token& token) {
            Result r;
            ocr_ai::ClientOptions options;
            options.cancelled = [&token] { return token.cancelled(); };
            try {
                ocr_ai::AiClient client(cfg, options);
                // An empty optional is no exception: the model answered without a usable grade, so
                // it gets its own message.
                if (auto grade = client.grade_answer(question.stem, question.answer, mine)) {
                    r.grade = std::move(*grade);
                    r.ok = true;
                } else {
                    r.message = QStringLiteral("模型没按要求返回，再试一次");
                }
            } catch (const net::Error& e) {
                r.message = q(e.text());
            }
            return r;
        },
        std::move(done), thrown);
}
