#pragma once
// The choice of a published paper whose dashboard to open.

#include <QDialog>

#include <functional>
#include <vector>

#include "online_quiz/dashboard.h"

class QListWidget;
class QPushButton;

class DashChoiceDialog final : public QDialog {
    Q_OBJECT
public:
    // `open` opens the chosen paper's dashboard, `copied` follows a copied key.
    DashChoiceDialog(QWidget* parent, std::vector<online_quiz::PublishedPaper> papers,
                     std::function<void(const online_quiz::PublishedPaper&)> open, std::function<void()> copied);

    QListWidget* list() const { return list_; }
    QPushButton* open_button() const { return open_; }
    QPushButton* copy_key_button() const { return copy_key_; }

private:
    const online_quiz::PublishedPaper* chosen() const;

    std::vector<online_quiz::PublishedPaper> papers_;
    QListWidget* list_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* copy_key_ = nullptr;
};
