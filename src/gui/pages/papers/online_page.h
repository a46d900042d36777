#pragma once
// Stand-in for the online paper page until the real one arrives: a link
// field and nothing behind it.

#include <QWidget>

#include "theme/theme.h"

class QLineEdit;

class OnlinePage : public QWidget {
    Q_OBJECT
public:
    explicit OnlinePage(const theme::Palette& colours, QWidget* parent = nullptr);
    // Trimmed; an empty code does nothing, else it goes into the link field
    // and the paper is opened.
    void load_code(const QString& code);
    void open_link();
    void save_all();
    QLineEdit* link_field() const;

private:
    QLineEdit* link_ = nullptr;
};
