// A later start of the real program with a paper link hands it to the
// running window, which opens the paper in its hub.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QProcess>
#include <QStackedWidget>

#include "app/app_constants.h"
#include "app/app_entry.h"
#include "app/single_instance.h"
#include "main_window/main_window.h"
#include "pages/paper_hub_page.h"
#include "pages/papers/online_page.h"
#include "question_bank/question_bank.h"
#include "test_env.h"

// The test process plays the running program: it listens on the single-instance socket and serves
// handovers, while the built program is started as the second instance in the same test home.
TEST(PaperHandover, ASecondStartWithAPaperLinkOpensItInTheRunningWindow) {
    test_support::ScopedHome home;
    ASSERT_TRUE(question_bank::init_db());
    SingleInstance instance(SingleInstance::socket_path(app::SINGLE_NAME));
    ASSERT_TRUE(instance.listen());
    MainWindow w;
    app::serve_handover(instance, w);

    // Codes come out in lower case: AbC12x gives abc12x. The second entry splits at its space into
    // two arguments, and the query after the code is dropped.
    const struct {
        const char* argument;
        const char* code;
    } starts[] = {
        {"solvara://s/AbC12x", "abc12x"},
        {"--silent https://example.org/s/Zx9k3m?from=chat", "zx9k3m"},
    };
    for (const auto& s : starts) {
        // Leaves the hub again, so each case has to bring it back itself.
        w.show_page("home");
        QProcess second;
        second.setProcessEnvironment(home.process_environment());
        second.start(test_support::built_program("solvara"), QString::fromUtf8(s.argument).split(' '));
        // Polled rather than blocked on, because this process must keep handling events to take
        // the handover.
        ASSERT_TRUE(test_support::eventually([&] { return second.state() == QProcess::NotRunning; }, 15000)) << s.argument;
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        ASSERT_TRUE(test_support::eventually([&] { return w.hub()->online()->link_field()->text() == s.code; }))
            << s.argument << " gave " << w.hub()->online()->link_field()->text().toStdString();
        EXPECT_EQ(w.findChild<QStackedWidget*>()->currentWidget(), static_cast<QWidget*>(w.hub()));
        EXPECT_EQ(w.hub()->current_tab(), "online");
        EXPECT_TRUE(w.isVisible());
    }
}
