#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "jobs/jobs.h"
#include "json/json.h"

class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QUrl;

// The settings sub-page "设备": the sync code and key, making a new code,
// syncing now, the web version and its pairing QR code, the automatic-sync
// switch and the devices registered under the code. The fields are stored
// by the settings page's save; a successful sync and the device marks are
// stored at once. Network work runs on jobs, never on the GUI thread.
class DevicesPage final : public QWidget {
    Q_OBJECT
public:
    // `cfg` is the settings page's own record, which outlives this sub-page.
    explicit DevicesPage(Json& cfg, QWidget* parent = nullptr);
    ~DevicesPage() override;

    // Dialogs and the browser, replaceable so that tests can answer them.
    std::function<bool(const QString& title, const QString& text)> ask_confirm;
    std::function<int(QDialog& dialog)> run_dialog;
    std::function<void(const QUrl& url)> open_url;

    void do_sync_new();
    void do_sync_now();
    void open_sync_web();
    void do_sync_qr();
    void do_sync_devices();
    void refresh_devices();
    void mark_dev_mine();
    void on_dev_pick(int row);

    // Lists the devices of the page's record and shows the one at `row`
    // (clamped to the list); asks no service.
    void show_devices(int row);

    // A sync, a new code or a device fetch is under way.
    bool busy() const;

    QLineEdit* sync_code() const { return code_; }
    QLineEdit* sync_key() const { return key_; }
    QPushButton* show_key() const { return show_key_; }
    QCheckBox* sync_auto() const { return auto_; }
    QPushButton* new_code_button() const { return new_code_; }
    QPushButton* sync_button() const { return sync_; }
    QPushButton* web_button() const { return web_; }
    QPushButton* qr_button() const { return qr_; }
    QPushButton* devices_button() const { return devices_; }
    QLabel* sync_state() const { return state_; }
    QListWidget* device_list() const { return device_list_; }
    QLabel* device_title() const { return device_title_; }
    QLabel* device_details() const { return device_details_; }
    QListWidget* content_list() const { return content_list_; }
    QPushButton* refresh_button() const { return refresh_; }
    QPushButton* mark_button() const { return mark_; }

signals:
    // A sync, new code or device fetch has come back and been shown.
    void finished();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    std::string code_text() const;
    std::string key_text() const;
    // Stores the keys `change` sets onto the stored record, then takes them
    // into the page's record.
    bool store(const std::vector<const char*>& keys, const std::function<void(Json&)>& change);
    void fetch_devices();

    Json& cfg_;
    Json shown_;  // the devices of the list's rows, newest first
    QLineEdit* code_ = nullptr;
    QLineEdit* key_ = nullptr;
    QPushButton* show_key_ = nullptr;
    QCheckBox* auto_ = nullptr;
    QPushButton* new_code_ = nullptr;
    QPushButton* sync_ = nullptr;
    QPushButton* web_ = nullptr;
    QPushButton* qr_ = nullptr;
    QPushButton* devices_ = nullptr;
    QLabel* state_ = nullptr;
    QListWidget* device_list_ = nullptr;
    QLabel* device_title_ = nullptr;
    QLabel* device_details_ = nullptr;
    QListWidget* content_list_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* mark_ = nullptr;

    jobs::Job syncing_;
    jobs::Job making_;
    jobs::Job fetching_;
};
