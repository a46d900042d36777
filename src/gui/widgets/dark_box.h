#pragma once
// The program's message dialog: a dark card with a coloured badge, a title,
// the message and one or two buttons. It keeps the same dark look in both
// themes. ask_yes, warn_box and error_box are the ways pages use it.

#include <QDialog>
#include <QString>

#include <map>
#include <optional>

class QPushButton;

class DarkBox final : public QDialog {
    Q_OBJECT
    Q_PROPERTY(bool ok READ ok)
public:
    struct Kind {
        QString color;  // badge glyph; the badge background is this at alpha 0x22
        QString glyph;
    };
    // question, warning, error, info; any other kind shows as info.
    static const std::map<QString, Kind>& kinds();

    DarkBox(QWidget* parent, const QString& title, const QString& text, const QString& kind = QStringLiteral("info"),
            const QString& ok_text = QStringLiteral("确定"), const std::optional<QString>& cancel_text = std::nullopt,
            bool danger = false);

    // True only when the dialog ended through its OK button.
    bool ok() const { return ok_; }

    QPushButton* ok_button() const { return ok_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }  // nullptr without one

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool ok_ = false;
    bool see_through_ = true;  // false: no compositor, the window is cut to the card
    QWidget* card_ = nullptr;
    QPushButton* ok_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
};

// A question with "取消" and the OK button (red unless `danger` is false);
// true only when the user pressed OK.
bool ask_yes(QWidget* parent, const QString& title, const QString& text, const QString& ok_text = QStringLiteral("确定"),
             bool danger = true);

// A warning or a failure to acknowledge, with the single button "知道了".
void warn_box(QWidget* parent, const QString& title, const QString& text);
void error_box(QWidget* parent, const QString& title, const QString& text);
