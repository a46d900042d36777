#pragma once
// Qt 5 draws a field's hint text in the style sheet's text colour, so an
// empty key field showing "sk-xxxx" looks filled in. Empty line edits carry
// the property empty=true, which the style sheet gives a dim colour; this
// keeps the property current for every line edit of the application.

class QApplication;

namespace theme {

// Installs the watcher once; later calls do nothing.
void watch_empty_fields(QApplication* app);

}  // namespace theme
