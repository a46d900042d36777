#pragma once
// The start of the process: crash log, URL scheme, single instance, the main
// window, papers named on the command line, and whether the window shows.
// Written once for any window type with the main window's interface
// (show_main, open_online, add_log, open_settings, app_icon, has_tray,
// check_updates_async).

#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "app/app_constants.h"
#include "app/guarded_application.h"
#include "app/qt_texts.h"
#include "app/single_instance.h"
#include "config_store/configuration.h"
#include "config_store/data_folder.h"
#include "config_store/settings.h"
#include "crash_log/crash_log.h"
#include "json/json.h"
#include "online_quiz/online_quiz.h"
#include "question_bank/question_bank.h"
#include "remote_server.h"

namespace app {

// The arguments after the program name, as given (before Qt takes its own).
QStringList arguments_of(int argc, char** argv);

// What a later start sends to the running one: its arguments joined by
// blanks and trimmed, or "show" when there are none. Past the size the
// running one reads, only the first argument holding a paper code goes (its
// code alone when even that is too long), else "show": a cut line could
// lose the code or end inside it.
QByteArray handover_message(const QStringList& args, int max_bytes = SingleInstance::kMaxMessage);

// Code of the first argument that holds a paper code; empty when none does.
QString first_paper_code(const QStringList& args);

// Whether the window stays hidden at start.
bool start_hidden(const QStringList& args, bool has_api_key, bool has_tray);

// Links "solvara://…" start this program (per user, rewritten every start).
void register_protocol();

// Keeps Qt from loading an OpenGL driver the program never draws with (on
// a machine without a GPU driver that is a software renderer of ~45 MB),
// unless the user chose a GL integration. Call before the application.
void skip_opengl();

// What a later start hands over reaches `window`: a paper code opens the
// paper, anything else brings the window forward.
template <class Window>
void serve_handover(SingleInstance& instance, Window& window) {
    QObject::connect(&instance, &SingleInstance::message_received, &window, [&window](const QString& message) {
        const QString code =
            (message.isEmpty() || message == QLatin1String("show")) ? QString() : online_quiz::code_from(message);
        if (code.isEmpty())
            window.show_main();
        else
            window.open_online(code);
    });
}

// Milliseconds after start of the silent update check.
inline constexpr int kUpdateCheckDelayMs = 2500;

// "--version": the line it prints, before anything else happens (no
// crash log, no hand-over to a running instance, no window).
QString version_line();

// Runs the program with `Window` as its main window.
template <class Window>
int run(int argc, char** argv) {
    const QStringList args = arguments_of(argc, argv);
    if (args.contains(QLatin1String("--version"))) {
        std::fputs(version_line().toUtf8().constData(), stdout);
        return 0;
    }

    crash_log::install();
    register_protocol();

    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    skip_opengl();
    GuardedApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    install_chinese_qt_texts(application);

    SingleInstance instance(SingleInstance::socket_path(app::SINGLE_NAME));
    if (instance.send_to_running(handover_message(args))) return 0;
    const bool serving = instance.listen();  // without a server: no guard this run

    // First use of the data folder (which migrates old files), then the bank,
    // before anything else touches it; then the folder is made the user's
    // alone, with what older builds left readable to others.
    question_bank::init_db();
    config_store::protect_data_folder();

    Window window;
    application.setWindowIcon(window.app_icon());

    if (const QString code = first_paper_code(args); !code.isEmpty())
        QTimer::singleShot(500, &window, [&window, code] { window.open_online(code); });

    if (serving) serve_handover(instance, window);

    const Json cfg = config_store::load();
    if (const std::string line = remote_server::follow_settings_log_line(cfg); !line.empty())
        window.add_log(QString::fromStdString(line));
    const bool has_key = !config_store::key::api_key(cfg).empty();
    if (!start_hidden(args, has_key, window.has_tray())) window.show();
    if (!has_key) QTimer::singleShot(300, &window, [&window] { window.open_settings(); });
    if (config_store::key::check_update(cfg) && !args.contains(QLatin1String("--tray")))
        QTimer::singleShot(kUpdateCheckDelayMs, &window, [&window] { window.check_updates_async(true); });

    const int code = application.exec();
    // Its request threads end before the process does.
    remote_server::shutdown();
    return code;
}

}  // namespace app
