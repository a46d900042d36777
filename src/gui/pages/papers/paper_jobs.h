#pragma once
// The paper page's work off the GUI thread: getting a paper, and grading an
// answer with the chat model. Each is started per request; its result comes
// back on the GUI thread unless the page is gone by then.

#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "jobs/jobs.h"
#include "json/json.h"
#include "ocr_ai/ai_client.h"
#include "online_quiz/online_question.h"

// Gets the paper of `code` from the service at `base` and reads its questions.
class OnlineFetch final {
public:
    struct Result {
        bool ok = false;
        Json doc;
        std::vector<online_quiz::Question> qs;
        QString message;  // on failure: the error's text, or its kind when that is empty
    };

    static jobs::Job start(QObject* context, std::string base, std::string code, std::function<void(Result)> done);
};

// Grades `mine` against the question's reference answer with a model client
// of its own over `cfg`.
class GradeThread final {
public:
    struct Result {
        bool ok = false;
        ocr_ai::Grade grade;
        QString message;  // on failure
    };

    static jobs::Job start(QObject* context, Json cfg, online_quiz::Question q, std::string mine,
                           std::function<void(Result)> done);
};
