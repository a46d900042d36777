#pragma once
// The background sync of the main window: one run 3.5 s after start and
// then every 10 minutes while sync is on and a code is set, each on a job
// of its own (off the GUI thread), never two at once. Results go to the
// window's log; a success also stores when it happened and the devices.
// Lives on the GUI thread.

#include <QObject>

#include <functional>

#include "jobs/jobs.h"
#include "json/json.h"

class QTimer;

class AutoSync final : public QObject {
    Q_OBJECT
public:
    struct Host {
        std::function<const Json&()> cfg;            // the window's record
        std::function<void(const QString&)> log;     // a line for the window's log
        std::function<void(const Json&)> took;       // the stored record after a success
    };
    static constexpr int kFirstDelayMs = 3500;
    static constexpr int kIntervalMs = 600000;

    explicit AutoSync(Host host, QObject* parent = nullptr);

    // At start: arms the timers when sync is on and a code is set.
    void start();
    bool armed() const;
    // One run, unless sync is off, there is no code, or a run is under way.
    void run_once();
    bool busy() const { return job_.running(); }

signals:
    void finished(const Json& result);

private:
    void take(const Json& result);

    Host host_;
    QTimer* first_ = nullptr;
    QTimer* every_ = nullptr;
    jobs::Job job_;
};
