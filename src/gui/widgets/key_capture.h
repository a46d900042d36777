#pragma once
// Asks for one function key (F1 ... F12) for a hotkey.

#include <QDialog>
#include <QString>

class KeyCapture final : public QDialog {
    Q_OBJECT
public:
    explicit KeyCapture(QWidget* parent = nullptr);
    ~KeyCapture() override;

    // "F1" ... "F12" when the dialog ended accepted; empty otherwise.
    QString key_name;

    // One of these dialogs is on show: the keys pressed are meant for it,
    // so the global hotkeys stay quiet meanwhile.
    static bool any_shown() { return shown_ > 0; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static int shown_;  // GUI thread only
    bool counted_ = false;
};
