/*
 * Tracks in a dynamic property whether a line edit is empty, so that the style sheet can select on
 * it. An application-wide event filter meets a field when it is first shown, sets the property and
 * connects to textChanged, which keeps it current from then on.
 */
#include "theme/placeholder_hint.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QStyle>

namespace theme {

namespace {

const char* const kEmpty = "empty";
const char* const kWatched = "solvaraEmptyWatched";

void update_empty(QLineEdit* field) {
    const bool empty = field->text().isEmpty();
    const QVariant now = field->property(kEmpty);
    // An unset property is invalid, so the first call writes it; later only a change between empty
    // and filled costs a new polish.
    if (now.isValid() && now.toBool() == empty) return;
    field->setProperty(kEmpty, empty);
    // Property selectors are only re-read on a new polish.
    field->style()->unpolish(field);
    field->style()->polish(field);
    field->update();
}

class EmptyFieldWatcher : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* field = qobject_cast<QLineEdit*>(watched); field && !field->property(kWatched).toBool()) {
                field->setProperty(kWatched, true);
                QObject::connect(field, &QLineEdit::textChanged, field, [field] { update_empty(field); });
                update_empty(field);
            }
        }
        return false;
    }
};

}  // namespace

void watch_empty_fields(QApplication* app) {
    static EmptyFieldWatcher* watcher = nullptr;
    if (watcher || !app) return;
    watcher = new EmptyFieldWatcher(app);
    app->installEventFilter(watcher);
}

}  // namespace theme
