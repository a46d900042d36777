#pragma once

#include <QThread>

#include <string>

#include "json/json.h"

// "重问一次": asks the model the last question again, by text, on a thread of
// its own. Each run carries a number so the window can ignore the fragments
// and result of a run that a newer one has replaced.
class ReAsk : public QThread {
    Q_OBJECT
public:
    ReAsk(Json cfg, std::string question, int generation, QObject* parent = nullptr);
    int generation() const { return generation_; }

signals:
    void delta(int generation, const QString& fragment);
    void done(int generation, const QString& answer, double seconds);
    void fail(int generation, const QString& text);

protected:
    void run() override;

private:
    Json cfg_;
    std::string question_;
    int generation_;
};
