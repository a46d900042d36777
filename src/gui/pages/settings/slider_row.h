#pragma once
// A labelled slider with its value and unit on the right ("96%", "560 px").

#include <QString>
#include <QWidget>

class QLabel;
class QSlider;

class SliderRow final : public QWidget {
public:
    // A value outside minimum..maximum shows at the nearest end.
    SliderRow(const QString& label, int minimum, int maximum, long long value, const QString& suffix,
              QWidget* parent = nullptr);

    int value() const;
    QSlider* slider() const { return slider_; }
    QLabel* value_label() const { return value_label_; }

private:
    QSlider* slider_ = nullptr;
    QLabel* value_label_ = nullptr;
};
