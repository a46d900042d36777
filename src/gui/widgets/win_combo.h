#pragma once
// A drop-down list that can refill itself just before it opens (the window
// picker lists the windows open at that moment). Its open list is as wide
// as its longest entry, up to the screen's width.

#include <QComboBox>

#include <functional>

class WinCombo final : public QComboBox {
    Q_OBJECT
public:
    explicit WinCombo(QWidget* parent = nullptr);

    // Called before every opening of the popup; may be empty.
    std::function<void()> refresh_cb;

    void showPopup() override;

private:
    void fit_list_to_entries();
};
