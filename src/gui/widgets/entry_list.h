#pragma once
// The pages' list of entries beside a rendered view: one line per entry,
// long texts cut with an ellipsis instead of a sideways scroll, and a
// handle between list and view that the user drags to widen the list.

#include <functional>

class QListWidget;
class QSplitter;
class QWidget;

QListWidget* make_entry_list(QWidget* parent);

// `list` on the left, `right` taking the rest; the list starts `width` px
// wide and keeps its width when the window grows. `remember` gets the new
// width once the user has let go of the handle.
QSplitter* split_beside_list(QWidget* parent, QListWidget* list, QWidget* right, int width,
                             std::function<void(int)> remember);
