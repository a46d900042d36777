#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "question_bank/question_bank.h"
#include "theme/theme.h"

class EditQuestionDialog;
class QDialog;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QTextBrowser;

// The question bank: a searchable, checkable list of the newest questions,
// the chosen one rendered with its answer, the editor, Markdown/PDF/CSV
// export, import of bank files, papers made of the ticked questions.
// File work runs on a thread of its own (jobs::run) while the action
// buttons wait.
class BankPage final : public QWidget {
    Q_OBJECT
public:
    // What a file job reports back.
    struct Outcome {
        bool ok = false;
        int count = 0;
        QString text;  // error text, or what the job wants to report
    };

    BankPage(const theme::Palette& colours, std::function<void()> on_back = {}, QWidget* parent = nullptr);

    void reload();
    void show_item(int row);

    // The items of the ticked entries, in list order.
    std::vector<question_bank::Item> checked_items() const;
    // The online paper document for `items`.
    static Json items_to_doc(const std::vector<question_bank::Item>& items, const std::string& title);
    // "Solvara题库-yyyyMMdd-HHmm." + ext
    static QString default_name(const QString& ext);
    // `title` with \ / : * ? " < > | turned into "-", plus "." + ext.
    static QString paper_file_name(const QString& title, const QString& ext);

    void edit_current();
    void new_question();
    void delete_current();
    void toggle_select_all();
    void export_md();
    void export_pdf();
    void export_csv();
    void import_file();
    void clear_all();
    void make_paper(const QString& fmt = QStringLiteral("md"));
    // Publishes the ticked questions as an online paper and claims its
    // owner key; share_items publishes `items` instead (the hub's ticks).
    void share_paper();
    void share_items(std::vector<question_bank::Item> items);
    // Chooses a published paper and opens its dashboard.
    void open_dash();

    // True while a file job runs; the action buttons are disabled meanwhile.
    bool busy() const { return busy_; }
    // True while a paper is being published.
    bool sharing() const { return sharing_; }

    const std::vector<question_bank::Item>& items() const { return items_; }
    QLineEdit* search() const { return search_; }
    QLabel* status() const { return status_; }
    QListWidget* list() const { return list_; }
    QTextBrowser* view() const { return view_; }
    QCheckBox* with_answers() const { return with_answers_; }
    QPushButton* select_all_button() const { return select_all_; }
    QMenu* export_menu() const { return export_menu_; }
    QMenu* paper_menu() const { return paper_menu_; }
    QProgressBar* busy_bar() const { return busy_bar_; }
    const std::vector<QPushButton*>& action_buttons() const { return buttons_; }

    // Dialogs the page opens, replaceable so tests can answer them. An
    // empty path or nullopt means cancelled. `suggested` is a whole path:
    // the proposed name in the folder the dialog opens in.
    std::function<QString(const QString& title, const QString& suggested, const QString& filter)> ask_save_path;
    std::function<QString(const QString& title, const QString& folder, const QString& filters)> ask_open_path;
    std::function<std::optional<QString>(const QString& title, const QString& label, const QString& text)> ask_text;
    std::function<bool(const QString& title, const QString& text, const QString& ok_text)> ask_confirm;
    std::function<void(EditQuestionDialog& editor)> open_editor;
    // Runs the page's other dialogs (publishing result, dashboard choice,
    // dashboard): exec() unless a test looks at them instead.
    std::function<void(QDialog& dialog)> open_dialog;

private:
    // Reloads with the entry of `shown_id` selected and in view when it is
    // still listed, else the first.
    void reload_showing(std::optional<std::int64_t> shown_id);
    void open_edit_dialog(std::optional<question_bank::Item> item);
    void export_checked(const QString& fmt);
    // Runs `work` off the GUI thread with the actions disabled, then `done`.
    void run_job(const QString& busy_text, std::function<Outcome()> work, std::function<void(const Outcome&)> done);
    void set_busy(bool on);

    theme::Palette colours_;
    std::function<void()> on_back_;
    std::vector<question_bank::Item> items_;
    bool busy_ = false;
    bool sharing_ = false;
    QLineEdit* search_ = nullptr;
    QLabel* status_ = nullptr;
    QListWidget* list_ = nullptr;
    QTextBrowser* view_ = nullptr;
    QCheckBox* with_answers_ = nullptr;
    QPushButton* select_all_ = nullptr;
    QMenu* export_menu_ = nullptr;
    QMenu* paper_menu_ = nullptr;
    QProgressBar* busy_bar_ = nullptr;
    std::vector<QPushButton*> buttons_;
};
