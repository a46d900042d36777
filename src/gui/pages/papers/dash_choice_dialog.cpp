/*
 * Shows published papers in a list and hands the selected one to the caller's callbacks. The
 * dialog owns its papers, and a list row is used directly as an index into papers_, so both must
 * keep the same order and length. Opening and key copying both go through chosen(), which yields
 * null when no row is current.
 */
#include "pages/papers/dash_choice_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "crash_log/safe_slot.h"

DashChoiceDialog::DashChoiceDialog(QWidget* parent, std::vector<online_quiz::PublishedPaper> papers,
                                   std::function<void(const online_quiz::PublishedPaper&)> open,
                                   std::function<void()> copied)
    : QDialog(parent), papers_(std::move(papers)) {
    setWindowTitle(QStringLiteral("试卷后台"));
    setModal(true);
    resize(560, 360);
    auto* box = new QVBoxLayout(this);
    box->addWidget(new QLabel(QStringLiteral("选一份试卷："), this));
    list_ = new QListWidget(this);
    // Reads papers_, not the parameter, which was moved from in the initialiser list. A paper with
    // code A1 and no title is listed as "《未命名》 A1".
    for (const auto& p : papers_)
        list_->addItem(QStringLiteral("《%1》 %2").arg(p.title.isEmpty() ? QStringLiteral("未命名") : p.title, p.code));
    if (list_->count() > 0) list_->setCurrentRow(0);
    box->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    open_ = new QPushButton(QStringLiteral("打开后台"), this);
    open_->setObjectName(QStringLiteral("primary"));
    copy_key_ = new QPushButton(QStringLiteral("复制密钥"), this);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    for (QPushButton* b : {open_, copy_key_, close}) {
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b);
    }
    box->addLayout(buttons);

    // The button and the double click each take a copy of this lambda. open is called without a
    // test, so the caller must pass a callable one, whereas copied may be empty.
    auto open_chosen = [this, open = std::move(open)] {
        if (const auto* p = chosen()) open(*p);
    };
    connect(open_, &QPushButton::clicked, this, crash_log::safe_slot("DashChoiceDialog.open", open_chosen));
    connect(list_, &QListWidget::itemDoubleClicked, this, crash_log::safe_slot("DashChoiceDialog.open", open_chosen));
    connect(copy_key_, &QPushButton::clicked, this, [this, copied = std::move(copied)] {
        const auto* p = chosen();
        if (!p) return;
        QApplication::clipboard()->setText(p->key);
        if (copied) copied();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

// The pointer refers into papers_ and stays valid only while that vector is unchanged. An empty
// list has current row -1, which gives null.
const online_quiz::PublishedPaper* DashChoiceDialog::chosen() const {
    const int row = list_->currentRow();
    return row >= 0 && row < static_cast<int>(papers_.size()) ? &papers_[static_cast<size_t>(row)] : nullptr;
}
