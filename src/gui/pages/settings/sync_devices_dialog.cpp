/*
 * Shows the devices of a sync code as a list to tick and hands back the ids of the ticked ones.
 * The constructor builds the list from the JSON: device_texts supplies the order, the entry texts
 * and the initial ticks, and each entry carries its device's id. The two buttons only close the
 * dialog as accepted or rejected and store nothing, so the caller has to read ticked() and act on
 * it.
 */
#include "pages/settings/sync_devices_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "pages/settings/device_texts.h"

namespace {
constexpr int kIdRole = Qt::UserRole;
}

SyncDevicesDialog::SyncDevicesDialog(const Json& devices, const std::vector<std::string>& mine, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("同步设备"));
    resize(520, 360);
    auto* layout = new QVBoxLayout(this);

    auto* hint = new QLabel(
        QStringLiteral("勾选的是「我的设备」（换设备时用来确认）。\n所有设备共用同一个同步码，内容更新后下次同步自动合并。"), this);
    hint->setObjectName(QStringLiteral("sub"));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    list_ = new QListWidget(this);
    for (const Json& device : device_texts::newest_first(devices)) {
        // Passing list_ to the constructor appends the entry, which keeps the order of
        // newest_first.
        auto* item = new QListWidgetItem(device_texts::dialog_entry(device), list_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(device_texts::is_mine(device, mine) ? Qt::Checked : Qt::Unchecked);
        // The id travels with the entry because ticked() sees only the list, not the JSON.
        item->setData(kIdRole, QString::fromStdString(json::str_of(device, "id")));
    }
    layout->addWidget(list_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    save_ = new QPushButton(QStringLiteral("保存"), this);
    save_->setObjectName(QStringLiteral("primary"));
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    layout->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &QDialog::accept);
}

std::vector<std::string> SyncDevicesDialog::ticked() const {
    std::vector<std::string> ids;
    for (int i = 0; i < list_->count(); ++i) {
        const QListWidgetItem* item = list_->item(i);
        const std::string id = item->data(kIdRole).toString().toStdString();
        // A ticked device without an id is left out, as there is nothing to identify it by.
        if (item->checkState() == Qt::Checked && !id.empty()) ids.push_back(id);
    }
    return ids;
}
