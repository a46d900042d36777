/*
 * Builds a page with a title, a link field and a note, and lets other code put a paper code into
 * that field.
 */
#include "pages/papers/online_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

OnlinePage::OnlinePage(const theme::Palette& colours, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("onlinePage"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(QStringLiteral("在线试卷"), this);
    title->setObjectName(QStringLiteral("pageTitle"));
    box->addWidget(title);
    link_ = new QLineEdit(this);
    link_->setPlaceholderText(QStringLiteral("粘贴试卷链接或试卷码"));
    box->addWidget(link_);
    auto* note = new QLabel(QStringLiteral("在线试卷页面即将上线"), this);
    note->setStyleSheet(QStringLiteral("color:%1;").arg(colours.muted));
    box->addWidget(note);
    box->addStretch();
}

void OnlinePage::load_code(const QString& code) {
    const QString trimmed = code.trimmed();
    // A code of nothing but spaces stops here, so text already in the field is kept. Otherwise "
    // A1 " goes in as "A1".
    if (trimmed.isEmpty()) return;
    link_->setText(trimmed);
    open_link();
}

void OnlinePage::open_link() {}

void OnlinePage::save_all() {}

QLineEdit* OnlinePage::link_field() const { return link_; }
