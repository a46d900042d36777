// The paper hub and the dashboard dialog on a real display, over the real
// service with scripted papers and attempts, for screenshots:
//   paper_shot light|dark online|hist|dash|compose|dialog|share|choice
// Prints "shown" once the view has its data.

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTextBrowser>
#include <QTimer>

#include <csignal>
#include <cstdio>

#include <unistd.h>
#include <memory>
#include <string>

#include "app/qt_texts.h"
#include "config_store/configuration.h"
#include "main_window/main_window.h"
#include "online_quiz/online_quiz.h"
#include "online_quiz/paper_service.h"
#include "pages/paper_hub_page.h"
#include "pages/papers/dash_choice_dialog.h"
#include "pages/papers/dash_dialog.h"
#include "pages/papers/dash_panel.h"
#include "pages/papers/online_page.h"
#include "pages/papers/paper_share.h"
#include "pages/papers/share_dialog.h"
#include "question_bank/question_bank.h"
#include "server_process.h"
#include "shot_data.h"
#include "test_env.h"
#include "theme/theme.h"

namespace {

// SIGTERM ends the event loop, so the service process is stopped with us.
int quit_pipe[2] = {-1, -1};
// A signal handler may only make async-signal-safe calls, which write() is and
// QCoreApplication::quit() is not. The byte wakes the notifier set up in main, and that calls
// quit() from inside the event loop.
void on_term(int) {
    const char c = 'q';
    [[maybe_unused]] const auto n = ::write(quit_pipe[1], &c, 1);
}

// Each call opens its own client and drops the reply, so a request the service turns down shows
// only in what the view displays.
void post(const std::string& base, const std::string& path, const Json& body) {
    httplib::Client c(base);
    c.Post(path, json::dump_line(body), "application/json");
}

struct Paper {
    std::string code, key, title;
};

// Shares a paper worth two points a question, takes its code out of what share() returns and then
// ties `key` to that code as the owner's. Eight questions give a total of 16, the same total that
// the attempts below are posted with.
Paper publish(const std::string& base, const std::string& title, int questions, const std::string& key) {
    Json doc{{"title", title}, {"total", questions * 2}, {"questions", Json::array()}};
    for (int i = 0; i < questions; ++i) doc["questions"].push_back({{"stem", "第 " + std::to_string(i + 1) + " 题"}});
    const std::string code =
        online_quiz::code_from(QString::fromStdString(online_quiz::share(base, doc, "PC-shot"))).toStdString();
    online_quiz::claim_owner(base, code, key);
    return {code, key, title};
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so this has to be set before
    // that.
    qputenv("QT_QPA_PLATFORM", "xcb");
    const QString look = argc > 1 ? QString::fromUtf8(argv[1]) : QStringLiteral("light");
    const QString what = argc > 2 ? QString::fromUtf8(argv[2]) : QStringLiteral("hist");
    // The system's dark preference, as the main window reads it.
    const QString gtk = qEnvironmentVariable("XDG_CONFIG_HOME") + "/gtk-3.0";
    // QFile::open creates the file but not its folders, so the folder has to be there first.
    QDir().mkpath(gtk);
    QFile settings(gtk + "/settings.ini");
    if (settings.open(QIODevice::WriteOnly))
        settings.write(QStringLiteral("[Settings]\ngtk-application-prefer-dark-theme=%1\n")
                           .arg(look == "dark" ? "true" : "false")
                           .toUtf8());
    // Closing flushes the text, so the preference is complete on disk before the application and
    // its window exist.
    settings.close();

    QApplication app(argc, argv);
    // The handler is installed only once the pipe exists, so it can't write to descriptor -1. If
    // pipe() fails, SIGTERM keeps its default action and ends the process directly.
    if (::pipe(quit_pipe) == 0) {
        auto* notifier = new QSocketNotifier(quit_pipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        std::signal(SIGTERM, on_term);
    }
    install_chinese_qt_texts(app);
    question_bank::init_db();
    shot_data::fill_bank(60);

    const std::string root = qEnvironmentVariable("HOME").toStdString();
    QDir().mkpath(QString::fromStdString(root + "/web"));
    // Port 0 lets the system choose a free port, which is why the address is read from base() and
    // only after started() has said yes. As a local made before the window, the service outlives
    // the window and the dialogs when main returns.
    server_test::ServerProcess service({"--port", "0", "--web", root + "/web", "--data", root + "/service-data"},
                                       root + "/server.log");
    if (!service.started()) {
        std::fputs("the service did not start\n", stderr);
        return 1;
    }
    const std::string base = service.base();
    const long long now = QDateTime::currentMSecsSinceEpoch();
    // A braced list is evaluated from left to right, so the papers are published in this order.
    // The first one receives the views and attempts below, and the last has an empty title and a
    // key of its own.
    const Paper papers[] = {publish(base, "液压泵章节练习", 8, "k7m2p9x4q3w8z5n6"),
                            publish(base, "二次函数小测", 5, "k7m2p9x4q3w8z5n6"), publish(base, "", 3, "r4t8y2u6")};
    // Stored before MainWindow is constructed, so the window finds the service address and the
    // three papers from the start.
    config_store::update([&](Json& c) {
        c["service_base"] = base;
        c["animations"] = false;
        long long t = now;
        for (const Paper& p : papers) {
            c["papers"][p.code] = {{"key", p.key}, {"title", p.title}, {"t", t}};
            // 26 hours are 93,600,000 ms. The papers are dated now, 26 and 52 hours ago, so they
            // fall on three different days at any time of day.
            t -= 26 * 3600 * 1000LL;
        }
    });
    // One user tries twice, one has markup in both id and device, one score is a fraction and one
    // duration is 0, so the view has to cope with each of these.
    const struct {
        const char* uid;
        const char* device;
        double score, dur;
    } attempts[] = {
        {"u-3f9a1c", "Android · 微信", 12, 305},  {"u-3f9a1c", "Android · 微信", 15, 241},
        {"u-77b0e2", "Windows · Edge", 16, 59},   {"<b>u-x</b>", "iPhone · Safari <script>", 9.5, 600},
        {"u-5c1d9a", "Android · Chrome", 14, 120}, {"u-0a4e6f", "Mac · Chrome", 11, 0},
    };
    // Seven views come from six ids: u-3f9a1c opens the paper twice, and u-9d2b11 opens it without
    // ever sending an attempt.
    for (const char* uid : {"u-3f9a1c", "u-3f9a1c", "u-77b0e2", "<b>u-x</b>", "u-5c1d9a", "u-0a4e6f", "u-9d2b11"})
        post(base, "/api/view", {{"code", papers[0].code}, {"uid", uid}});
    for (const auto& a : attempts)
        post(base, "/api/attempt", {{"code", papers[0].code}, {"uid", a.uid}, {"device", a.device}, {"score", a.score},
                                    {"total", 16}, {"dur", a.dur}});
    // Excludes the user whose attempt has duration 0. This request carries the owner's key, which
    // the views and attempts do without.
    post(base, "/api/dash/exclude", {{"code", papers[0].code}, {"key", papers[0].key}, {"uid", "u-0a4e6f"}, {"ex", true}});

    MainWindow w;
    w.move(40, 40);
    // These three values name dialogs and not tabs, so the window behind them shows the "hist"
    // tab.
    const bool over = what == "dialog" || what == "share" || what == "choice";
    w.open_paper_tab(over ? QStringLiteral("hist") : what);
    if (what == "online") w.hub()->open_online(QString::fromStdString(base + "/s/" + papers[0].code));
    if (what == "compose") {
        w.hub()->title_field()->setText(QStringLiteral("液压泵章节练习"));
        w.hub()->toggle_all(true);
    }
    w.show();
    // The dialogs have the window as their parent and are also held by unique_ptr. Declared after
    // `w`, they are destroyed before it, so the window doesn't delete them a second time.
    std::unique_ptr<DashDialog> dialog;
    if (what == "dialog") {
        dialog = std::make_unique<DashDialog>(&w, QString::fromStdString(papers[0].code),
                                              QString::fromStdString(papers[0].key),
                                              QString::fromStdString(papers[0].title),
                                              theme::theme_colors(look == "dark" ? theme::DARK : theme::LIGHT));

        dialog->move(120, 60);
        dialog->show();
    }
    const theme::Palette colours = theme::theme_colors(look == "dark" ? theme::DARK : theme::LIGHT);
    std::unique_ptr<QDialog> other;
    if (what == "share")
        other = std::make_unique<ShareDialog>(&w, paper_link(base, QString::fromStdString(papers[0].code)),
                                              dash_link(base, QString::fromStdString(papers[0].code)),
                                              QString::fromStdString(papers[0].key), colours);
    if (what == "choice")
        other = std::make_unique<DashChoiceDialog>(&w, online_quiz::published_papers(config_store::load()),
                                                   [](const online_quiz::PublishedPaper&) {}, [] {});
    if (other) {
        other->move(160, 120);
        other->show();
    }
    auto* poll = new QTimer(&app);
    poll->setInterval(100);
    // A dialog on show decides alone whether data is still loading. Otherwise "dash" waits for its
    // panel and "online" for its first questions, and the remaining views count as ready on the
    // first tick, after 100 ms.
    QObject::connect(poll, &QTimer::timeout, [&] {
        const bool loading = dialog ? dialog->loading()
                                    : (what == "dash" && w.hub()->dash()->loading()) ||
                                          (what == "online" && w.hub()->online()->questions().empty());
        if (loading) return;
        poll->stop();
        std::puts("shown");
        // Output to a pipe is buffered in blocks and the program keeps running, so without the
        // flush a waiting reader would not see the word.
        std::fflush(stdout);
    });
    poll->start();
    return app.exec();
}
