#pragma once
// The pages' list of entries beside a rendered view: one line per entry,
// long texts cut with an ellipsis instead of a sideways scroll.

class QListWidget;
class QWidget;

QListWidget* make_entry_list(QWidget* parent, int width);
