#pragma once
// One published paper's dashboard as a modal dialog: the service's figures,
// reloaded every 20 s while the box is ticked.

#include <QDialog>
#include <QPointer>

#include "json/json.h"
#include "theme/theme.h"

class DashFetch;
class QCheckBox;
class QLabel;
class QPushButton;
class QTextBrowser;
class QTimer;

class DashDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kReloadMs = 20000;

    DashDialog(QWidget* parent, const QString& code, const QString& key, const QString& title,
               const theme::Palette& colours);

    // Does nothing while a request of this dialog runs.
    void reload();
    // The dashboard link with the key, which the browser button opens.
    QString browser_link() const;

    QLabel* status() const { return status_; }
    QCheckBox* auto_box() const { return auto_; }
    QPushButton* refresh_button() const { return refresh_; }
    QTextBrowser* view() const { return view_; }
    QTimer* timer() const { return timer_; }
    bool loading() const { return !fetch_.isNull(); }

private:
    void on_ok(const Json& answer);
    void on_bad(const QString& message);

    QString code_, key_;
    std::string base_;
    theme::Palette colours_;
    QLabel* status_ = nullptr;
    QCheckBox* auto_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QTextBrowser* view_ = nullptr;
    QTimer* timer_ = nullptr;
    QPointer<DashFetch> fetch_;
};
