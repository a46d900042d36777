#include "widgets/win_combo.h"

#include <exception>

WinCombo::WinCombo(QWidget* parent) : QComboBox(parent) {}

void WinCombo::showPopup() {
    if (refresh_cb) {
        // A failed refresh leaves the list as it is; the popup opens anyway.
        try {
            refresh_cb();
        } catch (...) {
        }
    }
    QComboBox::showPopup();
}
