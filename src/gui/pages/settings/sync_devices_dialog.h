#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "json/json.h"

class QListWidget;
class QPushButton;

// "同步设备": every device of the sync code, newest first, ticked when the
// user counts it as one of their own.
class SyncDevicesDialog final : public QDialog {
    Q_OBJECT
public:
    SyncDevicesDialog(const Json& devices, const std::vector<std::string>& mine, QWidget* parent = nullptr);

    QListWidget* list() const { return list_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* cancel_button() const { return cancel_; }
    // The ids of the ticked entries, in list order.
    std::vector<std::string> ticked() const;

private:
    QListWidget* list_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
