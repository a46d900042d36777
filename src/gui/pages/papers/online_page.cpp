#include "pages/papers/online_page.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>
#include <utility>

#include "config_store/configuration.h"
#include "config_store/settings.h"
#include "crash_log/safe_slot.h"
#include "online_quiz/answer_check.h"
#include "online_quiz/online_quiz.h"
#include "pages/papers/paper_html.h"
#include "pages/papers/paper_jobs.h"
#include "question_bank/question_bank.h"
#include "theme/font_stand_ins.h"
#include "widgets/rich_text_view.h"

namespace {

constexpr int kListWidth = 240;

QString q(const std::string& s) { return QString::fromStdString(s); }

void fit_text(QPushButton* b) {
    b->setMinimumWidth(QFontMetrics(b->font()).horizontalAdvance(b->text()) + 28);
    b->setCursor(Qt::PointingHandCursor);
}

QLabel* plain_label(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// What goes into the bank for a question: its stem, and for a question
// with options the option lines too, so the saved question can still be
// answered.
std::string bank_question(const online_quiz::Question& question) {
    std::string text = question.stem;
    if (question.type != "judge")
        for (const auto& o : question.options) text += "\n" + o.key + "．" + o.text;
    return text;
}

}  // namespace

OnlinePage::OnlinePage(const theme::Palette& colours, QWidget* parent)
    : OnlinePage(colours, Variant::automatic, parent) {}

OnlinePage::OnlinePage(const theme::Palette& colours, Variant variant, QWidget* parent)
    : QWidget(parent), colours_(colours), use_web_(variant == Variant::automatic && quiz_surface::available()) {
    setObjectName(QStringLiteral("onlinePage"));
    theme::map_windows_fonts();
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(8);
    build_top(page);
    if (use_web_)
        build_web(page);
    else
        build_text(page);
}

QLineEdit* OnlinePage::link_field() const { return link_; }

void OnlinePage::build_top(QVBoxLayout* page) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    link_ = new QLineEdit(this);
    link_->setObjectName(QStringLiteral("paperLink"));
    const QString base = q(config_store::key::service_base(config_store::load()));
    link_->setPlaceholderText(QStringLiteral("粘贴分享链接：%1/s/xxxxxx 或 solvara://s/xxxxxx").arg(base));
    open_ = new QPushButton(QStringLiteral("打开"), this);
    open_->setObjectName(QStringLiteral("primary"));
    open_->setMinimumWidth(72);
    open_->setCursor(Qt::PointingHandCursor);
    row->addWidget(link_, 1);
    row->addWidget(open_);
    if (use_web_) {
        save_all_ = new QPushButton(QStringLiteral("收藏整卷"), this);
        fit_text(save_all_);
        row->addWidget(save_all_);
        connect(save_all_, &QPushButton::clicked, this, crash_log::safe_slot("OnlinePage.save_all", [this] { save_all(); }));
    }
    page->addLayout(row);
    tip_ = plain_label(this);
    tip_->setObjectName(QStringLiteral("sub"));
    tip_->setWordWrap(true);
    tip_->hide();
    page->addWidget(tip_);
    status_ = plain_label(this);
    status_->setObjectName(QStringLiteral("sub"));
    status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    connect(link_, &QLineEdit::returnPressed, this, crash_log::safe_slot("OnlinePage.open_link", [this] { open_link(); }));
    connect(open_, &QPushButton::clicked, this, crash_log::safe_slot("OnlinePage.open_link", [this] { open_link(); }));
}

void OnlinePage::build_web(QVBoxLayout* page) {
    web_stack_ = new QStackedWidget(this);
    web_empty_ = plain_label(web_stack_);
    web_empty_->setText(QStringLiteral("还没有打开试卷。把同学发你的链接粘到上面，点「打开」。"));
    web_empty_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    web_empty_->setWordWrap(true);
    web_empty_->setStyleSheet(QStringLiteral("color:#7f8896;padding:24px;"));
    web_stack_->addWidget(web_empty_);
    page->addWidget(web_stack_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(status_);
    page->addLayout(bottom);
}

void OnlinePage::build_text(QVBoxLayout* page) {
    auto* body = new QHBoxLayout;
    body->setSpacing(10);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("questionList"));
    list_->setFixedWidth(kListWidth);
    list_->setUniformItemSizes(true);
    body->addWidget(list_);

    auto* right = new QVBoxLayout;
    right->setSpacing(8);
    auto* view = new RichTextView(this);
    view->setOpenLinks(false);
    view->setOpenExternalLinks(false);
    view->setHtml(paper_html::empty_page());
    view_ = view;
    panel_ = new RichTextView(this);
    panel_->setOpenLinks(false);
    panel_->hide();
    right->addWidget(view_, 3);
    right->addWidget(panel_, 2);

    grade_row_ = new QWidget(this);
    auto* grade_line = new QHBoxLayout(grade_row_);
    grade_line->setContentsMargins(0, 0, 0, 0);
    grade_line->setSpacing(8);
    answer_ = new QLineEdit(grade_row_);
    answer_->setMinimumWidth(260);
    answer_->setPlaceholderText(QStringLiteral("填空/简答题：在这里写你的答案，点「AI 判分」对比参考答案"));
    grade_ = new QPushButton(QStringLiteral("AI 判分"), grade_row_);
    grade_->setMinimumWidth(88);
    grade_->setCursor(Qt::PointingHandCursor);
    hint_ = plain_label(grade_row_);
    hint_->setObjectName(QStringLiteral("sub"));
    // A long failure text wraps instead of squeezing the answer field.
    hint_->setWordWrap(true);
    hint_->setMaximumWidth(420);
    grade_line->addWidget(answer_, 1);
    grade_line->addWidget(grade_);
    grade_line->addWidget(hint_);
    grade_row_->hide();
    right->addWidget(grade_row_);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    show_answer_ = new QPushButton(QStringLiteral("显示答案"), this);
    save_one_ = new QPushButton(QStringLiteral("收藏本题"), this);
    save_one_->setObjectName(QStringLiteral("primary"));
    fit_text(show_answer_);
    fit_text(save_one_);
    actions->addWidget(show_answer_);
    actions->addWidget(save_one_);
    actions->addStretch();
    actions->addWidget(status_);
    right->addLayout(actions);
    body->addLayout(right, 1);
    page->addLayout(body, 1);

    connect(list_, &QListWidget::currentRowChanged, this,
            crash_log::safe_slot("OnlinePage.show_question", [this](int row) { show_question(row); }));
    connect(view_, &QTextBrowser::anchorClicked, this,
            crash_log::safe_slot("OnlinePage.follow_link", [this](const QUrl& url) { follow_link(url); }));
    connect(show_answer_, &QPushButton::clicked, this,
            crash_log::safe_slot("OnlinePage.toggle_answer", [this] { toggle_answer(); }));
    connect(save_one_, &QPushButton::clicked, this,
            crash_log::safe_slot("OnlinePage.save_current", [this] { save_current(); }));
    connect(grade_, &QPushButton::clicked, this, crash_log::safe_slot("OnlinePage.grade", [this] { grade(); }));
    connect(answer_, &QLineEdit::returnPressed, this, crash_log::safe_slot("OnlinePage.grade", [this] { grade(); }));
}

void OnlinePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (use_web_ && !surface_.widget) make_surface();
}

// The quiz view starts Chromium: only once the page is seen.
void OnlinePage::make_surface() {
    try {
        surface_ = quiz_surface::make(web_stack_, colours_.text == QLatin1String("#FFFFFF"), [this](int index) {
            crash_log::safe_slot("OnlinePage.save_asked", [this, index] { save_asked(index); })();
        });
    } catch (const std::exception& e) {
        set_tip(QStringLiteral("渲染失败：%1").arg(QString::fromUtf8(e.what())));
        return;
    }
    web_stack_->addWidget(surface_.widget);
    if (paper_pending_) show_on_web();
}

void OnlinePage::set_tip(const QString& text) {
    tip_->setText(text);
    tip_->setVisible(!text.isEmpty());
}

void OnlinePage::load_code(const QString& code) {
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty()) return;
    link_->setText(trimmed);
    open_link();
}

void OnlinePage::open_link() {
    const QString code = online_quiz::code_from(link_->text());
    if (code.isEmpty()) {
        set_tip(QStringLiteral("链接里没找到试卷 code（应该是 …/s/xxxxxx 这种）"));
        return;
    }
    set_tip(QStringLiteral("正在拉取试卷…"));
    open_->setEnabled(false);
    const unsigned generation = ++fetch_generation_;
    OnlineFetch::start(this, config_store::key::service_base(config_store::load()), code.toStdString(),
                       [this, generation](OnlineFetch::Result r) {
                           crash_log::safe_slot("OnlinePage.fetched", [&] {
                               // A later request is under way or done: its answer counts.
                               if (generation != fetch_generation_) return;
                               open_->setEnabled(true);
                               if (!r.ok) {
                                   set_tip(QStringLiteral("打开失败：%1").arg(r.message));
                                   return;
                               }
                               paper_arrived(r.doc, std::move(r.qs));
                           })();
                       });
}

void OnlinePage::paper_arrived(const Json& doc, std::vector<online_quiz::Question> qs) {
    doc_ = doc;
    qs_ = std::move(qs);
    row_ = -1;
    picked_.clear();
    saved_.clear();
    ++grade_generation_;
    const QString title_text = q(json::str_of(doc_, "title")).trimmed();
    const QString title = title_text.isEmpty() ? QStringLiteral("在线试卷") : title_text;

    if (use_web_) {
        if (qs_.empty()) {
            set_tip(QStringLiteral("这份试卷是空的"));
            web_stack_->setCurrentWidget(web_empty_);
            paper_pending_ = false;
        } else {
            set_tip({});
            paper_pending_ = true;
            if (surface_.widget) show_on_web();
        }
        status_->setText(QStringLiteral("已加入 0 / %1").arg(qs_.size()));
        return;
    }

    panel_->hide();
    answer_->clear();
    hint_->clear();
    grade_->setEnabled(true);
    grade_row_->hide();
    list_->clear();
    if (qs_.empty()) {
        set_tip(QStringLiteral("这份试卷是空的"));
        view_->setHtml(paper_html::empty_page());
        refresh_marks();
        return;
    }
    double total = 0;
    for (const auto& question : qs_) total += question.score;
    set_tip(QStringLiteral("《%1》· %2 题 · 共 %3 分").arg(title).arg(qs_.size()).arg(paper_html::number(total)));
    for (size_t i = 0; i < qs_.size(); ++i) list_->addItem(QString());
    refresh_marks();
    list_->setCurrentRow(0);
}

void OnlinePage::show_on_web() {
    paper_pending_ = false;
    web_stack_->setCurrentWidget(surface_.widget);
    try {
        surface_.show_paper(doc_);
    } catch (const std::exception& e) {
        set_tip(QStringLiteral("渲染失败：%1").arg(QString::fromUtf8(e.what())));
    }
}

void OnlinePage::refresh_marks() {
    if (list_) {
        for (int i = 0; i < list_->count() && i < static_cast<int>(qs_.size()); ++i) {
            const auto& question = qs_[static_cast<size_t>(i)];
            const QString type = question.type_name.empty() ? QStringLiteral("题目") : q(question.type_name);
            list_->item(i)->setText(QStringLiteral("%1. %2%3").arg(i + 1).arg(type, saved_.count(i) ? QStringLiteral(" ★") : QString()));
        }
    }
    status_->setText(QStringLiteral("已收藏 %1 / %2").arg(saved_.size()).arg(qs_.size()));
}

void OnlinePage::show_question(int row) {
    if (row < 0 || row >= static_cast<int>(qs_.size()) || !view_) return;
    row_ = row;
    panel_->hide();
    answer_->clear();
    hint_->clear();
    // A grading still under way belongs to the question left behind.
    ++grade_generation_;
    grade_->setEnabled(true);
    const std::string& type = qs_[static_cast<size_t>(row)].type;
    grade_row_->setVisible(type == "blank" || type == "short");
    render_question();
}

void OnlinePage::render_question() {
    if (row_ < 0 || !view_) return;
    const auto it = picked_.find(row_);
    view_->setHtml(paper_html::question(qs_[static_cast<size_t>(row_)], row_, it == picked_.end() ? QString() : it->second,
                                        saved_.count(row_) > 0, colours_));
}

void OnlinePage::follow_link(const QUrl& url) {
    static const QRegularExpression pick(QStringLiteral("pick:([A-Za-z]|[\\x{4E00}-\\x{9FFF}])"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    const auto m = pick.match(QUrl::fromPercentEncoding(url.toString().toUtf8()));
    if (!m.hasMatch() || row_ < 0) return;
    QString key = m.captured(1);
    if (key.at(0).unicode() < 128) key = key.toUpper();
    picked_[row_] = key;
    render_question();
    open_answer(std::nullopt);
}

void OnlinePage::toggle_answer() {
    if (!panel_) return;
    if (!panel_->isHidden())
        panel_->hide();
    else
        open_answer(std::nullopt);
}

void OnlinePage::open_answer(const std::optional<ocr_ai::Grade>& grade) {
    if (row_ < 0 || !panel_) return;
    panel_->setHtml(paper_html::answer(qs_[static_cast<size_t>(row_)], grade, colours_));
    panel_->show();
    panel_->verticalScrollBar()->setValue(0);
}

void OnlinePage::grade() {
    if (row_ < 0 || !answer_) return;
    const QString mine = answer_->text().trimmed();
    if (mine.isEmpty()) {
        hint_->setText(QStringLiteral("先写你的答案"));
        return;
    }
    const online_quiz::Question& question = qs_[static_cast<size_t>(row_)];
    if (question.stem.empty()) return;
    if (!question.answer.empty() && online_quiz::same_answer(question.answer, mine.toStdString())) {
        hint_->setText(QStringLiteral("与参考答案一致"));
        ++grade_generation_;
        grade_->setEnabled(true);
        open_answer(ocr_ai::Grade{100, "对", "与参考答案一致", 0.0});
        return;
    }
    grade_->setEnabled(false);
    hint_->setText(QStringLiteral("判分中…"));
    const unsigned generation = ++grade_generation_;
    GradeThread::start(this, config_store::load(), question, mine.toStdString(), [this, generation](GradeThread::Result r) {
        crash_log::safe_slot("OnlinePage.graded", [&] {
            if (generation != grade_generation_) return;
            grade_->setEnabled(true);
            if (!r.ok) {
                hint_->setText(QStringLiteral("判分失败：%1").arg(r.message));
                return;
            }
            const QString comment = q(r.grade.comment);
            hint_->setText(QStringLiteral("%1 分%2").arg(r.grade.score).arg(comment.isEmpty() ? QString() : QStringLiteral(" · ") + comment));
            open_answer(r.grade);
        })();
    });
}

bool OnlinePage::save_one(int index) {
    const online_quiz::Question& question = qs_[static_cast<size_t>(index)];
    if (question.stem.empty()) return false;
    if (!question_bank::save(bank_question(question), online_quiz::answer_text(question))) return false;
    saved_.insert(index);
    return true;
}

void OnlinePage::save_current() {
    if (row_ < 0) return;
    if (saved_.count(row_)) {
        status_->setText(QStringLiteral("这道题已经在题库里了"));
        return;
    }
    if (!save_one(row_)) {
        status_->setText(QStringLiteral("收藏失败（题库写入出错）"));
        return;
    }
    refresh_marks();
    render_question();
    status_->setText(QStringLiteral("已收藏 ✓（题库里可编辑）"));
}

void OnlinePage::save_all() {
    if (qs_.empty()) return;
    int count = 0;
    for (int i = 0; i < static_cast<int>(qs_.size()); ++i)
        if (!saved_.count(i) && save_one(i)) ++count;
    refresh_marks();
    if (!use_web_ && row_ >= 0) render_question();
    status_->setText(count ? QStringLiteral("已收藏 %1 题 ✓").arg(count) : QStringLiteral("都已收藏过了"));
}

void OnlinePage::save_asked(int index) {
    if (index < 0 || index >= static_cast<int>(qs_.size())) return;
    row_ = index;
    if (saved_.count(index)) {
        status_->setText(QStringLiteral("第 %1 题已经在题库里了").arg(index + 1));
        return;
    }
    if (!save_one(index)) {
        status_->setText(QStringLiteral("加入失败（题库写入出错）"));
        return;
    }
    refresh_marks();
    status_->setText(QStringLiteral("已加入题库 ✓（第 %1 题，共 %2 题）").arg(index + 1).arg(saved_.size()));
}
