#pragma once
// A number with "−" and "+" buttons and a field to type into; the value
// stays within minimum..maximum and shows with its suffix (" ms").

#include <QString>
#include <QVariant>
#include <QWidget>

class QLineEdit;

class Stepper final : public QWidget {
    Q_OBJECT
public:
    Stepper(int minimum, int maximum, int step, const QString& suffix = {}, QWidget* parent = nullptr);

    int value() const { return value_; }
    void setValue(int value);
    // Anything convertible to a number (a stored 1200.0 included); the value
    // stays when it is not one.
    void setValue(const QVariant& value);

private:
    void edited();

    int min_, max_, step_;
    QString suffix_;
    int value_;
    QLineEdit* edit_ = nullptr;
};
