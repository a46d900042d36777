#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config_store/history.h"
#include "json/json.h"
#include "theme/theme.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTextBrowser;

// The answer history: a checkable list of the newest entries, the chosen one
// rendered beside it, a search, a switch that hides invalid and duplicate
// entries, and the tools that move entries into the bank or clean the log.
class HistoryPage final : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPage(const theme::Palette& colours, QWidget* parent = nullptr);

    void reload();
    void apply_filter();
    void show_item(int row);

    // An entry's identity across filtering and reloads.
    static std::string key_of(const Json& entry);

    QLineEdit* search() const { return search_; }
    QCheckBox* only_valid() const { return only_valid_; }
    QLabel* count() const { return count_; }
    QListWidget* list() const { return list_; }
    QTextBrowser* view() const { return view_; }
    QPushButton* add_checked_button() const { return add_checked_; }

    void add_checked();
    void add_all();
    // Cleans the file on a thread of its own (a long history takes a while);
    // meanwhile cleaning and clearing wait, and the count says so.
    void clean();
    void clear_all();
    bool cleaning() const { return cleaning_; }
    QPushButton* clean_button() const { return clean_; }
    QPushButton* clear_button() const { return clear_; }

private:
    void update_add_button();
    int save_rows(const std::vector<Json>& rows);
    void cleaned(const std::optional<config_store::HistoryCounts>& counts);

    theme::Palette colours_;
    std::vector<Json> entries_;
    std::set<std::string> selection_;
    QLineEdit* search_ = nullptr;
    QCheckBox* only_valid_ = nullptr;
    QLabel* count_ = nullptr;
    QListWidget* list_ = nullptr;
    QTextBrowser* view_ = nullptr;
    QPushButton* add_checked_ = nullptr;
    QPushButton* clean_ = nullptr;
    QPushButton* clear_ = nullptr;
    bool cleaning_ = false;
};
