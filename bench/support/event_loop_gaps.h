#pragma once
// How long the GUI thread is kept from its event loop: a 1 ms timer's
// longest gap while something runs.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <functional>

// Runs the event loop until `done`, ticking every millisecond; the longest
// gap between two ticks in milliseconds.
inline double worst_gap_until(const std::function<bool()>& done) {
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed(), worst = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
        if (done()) loop.quit();
    });
    tick.start();
    loop.exec();
    return static_cast<double>(worst) / 1e6;
}
