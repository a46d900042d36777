#pragma once

#include <QDialog>
#include <QImage>
#include <QString>

class QLabel;
class QPushButton;

// "手机扫码配对": the QR code of the sync page's address with code and key,
// for a phone to open the web version with them filled in.
class SyncQrDialog final : public QDialog {
    Q_OBJECT
public:
    SyncQrDialog(const QString& address, const QString& code, const QImage& qr, QWidget* parent = nullptr);

    QLabel* hint() const { return hint_; }
    QLabel* picture() const { return picture_; }
    QLabel* code_label() const { return code_; }
    QLabel* warning() const { return warning_; }
    QPushButton* copy_button() const { return copy_; }
    QPushButton* close_button() const { return close_; }
    const QString& address() const { return address_; }

private:
    QString address_;
    QLabel* hint_ = nullptr;
    QLabel* picture_ = nullptr;
    QLabel* code_ = nullptr;
    QLabel* warning_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* close_ = nullptr;
};
