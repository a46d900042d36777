/*
 * Helpers for program start: they read the command line, shorten it to a message of limited size,
 * choose between a visible and a hidden start, and prepare the platform.
 */
#include "app/app_entry.h"

#include "platform.h"

namespace app {

// Starts at 1 because argv[0] is the program itself.
QStringList arguments_of(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    return args;
}

QByteArray handover_message(const QStringList& args, int max_bytes) {
    const QByteArray joined = args.join(QLatin1Char(' ')).trimmed().toUtf8();
    if (joined.isEmpty()) return QByteArrayLiteral("show");
    if (joined.size() <= max_bytes) return joined;
    // Cutting the text could damage a code, so the first argument that carries one is sent
    // instead: whole if it fits, else the bare code.
    for (const QString& arg : args) {
        const QString code = online_quiz::code_from(arg);
        if (code.isEmpty()) continue;
        const QByteArray whole = arg.trimmed().toUtf8();
        return whole.size() <= max_bytes ? whole : code.toUtf8();
    }
    return QByteArrayLiteral("show");
}

QString first_paper_code(const QStringList& args) {
    for (const QString& arg : args)
        if (const QString code = online_quiz::code_from(arg); !code.isEmpty()) return code;
    return {};
}

bool start_hidden(const QStringList& args, bool has_api_key, bool has_tray) {
    if (args.contains(QLatin1String("--silent"))) return true;
    // With a key but no tray the window is shown, since nothing else would make the program
    // reachable.
    if (args.contains(QLatin1String("--tray")) && has_api_key) return has_tray;
    return false;
}

QString version_line() { return QStringLiteral("%1 %2\n").arg(APP_TITLE, config_store::APP_VERSION); }

void register_protocol() {
    platform::register_url_scheme("solvara", "Solvara", platform::exe_path());
}

// Call it before the application object is created. A value already set in the environment is
// kept.
void skip_opengl() {
    // Qt's X11 plugin reads this once, when the application starts.
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
}

}  // namespace app
