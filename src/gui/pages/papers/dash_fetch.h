#pragma once
// One dashboard request off the GUI thread; ok or bad arrives on the GUI
// thread, and neither once this object is gone.

#include <QObject>
#include <QString>

#include <string>

#include "jobs/jobs.h"
#include "json/json.h"

class DashFetch final : public QObject {
    Q_OBJECT
public:
    DashFetch(std::string base, std::string code, std::string key, QObject* parent = nullptr);
    ~DashFetch() override;

    void start();
    bool running() const { return job_.running(); }

signals:
    void ok(const Json& answer);
    void bad(const QString& message);

private:
    std::string base_, code_, key_;
    jobs::Job job_;
};
