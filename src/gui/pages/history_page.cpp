/*
 * Shows the newest history entries as tickable rows, renders the current one and saves chosen ones
 * into the question bank. reload() fills entries_ from the log and apply_filter() rebuilds the
 * list from that copy, so a search does not read the disk again. Each row carries its whole entry
 * as a line of JSON, which the viewing and saving methods parse back. Ticks are kept in selection_
 * by key_of(), so they outlive a rebuild. Cleaning runs as a job that reports to cleaned(), and
 * cleaning_ holds off a second clean or a clear until then.
 */
#include "pages/history_page.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "config_store/configuration.h"
#include "config_store/history.h"
#include "config_store/settings.h"
#include "crash_log/safe_slot.h"
#include "jobs/jobs.h"
#include "md_render/md_render.h"
#include "question_bank/question_bank.h"
#include "unicode/code_points.h"
#include "unicode/unicode.h"
#include "widgets/dark_box.h"
#include "widgets/entry_list.h"
#include "widgets/rich_text_view.h"

namespace {

// The search, the validity switch and both ways of saving to the bank work on what is loaded, so
// they reach no further back than this many entries.
constexpr int kLoaded = 500;
constexpr int kListWidth = 250;

QString q(const std::string& s) { return QString::fromStdString(s); }

QString field(const Json& entry, const char* key) { return q(json::str_of(entry, key)); }

// The text width plus 26 pixels of room. The width is fixed, so it must be computed again whenever
// the text changes.
void fit_width(QPushButton* b) { b->setFixedWidth(QFontMetrics(b->font()).horizontalAdvance(b->text()) + 26); }

}  // namespace

// Joins the time and the first 60 code points of the question with a bar. A time that is no string
// is written as JSON, and a missing or null one becomes empty, so {"q":"abc"} gives "|abc".
// Entries equal in both parts share one key and hence one tick.
std::string HistoryPage::key_of(const Json& entry) {
    const Json t = entry.value("t", Json());
    const std::string time = t.is_string() ? t.get<std::string>() : (t.is_null() ? std::string() : t.dump());
    return time + "|" + unicode::cp_left(field(entry, "q"), 60).toStdString();
}

HistoryPage::HistoryPage(const theme::Palette& colours, QWidget* parent) : QWidget(parent), colours_(colours) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("历史记录"), this);
    title->setObjectName(QStringLiteral("pageTitle"));
    page->addWidget(title);

    auto* top = new QHBoxLayout;
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("搜题目或答案里的关键词…"));
    only_valid_ = new QCheckBox(QStringLiteral("只看有效（自动去重）"), this);
    // Set before toggled is connected further down: apply_filter() would otherwise run while
    // list_, view_ and the buttons are still null.
    only_valid_->setChecked(true);
    only_valid_->setStyleSheet(QStringLiteral("QCheckBox{color:#98a2b3;font-size:12px;}"));
    count_ = new QLabel(this);
    count_->setStyleSheet(QStringLiteral("color:#7f8896;font-size:12px;"));
    top->addWidget(search_, 1);
    top->addWidget(only_valid_);
    top->addWidget(count_);
    page->addLayout(top);

    list_ = make_entry_list(this);
    auto* right_side = new QWidget(this);
    auto* right = new QVBoxLayout(right_side);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(8);
    view_ = new RichTextView(this);
    view_->setOpenExternalLinks(true);
    right->addWidget(view_, 1);

    auto* tools = new QWidget;
    auto* tools_row = new QHBoxLayout(tools);
    tools_row->setContentsMargins(0, 0, 0, 0);
    tools_row->setSpacing(8);
    add_checked_ = new QPushButton(QStringLiteral("加入题库（选中 0）"), tools);
    auto* add_all_btn = new QPushButton(QStringLiteral("有效项全部入库"), tools);
    clean_ = new QPushButton(QStringLiteral("清理无效"), tools);
    clear_ = new QPushButton(QStringLiteral("清空全部"), tools);
    for (QPushButton* b : {add_checked_, add_all_btn, clean_, clear_}) {
        b->setFixedHeight(30);
        fit_width(b);
        tools_row->addWidget(b);
    }
    tools_row->addStretch();
    // The buttons have fixed widths, so a narrow pane scrolls the strip sideways. Its 46 pixels
    // hold the 30-pixel buttons and the 6-pixel scroll bar with 10 to spare.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedHeight(46);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->horizontalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:horizontal{height:6px;background:transparent;}"
                       "QScrollBar::handle:horizontal{background:#3a3f4b;border-radius:3px;margin:0px;}"));
    scroll->setWidgetResizable(true);
    scroll->setWidget(tools);
    // The strip shows the page behind it, in either theme.
    scroll->viewport()->setAutoFillBackground(false);
    tools->setAutoFillBackground(false);
    // The name lets the style sheet below match this one widget. A plain QWidget rule would also
    // make the buttons inside it transparent.
    tools->setObjectName(QStringLiteral("historyTools"));
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QWidget#historyTools{background:transparent;}"));
    right->addWidget(scroll);
    // kNoWidth stands for a width that was not stored, and 250 is used then. The callback writes
    // the width it is given back to the configuration.
    const int width = config_store::key::history_list_width(config_store::load());
    page->addWidget(split_beside_list(this, list_, right_side, width == config_store::key::kNoWidth ? kListWidth : width,
                                      [](int w) { config_store::update([w](Json& c) { c["history_list_width"] = w; }); }),
                    1);

    connect(search_, &QLineEdit::textChanged, this, [this] { apply_filter(); });
    connect(only_valid_, &QCheckBox::toggled, this, [this] { apply_filter(); });
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { show_item(row); });
    // A tick goes into selection_ at once, because the next rebuild deletes the row that shows it.
    // Code that changes rows itself must block the list's signals, or this handler runs for each
    // change.
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const std::string key = key_of(json::parse(item->data(Qt::UserRole).toString().toStdString()).value_or(Json()));
        if (item->checkState() == Qt::Checked)
            selection_.insert(key);
        else
            selection_.erase(key);
        update_add_button();
    });
    connect(add_checked_, &QPushButton::clicked, this, [this] { add_checked(); });
    connect(add_all_btn, &QPushButton::clicked, this, [this] { add_all(); });
    connect(clean_, &QPushButton::clicked, this, [this] { clean(); });
    connect(clear_, &QPushButton::clicked, this, [this] { clear_all(); });
    // Comes last because it ends in apply_filter(), which uses the search field, the switch, the
    // list, the view and the counter button.
    reload();
}

// Leaves selection_ alone, so ticks come back on entries that are still there. A caller that
// removes entries from the log clears selection_ first.
void HistoryPage::reload() {
    entries_ = config_store::load_history(kLoaded);
    apply_filter();
}

// Searches first and removes duplicates second, so the hidden count refers to the matches alone:
// 40 matches with 12 dropped read as 28 shown and 12 hidden. The needle is stripped and lowered,
// and may stand in the question or the answer.
void HistoryPage::apply_filter() {
    const QString needle = unicode::lower(unicode::strip(search_->text()));
    std::vector<Json> shown;
    for (const Json& e : entries_)
        if (needle.isEmpty() || unicode::lower(field(e, "q")).contains(needle) || unicode::lower(field(e, "a")).contains(needle))
            shown.push_back(e);
    int dropped = 0;
    if (only_valid_->isChecked()) std::tie(shown, dropped) = config_store::dedupe_history(shown);

    // Read before clear() loses it. What is kept is the position and not the entry: row 7 in a
    // list that shrinks to 5 rows becomes row 4, and -1 becomes row 0.
    const int remembered = list_->currentRow();
    {
        // Needed for the ticks to survive. setData() below would otherwise fire itemChanged while
        // the new row is still unticked, and the handler would erase its key before
        // setCheckState() looks it up.
        const QSignalBlocker block(list_);
        list_->clear();
        static const QRegularExpression spaces = unicode::regex("\\s+");
        for (const Json& e : shown) {
            QString question = field(e, "q").replace(spaces, QStringLiteral(" "));
            question = question.isEmpty() ? QStringLiteral("（无题目）") : unicode::cp_left(question, 26);
            // Takes 11 characters from position 5 of the time, so "2030-05-01 09:30:00" is listed
            // as "05-01 09:30".
            auto* item = new QListWidgetItem(unicode::cp_mid(field(e, "t"), 5, 11) + QStringLiteral("  ") + question, list_);
            item->setToolTip(unicode::cp_left(unicode::strip(field(e, "q")), 400));
            // The row holds its own entry because filtering and removing duplicates put row
            // numbers out of step with entries_.
            item->setData(Qt::UserRole, q(json::dump_line(e)));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(selection_.count(key_of(e)) ? Qt::Checked : Qt::Unchecked);
        }
    }
    QString label = QStringLiteral("共 %1 条").arg(list_->count());
    if (dropped > 0) label += QStringLiteral(" · 已隐藏 %1 条无效/重复").arg(dropped);
    if (!needle.isEmpty()) label += QStringLiteral("（已搜索）");
    count_->setText(label);
    update_add_button();
    // With no row there is nothing for show_item() to render, so the view gets a hint here instead
    // of keeping the last entry.
    if (list_->count() == 0) {
        view_->setHtml(QStringLiteral("<div style=\"color:#7f8896;padding:20px;\">没有可显示的记录。取消勾选「只看有效」可以看全部。</div>"));
        return;
    }
    const int row = remembered < 0 ? 0 : std::min(remembered, list_->count() - 1);
    {
        // Rendered once below, not again through currentRowChanged.
        const QSignalBlocker block(list_);
        list_->setCurrentRow(row);
    }
    show_item(row);
}

// Row -1, which Qt reports when the list has no current row, yields a null item and leaves the
// view as it is.
void HistoryPage::show_item(int row) {
    QListWidgetItem* item = list_->item(row);
    if (!item) return;
    const auto entry = json::parse(item->data(Qt::UserRole).toString().toStdString());
    if (!entry) return;
    const QString question = md_render::clean_text(unicode::strip(field(*entry, "q")));
    const QString answer = unicode::strip(field(*entry, "a"));  // see save_rows
    QString head = field(*entry, "t").toHtmlEscaped();
    const auto cost = entry->find("cost");
    // The cost is optional and shown only if it is a number: 3.5 adds " · 3.5s" after the time.
    if (cost != entry->end() && cost->is_number()) head += QStringLiteral(" · %1s").arg(q(cost->dump()));
    const QString label = QStringLiteral("<div style=\"color:%1;font-size:12px;margin-top:%2px;margin-bottom:4px;\">%3</div>");
    // The rendered question and answer are joined with + and not passed through arg(), so a "%1"
    // in their text stays as written. For the same reason the head goes into one arg() call
    // together with the colour.
    view_->setHtml(QStringLiteral("<div style=\"color:%1;font-size:12px;\">%2</div>").arg(colours_.muted, head) +
                   label.arg(colours_.accent).arg(12).arg(QStringLiteral("题目")) +
                   md_render::to_html(question, colours_.text, QStringLiteral("#8fb6ff"), 14) +
                   label.arg(colours_.accent).arg(14).arg(QStringLiteral("答案与解析")) +
                   md_render::to_html(answer, colours_.text, QStringLiteral("#8fb6ff"), 14));
    view_->verticalScrollBar()->setValue(0);
}

// Must follow every change of selection_. The number is the size of selection_, so it includes
// ticked entries that the filter hides at the moment.
void HistoryPage::update_add_button() {
    add_checked_->setText(QStringLiteral("加入题库（选中 %1）").arg(selection_.size()));
    fit_width(add_checked_);
    add_checked_->setEnabled(!selection_.empty());
}

// Returns how many rows were stored. A row is passed over if its question or answer is empty once
// tidied, and is not counted if save() refuses it: of 5 rows, one without an answer and one
// refused give 3.
int HistoryPage::save_rows(const std::vector<Json>& rows) {
    int ok = 0;
    for (const Json& e : rows) {
        // Only the question carries screen noise. The noise rule would also
        // drop an answer's own short lines ("答案：B", "解析：…"), and the bank
        // would then store the analysis as the answer.
        const QString question = md_render::clean_text(unicode::strip(field(e, "q")));
        const QString answer = unicode::strip(field(e, "a"));
        if (!question.isEmpty() && !answer.isEmpty() &&
            question_bank::save(question.toStdString(), answer.toStdString(), "history"))
            ++ok;
    }
    return ok;
}

void HistoryPage::add_checked() {
    std::vector<Json> rows;
    // The parse result is used unchecked here and in add_all(), so each row must hold the JSON
    // that apply_filter() put there.
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->checkState() == Qt::Checked)
            rows.push_back(*json::parse(list_->item(i)->data(Qt::UserRole).toString().toStdString()));
    // Can happen with the button enabled, when the filter hides all the ticked entries.
    if (rows.empty()) {
        count_->setText(QStringLiteral("先勾选要入库的题目"));
        return;
    }
    const int ok = save_rows(rows);
    count_->setText(QStringLiteral("已入库 %1 / %2 条 ✓").arg(ok).arg(rows.size()));
    selection_.clear();
    {
        // The handler would otherwise parse each row and refresh the button once per row.
        // selection_ is already empty, so a single update_add_button() afterwards is enough.
        const QSignalBlocker block(list_);
        for (int i = 0; i < list_->count(); ++i) list_->item(i)->setCheckState(Qt::Unchecked);
    }
    update_add_button();
}

// Takes the rows as listed, ticked or not. With the validity switch off this includes entries it
// would hide, though save_rows() still passes over those without a question or an answer.
void HistoryPage::add_all() {
    std::vector<Json> rows;
    for (int i = 0; i < list_->count(); ++i)
        rows.push_back(*json::parse(list_->item(i)->data(Qt::UserRole).toString().toStdString()));
    if (rows.empty()) {
        count_->setText(QStringLiteral("没有可入库的记录"));
        return;
    }
    // Nothing is lost by adding: the accent button, not the red one.
    if (!ask_yes(this, QStringLiteral("批量入库"), QStringLiteral("把当前列表里的 %1 条全部加入题库？").arg(rows.size()),
                 QStringLiteral("确定"), /*danger=*/false))
        return;
    count_->setText(QStringLiteral("已入库 %1 条 ✓").arg(save_rows(rows)));
}

void HistoryPage::clean() {
    if (cleaning()) return;
    if (!ask_yes(this, QStringLiteral("清理历史"),
                 QStringLiteral("删除重复记录和无效记录（无法作答 / 界面文字）？\n会自动备份一份 history.jsonl.bak。")))
        return;
    using Counts = std::optional<config_store::HistoryCounts>;
    // Set only after the user has agreed, since a refusal must leave both buttons usable.
    // cleaned() is what resets it.
    cleaning_ = true;
    clean_->setEnabled(false);
    clear_->setEnabled(false);
    count_->setText(QStringLiteral("正在清理历史记录…"));
    // A page gone meanwhile still lets the file be finished; only the report is dropped.
    jobs::run<Counts>(
        this, [](const jobs::Token&) { return config_store::clean_history(true, true); },
        [this](Counts counts) { crash_log::safe_slot("HistoryPage.cleaned", [&] { cleaned(counts); })(); },
        std::nullopt);
}

// Runs for success and failure alike, so the buttons come back either way. The ticks are dropped
// because their entries may be gone from the rewritten log.
void HistoryPage::cleaned(const std::optional<config_store::HistoryCounts>& counts) {
    cleaning_ = false;
    clean_->setEnabled(true);
    clear_->setEnabled(true);
    selection_.clear();
    // Has to come before the report: apply_filter() writes its own text to count_ and would
    // replace the message.
    reload();
    if (counts)
        count_->setText(QStringLiteral("清理完成：%1 → %2 条").arg(counts->before).arg(counts->after));
    else
        count_->setText(QStringLiteral("清理失败：历史文件没能改写，原文件未动"));
}

void HistoryPage::clear_all() {
    // The button is disabled during a clean, but this method is public and can be called without
    // it.
    if (cleaning()) return;
    if (!ask_yes(this, QStringLiteral("清空历史"), QStringLiteral("确定删除所有历史记录？不可恢复。"))) return;
    config_store::clear_history();
    selection_.clear();
    // Reads the log again instead of just emptying the list, so the page shows what is really
    // stored.
    reload();
}
