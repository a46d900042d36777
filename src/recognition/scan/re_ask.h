#pragma once
// "重问一次": asks the model a question again, by text, off the GUI thread.
// Deleting or cancelling it drops whatever the request still delivers; the
// request itself is abandoned at its next check and the program waits for
// it when quitting.

#include <QObject>
#include <QString>

#include <string>

#include "jobs/jobs.h"
#include "json/json.h"
#include "ocr_ai/ai_client.h"

namespace scan {

class ReAsk final : public QObject {
    Q_OBJECT
public:
    ReAsk(Json cfg, std::string question, ocr_ai::ClientOptions options = {}, QObject* parent = nullptr);
    ~ReAsk() override;

    void start();
    void cancel();
    const std::string& question() const { return question_; }

signals:
    void delta(const QString& fragment);
    void done(const QString& answer, double seconds);
    // "type: message"
    void fail(const QString& text);

private:
    struct Outcome {
        bool ok = false;
        QString text;  // the answer, or the failure
        double seconds = 0.0;
    };

    Json cfg_;
    std::string question_;
    ocr_ai::ClientOptions options_;
    jobs::Job job_;
};

}  // namespace scan
