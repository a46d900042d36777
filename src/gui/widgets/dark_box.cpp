/*
 * Builds the modal message box and runs it for the three helper functions. The constructor first
 * settles whether the window can be see-through, then fills the card, then fixes the size and
 * lastly the position, each step relying on the one before. The helpers keep the box on the stack
 * and block in exec(); ask_yes then reads the flag that only the OK button sets. Where the window
 * cannot be see-through, resizeEvent cuts it to shape.
 */
#include "widgets/dark_box.h"

#include <QColor>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "platform.h"

namespace {

// The box paints only its card, also under a sheet that gives dialogs a
// background.
const char* const kBoxStyle = R"(
DarkBox { background: transparent; }
QFrame#boxCard { background: #1b1f27; border: 1px solid #2c3340; border-radius: 14px; }
QLabel { color: #e6e9ef; background: transparent; }
QPushButton { background: #252b36; color: #dfe3ea; border: none; border-radius: 9px; padding: 8px 18px; font-size: 13px; }
QPushButton:hover { background: #2f3746; }
QLabel#boxTitle { font-size: 14px; font-weight: 600; color: #eef1f6; }
QLabel#boxText { color: #a6afbd; font-size: 12.5px; }
)";

// Set on the button itself, so it wins over the general QPushButton rules in kBoxStyle. Red marks
// a dangerous action, blue an ordinary one.
QString ok_style(bool danger) {
    const char* base = danger ? "#e5484d" : "#3b6ef0";
    const char* hover = danger ? "#ef5f64" : "#4c7df5";
    return QStringLiteral("QPushButton#boxOk { background: %1; color: white; border: none; border-radius: 9px; "
                          "padding: 8px 20px; font-size: 13px; font-weight: 600; }\n"
                          "QPushButton#boxOk:hover { background: %2; }")
        .arg(QLatin1String(base), QLatin1String(hover));
}

// Tints the background with the glyph's own colour at alpha 34 of 255, about 13 %. "#e5484d" gives
// rgba(229,72,77,34) behind an opaque glyph. The radius of 11 is half the badge's fixed 22 px,
// which makes it a circle.
QString badge_style(const QString& color) {
    const QColor c(color);
    return QStringLiteral("QLabel#boxBadge { background: rgba(%1,%2,%3,34); color: %4; border-radius: 11px; "
                          "font-size: 13px; font-weight: 700; }")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(color);
}

}  // namespace

// "info" must stay in the table: the constructor falls back to it with at(), which throws when the
// key is missing.
const std::map<QString, DarkBox::Kind>& DarkBox::kinds() {
    static const std::map<QString, Kind> k = {
        {"question", {"#f0b429", QStringLiteral("？")}},
        {"warning", {"#f0b429", QStringLiteral("！")}},
        {"error", {"#e5484d", QStringLiteral("×")}},
        {"info", {"#3b82f6", QStringLiteral("i")}},
    };
    return k;
}

DarkBox::DarkBox(QWidget* parent, const QString& title, const QString& text, const QString& kind,
                 const QString& ok_text, const std::optional<QString>& cancel_text, bool danger)
    : QDialog(parent) {
    // Only the card and its shadow show: no frame, a see-through window.
    // Without a compositor see-through pixels turn black, so the window is
    // then cut to the card's shape instead, without the shadow.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // The compositor is asked about only on X11 (xcb); other platforms are taken to support
    // see-through windows.
    see_through_ = QGuiApplication::platformName() != QLatin1String("xcb") || platform::compositing_active();
    // Has to be set before the native window is created, so it stands ahead of anything that shows
    // the box.
    if (see_through_) setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setWindowTitle(title);
    setStyleSheet(QString::fromLatin1(kBoxStyle));

    const auto found = kinds().find(kind);
    // The reference points into the static table, so it stays valid for the whole constructor.
    const Kind& k = found != kinds().end() ? found->second : kinds().at("info");

    auto* outer = new QVBoxLayout(this);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("boxCard"));
    card_ = card;
    if (see_through_) {
        // The side margins lie inside the fixed 400 px, so the card is 360 px wide here and the
        // full 400 px without a shadow. The shadow falls 10 px downwards, hence more room below
        // than above.
        outer->setContentsMargins(20, 16, 20, 20);  // room for the shadow
        auto* shadow = new QGraphicsDropShadowEffect(card);
        shadow->setBlurRadius(30);
        shadow->setOffset(0, 10);
        shadow->setColor(QColor(0, 0, 0, 180));
        // The card takes ownership of the effect.
        card->setGraphicsEffect(shadow);
    } else {
        outer->setContentsMargins(0, 0, 0, 0);
    }
    outer->addWidget(card);

    auto* body = new QVBoxLayout(card);
    body->setContentsMargins(22, 18, 22, 16);
    body->setSpacing(12);

    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    auto* badge = new QLabel(k.glyph, card);
    badge->setObjectName(QStringLiteral("boxBadge"));
    badge->setFixedSize(22, 22);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(badge_style(k.color));
    auto* title_label = new QLabel(title, card);
    title_label->setObjectName(QStringLiteral("boxTitle"));
    head->addWidget(badge);
    head->addWidget(title_label, 1);
    body->addLayout(head);

    auto* message = new QLabel(text, card);
    message->setObjectName(QStringLiteral("boxText"));
    // Wrapping makes the message's height depend on its width, which the height calculation at the
    // end has to allow for.
    message->setWordWrap(true);
    body->addWidget(message);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Without a cancel text there is no second button and cancel_button_ stays nullptr.
    if (cancel_text) {
        cancel_button_ = new QPushButton(*cancel_text, card);
        cancel_button_->setObjectName(QStringLiteral("boxCancel"));
        cancel_button_->setCursor(Qt::PointingHandCursor);
        // Stays auto-default: Enter on a focused "取消" cancels, also when OK
        // would delete.
        connect(cancel_button_, &QPushButton::clicked, this, &QDialog::reject);
        buttons->addWidget(cancel_button_);
    }
    ok_button_ = new QPushButton(ok_text, card);
    ok_button_->setObjectName(QStringLiteral("boxOk"));
    ok_button_->setCursor(Qt::PointingHandCursor);
    ok_button_->setStyleSheet(ok_style(danger));
    // Enter presses OK unless another auto-default button has the focus.
    ok_button_->setDefault(true);
    connect(ok_button_, &QPushButton::clicked, this, [this] {
        // Set before accept(), which ends the dialog. Escape and closing the window go through
        // reject() and leave it false.
        ok_ = true;
        accept();
    });
    buttons->addWidget(ok_button_);
    body->addLayout(buttons);

    // 400 px wide; the height follows the wrapped message in the styled fonts.
    ensurePolished();
    setFixedWidth(400);
    // Asks for the height at the same 400 px that was just fixed, margins included; another width
    // here would cut off the message or leave a gap. The plain size hint serves only a layout
    // whose height does not depend on width.
    setFixedHeight(outer->hasHeightForWidth() ? outer->totalHeightForWidth(400) : outer->totalSizeHint().height());
    if (parent) {
        if (QWidget* top = parent->window()) {
            const QRect area = top->geometry();
            // Needs the final size, so it comes after the two calls above. A 400 x 200 box over a
            // 1000 x 800 window at (100, 100) has its centre at (599, 499) and moves to (399,
            // 399).
            if (area.isValid()) move(area.center() - QPoint(width() / 2, height() / 2));
        }
    }
}

// exec() runs its own event loop, so timers and signals are still served while the question is
// open. `parent` must outlive the call, because it would delete its child box, which is a local
// here.
bool ask_yes(QWidget* parent, const QString& title, const QString& text, const QString& ok_text, bool danger) {
    DarkBox box(parent, title, text, QStringLiteral("question"), ok_text, QStringLiteral("取消"), danger);
    box.exec();
    return box.ok();
}

// No cancel text and no danger flag: one blue button. The result is not read, since every way of
// closing means the same.
void warn_box(QWidget* parent, const QString& title, const QString& text) {
    DarkBox box(parent, title, text, QStringLiteral("warning"), QStringLiteral("知道了"));
    box.exec();
}

void error_box(QWidget* parent, const QString& title, const QString& text) {
    DarkBox box(parent, title, text, QStringLiteral("error"), QStringLiteral("知道了"));
    box.exec();
}

// The mask has a fixed shape, so it is rebuilt for each new size.
void DarkBox::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (see_through_ || !card_) return;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 14, 14);  // the card's corner radius
    // A mask pixel is either in or out, so the corners are not smoothed. The radius must match
    // border-radius in kBoxStyle, or the card's border is clipped or background shows at the
    // corners.
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}
