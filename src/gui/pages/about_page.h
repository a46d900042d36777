#pragma once
// The About page: logo, name and version with the update check, the
// program's links, and the authors.

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

class AboutPage final : public QWidget {
    Q_OBJECT
public:
    // `site` is the companion service's address; `on_check` runs the
    // window's check and reports into the status line.
    AboutPage(bool dark, const QString& site, std::function<void(QLabel* status)> on_check, QWidget* parent = nullptr);

    QLabel* status() const { return status_; }
    QPushButton* check_button() const { return check_; }

private:
    QLabel* status_ = nullptr;
    QPushButton* check_ = nullptr;
};
