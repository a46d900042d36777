#include "pages/papers/quiz_surface.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/resource_path.h"
#include "config_store/data_folder.h"
#include "pages/papers/web_view_module.h"

namespace quiz_surface {

namespace {

// Installed, the module sits in lib/solvara beside bin; in the build tree
// and other layouts, where the program's other files are.
std::string module_path() {
    namespace fs = std::filesystem;
    const fs::path installed = fs::path(config_store::exe_dir()) / ".." / "lib" / "solvara" / kWebViewModuleFile;
    std::error_code ec;
    if (fs::exists(installed, ec)) return installed.lexically_normal().string();
    return app::resource_path(kWebViewModuleFile);
}

const WebViewModule& module() {
    static std::once_flag once;
    static const WebViewModule* loaded = nullptr;
    static std::string problem;
    std::call_once(once, [] {
        const std::string path = module_path();
        // Never unloaded: Chromium's threads live to the end.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            problem = "网页组件无法载入（" + path + "）：" + (why ? why : "未知原因");
            return;
        }
        using Entry = const WebViewModule* (*)();
        auto entry = reinterpret_cast<Entry>(::dlsym(handle, "solvara_web_view_module"));
        loaded = entry ? entry() : nullptr;
        if (!loaded) problem = "网页组件不完整（" + path + "）";
    });
    if (!loaded) throw std::runtime_error(problem);
    return *loaded;
}

}  // namespace

QString web_dir() {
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
    return !qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX") ||
           qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QLatin1String("--no-sandbox"));
}

bool available() {
    return engine_usable() && QFileInfo(QString::fromStdString(module_path())).isFile() &&
           QFileInfo(quiz_page()).isFile();
}

Surface make(QWidget* parent, bool dark, std::function<void(int)> save_asked) {
    const WebViewModule& m = module();
    QWidget* view = m.make_view(parent, dark, std::move(save_asked));
    return {view, [view, load = m.load_paper](const Json& doc) {
                Json copy = doc;
                const QString logo = web_dir() + QStringLiteral("/logo-line.png");
                if (json::str_of(copy, "logo").empty() && QFileInfo(logo).isFile())
                    copy["logo"] = QUrl::fromLocalFile(logo).toString().toStdString();
                load(view, QString::fromStdString(json::dump_line(copy)), quiz_page());
            }};
}

}  // namespace quiz_surface
