#pragma once
// The small always-on-top window that shows the current answer while it
// streams in: the answer in large type, the question's options with the
// chosen one marked, the analysis from Markdown and formulas, and a footer.
// It never takes the focus from the window being watched.

#include <QElapsedTimer>
#include <QLabel>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "json/json.h"
#include "overlay/overlay_view.h"

class QFrame;
class QScreen;
class QPushButton;
class QTextBrowser;

// What the overlay needs from the main window. Any member may be left empty.
struct OverlayHost {
    std::function<const Json&()> cfg;             // the live configuration record
    std::function<std::string()> last_question;   // text of the question recognised last
    std::function<void()> ask_again;              // "重问"
    // A saved correction of `question`, the question shown when 纠错 was pressed.
    std::function<void(const std::string& question, const QString& text)> apply_correction;
    std::function<void(bool open)> correcting;     // the correction dialog opens / closes
    std::function<QRect()> watched_area;           // screen pixels; empty when nothing is watched
    std::function<void(QPoint)> on_overlay_moved;  // top-left after a drag, screen pixels
};

class AnswerOverlay final : public QWidget {
    Q_OBJECT
public:
    explicit AnswerOverlay(OverlayHost host);

    // The answer text. set_text renders at once; append_text (a streamed
    // fragment) renders soon, at most once every kRenderGapMs (longer while a
    // render costs the window more), the Markdown off the GUI thread, so a
    // burst of fragments is shown in one go. Guarded: a failure keeps the
    // last good display and goes to the crash log.
    void set_text(const QString& text);
    void append_text(const QString& fragment);
    QString full_text() const { return full_text_; }
    // Streamed text not shown yet.
    bool render_pending() const { return render_timer_.isActive() || render_running_; }
    static constexpr int kRenderGapMs = 50;

    // Reads the look from the configuration (and a preview's values) again.
    void apply_settings();

    // Shows look values live (with a sample answer when the overlay is
    // hidden); ends 8 s after the last call.
    void preview(const Json& look, const QString& sample = {});
    // Drops the previewed values at once (the look was saved).
    void clear_override();
    bool previewing() const { return previewing_; }

    void copy_text();
    void do_fix();

    // Whether the overlay would be captured with `region` ({left, top, width,
    // height} in screen pixels); true for a missing region or one without width.
    bool overlaps(const Json& region) const;
    // Moves beside `region`, or to the saved position when that is clear.
    void place_avoiding(const Json& region);

    QLabel* title() const { return title_; }
    QLabel* foot() const { return foot_; }
    // The footer line, the window refitted around it (it may wrap).
    void set_footer(const QString& text);
    // The question got no answer: no text, a dash instead of the waiting
    // mark, and `footer` saying why.
    void show_failure(const QString& footer);

    static constexpr int kPreviewMs = 8000;
    QTimer* preview_timer() { return &preview_timer_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    // Where the correction dialog opens: clear of the overlay and of what
    // is watched when the screen has room.
    QPoint fix_dialog_place(const QScreen& screen, QSize dialog) const;
    void apply_look();
    void render_text();
    void render_soon();
    void start_render();
    void show_view(const overlay::View& v);
    void fit_view();
    void end_preview();
    const Json& config() const;
    std::optional<QPoint> saved_pos() const;  // logical

    OverlayHost host_;
    bool translucent_ = true;
    QString full_text_;
    std::optional<QPoint> drag_offset_;
    overlay::Look look_;
    Json override_;  // null outside a preview
    bool previewing_ = false;
    bool visible_before_preview_ = false;
    QTimer preview_timer_;
    QString shown_answer_, shown_analysis_;
    QTimer render_timer_;       // a streamed render waiting for its turn
    QElapsedTimer last_render_;  // when the last render began
    qint64 render_gap_ms_ = kRenderGapMs;
    quint64 render_generation_ = 0;  // results of older renders are dropped
    bool render_running_ = false;    // a streamed render is off the GUI thread
    bool render_again_ = false;      // more text came in meanwhile

    QFrame* card_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* answer_ = nullptr;
    QLabel* caption_ = nullptr;
    QTextBrowser* view_ = nullptr;
    QLabel* foot_ = nullptr;
};
