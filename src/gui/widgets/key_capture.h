#pragma once
// Asks for one function key (F1 ... F12) for a hotkey.

#include <QDialog>
#include <QString>

class KeyCapture final : public QDialog {
    Q_OBJECT
public:
    explicit KeyCapture(QWidget* parent = nullptr);

    // "F1" ... "F12" when the dialog ended accepted; empty otherwise.
    QString key_name;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
