/*
 * Lets the user write a new question or change a stored one in three text fields and a type box.
 * The optional item_ decides which: a nonzero id makes do_save update that record, while no item
 * or an id of 0 adds one. Pictures are copied into the bank's folder first and then referred to
 * from the solution text. A successful save runs on_saved_ and closes the dialog; a failed one
 * leaves it open with the text as typed.
 */
#include "pages/bank/edit_question_dialog.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "crash_log/safe_slot.h"
#include "question_bank/bank_images.h"
#include "unicode/unicode.h"
#include "widgets/dark_box.h"
#include "widgets/dialog_folders.h"

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Strips both ends, so a field holding nothing but blanks counts as empty in do_save; line breaks
// inside the text stay.
std::string trimmed(const QPlainTextEdit* edit) { return unicode::to_utf8(unicode::strip(edit->toPlainText())); }

}  // namespace

// The empty first entry means no type, and the constructor relies on it being at index 0. The
// entries are also the values that get stored, so rewording one would stop existing questions from
// matching it.
const QStringList& EditQuestionDialog::QTYPES() {
    static const QStringList types = {QString(),           QStringLiteral("选择题"), QStringLiteral("多选题"),
                                      QStringLiteral("判断题"), QStringLiteral("填空题"), QStringLiteral("简答题"),
                                      QStringLiteral("计算题")};
    return types;
}

EditQuestionDialog::EditQuestionDialog(QWidget* parent, std::optional<question_bank::Item> item,
                                       std::function<void()> on_saved)
    : QDialog(parent), item_(std::move(item)), on_saved_(std::move(on_saved)) {
    ask_open_path = [this](const QString& title, const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileName(this, title, folder, filter);
    };
    show_warning = [this](const QString& title, const QString& text) { warn_box(this, title, text); };
    show_error = [this](const QString& title, const QString& text) { error_box(this, title, text); };

    setWindowTitle(item_ ? QStringLiteral("编辑题目") : QStringLiteral("新建题目"));
    resize(700, 640);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(8);
    // Adds a caption and its field to the column, so the order of the calls is the order on
    // screen. The stretch factors 2, 1 and 3 give the solution about half of the height once the
    // minimum heights are met.
    auto add_input = [this, col](const QString& label_text, int min_height, int stretch, const std::string& text) {
        auto* label = new QLabel(label_text, this);
        label->setStyleSheet(QStringLiteral("color:#8fb6ff;font-size:12px;"));
        col->addWidget(label);
        auto* edit = new QPlainTextEdit(q(text), this);
        edit->setMinimumHeight(min_height);
        col->addWidget(edit, stretch);
        return edit;
    };
    // A new question uses a default Item, so one path fills the fields in both cases.
    const question_bank::Item shown = item_.value_or(question_bank::Item{});
    question_ = add_input(QStringLiteral("题目（支持 Markdown / LaTeX，例如 $x^2$）"), 120, 2, shown.q_text);
    answer_ = add_input(QStringLiteral("答案"), 60, 1, shown.answer);
    analysis_ = add_input(QStringLiteral("解析（可在光标处插入图片）"), 150, 3, shown.solution);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("题型"), this));
    type_ = new QComboBox(this);
    type_->addItems(QTYPES());
    // indexOf returns -1 for a type that is not in the list, and max lifts that to 0, the empty
    // entry. "判断题" gives index 3.
    type_->setCurrentIndex(std::max(0, QTYPES().indexOf(q(shown.qtype))));
    row->addWidget(type_);
    auto* picture = new QPushButton(QStringLiteral("🖼 插入图片"), this);
    picture->setCursor(Qt::PointingHandCursor);
    row->addWidget(picture);
    row->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    auto* save = new QPushButton(QStringLiteral("保存"), this);
    save->setStyleSheet(QStringLiteral("QPushButton{background:#2f6feb;color:white;border:none;border-radius:8px;"
                                       "padding:7px 18px;}QPushButton:hover{background:#3f7ffb;}"));
    // Enter in a text field makes a new line; only a click saves.
    save->setAutoDefault(false);
    cancel->setAutoDefault(false);
    picture->setAutoDefault(false);
    row->addWidget(cancel);
    row->addWidget(save);
    col->addLayout(row);

    connect(picture, &QPushButton::clicked, this, SAFE_SLOT(this, EditQuestionDialog, insert_image));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, SAFE_SLOT(this, EditQuestionDialog, do_save));
}

void EditQuestionDialog::insert_image() {
    const QString source = ask_open_path(QStringLiteral("插入图片"), dialog_folders::start_folder(dialog_folders::kPictures),
                                         QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"));
    if (source.isEmpty()) return;
    dialog_folders::remember(dialog_folders::kPictures, source);
    // The second value is the path of the copy when ok is true and the error text when it is
    // false, so ok must be tested before it is used.
    const auto [ok, path_or_error] = question_bank::images::copy_into(source, question_bank::images::folder());
    if (!ok) {
        show_error(QStringLiteral("插图失败"), path_or_error);
        return;
    }
    // textCursor() returns a copy. Inserting through it changes the document and replaces any
    // selected text; setting it back puts the visible cursor behind the inserted picture.
    QTextCursor cursor = analysis_->textCursor();
    cursor.insertText(question_bank::images::markdown_image(path_or_error));
    analysis_->setTextCursor(cursor);
    analysis_->setFocus();
}

void EditQuestionDialog::do_save() {
    const std::string question = trimmed(question_), answer = trimmed(answer_), analysis = trimmed(analysis_);
    const std::string type = unicode::to_utf8(unicode::strip(type_->currentText()));
    // The question is the one required field; answer, solution and type may stay empty.
    if (question.empty()) {
        show_warning(QStringLiteral("还差题目"), QStringLiteral("题目不能为空"));
        return;
    }
    bool ok = false;
    std::string message;
    if (item_ && item_->id != 0) {
        // tie assigns to the variables declared above, so updating and adding share the failure
        // check below.
        std::tie(ok, message) = question_bank::update(item_->id, question, answer, analysis, type);
    } else {
        const auto added = question_bank::add_manual(question, answer, analysis, type, "manual");
        ok = added.ok;
        message = added.message;
    }
    if (!ok) {
        show_error(QStringLiteral("没保存成功"), q(message));
        return;
    }
    // Runs before accept(), so the caller refreshes while the dialog still exists. The test is
    // needed because calling an empty std::function throws.
    if (on_saved_) on_saved_();
    accept();
}
