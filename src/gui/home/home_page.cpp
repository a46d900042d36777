/*
 * Builds the answering page once, in its constructor: a title, a status card, a card with two rows
 * of buttons, a log card and a line for the hotkeys. Two helpers make the framed cards and the
 * labels, whose object names let a style sheet pick them out. The widgets are public members for
 * the owner to fill and connect afterwards; no button is connected here.
 */
#include "home/home_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_constants.h"
#include "widgets/win_combo.h"

namespace {

constexpr int kLogLines = 200;

// Hands back two objects: the frame to place in the page and, through `layout`, the box to fill,
// which the frame owns. `layout` must not be null.
QFrame* card(QWidget* parent, int l, int t, int r, int b, int spacing, QBoxLayout** layout) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("card"));
    auto* box = new QVBoxLayout(frame);
    box->setContentsMargins(l, t, r, b);
    box->setSpacing(spacing);
    *layout = box;
    return frame;
}

QLabel* label(const QString& text, const char* object_name, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(object_name));
    return l;
}

}  // namespace

HomePage::HomePage(QWidget* parent) : QWidget(parent) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(14);
    page->addWidget(label(QStringLiteral("答题"), "pageTitle", this));

    QBoxLayout* status = nullptr;
    page->addWidget(card(this, 16, 14, 16, 14, 8, &status));
    // The row is filled before it has a parent; adding it to the card's layout later moves its
    // widgets from the page into the card's frame.
    auto* row = new QHBoxLayout;
    dot = new QLabel(this);
    dot->setFixedSize(10, 10);
    // A radius of half the 10-pixel side draws the square label as a round dot.
    dot->setStyleSheet(QStringLiteral("background:%1;border-radius:5px;").arg(app::COLOR_IDLE));
    state = label(QStringLiteral("未开始"), "sectionTitle", this);
    target = label(QString(), "sub", this);
    row->addWidget(dot);
    row->addWidget(state);
    row->addStretch();
    row->addWidget(target);
    status->addLayout(row);
    auto* hint = label(QStringLiteral("先点「框选区域」把题目框住，再点「开始」"), "sub", this);
    hint->setWordWrap(true);
    status->addWidget(hint);

    QBoxLayout* actions = nullptr;
    page->addWidget(card(this, 16, 14, 16, 14, 10, &actions));
    auto* first = new QHBoxLayout;
    auto* second = new QHBoxLayout;
    first->setSpacing(10);
    second->setSpacing(10);
    select_region = new QPushButton(QStringLiteral("框选区域"), this);
    windows = new WinCombo(this);
    windows->setMinimumWidth(190);
    windows->setMaxVisibleItems(14);
    windows->setToolTip(QStringLiteral("按窗口搜题：选一个窗口，抓取时窗口被盖住也能拍到"));
    win_area = new QPushButton(QStringLiteral("窗口内框选"), this);
    win_area->setToolTip(QStringLiteral("只框窗口里题目那一块（推荐，避免把工具栏/评论也拍进去）"));
    start = new QPushButton(QStringLiteral("开始"), this);
    start->setObjectName(QStringLiteral("primary"));
    shot = new QPushButton(QStringLiteral("立即识别"), this);
    for (QPushButton* b : {win_area, start}) b->setCursor(Qt::PointingHandCursor);
    first->addWidget(select_region);
    first->addWidget(windows);
    first->addWidget(win_area);
    first->addWidget(start);
    first->addWidget(shot);
    first->addStretch();
    overlay = new QPushButton(QStringLiteral("显示答案窗"), this);
    again = new QPushButton(QStringLiteral("重问一次"), this);
    second->addWidget(overlay);
    second->addWidget(again);
    second->addStretch();
    actions->addLayout(first);
    actions->addLayout(second);

    QBoxLayout* log_box = nullptr;
    // The stretch of 1 gives this card the page's spare height, so the log grows with the window.
    page->addWidget(card(this, 14, 12, 14, 12, 8, &log_box), 1);
    log_box->addWidget(label(QStringLiteral("运行日志"), "sectionTitle", this));
    log = new QPlainTextEdit(this);
    log->setReadOnly(true);
    // Past 200 lines the oldest are dropped, so a long run does not grow the log without limit.
    log->setMaximumBlockCount(kLogLines);
    log_box->addWidget(log, 1);

    keys = label(QString(), "sub", this);
    keys->setWordWrap(true);
    page->addWidget(keys);
}
