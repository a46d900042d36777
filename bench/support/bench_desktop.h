#pragma once
// One private X server for a benchmark run (Xvfb + openbox, 1600×1000),
// with a watched window and a second one lying over part of it; both are
// test_window programs.

#include <QProcess>
#include <QStringList>

#include <cstdlib>

#include "platform.h"
#include "x_session.h"

struct BenchDesktop {
    test_support::XSession x{true, "1600x1000x24"};
    QProcess window, cover;
    platform::WindowId id = 0;

    // test_window arguments of the watched window and of the cover.
    BenchDesktop(const QStringList& window_args, const QStringList& cover_args) {
        if (!x.ok()) return;
        ::setenv("DISPLAY", x.display().toUtf8().constData(), 1);
        id = x.start_window(window, "test_window", window_args);
        x.start_window(cover, "test_window", cover_args);
    }
    ~BenchDesktop() {
        for (QProcess* p : {&window, &cover}) {
            p->kill();
            p->waitForFinished();
        }
    }
    BenchDesktop(const BenchDesktop&) = delete;
    BenchDesktop& operator=(const BenchDesktop&) = delete;
};
