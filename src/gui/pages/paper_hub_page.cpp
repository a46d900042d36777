/*
 * Switches between four stacked sections and runs two of them itself, the list of published papers
 * and the composing of new ones. show_tab() does the switching and refills the section it opens,
 * except the online one. Rows are tied to hist_papers_ and compose_items_ by index, so each list
 * is always refilled together with its vector. Ticked questions go either to make_paper(), which
 * exports them in a job with exporting_ barring a second one, or to share_paper(), which hands
 * them to the bank page.
 */
#include "pages/paper_hub_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDate>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "config_store/configuration.h"
#include "config_store/settings.h"
#include "crash_log/safe_slot.h"
#include "files/files.h"
#include "jobs/jobs.h"
#include "pages/bank/bank_page.h"
#include "pages/papers/dash_panel.h"
#include "pages/papers/online_page.h"
#include "pages/papers/paper_share.h"
#include "paper_export/paper_document.h"
#include "unicode/code_points.h"
#include "unicode/unicode.h"
#include "widgets/dialog_folders.h"

namespace {

using question_bank::Item;

// Upper limit on the questions asked of the bank. Ticking "all" covers only these listed ones.
constexpr int kComposeListed = 800;
constexpr int kComposeCut = 44;
// The order must match the order in which the constructor adds the sections to stack_, because
// show_tab() uses the position as the stack index: "dash" is 2. A new key also needs the loop
// bound there raised.
const char* const kKeys[] = {"online", "hist", "dash", "compose"};

// Maps an unknown key to "online", so after a switch tab_ holds one of kKeys and can be compared
// without a further check.
QString section_key(const QString& key) {
    for (const char* k : kKeys)
        if (key == QLatin1String(k)) return key;
    return QStringLiteral("online");
}

// Adds a row that can be neither selected by the user nor ticked, used as the message in an empty
// list. It still counts as a row, which is why code that goes from rows to vectors checks the
// vector's size too.
QListWidgetItem* inert_entry(const QString& text, QListWidget* list) {
    auto* entry = new QListWidgetItem(text, list);
    entry->setFlags(Qt::NoItemFlags);
    return entry;
}

QPushButton* side_button(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumWidth(96);
    return b;
}

// What the export job hands back. It is passed by value, so nothing in it points into data of the
// worker thread.
struct Written {
    bool ok = false;
    QString text;  // the path, or the error
};

}  // namespace

// bank is stored as a function and called at the moment of use, so the bank page need not exist
// yet when this page is built. Both the function and its result may be null, and make_paper() and
// share_paper() check for that.
PaperHubPage::PaperHubPage(const theme::Palette& colours, std::function<BankPage*()> bank, QWidget* parent)
    : QWidget(parent), colours_(colours), bank_(std::move(bank)) {
    ask_save_path = [this](const QString& title, const QString& suggested, const QString& filter) {
        return QFileDialog::getSaveFileName(this, title, suggested, filter);
    };
    setObjectName(QStringLiteral("paperPage"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    online_ = new OnlinePage(colours, stack_);
    stack_->addWidget(online_);
    stack_->addWidget(build_history());
    // DashPanel is wrapped in a plain widget to give it a page title, so the stack holds this
    // wrapper and not dash_ itself.
    auto* dash_section = new QWidget(stack_);
    auto* dash_box = new QVBoxLayout(dash_section);
    dash_box->setContentsMargins(0, 0, 0, 0);
    dash_box->setSpacing(12);
    auto* dash_title = new QLabel(QStringLiteral("试卷后台"), dash_section);
    dash_title->setObjectName(QStringLiteral("pageTitle"));
    dash_box->addWidget(dash_title);
    dash_ = new DashPanel(colours, dash_section);
    dash_box->addWidget(dash_, 1);
    stack_->addWidget(dash_section);
    stack_->addWidget(build_compose());
    box->addWidget(stack_);
}

// Builds the widgets only. The rows come from reload_history() each time the section is opened.
QWidget* PaperHubPage::build_history() {
    auto* section = new QWidget(stack_);
    auto* box = new QVBoxLayout(section);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("历史试卷"), section);
    title->setObjectName(QStringLiteral("pageTitle"));
    box->addWidget(title);
    auto* row = new QHBoxLayout;
    hist_list_ = new QListWidget(section);
    row->addWidget(hist_list_, 1);
    auto* buttons = new QVBoxLayout;
    auto* open = side_button(QStringLiteral("打开试卷"), section);
    open->setObjectName(QStringLiteral("primary"));
    auto* dash = side_button(QStringLiteral("看后台"), section);
    auto* copy = side_button(QStringLiteral("复制链接"), section);
    for (QPushButton* b : {open, dash, copy}) buttons->addWidget(b);
    buttons->addStretch();
    row->addLayout(buttons);
    box->addLayout(row, 1);
    connect(open, &QPushButton::clicked, this, SAFE_SLOT(this, PaperHubPage, open_selected));
    connect(hist_list_, &QListWidget::itemDoubleClicked, this, SAFE_SLOT(this, PaperHubPage, open_selected));
    connect(dash, &QPushButton::clicked, this, SAFE_SLOT(this, PaperHubPage, dash_selected));
    connect(copy, &QPushButton::clicked, this, SAFE_SLOT(this, PaperHubPage, copy_selected_link));
    return section;
}

// Builds the widgets only, like build_history(). reload_compose() fills the list and the status
// line.
QWidget* PaperHubPage::build_compose() {
    auto* section = new QWidget(stack_);
    auto* box = new QVBoxLayout(section);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(10);
    auto* heading = new QLabel(QStringLiteral("组卷"), section);
    heading->setObjectName(QStringLiteral("pageTitle"));
    box->addWidget(heading);
    auto* title_row = new QHBoxLayout;
    title_row->addWidget(new QLabel(QStringLiteral("试卷标题"), section));
    title_ = new QLineEdit(section);
    title_->setPlaceholderText(QStringLiteral("例：液压泵章节练习"));
    title_row->addWidget(title_, 1);
    box->addLayout(title_row);
    compose_list_ = new QListWidget(section);
    box->addWidget(compose_list_, 1);
    auto* actions = new QHBoxLayout;
    all_ = new QCheckBox(QStringLiteral("全选"), section);
    auto* md = side_button(QStringLiteral("导出 Markdown"), section);
    auto* pdf = side_button(QStringLiteral("导出 PDF"), section);
    auto* share = side_button(QStringLiteral("在线分享链接"), section);
    share->setObjectName(QStringLiteral("primary"));
    actions->addWidget(all_);
    actions->addStretch();
    for (QPushButton* b : {md, pdf, share}) actions->addWidget(b);
    box->addLayout(actions);
    compose_status_ = new QLabel(section);
    compose_status_->setObjectName(QStringLiteral("sub"));
    // The label shows file names and error texts. Left to detect the format by itself, it could
    // take a "<" in them for markup.
    compose_status_->setTextFormat(Qt::PlainText);
    box->addWidget(compose_status_);
    // clicked and not toggled: it fires for the user's clicks alone, so the setChecked() calls in
    // toggle_all() and reload_compose() do not come back here.
    connect(all_, &QCheckBox::clicked, this, [this](bool on) { toggle_all(on); });
    connect(md, &QPushButton::clicked, this,
            crash_log::safe_slot("PaperHubPage.make_paper", [this] { make_paper(QStringLiteral("md")); }));
    connect(pdf, &QPushButton::clicked, this,
            crash_log::safe_slot("PaperHubPage.make_paper", [this] { make_paper(QStringLiteral("pdf")); }));
    connect(share, &QPushButton::clicked, this, SAFE_SLOT(this, PaperHubPage, share_paper));
    return section;
}

void PaperHubPage::show_tab(const QString& key) {
    tab_ = section_key(key);
    int index = 0;
    for (int i = 0; i < 4; ++i)
        if (tab_ == QLatin1String(kKeys[i])) index = i;
    stack_->setCurrentIndex(index);
    // Refilled on each visit, so papers and questions added in the meantime appear. For the
    // compose section this also means that earlier ticks are gone.
    if (tab_ == QLatin1String("hist")) reload_history();
    if (tab_ == QLatin1String("compose")) reload_compose();
    if (tab_ == QLatin1String("dash")) dash_->reload_papers();
    if (on_tab) {
        try {
            on_tab(tab_);
        } catch (...) {
            // The main window's marking is no reason to fail the switch.
        }
    }
}

void PaperHubPage::open_online(const QString& code) {
    show_tab(QStringLiteral("online"));
    online_->load_code(code);
}

void PaperHubPage::reload_history() {
    hist_papers_ = online_quiz::published_papers(config_store::load());
    hist_list_->clear();
    // Removes the "copied" note that copy_selected_link() leaves as the tooltip.
    hist_list_->setToolTip(QString());
    for (const auto& p : hist_papers_) {
        // The time is in milliseconds since the epoch and is shown in local time. Zero stands for
        // an unknown time and leaves the column blank.
        const QString when = p.t ? QDateTime::fromMSecsSinceEpoch(p.t).toString(QStringLiteral("MM-dd HH:mm")) : QString();
        // Creating the item with the list as parent adds it and makes the list its owner. All
        // values go into one arg() call, so a "%2" inside a title is not taken for a place marker.
        new QListWidgetItem(
            QStringLiteral("《%1》  %2  %3").arg(p.title.isEmpty() ? QStringLiteral("未命名") : p.title, p.code, when),
            hist_list_);
    }
    if (hist_papers_.empty())
        inert_entry(QStringLiteral("还没有发布过在线试卷（去「组卷」发一份）"), hist_list_);
    else
        hist_list_->setCurrentRow(0);
}

// The pointer leads into hist_papers_ and is valid only until reload_history() refills it. With
// the placeholder row the vector is empty, so row 0 gives nullptr as well.
const online_quiz::PublishedPaper* PaperHubPage::selected_paper() const {
    const int row = hist_list_->currentRow();
    return row >= 0 && row < static_cast<int>(hist_papers_.size()) ? &hist_papers_[static_cast<size_t>(row)] : nullptr;
}

void PaperHubPage::open_selected() {
    // p->code is passed on by reference. That holds because switching to "online" does not refill
    // hist_papers_.
    if (const auto* p = selected_paper()) open_online(p->code);
}

void PaperHubPage::dash_selected() {
    const auto* chosen = selected_paper();
    if (!chosen) return;
    const online_quiz::PublishedPaper paper = *chosen;  // the list refills on the switch
    show_tab(QStringLiteral("dash"));
    // Comes after show_tab(), which has the panel reload its papers; the choice is then made on
    // the fresh set.
    dash_->select(paper.code, paper.key);
}

void PaperHubPage::copy_selected_link() {
    const auto* p = selected_paper();
    if (!p) return;
    // The service address is read from the configuration at each copy, so a changed setting
    // applies to the next link.
    QApplication::clipboard()->setText(paper_link(config_store::key::service_base(config_store::load()), p->code));
    hist_list_->setToolTip(QStringLiteral("已复制"));
}

// Row i shows compose_items_[i], and toggle_all() and checked_items() rely on that. Anything that
// sorts or filters the rows must treat the vector alike.
void PaperHubPage::reload_compose() {
    static const QRegularExpression spaces = unicode::regex(R"(\s+)");
    compose_items_ = question_bank::items({}, kComposeListed);
    compose_list_->clear();
    for (const Item& item : compose_items_) {
        // Runs of whitespace, line breaks included, become one space, so a question of several
        // lines fits in one row. The text is then cut to 44 code points.
        QString text = unicode::strip(QString::fromStdString(item.q_text)).replace(spaces, QStringLiteral(" "));
        text = text.isEmpty() ? QStringLiteral("（无题目）") : unicode::cp_left(text, kComposeCut);
        auto* entry = new QListWidgetItem(text, compose_list_);
        entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
        // Needed even though unticked is the default: Qt draws no box for an item whose check
        // state was never set.
        entry->setCheckState(Qt::Unchecked);
    }
    if (compose_items_.empty()) inert_entry(QStringLiteral("题库是空的，先去搜几道题"), compose_list_);
    all_->setChecked(false);
    compose_status_->setText(QStringLiteral("共 %1 题").arg(compose_items_.size()));
}

// Sets the box as well, for callers other than the box itself.
void PaperHubPage::toggle_all(bool on) {
    all_->setChecked(on);
    // Bounded by the vector too. With an empty bank the list has one row and the vector none, so
    // the placeholder is not given a check box.
    for (int i = 0; i < compose_list_->count() && i < static_cast<int>(compose_items_.size()); ++i)
        compose_list_->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// Returns copies in list order, so the result stays valid when compose_items_ is refilled while an
// export is still running.
std::vector<Item> PaperHubPage::checked_items() const {
    std::vector<Item> out;
    for (int i = 0; i < compose_list_->count() && i < static_cast<int>(compose_items_.size()); ++i)
        if (compose_list_->item(i)->checkState() == Qt::Checked) out.push_back(compose_items_[static_cast<size_t>(i)]);
    return out;
}

// "pdf" gives a PDF and any other value Markdown. Every early return comes before exporting_ is
// set, so a cancelled dialog does not block the next export.
void PaperHubPage::make_paper(const QString& fmt) {
    if (exporting_) return;
    std::vector<Item> items = checked_items();
    if (items.empty()) {
        compose_status_->setText(QStringLiteral("先勾选题目"));
        return;
    }
    if (!bank_ || !bank_()) return;
    QString title = unicode::strip(title_->text());
    // A blank title falls back to the date, for example "2030-05-01 组卷", which serves both for the
    // paper and for the suggested file name.
    if (title.isEmpty()) title = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 组卷");
    const bool pdf = fmt == QLatin1String("pdf");
    const QString path = ask_save_path(
        QStringLiteral("保存试卷"),
        dialog_folders::suggested_path(dialog_folders::kPapers, BankPage::paper_file_name(title, pdf ? QStringLiteral("pdf") : QStringLiteral("md"))),
        pdf ? QStringLiteral("PDF (*.pdf)") : QStringLiteral("Markdown (*.md)"));
    if (path.isEmpty()) return;
    dialog_folders::remember(dialog_folders::kPapers, path);
    exporting_ = true;
    // A PDF of many questions takes a while: off the GUI thread.
    jobs::run<Written>(
        this,
        [items = std::move(items), path, pdf, title = title.toStdString()](const jobs::Token&) {
            // Runs on a worker thread, so it uses only the captured copies and touches no widget
            // or member of the page.
            if (pdf) {
                const auto [ok, message] = paper_export::export_pdf(items, path.toStdString(), title, true);
                return Written{ok, ok ? path : QString::fromStdString(message)};
            }
            const auto [ok, error] = files::write_atomic(path, paper_export::build_md(items, title, true), files::Access::Shared);
            return Written{ok, ok ? path : QString::fromStdString(error)};
        },
        [this](Written r) {
            // Reset before the result is looked at, so a failed export can be tried again.
            exporting_ = false;
            // Success shows just the file name, since the user has chosen the folder; a failure
            // shows the error text in full.
            compose_status_->setText(r.ok ? QStringLiteral("已导出 → %1").arg(QFileInfo(r.text).fileName())
                                          : QStringLiteral("导出失败：%1").arg(r.text));
        },
        Written{false, QStringLiteral("程序内部出错，详情见 error.log")});
}

void PaperHubPage::share_paper() {
    std::vector<Item> items = checked_items();
    if (items.empty()) {
        compose_status_->setText(QStringLiteral("先勾选题目"));
        return;
    }
    // The questions are checked first, so the hint to tick some appears even when there is no bank
    // page. Without one the call ends here and leaves the status line as it was.
    BankPage* bank = bank_ ? bank_() : nullptr;
    if (!bank) return;
    bank->share_items(std::move(items));
}
