#pragma once
// The web quiz view as the paper page sees it: made on first use from the
// web view module (web_view_module.h). Without the module, or without the
// quiz page file, the paper page shows papers as rich text instead.

#include <QString>

#include <functional>

#include "json/json.h"

class QWidget;

namespace quiz_surface {

struct Surface {
    QWidget* widget = nullptr;
    // Shows a paper document; throws std::exception when it cannot.
    std::function<void(const Json&)> show_paper;
};

// The folder of the web pages shipped with the program (app::resource_path).
QString web_dir();
// "pc_quiz.html" in web_dir() when it exists, else "q.html".
QString quiz_page();

// The module file and the quiz page file are there (nothing is loaded), and
// the engine can run here: a display platform, and as root only with
// Chromium's sandbox turned off.
bool available();

// Loads the module (once) and makes a view in `parent`; `save_asked` gets
// the question index of every save the page asks for. Throws
// std::runtime_error, with words for the user, when the module cannot be
// loaded.
Surface make(QWidget* parent, bool dark, std::function<void(int)> save_asked);

}  // namespace quiz_surface
