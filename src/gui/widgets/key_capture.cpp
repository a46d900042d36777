/*
 * Waits for one function key and stores its name before accepting. Show and hide events keep a
 * shared count of visible dialogs, which any_shown reads.
 */
#include "widgets/key_capture.h"

#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <utility>

int KeyCapture::shown_ = 0;

KeyCapture::KeyCapture(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("按下新的快捷键"));
    setFixedSize(320, 120);
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(QStringLiteral("请按 F1 ~ F12 中的一个键\n（Esc 取消）"), this);
    hint->setAlignment(Qt::AlignCenter);
    layout->addWidget(hint);
}

KeyCapture::~KeyCapture() {
    // Covers a dialog destroyed while still counted; otherwise any_shown would stay true for good.
    if (counted_) --shown_;
}

void KeyCapture::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        reject();
        return;
    }
    // Modifiers held with the key are not part of the hotkey.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        // The key codes are consecutive: F5 is 4 above F1, giving "F5".
        key_name = QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void KeyCapture::showEvent(QShowEvent* event) {
    // The flag lets each dialog count once, even if show events repeat.
    if (!std::exchange(counted_, true)) ++shown_;
    QDialog::showEvent(event);
}

void KeyCapture::hideEvent(QHideEvent* event) {
    if (std::exchange(counted_, false)) --shown_;
    QDialog::hideEvent(event);
}
