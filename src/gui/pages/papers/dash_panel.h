#pragma once
// The hub's dashboard section: a choice of the published papers and the
// chosen one's figures, reloaded every 20 s while the box is ticked.

#include <QPointer>
#include <QWidget>

#include <vector>

#include "json/json.h"
#include "online_quiz/dashboard.h"
#include "theme/theme.h"

class DashFetch;
class QCheckBox;
class QLabel;
class QPushButton;
class QTextBrowser;
class QTimer;
class WinCombo;

class DashPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kReloadMs = 20000;

    explicit DashPanel(const theme::Palette& colours, QWidget* parent = nullptr);

    // Refills the choice from the configuration and loads the first paper.
    void reload_papers();
    // Chooses the paper with this code and key when it is listed and loads
    // it; false when it is not listed.
    bool select(const QString& code, const QString& key);
    // Reloads the chosen paper; nothing before one is chosen or while its
    // request runs.
    void reload();

    WinCombo* papers() const { return combo_; }
    QLabel* status() const { return status_; }
    QCheckBox* auto_box() const { return auto_; }
    QPushButton* refresh_button() const { return refresh_; }
    QTextBrowser* view() const { return view_; }
    QTimer* timer() const { return timer_; }
    bool loading() const { return !fetch_.isNull(); }

private:
    void choose(int index);
    void on_ok(const Json& answer);
    void on_bad(const QString& message);
    void finish();

    theme::Palette colours_;
    std::vector<online_quiz::PublishedPaper> listed_;
    int chosen_ = -1;  // into listed_
    WinCombo* combo_ = nullptr;
    QLabel* status_ = nullptr;
    QCheckBox* auto_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QTextBrowser* view_ = nullptr;
    QTimer* timer_ = nullptr;
    QPointer<DashFetch> fetch_;
};
