/*
 * Shows a finished QR image with the sync code beneath it and a warning not to pass it on. Image,
 * address and code arrive separately from the caller, and the dialog does not compare them, so
 * they must belong together. Only the address is kept as data, for the copy button and the
 * accessor.
 */
#include "pages/settings/sync_qr_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

SyncQrDialog::SyncQrDialog(const QString& address, const QString& code, const QImage& qr, QWidget* parent)
    : QDialog(parent), address_(address) {
    setWindowTitle(QStringLiteral("手机扫码配对"));
    resize(380, 460);
    auto* layout = new QVBoxLayout(this);

    hint_ = new QLabel(QStringLiteral("用手机相机/微信扫一下：\n自动打开网页版题库，并带上你的同步码"), this);
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setWordWrap(true);
    layout->addWidget(hint_);

    picture_ = new QLabel(this);
    picture_->setAlignment(Qt::AlignCenter);
    // Scaled once to fit a 280 by 280 box with the ratio kept: 560 by 560 becomes 280 by 280.
    // Enlarging the dialog adds space around the picture and not size.
    picture_->setPixmap(QPixmap::fromImage(qr).scaled(280, 280, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    layout->addWidget(picture_, 1);

    // The code is the user's to type anywhere; plain text, whatever it holds.
    code_ = new QLabel(QStringLiteral("同步码：") + code, this);
    code_->setTextFormat(Qt::PlainText);
    code_->setObjectName(QStringLiteral("sub"));
    code_->setAlignment(Qt::AlignCenter);
    layout->addWidget(code_);

    warning_ = new QLabel(QStringLiteral("⚠️ 二维码里带着写入密钥：只给自己手机扫，别发给别人"), this);
    warning_->setAlignment(Qt::AlignCenter);
    warning_->setWordWrap(true);
    warning_->setStyleSheet(QStringLiteral("color:#d9534f;font-size:12px;"));
    layout->addWidget(warning_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    copy_ = new QPushButton(QStringLiteral("复制链接"), this);
    close_ = new QPushButton(QStringLiteral("关闭"), this);
    buttons->addWidget(copy_);
    buttons->addWidget(close_);
    layout->addLayout(buttons);

    // The dialog stays open after copying; the confirmation replaces the scan instructions until
    // it is closed.
    connect(copy_, &QPushButton::clicked, this, [this] {
        QApplication::clipboard()->setText(address_);
        hint_->setText(QStringLiteral("链接已复制 ✓"));
    });
    // Closing counts as accepted, though there is no choice to report.
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
}
