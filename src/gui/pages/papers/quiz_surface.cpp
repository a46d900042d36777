/*
 * Decides whether the web quiz view can be used and ties the paper page to it through the module's
 * function table. available() tests just the platform and the files, so make() can still throw
 * when loading fails. The module is loaded on the first make(), and the Surface that comes back
 * joins the view with the table's load_paper.
 */
#include "pages/papers/quiz_surface.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/own_module.h"
#include "app/resource_path.h"
#include "pages/papers/web_view_module.h"

namespace quiz_surface {

namespace {

// The outcome of the first attempt stays in the statics: a failed load is not tried again, and
// later calls throw the same text.
const WebViewModule& module() {
    static std::once_flag once;
    static const WebViewModule* loaded = nullptr;
    static std::string problem;
    std::call_once(once, [] {
        // Never unloaded: Chromium's threads live to the end.
        const app::OwnModule m = app::load_own_module(kWebViewModuleFile, "solvara_web_view_module");
        using Entry = const WebViewModule* (*)();
        // A module that opened but has no entry, or whose entry gives null, leaves `loaded` null
        // and is reported as incomplete.
        loaded = m.entry ? reinterpret_cast<Entry>(m.entry)() : nullptr;
        if (!m.opened)
            problem = "网页组件无法载入（" + m.path + "）：" + m.error;
        else if (!loaded)
            problem = "网页组件不完整（" + m.path + "）";
    });
    if (!loaded) throw std::runtime_error(problem);
    return *loaded;
}

}  // namespace

QString web_dir() {
    // Found by way of q.html and worked out once; the other web files are looked for beside it.
    static const QString dir = QFileInfo(QString::fromStdString(app::resource_path("web/q.html"))).absolutePath();
    return dir;
}

QString quiz_page() {
    const QString own = web_dir() + QStringLiteral("/pc_quiz.html");
    return QFileInfo(own).isFile() ? own : web_dir() + QStringLiteral("/q.html");
}

// Chromium draws nothing on Qt's window-less platforms, and as root it ends
// the whole process unless its sandbox is off.
bool engine_usable() {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return false;
    if (::geteuid() != 0) return true;
    // For root either variable is enough: a non-empty first one or the flag in the second.
    return !qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX") ||
           qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QLatin1String("--no-sandbox"));
}

bool available() {
    return engine_usable() && QFileInfo(QString::fromStdString(app::own_module_path(kWebViewModuleFile))).isFile() &&
           QFileInfo(quiz_page()).isFile();
}

Surface make(QWidget* parent, bool dark, std::function<void(int)> save_asked) {
    const WebViewModule& m = module();
    QWidget* view = m.make_view(parent, dark, std::move(save_asked));
    // The closure holds the bare view pointer, so show_paper may be called only while the widget
    // lives.
    return {view, [view, load = m.load_paper](const Json& doc) {
                Json copy = doc;
                const QString logo = web_dir() + QStringLiteral("/logo-line.png");
                // The logo is added to the copy, and only when the paper brings none, so the local
                // file address does not get into the caller's document.
                if (json::str_of(copy, "logo").empty() && QFileInfo(logo).isFile())
                    copy["logo"] = QUrl::fromLocalFile(logo).toString().toStdString();
                load(view, QString::fromStdString(json::dump_line(copy)), quiz_page());
            }};
}

}  // namespace quiz_surface
