#pragma once
// A labelled colour: a swatch showing the colour's text on the colour itself,
// and five preset dots that set it at once.

#include <QString>
#include <QWidget>

#include <array>
#include <vector>

class QPushButton;

class ColourRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::array<const char*, 5> PRESETS{"#7ee787", "#e6e9ef", "#ffd166", "#ff8fa3", "#7ec8ff"};

    ColourRow(const QString& label, const QString& colour, QWidget* parent = nullptr);

    const QString& colour() const { return colour_; }
    // Repaints the swatch and emits changed.
    void set_colour(const QString& colour);

    QPushButton* swatch() const { return swatch_; }
    const std::vector<QPushButton*>& dots() const { return dots_; }

signals:
    // The page decides how a colour is picked (a dialog, or a test's answer).
    void swatch_clicked();
    void changed(const QString& colour);

private:
    void paint();

    QString colour_;
    QPushButton* swatch_ = nullptr;
    std::vector<QPushButton*> dots_;
};
