#include "widgets/entry_list.h"

#include <QListWidget>

QListWidget* make_entry_list(QWidget* parent, int width) {
    auto* list = new QListWidget(parent);
    list->setFixedWidth(width);
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setTextElideMode(Qt::ElideRight);
    list->setWordWrap(false);
    return list;
}
