#pragma once
// The web quiz view as the paper page sees it. The view needs Qt WebEngine,
// which only the program itself links (the web_view target): it hands its
// maker over before the application starts. Without a maker, or without the
// quiz page file, the paper page shows papers as rich text instead.

#include <QString>

#include <functional>

#include "json/json.h"

class QWidget;

namespace quiz_surface {

// What the view tells the page.
struct Events {
    std::function<void(int)> save_asked;  // the page asked to save question N
};

struct Surface {
    QWidget* widget = nullptr;
    // Shows a paper document; throws std::exception when it cannot.
    std::function<void(const Json&)> show_paper;
};

// `dark`: the program's theme, which the quiz page's own light or dark look
// follows.
using Maker = std::function<Surface(QWidget* parent, Events events, bool dark)>;

// The folder of the web pages shipped with the program (app::resource_path).
QString web_dir();
// "pc_quiz.html" in web_dir() when it exists, else "q.html".
QString quiz_page();

void provide(Maker maker);
// A maker was provided and the quiz page file exists.
bool available();
// Only when available().
Surface make(QWidget* parent, Events events, bool dark);

}  // namespace quiz_surface
