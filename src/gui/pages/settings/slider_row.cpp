#include "pages/settings/slider_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>

#include <algorithm>

SliderRow::SliderRow(const QString& label, int minimum, int maximum, long long value, const QString& suffix,
                     QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* name = new QLabel(label, this);
    name->setMinimumWidth(72);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(minimum, maximum);
    slider_->setValue(static_cast<int>(std::clamp<long long>(value, minimum, maximum)));
    // The value as the slider holds it: a stored value out of range is saved
    // at the nearest end, so that is what the label promises.
    value_label_ = new QLabel(QString::number(slider_->value()) + suffix, this);
    value_label_->setMinimumWidth(64);
    value_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(name);
    row->addWidget(slider_, 1);
    row->addWidget(value_label_);
    connect(slider_, &QSlider::valueChanged, value_label_,
            [this, suffix](int v) { value_label_->setText(QString::number(v) + suffix); });
}

int SliderRow::value() const { return slider_->value(); }
