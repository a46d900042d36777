/*
 * Shows the stored questions as a checkable list beside a rendered view, and turns user actions
 * into edits, imports, exports, papers and online sharing. items_ and the rows of list_ run in
 * parallel, so one row number indexes both, and reload_showing refills the two together. File jobs
 * pass through run_job, which locks the action buttons until the result is back; publishing has a
 * flag of its own, sharing_. Work functions receive copies of what they need, while widgets are
 * read before a job starts and written after it ends.
 */
#include "pages/bank/bank_page.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <set>

#include "answer_text/answer_text.h"
#include "config_store/configuration.h"
#include "config_store/settings.h"
#include "crash_log/safe_slot.h"
#include "files/files.h"
#include "jobs/jobs.h"
#include "md_render/md_render.h"
#include "online_quiz/paper_from_bank.h"
#include "online_quiz/dashboard.h"
#include "pages/bank/edit_question_dialog.h"
#include "pages/papers/dash_choice_dialog.h"
#include "pages/papers/dash_dialog.h"
#include "pages/papers/paper_share.h"
#include "pages/papers/share_dialog.h"
#include "paper_export/paper_document.h"
#include "unicode/code_points.h"
#include "unicode/unicode.h"
#include "widgets/dark_box.h"
#include "widgets/dialog_folders.h"
#include "widgets/entry_list.h"
#include "widgets/rich_text_view.h"

namespace {

using question_bank::Item;
using Outcome = BankPage::Outcome;

// Limit handed to question_bank::items on each reload. The status label takes its total from
// stats() instead, so it can name more questions than the list has rows.
constexpr int kListed = 500;
// Width of the list when the configuration returns kNoWidth.
constexpr int kListWidth = 260;
// The kind a failed PDF write is reported under.
constexpr const char* kWriteErrorKind = "OSError";
const QString kEmptyBank = QStringLiteral("题库还是空的。识别并答对一次后会自动存进来。");

QString q(const std::string& s) { return QString::fromStdString(s); }

// Builds the one-line list entry. Type "选择题", 3 hits, text "a", a line break, "b" and source
// "manual" give "[选择·3] a b·manual"; with no type the head is "[3] ".
QString entry_text(const Item& item) {
    // Static, so the pattern is compiled once and not again for each row of each reload.
    static const QRegularExpression spaces = unicode::regex(R"(\s+)");
    const QString type = q(item.qtype);
    QString head = QStringLiteral("[");
    if (!type.isEmpty()) head += unicode::cp_left(type, 2) + QStringLiteral("·");
    head += QString::number(item.hits) + QStringLiteral("] ");
    // Runs of whitespace, line breaks included, become one space to keep the entry on a single
    // line. Stripping comes first, so a text made of blanks ends up empty and gets the
    // placeholder.
    QString question = unicode::strip(q(item.q_text)).replace(spaces, QStringLiteral(" "));
    question = question.isEmpty() ? QStringLiteral("（无题目）") : unicode::cp_left(question, 24);
    const QString source = item.source == "ai" ? QString() : QStringLiteral("·") + q(item.source);
    return head + question + source;
}

// The ampersand has to be replaced first: done last, it would turn the "&lt;" made from "<" into
// "&amp;lt;". Quotes stay as they are, so the result suits text between tags, not attribute
// values.
QString html_escape(const QString& s) {
    QString out = s;
    return out.replace('&', QLatin1String("&amp;")).replace('<', QLatin1String("&lt;")).replace('>', QLatin1String("&gt;"));
}

// Markdown text written as UTF-8, replacing the file only once it is whole.
Outcome write_utf8(const QString& path, const std::string& text, int count) {
    const auto [written, error] = files::write_atomic(path, text, files::Access::Shared);
    // The text field has two meanings: the error when ok is false, the written path when it is
    // true.
    if (!written) return {false, 0, q(error)};
    return {true, count, path};
}

// A paper of `items` written to `path` as Markdown or PDF; the message of
// a failure as it comes.
Outcome write_paper(const std::vector<Item>& items, const QString& path, bool pdf, const std::string& title,
                    bool with_answer) {
    const int n = static_cast<int>(items.size());
    if (!pdf) return write_utf8(path, paper_export::build_md(items, title, with_answer), n);
    const auto [ok, message] = paper_export::export_pdf(items, path.toStdString(), title, with_answer);
    // Brings the PDF result into the shape write_utf8 returns, so the callers handle both formats
    // alike: count and path on success, zero and the message on failure.
    return {ok, ok ? n : 0, ok ? path : q(message)};
}

// The count is passed on even when ok is false. import_file relies on that to notice questions
// saved before a failure.
Outcome from_file_result(const question_bank::FileResult& r) { return {r.ok, r.count, q(r.message)}; }

QString file_name(const QString& path) { return QFileInfo(path).fileName(); }

}  // namespace

BankPage::BankPage(const theme::Palette& colours, std::function<void()> on_back, QWidget* parent)
    : QWidget(parent), colours_(colours), on_back_(std::move(on_back)) {
    ask_save_path = [this](const QString& title, const QString& suggested, const QString& filter) {
        return QFileDialog::getSaveFileName(this, title, suggested, filter);
    };
    ask_open_path = [this](const QString& title, const QString& folder, const QString& filters) {
        return QFileDialog::getOpenFileName(this, title, folder, filters);
    };
    ask_text = [this](const QString& title, const QString& label, const QString& text) -> std::optional<QString> {
        bool ok = false;
        const QString answer = QInputDialog::getText(this, title, label, QLineEdit::Normal, text, &ok);
        // Keeps cancelling apart from an empty answer. make_paper and share_items stop on nullopt
        // but replace an empty title with a default one.
        if (!ok) return std::nullopt;
        return answer;
    };
    ask_confirm = [this](const QString& title, const QString& text, const QString& ok_text) {
        return ask_yes(this, title, text, ok_text);
    };
    // exec() returns when the dialog closes, which lets the page create its dialogs on the stack.
    // A replacement must not keep the reference after it returns.
    open_editor = [](EditQuestionDialog& editor) { editor.exec(); };
    open_dialog = [](QDialog& dialog) { dialog.exec(); };

    setObjectName(QStringLiteral("bankPage"));
    setStyleSheet(QString());
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("题库"), this);
    title->setObjectName(QStringLiteral("pageTitle"));
    page->addWidget(title);

    auto* top = new QHBoxLayout;
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("搜题目或答案…（回车刷新）"));
    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);  // it shows what the paper service answered
    status_->setStyleSheet(QStringLiteral("color:#7f8896;font-size:12px;"));
    top->addWidget(search_, 1);
    top->addWidget(status_);
    page->addLayout(top);

    list_ = make_entry_list(this);
    auto* right_side = new QWidget(this);
    auto* right = new QVBoxLayout(right_side);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(8);
    view_ = new RichTextView(this);
    // Makes a clicked link open outside the page. Without it the text browser would try to load
    // the target itself, in place of the question.
    view_->setOpenExternalLinks(true);
    right->addWidget(view_, 1);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    // Creating a button here also registers it in buttons_, and that is how set_busy finds it. A
    // button made any other way would stay clickable while a file job runs.
    auto button = [this](const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setCursor(Qt::PointingHandCursor);
        b->setFixedHeight(32);
        // The minimum follows the text in the button's font: a label 60 pixels wide gives a floor
        // of 90, so a narrow window does not cut the words.
        b->setMinimumWidth(QFontMetrics(b->font()).horizontalAdvance(text) + 30);
        buttons_.push_back(b);
        return b;
    };
    auto* edit_btn = button(QStringLiteral("编辑这条"));
    auto* new_btn = button(QStringLiteral("＋ 新建"));
    auto* delete_btn = button(QStringLiteral("删除这条"));
    select_all_ = button(QStringLiteral("全选"));
    auto* export_btn = button(QStringLiteral("导出 ▾"));
    auto* paper_btn = button(QStringLiteral("组卷 ▾"));
    auto* import_btn = button(QStringLiteral("导入题库"));
    auto* clear_btn = button(QStringLiteral("清空题库"));
    export_btn->setStyleSheet(QStringLiteral("QPushButton{background:#2f6feb;color:white;border:none;border-radius:8px;"
                                             "padding:7px 16px;}QPushButton:hover{background:#3f7ffb;}"));
    import_btn->setToolTip(QStringLiteral("支持 CSV / Markdown / TXT / JSON"));
    grid->addWidget(edit_btn, 0, 0);
    grid->addWidget(new_btn, 0, 1);
    grid->addWidget(delete_btn, 0, 2);
    grid->addWidget(select_all_, 0, 3);
    grid->addWidget(export_btn, 1, 0);
    grid->addWidget(paper_btn, 1, 1);
    grid->addWidget(import_btn, 1, 2);
    grid->addWidget(clear_btn, 1, 3);
    with_answers_ = new QCheckBox(QStringLiteral("导出含答案与解析"), this);
    with_answers_->setStyleSheet(QStringLiteral("QCheckBox{color:#98a2b3;}"));
    grid->addWidget(with_answers_, 2, 0, 1, 3);
    // Shown only while a file job runs.
    busy_bar_ = new QProgressBar(this);
    // A range from 0 to 0 makes Qt draw a moving bar without a percentage; run_job has no progress
    // figure to give it.
    busy_bar_->setRange(0, 0);
    busy_bar_->setTextVisible(false);
    busy_bar_->setFixedHeight(6);
    busy_bar_->hide();
    grid->addWidget(busy_bar_, 2, 3);
    // Column 4 holds no widget and takes the spare width, which keeps the buttons together on the
    // left.
    grid->setColumnStretch(4, 1);
    right->addLayout(grid);
    const int width = config_store::key::bank_list_width(config_store::load());
    page->addWidget(split_beside_list(this, list_, right_side, width == config_store::key::kNoWidth ? kListWidth : width,
                                      [](int w) { config_store::update([w](Json& c) { c["bank_list_width"] = w; }); }),
                    1);

    export_menu_ = new QMenu(export_btn);
    export_menu_->addAction(QStringLiteral("导出 Markdown（.md）"), this, crash_log::safe_slot("BankPage.export_md", [this] { export_md(); }));
    export_menu_->addAction(QStringLiteral("导出 PDF"), this, crash_log::safe_slot("BankPage.export_pdf", [this] { export_pdf(); }));
    export_menu_->addAction(QStringLiteral("导出 CSV（整个题库）"), this,
                            crash_log::safe_slot("BankPage.export_csv", [this] { export_csv(); }));
    // The menu opens from its button, so disabling the button in set_busy also puts the entries
    // out of reach without handling them one by one.
    export_btn->setMenu(export_menu_);

    paper_menu_ = new QMenu(paper_btn);
    paper_menu_->setToolTipsVisible(true);
    paper_menu_->addAction(QStringLiteral("组卷 → Markdown"), this,
                           crash_log::safe_slot("BankPage.make_paper", [this] { make_paper(QStringLiteral("md")); }));
    paper_menu_->addAction(QStringLiteral("组卷 → PDF"), this,
                           crash_log::safe_slot("BankPage.make_paper", [this] { make_paper(QStringLiteral("pdf")); }));
    paper_menu_->addAction(QStringLiteral("组卷 → 在线分享链接"), this, SAFE_SLOT(this, BankPage, share_paper));
    paper_menu_->addAction(QStringLiteral("试卷后台…"), this, SAFE_SLOT(this, BankPage, open_dash));
    paper_btn->setMenu(paper_menu_);

    // The search text is applied on Enter. Typing alone leaves the list as it is until the next
    // reload, whatever causes that one.
    connect(search_, &QLineEdit::returnPressed, this, SAFE_SLOT(this, BankPage, reload));
    // Follows mouse and keyboard alike, since both change the current row. reload_showing mutes
    // this signal and calls show_item itself.
    connect(list_, &QListWidget::currentRowChanged, this, SAFE_SLOT(this, BankPage, show_item));
    connect(list_, &QListWidget::itemDoubleClicked, this, SAFE_SLOT(this, BankPage, edit_current));
    connect(edit_btn, &QPushButton::clicked, this, SAFE_SLOT(this, BankPage, edit_current));
    connect(new_btn, &QPushButton::clicked, this, SAFE_SLOT(this, BankPage, new_question));
    connect(delete_btn, &QPushButton::clicked, this, SAFE_SLOT(this, BankPage, delete_current));
    connect(select_all_, &QPushButton::clicked, this, SAFE_SLOT(this, BankPage, toggle_select_all));
    connect(import_btn, &QPushButton::clicked, this, SAFE_SLOT(this, BankPage, import_file));
    connect(clear_btn, &QPushButton::clicked, this, SAFE_SLOT(this, BankPage, clear_all));
    // Has to come after the widgets are built, because the reload reads search_ and writes to
    // list_, status_ and view_.
    reload();
}

// No id to look for, so the first row is selected afterwards.
void BankPage::reload() { reload_showing(std::nullopt); }

// Ticks are collected by question id, the rows are rebuilt, and the ticks are put back on the ids
// that return. They therefore survive a changed order, but a ticked question that the new search
// leaves out loses its tick.
void BankPage::reload_showing(std::optional<std::int64_t> shown_id) {
    const std::string keyword = unicode::strip(search_->text().toStdString());
    // Must be filled before items_ is replaced below, as the ids are looked up through the old row
    // numbers.
    std::set<std::int64_t> ticked;
    for (int i = 0; i < list_->count() && i < static_cast<int>(items_.size()); ++i)
        if (list_->item(i)->checkState() == Qt::Checked) ticked.insert(items_[static_cast<size_t>(i)].id);

    items_ = question_bank::items(keyword, kListed);
    {
        // Clearing and filling can change the current row, and the signal would make show_item
        // render from a half-built list. Blocking covers the signals of the list widget itself;
        // its model still informs the view of the rows.
        const QSignalBlocker block(list_);
        list_->clear();
        for (const Item& item : items_) {
            auto* entry = new QListWidgetItem(entry_text(item), list_);
            // The entry is cut to 24 characters, so the tooltip gives a much longer part of the
            // question with its line breaks kept.
            entry->setToolTip(unicode::cp_left(unicode::strip(q(item.q_text)), 400));
            entry->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(item.id));
            // This flag lets the user toggle the box; setting a check state is what makes the box
            // appear at all.
            entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
            entry->setCheckState(ticked.count(item.id) ? Qt::Checked : Qt::Unchecked);
        }
    }
    // Takes no keyword, so the figures in the status label do not follow the search text.
    const question_bank::Stats stats = question_bank::stats();
    // A bank file that cannot be used is no empty bank.
    const QString problem = q(question_bank::file_problem());
    status_->setText(problem.isEmpty() ? QStringLiteral("共 %1 题 · 命中 %2 次").arg(stats.count).arg(stats.hits)
                                       : QStringLiteral("题库文件不能用 ✗"));
    status_->setToolTip(problem);
    // Without rows there is nothing to select, and list_->item(row) below would be null.
    if (list_->count() == 0) {
        view_->setHtml(problem.isEmpty()
                           ? QStringLiteral("<div style=\"color:#7f8896;padding:20px;\">%1</div>").arg(kEmptyBank)
                           : QStringLiteral("<div style=\"color:%1;padding:20px;\">%2</div>").arg(colours_.warn, html_escape(problem)));
        return;
    }
    // Stays 0 when the wanted id is not listed. With ids 9, 7, 4 a shown_id of 4 gives row 2,
    // while 5 gives row 0.
    int row = 0;
    if (shown_id)
        for (size_t i = 0; i < items_.size(); ++i)
            if (items_[i].id == *shown_id) row = static_cast<int>(i);
    {
        const QSignalBlocker block(list_);  // shown once, below
        list_->setCurrentRow(row);
    }
    list_->doItemsLayout();  // the rows just added, measured before scrolling to one
    list_->scrollToItem(list_->item(row), QAbstractItemView::PositionAtCenter);
    // The blocked signal did not render anything, so it is done by hand. This also refreshes an
    // edited question whose row number is the same as before.
    show_item(row);
}

void BankPage::show_item(int row) {
    // Qt reports row -1 when no row is current. The upper bounds are checked against both
    // containers because the method is public and takes any number.
    if (row < 0 || row >= static_cast<int>(items_.size()) || row >= list_->count()) return;
    const Item& item = items_[static_cast<size_t>(row)];
    QString head = QStringLiteral("存于 %1 · 命中 %2 次").arg(html_escape(q(item.created))).arg(item.hits);
    if (!item.qtype.empty()) head += QStringLiteral(" · ") + html_escape(q(item.qtype));

    QString answer = unicode::strip(q(item.answer));
    const QString analysis = unicode::strip(q(item.solution));
    // A question stored with a solution but no separate answer gets one guessed from the solution.
    // The guess is made for display and not written back to the bank; if it is empty too, the
    // notice below appears.
    if (answer.isEmpty() && !analysis.isEmpty()) answer = q(answer_text::guess_answer(analysis.toStdString()));

    // The markers are colour, top margin and caption. Each arg() call fills the lowest marker
    // still present, so the three calls must keep this order.
    const QString label = QStringLiteral("<div style=\"color:%1;font-size:12px;margin-top:%2px;margin-bottom:4px;\">%3</div>");
    QString html = QStringLiteral("<div style=\"color:%1;font-size:12px;\">%2</div>").arg(colours_.muted, head);
    html += label.arg(colours_.accent).arg(12).arg(QStringLiteral("题目"));
    html += md_render::to_html(md_render::clean_text(q(item.q_text)), colours_.text, colours_.accent, 15);
    html += label.arg(colours_.accent).arg(14).arg(QStringLiteral("答案"));
    html += answer.isEmpty() ? QStringLiteral("<div style=\"color:%1;font-size:13px;\">本题未单独给出答案，见下方解析</div>").arg(colours_.muted)
                             : md_render::to_html(answer, colours_.answer, colours_.accent, 16);
    html += label.arg(colours_.accent).arg(14).arg(QStringLiteral("解析"));
    html += md_render::to_html(analysis.isEmpty() ? QStringLiteral("（无）") : analysis, colours_.text, colours_.accent, 15);
    view_->setHtml(html);
    // A new question starts at its top, however far the one before was scrolled.
    view_->verticalScrollBar()->setValue(0);
}

// Returns copies, so the result stays valid when a reload replaces items_, and a job can hold it
// on another thread.
std::vector<Item> BankPage::checked_items() const {
    std::vector<Item> out;
    for (int i = 0; i < list_->count() && i < static_cast<int>(items_.size()); ++i)
        if (list_->item(i)->checkState() == Qt::Checked) out.push_back(items_[static_cast<size_t>(i)]);
    return out;
}

Json BankPage::items_to_doc(const std::vector<Item>& items, const std::string& title) {
    return online_quiz::doc_from_items(items, title);
}

// The time goes down to the minute, so two exports within the same minute are offered the same
// name.
QString BankPage::default_name(const QString& ext) {
    return QStringLiteral("Solvara题库-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm")) +
           QLatin1Char('.') + ext;
}

// The characters replaced are those Windows forbids in file names; a slash would also be read as a
// folder. Title "a/b: c" with "pdf" gives "a-b- c.pdf". The replacement works in place, hence the
// copy of the title.
QString BankPage::paper_file_name(const QString& title, const QString& ext) {
    static const QRegularExpression reserved(QStringLiteral("[\\\\/:*?\"<>|]"));
    return QString(title).replace(reserved, QStringLiteral("-")) + QLatin1Char('.') + ext;
}

void BankPage::open_edit_dialog(std::optional<Item> item) {
    // An edited question stays the one selected; a new one is the newest,
    // at the top.
    const std::optional<std::int64_t> id = item ? std::optional(item->id) : std::nullopt;
    // The id was copied out above because item is moved away here. The callback runs after a
    // successful save while the editor is still open, so the list is already up to date when the
    // dialog closes.
    EditQuestionDialog editor(this, std::move(item), [this, id] { reload_showing(id); });
    open_editor(editor);
}

void BankPage::edit_current() {
    const int row = list_->currentRow();
    if (row < 0 || row >= static_cast<int>(items_.size())) return;
    // The editor gets its own copy of the question. The reload after saving replaces items_, and a
    // reference into it would dangle.
    open_edit_dialog(items_[static_cast<size_t>(row)]);
}

// Having no item makes the editor add a question instead of updating one.
void BankPage::new_question() { open_edit_dialog(std::nullopt); }

void BankPage::delete_current() {
    const int row = list_->currentRow();
    if (row < 0 || row >= static_cast<int>(items_.size())) return;
    // The id is read before the confirmation, so the deletion goes to the question that was
    // current when asked, even if the rows change while the box is open.
    const std::int64_t id = items_[static_cast<size_t>(row)].id;
    if (!ask_confirm(QStringLiteral("删除这条"), QStringLiteral("删掉这条题目？不可恢复。"), QStringLiteral("删除"))) return;
    question_bank::delete_item(id);
    reload();
}

void BankPage::toggle_select_all() {
    if (list_->count() == 0) return;
    bool all = true;
    // Stops at the first unticked row. With 3 of 5 ticked, all becomes false and the press ticks
    // all five; the next press clears them.
    for (int i = 0; i < list_->count() && all; ++i) all = list_->item(i)->checkState() == Qt::Checked;
    for (int i = 0; i < list_->count(); ++i) list_->item(i)->setCheckState(all ? Qt::Unchecked : Qt::Checked);
    // The variable holds the state before the change, so the caption names what the next press
    // will do: after clearing it offers to select, after ticking it offers to clear.
    select_all_->setText(all ? QStringLiteral("全选") : QStringLiteral("取消全选"));
}

void BankPage::clear_all() {
    if (busy_) return;  // an import may be writing
    if (!ask_confirm(QStringLiteral("清空题库"), QStringLiteral("确定删除全部题目？不可恢复。"), QStringLiteral("确定"))) return;
    question_bank::clear();
    reload();
}

// Ticks and the answer checkbox play no part here; the job receives nothing but the path.
void BankPage::export_csv() {
    if (busy_) return;
    const QString path = ask_save_path(QStringLiteral("导出题库"),
                                       dialog_folders::suggested_path(dialog_folders::kBankFiles, QStringLiteral("solvara-bank.csv")),
                                       QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty()) return;
    // Reached with a chosen path only, so cancelling leaves the remembered folder alone.
    dialog_folders::remember(dialog_folders::kBankFiles, path);
    // The path is captured by value because this method returns while the job is still running.
    run_job(QStringLiteral("正在导出…"), [path] { return from_file_result(question_bank::export_csv(path.toStdString())); },
         [this](const Outcome& r) {
             status_->setText(r.ok ? QStringLiteral("已导出 %1 题 ✓").arg(r.count) : QStringLiteral("导出失败：") + r.text);
         });
}

void BankPage::import_file() {
    if (busy_) return;
    // Qt separates filters with two semicolons and preselects the first, which is why the combined
    // one leads.
    const QString filters = QStringList{QStringLiteral("题库文件 (*.csv *.md *.markdown *.txt *.json)"), QStringLiteral("CSV (*.csv)"),
                                        QStringLiteral("Markdown (*.md *.markdown)"), QStringLiteral("文本 (*.txt)"),
                                        QStringLiteral("JSON (*.json)")}
                                .join(QStringLiteral(";;"));
    const QString path =
        ask_open_path(QStringLiteral("导入题库"), dialog_folders::start_folder(dialog_folders::kBankFiles), filters);
    if (path.isEmpty()) return;
    dialog_folders::remember(dialog_folders::kBankFiles, path);
    // The job gets the path and not the chosen filter, so the filter limits what the dialog lists
    // but does not tell import_any the format.
    run_job(QStringLiteral("正在导入…"), [path] { return from_file_result(question_bank::import_any(path.toStdString())); },
         [this](const Outcome& r) {
             // A file that failed part-way may have saved questions before.
             if (r.ok || r.count > 0) reload();
             // reload() writes its own totals into the status label, so the result has to be set
             // after it, for failure and success alike.
             if (!r.ok) {
                 status_->setText(QStringLiteral("导入失败：") + r.text);
                 return;
             }
             QString done = QStringLiteral("已导入 %1 题 ✓").arg(r.count);
             if (!r.text.isEmpty()) done += QStringLiteral(" · ") + r.text;
             status_->setText(done);
         });
}

void BankPage::export_md() { export_checked(QStringLiteral("md")); }

void BankPage::export_pdf() { export_checked(QStringLiteral("pdf")); }

void BankPage::export_checked(const QString& fmt) {
    // The buttons are disabled during a job, but the method can also be reached through the public
    // export calls, so the flag is checked as well.
    if (busy_) return;
    // Copied before the save dialog opens; the export contains what was ticked at this moment.
    std::vector<Item> items = checked_items();
    if (items.empty()) {
        status_->setText(QStringLiteral("先勾选要导出的题目"));
        return;
    }
    const bool pdf = fmt == QLatin1String("pdf");
    const QString path = ask_save_path(pdf ? QStringLiteral("导出 PDF") : QStringLiteral("导出 Markdown"),
                                       dialog_folders::suggested_path(dialog_folders::kPapers, default_name(fmt)),
                                       pdf ? QStringLiteral("PDF (*.pdf)") : QStringLiteral("Markdown (*.md)"));
    if (path.isEmpty()) return;
    dialog_folders::remember(dialog_folders::kPapers, path);
    // Read here because the work function runs off the GUI thread, where widgets must not be
    // touched.
    const bool with_answer = with_answers_->isChecked();
    // The items are moved into the work function, so the local vector must not be used after this
    // call.
    run_job(
        QStringLiteral("正在导出…"),
        [items = std::move(items), path, pdf, with_answer] {
            return write_paper(items, path, pdf, paper_export::kDefaultTitle, with_answer);
        },
        [this, path, pdf](const Outcome& r) {
            // A failed PDF is told with the kind of its failure.
            const QString kind = pdf ? QString::fromLatin1(kWriteErrorKind) + QStringLiteral(": ") : QString();
            // The count is filled in before the file name, so a percent sign followed by a digit
            // in the name is not taken for a marker. Twelve questions saved to "out/a.pdf" read
            // "已导出 12 题 → a.pdf ✓".
            status_->setText(r.ok ? QStringLiteral("已导出 %1 题 → %2 ✓").arg(r.count).arg(file_name(path))
                                  : QStringLiteral("导出失败：") + kind + r.text);
        });
}

void BankPage::make_paper(const QString& fmt) {
    if (busy_) return;
    std::vector<Item> items = checked_items();
    if (items.empty()) {
        status_->setText(QStringLiteral("先勾选要组卷的题目"));
        return;
    }
    // Offers today's date plus "组卷" as the title, which the user can accept or overwrite.
    const auto asked = ask_text(QStringLiteral("组卷"), QStringLiteral("试卷标题："),
                                QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 组卷"));
    if (!asked) return;
    QString title = unicode::strip(*asked);
    // A title of blanks counts as empty and gets a fixed name; otherwise the suggested file would
    // be just a dot and the extension.
    if (title.isEmpty()) title = QStringLiteral("组卷");
    const bool pdf = fmt == QLatin1String("pdf");
    // Just the file name is cleaned of reserved characters, the paper keeps the title as typed:
    // "1/2 组卷" is offered as "1-2 组卷.md" but printed under its own name.
    const QString path = ask_save_path(
        QStringLiteral("保存试卷"),
        dialog_folders::suggested_path(dialog_folders::kPapers, paper_file_name(title, pdf ? QStringLiteral("pdf") : QStringLiteral("md"))),
        pdf ? QStringLiteral("PDF (*.pdf)") : QStringLiteral("Markdown (*.md)"));
    if (path.isEmpty()) return;
    dialog_folders::remember(dialog_folders::kPapers, path);
    const bool with_answer = with_answers_->isChecked();
    run_job(
        QStringLiteral("正在生成试卷…"),
        [items = std::move(items), path, pdf, with_answer, title = title.toStdString()] {
            return write_paper(items, path, pdf, title, with_answer);
        },
        [this, path](const Outcome& r) {
            status_->setText(r.ok ? QStringLiteral("已生成试卷 → %1 ✓").arg(file_name(path)) : QStringLiteral("组卷失败：") + r.text);
        });
}

void BankPage::share_paper() { share_items(checked_items()); }

void BankPage::share_items(std::vector<Item> items) {
    // Tests sharing_ and not busy_: publishing does not go through run_job, so the action buttons
    // stay enabled and this flag alone stops a second upload.
    if (sharing_) return;
    if (items.empty()) {
        status_->setText(QStringLiteral("先勾选要分享的题目"));
        return;
    }
    const auto asked = ask_text(QStringLiteral("在线分享"), QStringLiteral("试卷标题："),
                                QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 组卷"));
    if (!asked) return;
    QString title = unicode::strip(*asked);
    if (title.isEmpty()) title = QStringLiteral("组卷");
    status_->setText(QStringLiteral("正在生成在线试卷…"));
    // Loaded once, so the service address and the sync key come from the same state of the
    // configuration.
    const Json cfg = config_store::load();
    const std::string base = config_store::key::service_base(cfg);
    // The document is built in full before the job starts; the job then owns it and needs neither
    // items nor the page's list.
    Json doc = items_to_doc(items, title.toStdString());
    // Set after the title prompt, so cancelling there leaves no flag behind, and before the job
    // starts, so a further call returns at the top.
    sharing_ = true;
    // Off the GUI thread: the service may take its whole time limit.
    jobs::run<ShareOutcome>(
        this,
        [base, doc = std::move(doc), author = share_author(), sync_key = config_store::key::sync_key(cfg)](
            const jobs::Token& token) { return publish_paper(base, doc, author, sync_key, [&token] { return token.cancelled(); }); },
        [this, base, title](ShareOutcome r) {
            // Cleared ahead of the guarded part, so that neither its early return nor trouble
            // inside it leaves the page refusing to publish.
            sharing_ = false;
            // The wrapped lambda is called on the spot by the trailing parentheses, which is why
            // capturing r and the others by reference is enough.
            crash_log::safe_slot("BankPage.share_done", [&] {
                if (!r.ok) {
                    status_->setText(QStringLiteral("生成链接失败：%1").arg(r.error));
                    return;
                }
                status_->setText(QStringLiteral("已生成在线试卷 ✓"));
                // The key counts only when the paper was claimed: then it is remembered and shown
                // in the dialog, otherwise the dialog receives an empty string in its place.
                if (r.claimed) remember_paper(r.code, r.key, title);
                ShareDialog dialog(this, r.link, dash_link(base, r.code), r.claimed ? r.key : QString(), colours_);
                open_dialog(dialog);
            })();
        },
        ShareOutcome{false, QStringLiteral("程序内部出错，详情见 error.log"), {}, {}, {}, false});
}

void BankPage::open_dash() {
    // Read from the configuration at each call; the page keeps no list of papers of its own.
    auto papers = online_quiz::published_papers(config_store::load());
    if (papers.empty()) {
        status_->setText(QStringLiteral("还没生成过在线试卷（先组卷 → 在线分享链接）"));
        return;
    }
    DashChoiceDialog choice(
        this, std::move(papers),
        [this](const online_quiz::PublishedPaper& p) {
            // The dashboard lives on the stack of this callback, so open_dialog has to finish with
            // it before returning, as exec() does.
            DashDialog dash(this, p.code, p.key, p.title, colours_);
            open_dialog(dash);
        },
        [this] { status_->setText(QStringLiteral("密钥已复制")); });
    open_dialog(choice);
}

// The order is lock, message, work, unlock, report. This method does not test busy_ itself, so
// callers must: with two jobs at once, the first to end would enable the buttons while the other
// still runs. work must own its data and leave widgets alone; done may use them.
void BankPage::run_job(const QString& busy_text, std::function<Outcome()> work, std::function<void(const Outcome&)> done) {
    set_busy(true);
    status_->setText(busy_text);
    // A page closed meanwhile still finishes its file; only the report is dropped.
    jobs::run<Outcome>(
        this, [work = std::move(work)](const jobs::Token&) { return work(); },
        [this, done = std::move(done)](const Outcome& r) {
            // Unlocking comes before the report, so an error inside done cannot leave the buttons
            // disabled.
            set_busy(false);
            crash_log::safe_slot("BankPage.job_done", [&] { done(r); })();
        },
        Outcome{false, 0, QStringLiteral("程序内部出错，详情见 error.log")});
}

// The one place that changes busy_, which keeps flag, buttons and bar in step. The list and the
// search field stay usable during a job, so jobs work on copies of the ticked items.
void BankPage::set_busy(bool on) {
    busy_ = on;
    for (QPushButton* b : buttons_) b->setEnabled(!on);
    busy_bar_->setVisible(on);
}
