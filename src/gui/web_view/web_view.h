#pragma once
// The web quiz view: the quiz page shipped in the web folder, run locally in
// Qt WebEngine with the paper handed over before any of its scripts runs,
// and a save button added to its question card unless the page has its own
// save control. The page asks for a save by setting its location's fragment
// to "svsave:N"; that is its only channel to the program. Built as the web
// view module (pages/papers/web_view_module.h), on Qt alone.

#include <QString>
#include <QUrl>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <optional>

namespace web_view {

class QuizView final : public QWebEngineView {
    Q_OBJECT
public:
    // JavaScript on, local content may read file and remote URLs, no windows.
    explicit QuizView(QWidget* parent = nullptr);

signals:
    // The page asked to save question `index` (any number it wrote).
    void save_asked(int index);

private:
    friend void load_paper(QuizView* view, const QString& doc_json, const QString& page_file);
    std::optional<QWebEngineScript> data_script_;
};

// Sets window.__SVDATA__ to the document `doc_json` (JSON text) at document
// creation, in place of the script of the previous paper, and loads the
// quiz page `page_file`.
void load_paper(QuizView* view, const QString& doc_json, const QString& page_file);

// Runs the save-button script in the page of `view`; its errors are ignored.
void install_save_button(QuizView* view);

// The save-button script: answers "pc-native" when the page has its own
// save control, "already" when it ran before in this page, else "ok".
QString save_button_script();

// N of a "#svsave:N" in `url`.
std::optional<int> save_index(const QUrl& url);

// Before the first view: the quiz page's light or dark look
// (prefers-color-scheme) goes with the program's theme. Chromium reads its
// switches once, when the first view starts it.
void start_engine(bool dark);

}  // namespace web_view
