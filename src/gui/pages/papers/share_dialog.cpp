/*
 * Shows what a publishing gave as read-only fields with buttons to copy or open them. The
 * constructor builds it all from its arguments, and an empty key decides between the key field and
 * the note. The button handlers keep their own copies of the strings and do not read the fields
 * back. The headline doubles as the place where a copy is confirmed.
 */
#include "pages/papers/share_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QLabel* plain_label(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    // With the default format Qt would guess, and a text that looks like markup would be shown as
    // rich text.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    return l;
}

QLineEdit* read_only(const QString& text, QWidget* parent) {
    auto* f = new QLineEdit(text, parent);
    f->setReadOnly(true);
    // Setting a text leaves the cursor at its end, so a long link would show its tail; position 0
    // shows its start.
    f->setCursorPosition(0);
    return f;
}

}  // namespace

ShareDialog::ShareDialog(QWidget* parent, const QString& link, const QString& dash_link, const QString& key,
                         const theme::Palette& colours)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("在线试卷已生成"));
    setModal(true);
    resize(560, 300);
    auto* box = new QVBoxLayout(this);
    box->setSpacing(6);
    headline_ = plain_label(QStringLiteral("把链接发给同学，手机/电脑都能直接打开："), this);
    box->addWidget(headline_);
    link_ = read_only(link, this);
    // Selected from the start, so the link can be copied by keyboard once the field has the focus.
    link_->selectAll();
    box->addWidget(link_);
    box->addSpacing(6);
    box->addWidget(plain_label(QStringLiteral("试卷后台（看谁做了、做了几次、用了多久）："), this));
    dash_ = read_only(dash_link, this);
    box->addWidget(dash_);
    box->addSpacing(6);
    // One of key_field_ and note_ is made and the other stays nullptr, so users of the two getters
    // have to test for it.
    if (!key.isEmpty()) {
        box->addWidget(plain_label(QStringLiteral("作者密钥（后台要用，请存好）："), this));
        key_field_ = read_only(key, this);
        box->addWidget(key_field_);
    } else {
        note_ = plain_label(QStringLiteral("（后台密钥没认领成功：这份卷子可能已经被别人认领，或网络不通）"), this);
        note_->setStyleSheet(QStringLiteral("color:%1;").arg(colours.muted));
        box->addWidget(note_);
    }
    box->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    copy_link_ = new QPushButton(QStringLiteral("复制链接"), this);
    copy_key_ = new QPushButton(QStringLiteral("复制密钥"), this);
    // The button is made in both cases; disabled, it cannot replace the clipboard's content with
    // an empty text.
    copy_key_->setEnabled(!key.isEmpty());
    auto* open_dash = new QPushButton(QStringLiteral("打开后台"), this);
    auto* done = new QPushButton(QStringLiteral("完成"), this);
    done->setObjectName(QStringLiteral("primary"));
    // Enter presses this button unless another one has the focus.
    done->setDefault(true);
    for (QPushButton* b : {copy_link_, copy_key_, open_dash, done}) {
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b);
    }
    box->addLayout(buttons);

    connect(copy_link_, &QPushButton::clicked, this, [this, link] {
        QApplication::clipboard()->setText(link);
        headline_->setText(QStringLiteral("链接已复制 ✓"));
    });
    connect(copy_key_, &QPushButton::clicked, this, [this, key] {
        QApplication::clipboard()->setText(key);
        headline_->setText(QStringLiteral("密钥已复制 ✓"));
    });
    connect(open_dash, &QPushButton::clicked, this, [dash_link] { QDesktopServices::openUrl(QUrl(dash_link)); });
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
}
