#include "widgets/entry_list.h"

#include <algorithm>

#include <QListWidget>
#include <QSplitter>
#include <QTimer>

namespace {

// Narrower, a row shows only its time or count. The view side keeps the
// width its buttons need (its layout's minimum).
constexpr int kMinListWidth = 160;
// A drag moves the handle many times; the width is kept once it rests.
constexpr int kRememberAfterMs = 400;

}  // namespace

QListWidget* make_entry_list(QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setMinimumWidth(kMinListWidth);
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setTextElideMode(Qt::ElideRight);
    list->setWordWrap(false);
    return list;
}

QSplitter* split_beside_list(QWidget* parent, QListWidget* list, QWidget* right, int width,
                             std::function<void(int)> remember) {
    auto* splitter = new QSplitter(Qt::Horizontal, parent);
    splitter->setObjectName(QStringLiteral("listSplitter"));
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(12);  // the gap the pages keep between list and view
    splitter->addWidget(list);
    splitter->addWidget(right);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({std::max(width, kMinListWidth), 10000});
    auto* settle = new QTimer(splitter);
    settle->setSingleShot(true);
    settle->setInterval(kRememberAfterMs);
    QObject::connect(splitter, &QSplitter::splitterMoved, settle, qOverload<>(&QTimer::start));
    QObject::connect(settle, &QTimer::timeout, splitter, [list, remember = std::move(remember)] {
        if (remember) remember(list->width());
    });
    return splitter;
}
