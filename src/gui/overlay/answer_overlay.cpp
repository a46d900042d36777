/*
 * Shows an answer and its analysis on a frameless card that stays above other windows. Text
 * arrives whole through set_text or in pieces through append_text and collects in full_text_;
 * overlay::compose turns it into a view, directly or on a job thread for streamed pieces, and
 * show_view puts that on the widgets and refits the window. A generation number drops results that
 * a newer render has overtaken. Callbacks in host_ supply the settings, question and watched area,
 * and receive corrections and moves. Positions exchanged with the host are in device pixels, while
 * Qt's geometry is logical.
 */
#include "overlay/answer_overlay.h"

#include "platform.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "crash_log/safe_slot.h"
#include "jobs/jobs.h"
#include "overlay/placement.h"
#include "selector/screen_pixels.h"
#include "widgets/rich_text_view.h"

namespace {

// Must equal the border-radius of #overlayCard in the style below: resizeEvent cuts the window
// with this value, and a mismatch would clip the border or leave corners showing.
constexpr int kRadius = 16;
// The side margin is used by the card's layout and again by fit_view to work out the text width.
constexpr int kCardSide = 16, kCardTopBottom = 12;
constexpr int kViewMin = 90, kViewMax = 380;

// The card and everything on it; the correction dialog takes the same look.
const char* const kCardStyle = R"(
#overlayCard {
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgba(24,27,34,244), stop:1 rgba(16,18,23,246));
  border-radius: 16px;
  border: 1px solid rgba(255,255,255,30);
}
QLabel { color: #e8eaed; background: transparent; }
QPushButton {
  color: #dfe3ea; background: rgba(255,255,255,18); border: none; border-radius: 8px; padding: 5px 10px;
}
QPushButton:hover { background: rgba(255,255,255,34); }
QPlainTextEdit {
  color: #e8eaed; background: rgba(0,0,0,90); border: 1px solid rgba(255,255,255,30); border-radius: 8px;
}
)";

const char* const kDialogBackground = "QDialog { background: #15181e; }";

// Colour under the card's rounded edge where there is no alpha channel.
const QColor kOpaqueBase(18, 20, 26);

// Without a compositing manager a translucent window shows black where it is
// transparent: the card is then opaque and cut to shape.
bool translucent_card() {
    // The compositor is asked about only on xcb; every other platform counts as translucent.
    return QGuiApplication::platformName() != QLatin1String("xcb") || platform::compositing_active();
}

// Only a value that is not an object gives no region. Missing keys read as 0, so an object without
// a size gives an empty rectangle.
std::optional<QRect> region_of(const Json& region) {
    if (!region.is_object()) return std::nullopt;
    return QRect(static_cast<int>(json::int_of(region, "left", 0)), static_cast<int>(json::int_of(region, "top", 0)),
                 static_cast<int>(json::int_of(region, "width", 0)),
                 static_cast<int>(json::int_of(region, "height", 0)));
}

QScreen* primary() { return QGuiApplication::primaryScreen(); }

}  // namespace

AnswerOverlay::AnswerOverlay(OverlayHost host)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                           Qt::WindowDoesNotAcceptFocus),
      host_(std::move(host)),
      translucent_(translucent_card()) {
    // Showing it must leave the keyboard with the window being watched.
    setAttribute(Qt::WA_ShowWithoutActivating);
    if (translucent_) {
        setAttribute(Qt::WA_TranslucentBackground);
    } else {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, kOpaqueBase);
        setPalette(pal);
        setAutoFillBackground(true);
    }
    // Single shot, and started anew by each preview() call, so a series of previews ends once,
    // after the last of them.
    preview_timer_.setSingleShot(true);
    connect(&preview_timer_, &QTimer::timeout, this, crash_log::safe_slot("AnswerOverlay.end_preview", [this] { end_preview(); }));
    render_timer_.setSingleShot(true);
    connect(&render_timer_, &QTimer::timeout, this, [this] { start_render(); });
    // The widgets must exist before the settings are applied, because apply_look styles them and
    // renders the text into them.
    build();
    apply_settings();
}

void AnswerOverlay::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    card_ = new QFrame(this);
    card_->setObjectName(QStringLiteral("overlayCard"));
    card_->setStyleSheet(QString::fromUtf8(kCardStyle));
    outer->addWidget(card_);

    auto* box = new QVBoxLayout(card_);
    box->setContentsMargins(kCardSide, kCardTopBottom, kCardSide, kCardTopBottom);

    auto* head = new QHBoxLayout();
    title_ = new QLabel(QStringLiteral("答案"), card_);
    title_->setObjectName(QStringLiteral("overlayTitle"));
    title_->setStyleSheet(QStringLiteral("font-size:13px;color:#9aa4b2;"));
    head->addWidget(title_);
    head->addStretch(1);
    auto button = [this, head](const QString& text, const char* name) {
        auto* b = new QPushButton(text, card_);
        b->setObjectName(QString::fromLatin1(name));
        b->setCursor(Qt::PointingHandCursor);
        // Clicking a button on the card must not move the keyboard focus to it.
        b->setFocusPolicy(Qt::NoFocus);
        head->addWidget(b);
        return b;
    };
    auto* fix = button(QStringLiteral("纠错"), "overlayFix");
    auto* copy = button(QStringLiteral("复制"), "overlayCopy");
    auto* again = button(QStringLiteral("重问"), "overlayAgain");
    auto* close = button(QStringLiteral("×"), "overlayClose");
    close->setFixedWidth(30);
    connect(fix, &QPushButton::clicked, this, crash_log::safe_slot("AnswerOverlay.do_fix", [this] { do_fix(); }));
    connect(copy, &QPushButton::clicked, this, crash_log::safe_slot("AnswerOverlay.copy_text", [this] { copy_text(); }));
    connect(again, &QPushButton::clicked, this, crash_log::safe_slot("AnswerOverlay.ask_again", [this] {
                // The host may leave a callback unset, so each one is tested before it is called.
                if (host_.ask_again) host_.ask_again();
            }));
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    box->addLayout(head);

    answer_ = new QLabel(QStringLiteral("…"), card_);
    answer_->setObjectName(QStringLiteral("overlayAnswer"));
    // The answer is shown literally: a "<" in it must not be taken for markup.
    answer_->setTextFormat(Qt::PlainText);
    answer_->setWordWrap(true);
    answer_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    answer_->setMinimumHeight(56);
    box->addWidget(answer_);

    caption_ = new QLabel(QStringLiteral("解析"), card_);
    caption_->setObjectName(QStringLiteral("overlayCaption"));
    caption_->setStyleSheet(QStringLiteral("font-size:11px;color:#7f8896;margin-top:6px;"));
    caption_->hide();
    box->addWidget(caption_);

    view_ = new RichTextView(card_);
    view_->setObjectName(QStringLiteral("overlayView"));
    view_->setFrameShape(QFrame::NoFrame);
    view_->setFocusPolicy(Qt::NoFocus);
    view_->setMinimumHeight(kViewMin);
    view_->setMaximumHeight(kViewMax);
    box->addWidget(view_, 1);

    foot_ = new QLabel(card_);
    foot_->setObjectName(QStringLiteral("overlayFoot"));
    foot_->setStyleSheet(QStringLiteral("font-size:11px;color:#7f8896;"));
    foot_->setWordWrap(true);
    box->addWidget(foot_);
}

const Json& AnswerOverlay::config() const {
    // A reference is returned, so the fallback has to outlive the call; hence the static object.
    static const Json empty = Json::object();
    return host_.cfg ? host_.cfg() : empty;
}

void AnswerOverlay::set_text(const QString& text) {
    // The wrapped function is called on the spot, so capturing the argument by reference is
    // enough.
    crash_log::safe_slot("AnswerOverlay.set_text", [&] {
        full_text_ = text;
        render_text();
    })();
}

void AnswerOverlay::append_text(const QString& fragment) {
    crash_log::safe_slot("AnswerOverlay.append_text", [&] {
        full_text_ += fragment;
        // Fragments may come in quickly, so they share delayed renders instead of causing one each
        // as set_text does.
        render_soon();
    })();
}

void AnswerOverlay::set_footer(const QString& text) {
    foot_->setText(text);
    // The footer wraps, so a new text can change the height the window needs.
    fit_view();
}

void AnswerOverlay::apply_settings() {
    crash_log::safe_slot("AnswerOverlay.apply_settings", [this] { apply_look(); })();
}

void AnswerOverlay::apply_look() {
    // During a preview override_ holds the look being tried; otherwise it is a null value and the
    // configuration decides.
    const overlay::Look look = overlay::read_look(config(), override_);
    look_ = look;
    setFixedWidth(look.width);
    setWindowOpacity(look.opacity);
    answer_->setStyleSheet(QStringLiteral("font-size:%1px;font-weight:800;color:%2;padding:10px 14px;"
                                          "border-radius:12px;background:qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                                          "stop:0 rgba(126,231,135,26), stop:1 rgba(126,231,135,10));")
                               .arg(look.answer_font)
                               .arg(look.answer_color));
    view_->setStyleSheet(QStringLiteral("QTextBrowser{background:transparent;border:none;color:%1;font-size:%2px;}")
                             .arg(look.text_color)
                             .arg(look.font));
    view_->viewport()->setAutoFillBackground(false);
    // A height of 180 or more fixes the window; a smaller one means the height follows the text.
    // fit_view tests the same limit, so the two must change together.
    if (look.height >= 180) {
        view_->setMinimumHeight(kViewMin);
        // The rest of the card is allowed 170: a height of 400 leaves the view at most 230, and
        // 200 would leave 30, which is raised to 90.
        view_->setMaximumHeight(std::max(kViewMin, look.height - 170));
        setFixedHeight(look.height);
    } else {
        view_->setMaximumHeight(kViewMax);
        // An earlier look may have fixed the window's height, which sets both its minimum and
        // maximum. Both are released here, or fit_view could not resize it.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    // The look is an input to compose and the fonts change the text's height, so the text is
    // rendered and fitted again.
    render_text();
}

// Renders the whole text now; a streamed render still to come or under way
// is then not needed.
void AnswerOverlay::render_text() {
    render_timer_.stop();
    render_again_ = false;
    // A job still running holds an older number, so its result is discarded when it arrives and
    // cannot overwrite this text.
    ++render_generation_;
    crash_log::safe_slot("AnswerOverlay.render_text", [this] {
        last_render_.start();
        const std::string question = host_.last_question ? host_.last_question() : std::string();
        show_view(overlay::compose(full_text_, question, look_));
    })();
}

void AnswerOverlay::render_soon() {
    // Only one render job runs at a time. A fragment that comes meanwhile just sets the flag, and
    // the job's finishing step schedules one more render for however many came.
    if (render_running_) {
        render_again_ = true;
        return;
    }
    if (render_timer_.isActive()) return;  // it will take this text too
    // The gap is counted from the start of the last render. With a gap of 200 ms and 150 passed,
    // the timer waits 50; with 300 passed, or before the first render, it waits 0.
    const qint64 since = last_render_.isValid() ? last_render_.elapsed() : render_gap_ms_;
    render_timer_.start(static_cast<int>(std::max<qint64>(0, render_gap_ms_ - since)));
}

// The streamed text as it is now: the question and the look are read here,
// the Markdown is rendered on a job thread, and only the newest result is
// shown.
void AnswerOverlay::start_render() {
    crash_log::safe_slot("AnswerOverlay.render_text", [this] {
        last_render_.start();
        const quint64 generation = ++render_generation_;
        const std::string question = host_.last_question ? host_.last_question() : std::string();
        render_running_ = true;
        // The job works on copies, so fragments appended while it runs do not change its input.
        jobs::run<std::optional<overlay::View>>(
            this,
            [text = full_text_, question, look = look_](const jobs::Token&) {
                return std::optional(overlay::compose(text, question, look));
            },
            [this, generation](std::optional<overlay::View> v) {
                // Cleared before render_soon is called below, which would otherwise only set
                // render_again_ and start no timer.
                render_running_ = false;
                // If the job started as 5 and render_text has since raised the number to 6, its
                // view is dropped. An empty result leaves the card as it was.
                if (v && generation == render_generation_)
                    crash_log::safe_slot("AnswerOverlay.render_text", [&] { show_view(*v); })();
                // Runs after a dropped result too, since fragments may have been added after the
                // render that overtook it.
                if (render_again_) {
                    render_again_ = false;
                    render_soon();
                }
            },
            std::nullopt);
    })();
}

void AnswerOverlay::show_view(const overlay::View& v) {
    // Times only the work on the widgets, not compose. If showing takes 80 ms, the gap becomes at
    // least 320 ms.
    QElapsedTimer cost;
    cost.start();
    answer_->setText(v.answer);
    caption_->setVisible(v.has_analysis);
    view_->setHtml(v.html);
    // Every render, streamed ones included, leaves the view scrolled to its top.
    view_->verticalScrollBar()->setValue(0);
    // Kept for copy_text, which needs the answer and the analysis apart from the HTML.
    shown_answer_ = v.answer;
    shown_analysis_ = v.analysis;
    fit_view();
    // A long answer costs the window more to show: the next streamed
    // render then waits longer, so the window spends at most a quarter of
    // its time on them.
    render_gap_ms_ = std::max<qint64>(kRenderGapMs, 4 * cost.elapsed());
}

void AnswerOverlay::fit_view() {
    if (look_.height >= 180) {
        view_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        return;  // a fixed window: the view takes what is left
    }
    // The view as high as its text, within its limits, and the window around it.
    const int text_width = std::max(50, look_.width - 2 * kCardSide - 2);
    QTextDocument* doc = view_->document();
    // The document's height depends on its width, so the width comes first. A window 420 wide
    // gives 420 - 32 - 2 = 386.
    doc->setTextWidth(text_width);
    // Rounded up, so a fraction of a pixel does not cut off the last line.
    const int wanted = static_cast<int>(std::ceil(doc->size().height())) + 2 * view_->frameWidth();
    // A text that fits needs no scroll bar; one left from the view's smaller
    // height before would narrow the text and keep itself needed.
    view_->setVerticalScrollBarPolicy(wanted <= kViewMax ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // A text 50 high still gets 90, and one 900 high gets 380 and scrolls.
    view_->setFixedHeight(std::clamp(wanted, kViewMin, kViewMax));
    // Measured at the window's own width (the size hint's can be wider, and
    // a wrapping footer then looks a line shorter), with the card's new
    // sizes, which Qt would otherwise pass up only at the next layout pass.
    card_->updateGeometry();
    layout()->activate();
    const int w = width();
    // The result is not positive when the layout has no height that depends on width; the size
    // hint is used then.
    const int h = heightForWidth(w);
    resize(w, h > 0 ? h : sizeHint().height());
}

std::optional<QPoint> AnswerOverlay::saved_pos() const {
    const Json& cfg = config();
    if (!cfg.is_object()) return std::nullopt;
    const auto it = cfg.find("overlay_pos");
    // Anything but an array of exactly two numbers counts as no saved position.
    if (it == cfg.end() || !it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number())
        return std::nullopt;
    // Read as double, so both 12 and 12.7 are accepted and give 12.
    const QPoint device(static_cast<int>((*it)[0].get<double>()), static_cast<int>((*it)[1].get<double>()));
    // mouseReleaseEvent converts with the primary screen's ratio and origin as well. Both
    // directions must use the same screen, or the card would come back somewhere else.
    QScreen* s = primary();
    return selector::to_logical(device, selector::ratio_of(s), selector::origin_of(s)).toPoint();
}

void AnswerOverlay::preview(const Json& look, const QString& sample) {
    // Noted only by the first of several previews. A later one would find the card already shown
    // by the preview itself, and end_preview would then leave it open.
    if (!previewing_) visible_before_preview_ = isVisible();
    previewing_ = true;
    // Anything but an object is treated as a look without changes.
    override_ = look.is_object() ? look : Json::object();
    apply_settings();
    // A card already in use keeps its text and place and changes only its look; the sample and the
    // positioning are for a card that was hidden.
    if (visible_before_preview_) {
        raise();
    } else {
        if (!sample.isEmpty()) {
            title_->setText(QStringLiteral("答案 · 预览"));
            set_text(sample);
        }
        // Sized before it is placed, because centring uses the width: 420 on an area 1920 wide
        // starts at 750.
        adjustSize();
        if (const auto saved = saved_pos()) {
            move(*saved);
        } else if (QScreen* s = primary()) {
            const QRect area = s->availableGeometry();
            move(area.x() + (area.width() - width()) / 2, area.top() + 90);
        }
        show();
        raise();
    }
    preview_timer_.start(kPreviewMs);
}

void AnswerOverlay::clear_override() {
    // Nothing is redrawn here: the card keeps the previewed look until apply_settings runs next,
    // and the preview timer goes on.
    override_ = Json();
}

void AnswerOverlay::end_preview() {
    // Dropped before apply_settings below, so that it reads the configured look again.
    override_ = Json();
    previewing_ = false;
    title_->setText(QStringLiteral("答案"));
    if (!visible_before_preview_) {
        hide();
        // Takes the sample out of full_text_, or the next streamed fragments would be appended to
        // it.
        set_text(QString());
    } else {
        apply_settings();
    }
}

void AnswerOverlay::show_failure(const QString& footer) {
    // Comes first because rendering the empty text writes the answer label; the dash set before it
    // would be overwritten.
    set_text(QString());
    answer_->setText(QStringLiteral("—"));
    shown_answer_.clear();
    set_footer(footer);
}

void AnswerOverlay::copy_text() {
    QString answer = shown_answer_.trimmed();
    // With no rendered answer the label's own text is copied, which after show_failure is the
    // dash.
    if (answer.isEmpty()) answer = answer_->text().trimmed();
    // Only the analysis itself: the view also lists the options, which are no analysis.
    const QString analysis = shown_analysis_.trimmed();
    QString text = QStringLiteral("答案：") + answer;
    if (!analysis.isEmpty()) text += QStringLiteral("\n解析：") + analysis;
    QGuiApplication::clipboard()->setText(text);
    foot_->setText(QStringLiteral("已复制到剪贴板"));
}

void AnswerOverlay::do_fix() {
    // The correction is for what is shown now, whatever is recognised while
    // the user types; and nothing is captured meanwhile, the dialog included.
    const std::string question = host_.last_question ? host_.last_question() : std::string();
    if (host_.correcting) host_.correcting(true);
    // Ends the correcting state on every way out, whether cancelled, left empty or saved. Declared
    // before the dialog, it runs after the dialog is destroyed, so the state lasts as long as the
    // dialog exists.
    const auto release = qScopeGuard([this] {
        if (host_.correcting) host_.correcting(false);
    });
    QDialog dialog(this, Qt::Dialog | Qt::WindowStaysOnTopHint);
    dialog.setWindowTitle(QStringLiteral("纠错"));
    dialog.setStyleSheet(QString::fromUtf8(kDialogBackground) + QString::fromUtf8(kCardStyle));
    dialog.resize(600, 400);
    auto* box = new QVBoxLayout(&dialog);
    auto* note = new QLabel(QStringLiteral("改好答案/解析后点保存：会覆盖本地题库里这道题，下次同一题直接用新答案。"), &dialog);
    note->setWordWrap(true);
    auto* editor = new QPlainTextEdit(&dialog);
    // The raw text is edited, not the rendered view, because the saved text is rendered again by
    // set_text.
    editor->setPlainText(full_text_);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("取消"), &dialog);
    auto* save = new QPushButton(QStringLiteral("保存"), &dialog);
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    box->addWidget(note);
    box->addWidget(editor, 1);
    box->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    connect(save, &QPushButton::clicked, &dialog, &QDialog::accept);
    if (QScreen* s = primary()) dialog.move(fix_dialog_place(*s, dialog.size()));
    if (dialog.exec() != QDialog::Accepted) return;
    const QString text = editor->toPlainText().trimmed();
    // Saving an empty text changes nothing: the card keeps its text and the host is not told.
    if (text.isEmpty()) return;
    set_text(text);
    // Passes the question read before the dialog opened, not the host's current one, which may
    // have changed meanwhile.
    if (host_.apply_correction) host_.apply_correction(question, text);
}

QPoint AnswerOverlay::fix_dialog_place(const QScreen& screen, QSize dialog) const {
    // Room for the title bar and borders a window manager adds.
    const QSize framed = dialog + QSize(12, 40);
    const QRect available = screen.availableGeometry();
    // Starts with the card itself, already in logical coordinates. The watched area comes in
    // device pixels and is converted before it is added, and an empty one is left out.
    std::vector<QRect> avoid{frameGeometry()};
    if (host_.watched_area) {
        const QRect device = host_.watched_area();
        if (!device.isEmpty())
            avoid.push_back(selector::to_logical(device, selector::ratio_of(&screen), selector::origin_of(&screen)));
    }
    // Nowhere clear: over the middle of the screen.
    return overlay::place_clear_of(framed, available, avoid, frameGeometry().center())
        .value_or(available.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
}

bool AnswerOverlay::overlaps(const Json& region) const {
    try {
        QScreen* s = primary();
        // Compared in device pixels, the unit of the region, so the card's geometry is the side
        // that is converted.
        const QRect mine = selector::to_device(geometry(), selector::ratio_of(s), selector::origin_of(s));
        return overlay::overlaps(mine, region_of(region));
    } catch (...) {
        // When the comparison fails, the card is reported as overlapping, not as clear of the
        // region.
        return true;
    }
}

void AnswerOverlay::place_avoiding(const Json& region) {
    QScreen* s = primary();
    // Without a screen there is nothing to place against, so the card stays where it is.
    if (!s) return;
    const qreal ratio = selector::ratio_of(s);
    const QPoint origin = selector::origin_of(s);
    const QRect device = region_of(region).value_or(QRect());
    // An empty region stays empty: it is not to be avoided.
    const QRect logical = device.width() && device.height() ? selector::to_logical(device, ratio, origin) : QRect();
    // At least 220 high is reserved, so a card that is still short has some room to grow: a hint
    // of 120 is placed as 220.
    const QSize size(width(), std::max(sizeHint().height(), 220));
    move(overlay::place_avoiding(size, s->availableGeometry(), logical, saved_pos()));
}

void AnswerOverlay::mousePressEvent(QMouseEvent* event) {
    // The distance from the frame's corner to the pointer. Pressed at (510, 310) on a card at
    // (500, 300) it is (10, 10), and a pointer moved to (600, 400) puts the card at (590, 390).
    if (event->button() == Qt::LeftButton) drag_offset_ = event->globalPos() - frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

void AnswerOverlay::mouseMoveEvent(QMouseEvent* event) {
    if (drag_offset_ && (event->buttons() & Qt::LeftButton)) move(event->globalPos() - *drag_offset_);
    QWidget::mouseMoveEvent(event);
}

void AnswerOverlay::mouseReleaseEvent(QMouseEvent* event) {
    if (drag_offset_ && event->button() == Qt::LeftButton) {
        // Ends the drag before the host is told. A plain click passes here too, so the host may
        // receive an unchanged position.
        drag_offset_.reset();
        QScreen* s = primary();
        const QPoint device =
            selector::to_device(QPointF(pos()), selector::ratio_of(s), selector::origin_of(s));
        if (host_.on_overlay_moved) host_.on_overlay_moved(device);
    }
    QWidget::mouseReleaseEvent(event);
}

void AnswerOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The mask is only for the opaque card, where no alpha channel can round the corners. It is
    // fixed to one size, so it is rebuilt at every resize.
    if (translucent_) return;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}
