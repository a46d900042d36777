/*
 * Builds one row for choosing a colour and keeps the current value. A preset dot goes through
 * set_colour, which stores, repaints and emits changed. The swatch just emits swatch_clicked, so
 * its listener has to pick a colour and call set_colour.
 */
#include "pages/settings/colour_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

ColourRow::ColourRow(const QString& label, const QString& colour, QWidget* parent) : QWidget(parent), colour_(colour) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* name = new QLabel(label, this);
    name->setMinimumWidth(72);
    row->addWidget(name);
    swatch_ = new QPushButton(this);
    swatch_->setFixedSize(72, 26);
    swatch_->setCursor(Qt::PointingHandCursor);
    row->addWidget(swatch_);
    connect(swatch_, &QPushButton::clicked, this, [this] { emit swatch_clicked(); });
    for (const char* preset : PRESETS) {
        const QString c = QString::fromLatin1(preset);
        auto* dot = new QPushButton(this);
        dot->setFixedSize(18, 18);
        dot->setCursor(Qt::PointingHandCursor);
        dot->setToolTip(c);
        dot->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:1px solid #2c3340;border-radius:9px;}").arg(c));
        // `c` is captured by value because it goes out of scope with this pass of the loop.
        connect(dot, &QPushButton::clicked, this, [this, c] { set_colour(c); });
        row->addWidget(dot);
        dots_.push_back(dot);
    }
    row->addStretch(1);
    // Painted directly and not through set_colour, so the initial colour does not emit changed.
    paint();
}

// The old value is not compared: setting the same colour again emits changed too, so a listener
// must not call this back unconditionally.
void ColourRow::set_colour(const QString& colour) {
    colour_ = colour;
    paint();
    emit changed(colour_);
}

void ColourRow::paint() {
    swatch_->setText(colour_);
    swatch_->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:#101418;font-size:11px;font-weight:bold;"
                                          "border-radius:7px;border:none;}")
                               .arg(colour_));
}
