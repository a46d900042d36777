#pragma once

#include <QString>
#include <QWidget>

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "json/json.h"
#include "ocr_ai/ai_client.h"
#include "online_quiz/online_question.h"
#include "pages/papers/quiz_surface.h"
#include "theme/theme.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTextBrowser;
class QUrl;
class QVBoxLayout;

// A shared paper opened by its link or code, worked through and saved into
// the question bank. The web variant shows it in the quiz page (when the
// program carries the web view and the page file is there); the text
// variant lists the questions and renders them as rich text, with picks,
// the answer and grading by the same rules or by the chat model.
class OnlinePage : public QWidget {
    Q_OBJECT
public:
    enum class Variant { automatic, text };

    explicit OnlinePage(const theme::Palette& colours, QWidget* parent = nullptr);
    OnlinePage(const theme::Palette& colours, Variant variant, QWidget* parent = nullptr);

    void load_code(const QString& code);  // trims; empty = nothing; else into the link field and open_link()
    void open_link();
    void save_all();
    QLineEdit* link_field() const;

    bool uses_web() const { return use_web_; }
    const std::vector<online_quiz::Question>& questions() const { return qs_; }
    const Json& doc() const { return doc_; }
    int row() const { return row_; }
    const std::set<int>& saved() const { return saved_; }

    QPushButton* open_button() const { return open_; }
    QPushButton* save_all_button() const { return save_all_; }
    QLabel* tip_line() const { return tip_; }
    QLabel* status_line() const { return status_; }
    // Web variant: the quiz view once the page was first shown.
    QWidget* quiz_widget() const { return surface_.widget; }

    // Text variant.
    QListWidget* question_list() const { return list_; }
    QTextBrowser* question_view() const { return view_; }
    QTextBrowser* answer_panel() const { return panel_; }
    QLineEdit* answer_field() const { return answer_; }
    QPushButton* grade_button() const { return grade_; }
    QLabel* grade_hint() const { return hint_; }
    QWidget* grade_row() const { return grade_row_; }
    QPushButton* show_answer_button() const { return show_answer_; }
    QPushButton* save_one_button() const { return save_one_; }

    void show_question(int row);
    void follow_link(const QUrl& url);
    void toggle_answer();
    void grade();
    void save_current();
    // The quiz page asked to save question `index`.
    void save_asked(int index);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build_top(QVBoxLayout* page);
    void build_web(QVBoxLayout* page);
    void build_text(QVBoxLayout* page);
    void make_surface();
    void paper_arrived(const Json& doc, std::vector<online_quiz::Question> qs);
    void show_on_web();
    void refresh_marks();
    void render_question();
    void open_answer(const std::optional<ocr_ai::Grade>& grade);
    bool save_one(int index);
    void set_tip(const QString& text);

    theme::Palette colours_;
    bool use_web_ = false;
    Json doc_ = Json::object();
    std::vector<online_quiz::Question> qs_;
    int row_ = -1;
    std::map<int, QString> picked_;
    std::set<int> saved_;
    // Only the newest request's result counts: each fetch and grading takes
    // the next number, and a new paper or question moves grading on.
    unsigned fetch_generation_ = 0;
    unsigned grade_generation_ = 0;
    bool paper_pending_ = false;  // web variant: a paper waits for the view

    QLineEdit* link_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* save_all_ = nullptr;
    QLabel* tip_ = nullptr;
    QLabel* status_ = nullptr;

    QStackedWidget* web_stack_ = nullptr;
    QLabel* web_empty_ = nullptr;
    quiz_surface::Surface surface_;

    QListWidget* list_ = nullptr;
    QTextBrowser* view_ = nullptr;
    QTextBrowser* panel_ = nullptr;
    QWidget* grade_row_ = nullptr;
    QLineEdit* answer_ = nullptr;
    QPushButton* grade_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* show_answer_ = nullptr;
    QPushButton* save_one_ = nullptr;
};
