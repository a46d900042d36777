#pragma once
// A drop-down list that can refill itself just before it opens (the window
// picker lists the windows open at that moment).

#include <QComboBox>

#include <functional>

class WinCombo final : public QComboBox {
    Q_OBJECT
public:
    explicit WinCombo(QWidget* parent = nullptr);

    // Called before every opening of the popup; may be empty.
    std::function<void()> refresh_cb;

    void showPopup() override;
};
