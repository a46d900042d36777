#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class WinCombo;

// The "答题" page: state line, target label, the action buttons and the run
// log. Only layout lives here; the window connects the buttons to its
// handlers.
class HomePage final : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(QWidget* parent = nullptr);

    QLabel* dot = nullptr;
    QLabel* state = nullptr;
    QLabel* target = nullptr;
    WinCombo* windows = nullptr;
    QPushButton* select_region = nullptr;
    QPushButton* win_area = nullptr;
    QPushButton* start = nullptr;
    QPushButton* shot = nullptr;
    QPushButton* overlay = nullptr;
    QPushButton* again = nullptr;
    QPlainTextEdit* log = nullptr;
    // The keys of the hotkeys; the window fills it in from the configuration.
    QLabel* keys = nullptr;
};
