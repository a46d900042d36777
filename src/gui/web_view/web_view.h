#pragma once
// The web quiz view: the quiz page shipped in the web folder, run locally in
// Qt WebEngine with the paper handed over before any of its scripts runs,
// and a save button added to its question card unless the page has its own
// save control. The page asks for a save by setting its location's fragment
// to "svsave:N"; that is its only channel to the program.

#include <QString>
#include <QUrl>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <optional>

#include "json/json.h"

namespace web_view {

// Qt WebEngine is there (this target is) and so is the quiz page file.
bool web_available();

class QuizView final : public QWebEngineView {
    Q_OBJECT
public:
    // JavaScript on, local content may read file and remote URLs, no windows.
    explicit QuizView(QWidget* parent = nullptr);

signals:
    // The page asked to save question `index` (any number it wrote).
    void save_asked(int index);

private:
    friend void load_paper(QuizView* view, const Json& doc);
    std::optional<QWebEngineScript> data_script_;
};

// Puts `doc` (its logo filled with the web folder's "logo-line.png" when it
// has none) into window.__SVDATA__ at document creation and loads the quiz
// page. Throws std::exception when the document cannot be written out.
void load_paper(QuizView* view, const Json& doc);

// Runs the save-button script in the page of `view`; its errors are ignored.
void install_save_button(QuizView* view);

// The save-button script: answers "pc-native" when the page has its own
// save control, "already" when it ran before in this page, else "ok".
QString save_button_script();

// N of a "#svsave:N" in `url`.
std::optional<int> save_index(const QUrl& url);

// Before the application object: sets what WebEngine needs of it and hands
// the view's maker to the paper page.
void install();

}  // namespace web_view
