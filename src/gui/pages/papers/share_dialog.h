#pragma once
// What publishing gave: the paper's link, its dashboard link and, when the
// claim went through, the owner key.

#include <QDialog>

#include "theme/theme.h"

class QLabel;
class QLineEdit;
class QPushButton;

class ShareDialog final : public QDialog {
    Q_OBJECT
public:
    // An empty `key` means the claim failed: a note stands in its place.
    ShareDialog(QWidget* parent, const QString& link, const QString& dash_link, const QString& key,
                const theme::Palette& colours);

    QLabel* headline() const { return headline_; }
    QLineEdit* link_field() const { return link_; }
    QLineEdit* dash_field() const { return dash_; }
    QLineEdit* key_field() const { return key_field_; }  // nullptr without a key
    QLabel* note() const { return note_; }               // nullptr with a key
    QPushButton* copy_link_button() const { return copy_link_; }
    QPushButton* copy_key_button() const { return copy_key_; }

private:
    QLabel* headline_ = nullptr;
    QLineEdit* link_ = nullptr;
    QLineEdit* dash_ = nullptr;
    QLineEdit* key_field_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* copy_link_ = nullptr;
    QPushButton* copy_key_ = nullptr;
};
