#pragma once
// The phone-remote card of the settings page: the switch that starts and
// stops the service at once, its port, state and pair code, the address as
// a QR code, and the control page in the browser. The switch and port are
// stored only by the page's save.

#include <QFrame>

#include <functional>

#include "json/json.h"

class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

class RemoteCard final : public QFrame {
    Q_OBJECT
public:
    explicit RemoteCard(const Json& cfg, QWidget* parent = nullptr);

    // The page's record that a start is given.
    void set_cfg(const Json& cfg) { cfg_ = cfg; }
    // remote_on and remote_port as the controls hold them.
    Json values() const;

    void do_remote_toggle(bool on);
    void do_remote_qr();
    void open_remote_page();

    // Where the QR dialog's "复制网址" puts the address; the clipboard by default.
    std::function<void(const QString&)> copy_text;
    // Shows the QR dialog; modal by default, replaceable so that tests can
    // look at it.
    std::function<void(QDialog&)> show_dialog;

    QCheckBox* remote_box() const { return remote_on_; }
    QLineEdit* port_edit() const { return port_; }
    QLabel* state_label() const { return state_; }
    QLabel* code_label() const { return code_; }
    QPushButton* qr_button() const { return qr_; }
    QPushButton* open_button() const { return open_; }

private:
    int port_value() const;
    void show_code();

    Json cfg_;
    QCheckBox* remote_on_ = nullptr;
    QLineEdit* port_ = nullptr;
    QLabel* state_ = nullptr;
    QLabel* code_ = nullptr;
    QPushButton* qr_ = nullptr;
    QPushButton* open_ = nullptr;
    // A code drawn anew after wrong attempts shows without a click.
    QTimer* code_watch_ = nullptr;
};
