/*
 * Keeps a bounded whole number and its text field in step. Button clicks, typed text and values
 * from outside all end in setValue(int), which clamps the number and rewrites the field with its
 * suffix. Typed text counts only once editing is finished. The class emits no signal of its own
 * for a change, so the owner reads value() when it needs the number.
 */
#include "overlay/stepper.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>

Stepper::Stepper(int minimum, int maximum, int step, const QString& suffix, QWidget* parent)
    : QWidget(parent), min_(minimum), max_(maximum), step_(step), suffix_(suffix), value_(minimum) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto button = [this](const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QStringLiteral("stepBtn"));
        b->setFixedSize(32, 30);
        b->setCursor(Qt::PointingHandCursor);
        // Clicking a button leaves the keyboard focus where it was, and Tab skips the buttons.
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    auto* minus = button(QStringLiteral("\u2212"));
    edit_ = new QLineEdit(this);
    edit_->setAlignment(Qt::AlignCenter);
    edit_->setFixedWidth(104);
    auto* plus = button(QStringLiteral("+"));
    row->addWidget(minus);
    row->addWidget(edit_);
    row->addWidget(plus);
    row->addStretch(1);
    connect(minus, &QPushButton::clicked, this, [this] { setValue(value_ - step_); });
    connect(plus, &QPushButton::clicked, this, [this] { setValue(value_ + step_); });
    connect(edit_, &QLineEdit::editingFinished, this, &Stepper::edited);
    // Must come after edit_ is created, because setValue writes into it.
    setValue(minimum);
}

void Stepper::setValue(int value) {
    value_ = std::clamp(value, min_, max_);
    // setText does not emit editingFinished, so this does not call edited again.
    edit_->setText(QString::number(value_) + suffix_);
}

void Stepper::setValue(const QVariant& value) {
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok || !std::isfinite(v)) {
        // Writes the current value back, so the field is also restored.
        setValue(value_);
        return;
    }
    // Clamping happens while the value is still a double, because converting one outside int's
    // range is undefined. Fractions are cut off: 12.9 becomes 12.
    setValue(static_cast<int>(std::clamp(v, static_cast<double>(min_), static_cast<double>(max_))));
}

void Stepper::edited() {
    QString text = edit_->text();
    const QString suffix = suffix_.trimmed();
    // The suffix goes first, so that digits in it could not join the number. It is trimmed so that
    // "1200ms" works as well as "1200 ms".
    if (!suffix.isEmpty()) text.remove(suffix);
    // Digits only (full-width ones from an input method too): separators,
    // signs and stray letters fall away, so a negative number cannot be
    // typed. A long run saturates at the maximum.
    long long number = -1;
    for (const QChar c : text) {
        if (c.category() != QChar::Number_DecimalDigit) continue;
        number = std::min<long long>((number < 0 ? 0 : number) * 10 + c.digitValue(), 1LL << 40);
    }
    // A number still at -1 means no digit was found, so the old value returns; a typed 0 is a real
    // number and is clamped to the minimum. The cap at max_ precedes the cast because the running
    // limit of 2^40 does not fit an int.
    if (number < 0) setValue(value_);
    else setValue(static_cast<int>(std::min<long long>(number, max_)));
}
