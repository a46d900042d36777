#include "pages/papers/quiz_surface.h"

#include <QFileInfo>

#include <utility>

#include "app/resource_path.h"

namespace quiz_surface {

namespace {

Maker& maker() {
    static Maker m;
    return m;
}

}  // namespace

QString web_dir() {
    static const QString dir =
        QFileInfo(QString::fromStdString(app::resource_path("web/q.html"))).absolutePath();
    return dir;
}

QString quiz_page() {
    const QString own = web_dir() + QStringLiteral("/pc_quiz.html");
    return QFileInfo(own).isFile() ? own : web_dir() + QStringLiteral("/q.html");
}

void provide(Maker m) { maker() = std::move(m); }

bool available() { return static_cast<bool>(maker()) && QFileInfo(quiz_page()).isFile(); }

Surface make(QWidget* parent, Events events, bool dark) { return maker()(parent, std::move(events), dark); }

}  // namespace quiz_surface
