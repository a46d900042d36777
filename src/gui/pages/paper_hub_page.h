#pragma once
// The "试卷" page: the online paper page, the papers published from this
// PC, their dashboard and composing papers from bank questions. It has no
// tab bar; the main window's sub-entries and its own buttons switch.

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

#include "online_quiz/dashboard.h"
#include "question_bank/question_bank.h"
#include "theme/theme.h"

class BankPage;
class DashPanel;
class OnlinePage;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;

class PaperHubPage final : public QWidget {
    Q_OBJECT
public:
    // `bank` gives the bank page that publishes (nullptr: none).
    PaperHubPage(const theme::Palette& colours, std::function<BankPage*()> bank, QWidget* parent = nullptr);

    // "online", "hist", "dash" or "compose"; anything else is "online".
    void show_tab(const QString& key);
    const QString& current_tab() const { return tab_; }
    // Shows the online section and opens the paper of `code`.
    void open_online(const QString& code);
    // Called with the key after every switch; its failures are ignored.
    std::function<void(const QString&)> on_tab;

    // History section.
    void reload_history();
    void open_selected();
    void dash_selected();
    void copy_selected_link();

    // Compose section.
    void reload_compose();
    void toggle_all(bool on);
    std::vector<question_bank::Item> checked_items() const;
    void make_paper(const QString& fmt);
    void share_paper();

    // Save dialog, replaceable so tests can answer it; empty = cancelled.
    std::function<QString(const QString& title, const QString& suggested, const QString& filter)> ask_save_path;

    OnlinePage* online() const { return online_; }
    DashPanel* dash() const { return dash_; }
    QStackedWidget* sections() const { return stack_; }
    QListWidget* history_list() const { return hist_list_; }
    QListWidget* compose_list() const { return compose_list_; }
    QLineEdit* title_field() const { return title_; }
    QCheckBox* all_box() const { return all_; }
    QLabel* compose_status() const { return compose_status_; }

private:
    QWidget* build_history();
    QWidget* build_compose();
    // The published paper of the history list's current row, or nullptr.
    const online_quiz::PublishedPaper* selected_paper() const;

    theme::Palette colours_;
    std::function<BankPage*()> bank_;
    QString tab_ = QStringLiteral("online");
    QStackedWidget* stack_ = nullptr;
    OnlinePage* online_ = nullptr;
    DashPanel* dash_ = nullptr;
    QListWidget* hist_list_ = nullptr;
    std::vector<online_quiz::PublishedPaper> hist_papers_;
    QListWidget* compose_list_ = nullptr;
    std::vector<question_bank::Item> compose_items_;
    QLineEdit* title_ = nullptr;
    QCheckBox* all_ = nullptr;
    QLabel* compose_status_ = nullptr;
    bool exporting_ = false;
};
