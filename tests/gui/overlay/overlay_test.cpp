// The answer overlay offscreen: placement beside the watched region, the
// answer line and the options with the chosen letter, the look from the
// settings, copying, the correction dialog, dragging, the preview's end and
// the number control.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QScrollBar>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>

#include <stdexcept>

#include "crash_log/crash_log.h"
#include "fifo_trap.h"
#include "md_render/local_image.h"
#include "overlay/answer_overlay.h"
#include "overlay/overlay_view.h"
#include "overlay/placement.h"
#include "overlay/stepper.h"
#include "shown_pictures.h"
#include "test_env.h"

namespace {

// ---- placement -------------------------------------------------------------

TEST(OverlayPlacement, Table) {
    // QRect::right() is left + width - 1, so the corner case works out as 1599 - 560 - 20 = 1019,
    // with y fixed at 80.
    const QRect screen(0, 0, 1600, 960);  // right 1599, bottom 959
    const QSize size(560, 300);
    struct Case {
        const char* name;
        QRect region;
        std::optional<QPoint> saved;
        // Candidates are tried right, left, above, below, each 10 px from the region: 400 + 400 +
        // 10 = 810 to the right, 1000 - 560 - 10 = 430 to the left, 600 - 300 - 10 = 290 above, 20
        // + 200 + 10 = 230 below. The corner is what remains when none of them fits.
        QPoint expected;
    };
    // A saved position wins only if it is on the screen and clear of the region. (2, 655) passes
    // although it is 2 px from the edge, while a computed candidate 7 px from the edge is refused:
    // 400 + 623 + 10 = 1033, and 1033 + 560 ends at pixel 1592 of 1599. The saved (0, 200) covers
    // x 0 to 559 and y 200 to 499, which crosses the region starting at (400, 300), and 1100 + 560
    // = 1660 runs off the screen.
    const Case cases[] = {
        {"middle: 10 px right of it", {400, 300, 400, 200}, {}, {810, 300}},
        {"reaching the right edge: left of it", {1000, 300, 600, 200}, {}, {430, 300}},
        {"wide, low on the screen: above it", {100, 600, 1400, 300}, {}, {100, 290}},
        {"wide, high on the screen: below it", {100, 20, 1400, 200}, {}, {100, 230}},
        {"full screen: top-right corner anyway", {0, 0, 1600, 960}, {}, {1019, 80}},
        {"no region: top-right corner", {0, 0, 0, 0}, {}, {1019, 80}},
        {"saved and clear: used, 2 px from the edge", {400, 300, 400, 200}, QPoint(2, 655), {2, 655}},
        {"saved but touching the region edge to edge", {400, 300, 400, 200}, QPoint(0, 200), {810, 300}},
        {"saved off the screen", {400, 300, 400, 200}, QPoint(1100, 100), {810, 300}},
        {"right candidate 7 px from the edge is refused", {400, 100, 623, 200}, {}, {400, 310}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(overlay::place_avoiding(size, screen, c.region, c.saved), c.expected);
    }
}

TEST(OverlayPlacement, OverlapsTable) {
    // Covers x 100 to 659 and y 100 to 399, so a region starting at x = 660 is the first one to
    // the right that shares no pixel with it.
    const QRect overlay(100, 100, 560, 300);
    struct Case {
        const char* name;
        std::optional<QRect> region;
        bool expected;
    };
    // A missing region or one without width counts as overlapped wherever it lies, so a caller
    // gets true when it has nothing usable to compare with. A region without height is still
    // judged by its position: apart gives false, across the overlay gives true.
    const Case cases[] = {
        {"missing region", std::nullopt, true},
        {"no width", QRect(1000, 1000, 0, 50), true},
        {"no height, apart", QRect(1000, 1000, 50, 0), false},
        {"no height, across it", QRect(200, 200, 50, 0), true},
        {"apart", QRect(700, 100, 200, 200), false},
        {"crossing", QRect(600, 300, 200, 200), true},
        {"inside", QRect(200, 200, 10, 10), true},
        {"just right of it", QRect(660, 100, 50, 50), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(overlay::overlaps(overlay, c.region), c.expected);
    }
}

// The correction dialog's place: clear of the watched region and of the
// overlay when the screen has room, as near to the overlay as that allows.
TEST(OverlayPlacement, ClearOfSeveralRectangles) {
    const QRect screen(0, 0, 1600, 960);
    const QSize size(612, 440);
    struct Case {
        const char* name;
        std::vector<QRect> avoid;
        // The point the result should be close to. With nothing to avoid, the rectangle is centred
        // on it: 800 - 612 / 2 = 494 and 480 - 440 / 2 = 260.
        QPoint near;
        std::optional<QPoint> expected;  // nullopt: only the checks below
        bool placed;
    };
    // The region ends at x = 759 and the overlay starts at 770, which leaves exactly the 10 px
    // gap. The expected place below the overlay keeps that gap twice: x = 60 + 700 + 10 = 770 and
    // y = 100 + 300 + 10 = 410.
    const QRect region(60, 100, 700, 600), overlay(770, 100, 560, 300);
    const Case cases[] = {
        {"nothing to avoid: centred on the point", {}, {800, 480}, QPoint(494, 260), true},
        {"an empty rectangle counts for nothing", {QRect()}, {800, 480}, QPoint(494, 260), true},
        {"below the overlay, right of the region", {region, overlay}, overlay.center(), QPoint(770, 410), true},
        {"region over the whole screen: no place", {screen}, {800, 480}, std::nullopt, false},
        {"region and overlay leave too little room", {QRect(0, 0, 1000, 960), QRect(1010, 0, 590, 960)},
         {1300, 480}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = overlay::place_clear_of(size, screen, c.avoid, c.near);
        ASSERT_EQ(got.has_value(), c.placed);
        // The assertion above has already matched the result with the table, so an empty one is
        // expected here, and there is no point to dereference.
        if (!got) continue;
        if (c.expected) {
            EXPECT_EQ(*got, *c.expected);
        }
        // These rules hold for each place found, whatever the exact point: at least 8 px from the
        // screen's edges and 10 px from each rectangle to avoid. Empty rectangles are passed over,
        // as place_clear_of() does with them.
        const QRect placed(*got, size);
        EXPECT_TRUE(screen.adjusted(8, 8, -8, -8).contains(placed));
        for (const QRect& r : c.avoid) {
            if (!r.isEmpty()) {
                EXPECT_FALSE(placed.intersects(r.adjusted(-10, -10, 10, 10)));
            }
        }
    }
}

TEST(OverlayView, ChosenLetter) {
    const std::pair<const char*, const char*> cases[] = {
        {"B 下降的直线", "B"}, {"B．下降", "B"}, {"  c、", "C"},   {"H", "H"},         {"BD", ""},
        {"B下降的直线", ""},   {"I 对", ""},     {"B2", ""},       {"B_x", ""},        {"", ""},
    };
    for (const auto& [answer, letter] : cases) {
        SCOPED_TRACE(answer);
        EXPECT_EQ(overlay::chosen_letter(QString::fromUtf8(answer)), QString::fromUtf8(letter));
    }
}

TEST(OverlayView, LookFromSettingsAndPreview) {
    // Mixes usable and unusable values on purpose: opacity 10 is below the floor and becomes 0.25,
    // the colour loses its surrounding spaces, and the height is a string, which reads as 0.
    const Json cfg = {{"overlay_width", 600},       {"overlay_font", 16},  {"overlay_opacity", 10},
                      {"overlay_answer_color", " #ff8800 "}, {"overlay_height", "tall"}};
    auto look = overlay::read_look(cfg, Json());
    EXPECT_EQ(look.width, 600);
    EXPECT_EQ(look.answer_font, 36);  // the analysis size + 20 when not set
    EXPECT_EQ(look.height, 0);        // not a number
    EXPECT_DOUBLE_EQ(look.opacity, 0.25);
    EXPECT_EQ(look.answer_color, "#ff8800");
    EXPECT_EQ(look.text_color, "#d5dae3");

    // The second argument overlays the saved settings key by key. Its unusable opacity gives the
    // default 0.96 and does not fall back to the saved 10, which would have read as 0.25.
    look = overlay::read_look(cfg, {{"overlay_opacity", "x"}, {"overlay_width", 700}});
    EXPECT_DOUBLE_EQ(look.opacity, 0.96);
    EXPECT_EQ(look.width, 700);
    EXPECT_DOUBLE_EQ(overlay::read_look({{"overlay_opacity", 150}}, Json()).opacity, 1.0);
    // Opacity is a percentage that may have a fraction, 55.5 giving 0.555, while the width is cut
    // to a whole number, 600.9 giving 600.
    look = overlay::read_look({{"overlay_answer_color", "  "}, {"overlay_opacity", 55.5}, {"overlay_width", 600.9}}, Json());
    EXPECT_EQ(look.answer_color, "#7ee787") << "a blank colour is the default one";
    EXPECT_DOUBLE_EQ(look.opacity, 0.555);
    EXPECT_EQ(look.width, 600);
}

// ---- the widget ------------------------------------------------------------

const char* const kQuestion = "下列函数中是减函数的是\nA. y=x\nB. y=-x+1\nC. y=x^2\nD. y=2^x";

// Gives each test an overlay whose host is the fixture itself: the overlay reads settings and the
// question from members here, and what it reports back is collected in vectors and counters.
class Overlay : public ::testing::Test {
protected:
    Overlay() {
        cfg_ = {{"overlay_width", 560},          {"overlay_font", 14},
                {"overlay_answer_font", 34},     {"overlay_height", 0},
                {"overlay_answer_color", "#7ee787"}, {"overlay_text_color", "#d5dae3"},
                {"overlay_opacity", 96}};
        OverlayHost host;
        // Returns a reference to cfg_, so a test changes cfg_ and calls apply_settings() to have
        // the overlay pick the change up.
        host.cfg = [this]() -> const Json& { return cfg_; };
        // Counts before it may throw, so a failed render is counted too. The count is what the
        // streaming test uses to tell how many renders took place.
        host.last_question = [this] {
            ++questions_read_;
            if (question_throws_) throw std::runtime_error("bad question");
            return question_;
        };
        host.ask_again = [this] { ++asked_again_; };
        host.apply_correction = [this](const std::string& q, const QString& t) {
            corrections_.push_back(t);
            corrected_questions_.push_back(q);
        };
        host.on_overlay_moved = [this](QPoint p) { moves_.push_back(p); };
        host.correcting = [this](bool open) { correcting_.push_back(open); };
        overlay_ = std::make_unique<AnswerOverlay>(host);
    }

    // Finds a child widget by object name. The result is null when the name or the type does not
    // match, and the callers here dereference it without a check, so a renamed widget shows up as
    // a crash of the test.
    template <class T>
    T* child(const char* name) {
        return overlay_->findChild<T*>(QString::fromLatin1(name));
    }
    QString answer_line() { return child<QLabel>("overlayAnswer")->text(); }
    // Until the streamed text is on show.
    void settle() {
        // A failed ASSERT leaves only this helper, not the test that called it, so the checks that
        // follow still run on whatever is displayed.
        ASSERT_TRUE(test_support::eventually([this] { return !overlay_->render_pending(); }));
    }
    QTextDocument* view() { return child<QTextBrowser>("overlayView")->document(); }

    // The option lines of the view: text, colour, weight.
    struct Line {
        QString text;
        QColor colour;
        int weight;
    };
    // Reads the document block by block and skips the empty ones, so an index counts visible
    // lines. Colour and weight come from the first fragment alone: a line with mixed formats is
    // described by how it starts.
    std::vector<Line> lines() {
        std::vector<Line> out;
        for (QTextBlock b = view()->begin(); b.isValid(); b = b.next()) {
            if (b.text().isEmpty()) continue;
            const auto f = b.begin().fragment().charFormat();
            out.push_back({b.text(), f.foreground().color(), f.fontWeight()});
        }
        return out;
    }

    // Declared before the overlay, so the home exists when the overlay is built and outlives it.
    test_support::ScopedHome home_;
    Json cfg_;
    std::string question_ = kQuestion;
    bool question_throws_ = false;
    int questions_read_ = 0;  // once a render
    int asked_again_ = 0;
    std::vector<QString> corrections_;
    std::vector<std::string> corrected_questions_;
    std::vector<bool> correcting_;  // each opening (true) and closing of the correction dialog
    std::vector<QPoint> moves_;
    // Declared last and therefore destroyed first: the host's callbacks refer to the members
    // above, which have to live as long as the overlay can call them.
    std::unique_ptr<AnswerOverlay> overlay_;
};

TEST_F(Overlay, StreamedChoiceAnswerLightsTheOption) {
    // The answer label is cut in the middle and wrapped in bold marks, so no single fragment holds
    // it. Only the joined text gives the letter C, and the words after the space do not become
    // part of the answer line, which shows the option's own text.
    const QStringList fragments = {"**答", "案：** C", " 因为开口向上\n", "解析：二次函数", "在 x>0 递增"};
    for (const auto& f : fragments) overlay_->append_text(f);
    settle();
    EXPECT_EQ(answer_line(), "C．y=x^2");
    const auto l = lines();
    // The loop and the check after it index up to l[4]: four options, then at least one line of
    // analysis.
    ASSERT_GE(l.size(), 5u);
    const QStringList expected = {"A．y=x", "B．y=-x+1", QString::fromUtf8("C．y=x^2\u00a0\u00a0✓"), "D．y=2^x"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(l[i].text, expected[i]);
        EXPECT_EQ(l[i].colour, QColor(i == 2 ? "#7ee787" : "#d5dae3"));
        // Qt 5 reads CSS weights on its own 0..99 scale
        if (i == 2) EXPECT_GE(l[i].weight, QFont::Bold);
        else EXPECT_EQ(l[i].weight, QFont::Normal);
    }
    EXPECT_TRUE(l[4].text.contains("二次函数")) << l[4].text.toStdString();
    // isHidden() is used because the overlay is not shown in this test. isVisible() would be false
    // for each child whatever the overlay had decided about it.
    EXPECT_FALSE(child<QLabel>("overlayCaption")->isHidden());
}

// A model streams thousands of small fragments: they are shown together,
// not one render each, and what is shown in the end is the whole text.
TEST_F(Overlay, AStreamIsShownInFewRenders) {
    question_ = "1+1=?";
    const QString fragment = QString::fromUtf8("很长的解析，");
    overlay_->set_text(QString::fromUtf8("答案：A\n解析："));
    // set_text() has just rendered on its own, so the count restarts here and covers the streamed
    // fragments alone.
    questions_read_ = 0;
    for (int i = 0; i < 6000; ++i) overlay_->append_text(fragment);  // one burst, no events between
    settle();
    EXPECT_LE(questions_read_, 2) << "renders for 6000 fragments";
    EXPECT_TRUE(view()->toPlainText().endsWith(fragment.repeated(3))) << "the last fragments are shown";

    // Fragments arriving while a render is under way come in a later one.
    overlay_->set_text(QString::fromUtf8("答案：B\n解析："));
    questions_read_ = 0;
    // Every 20th fragment lets events run and sleeps 5 ms, 20 pauses in all, so renders fall
    // between fragments. The bound of 100 is loose about timing but still far below one render for
    // each of the 400 fragments.
    for (int i = 0; i < 400; ++i) {
        overlay_->append_text(QString::number(i) + ",");
        if (i % 20 == 0) {
            QApplication::processEvents();
            QThread::msleep(5);
        }
    }
    settle();
    EXPECT_LT(questions_read_, 100);
    EXPECT_TRUE(view()->toPlainText().trimmed().endsWith("398,399,")) << view()->toPlainText().right(40).toStdString();

    // A whole text set meanwhile wins over the streamed one still to come.
    overlay_->append_text(QString::fromUtf8("仍在流式"));
    overlay_->set_text(QString::fromUtf8("答案：C\n解析：题库"));
    settle();
    EXPECT_EQ(answer_line(), "C");
    EXPECT_EQ(view()->toPlainText().trimmed(), QString::fromUtf8("题库"));
}

// Options printed side by side (one line, a grid, labels glued by OCR) are
// listed one a line like lettered ones, the chosen one ticked.
TEST_F(Overlay, OptionsSideBySideAreListed) {
    struct Case {
        const char* name;
        std::string question;
        QStringList options;
    };
    // The glued case shows how labels are told from content: "A.-4B.0C.4D.10" splits before each
    // letter with a dot, giving -4, 0, 4 and 10, so signs and digits stay with their option.
    const Case cases[] = {
        {"four on a line", "方程 x²+1=0 的实数解有（  ）\nA．0个      B．1个      C．2个      D．无数个",
         {"0个", "1个", "2个", "无数个"}},
        {"a 2×2 grid", "下列物质属于纯净物的是\nA．空气    B．蒸馏水\nC．海水    D．石灰石", {"空气", "蒸馏水", "海水", "石灰石"}},
        {"glued labels", "计算 2-6 的结果是\nA.-4B.0C.4D.10", {"-4", "0", "4", "10"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        question_ = c.question;
        // set_text() renders before it returns, unlike append_text(), so the checks below need no
        // settle().
        overlay_->set_text(QStringLiteral("答案：C\n解析：略"));
        EXPECT_EQ(answer_line(), QString::fromUtf8("C．") + c.options[2]);
        const auto l = lines();
        // Exactly five, because an option left inside the question's line or listed twice would
        // shift the indexes used below.
        ASSERT_EQ(l.size(), 5u);  // the options, then the analysis
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const QString text = QString(QChar('A' + i)) + QString::fromUtf8("．") + c.options[i];
            EXPECT_EQ(l[i].text, i == 2 ? text + QString::fromUtf8("\u00a0\u00a0✓") : text);
            EXPECT_EQ(l[i].colour, QColor(i == 2 ? "#7ee787" : "#d5dae3"));
        }
    }
}

TEST_F(Overlay, AnswerLineCases) {
    struct Case {
        const char* name;
        std::string question;
        const char* text;
        const char* line;
        bool ticked;
    };
    // A line is ticked only if the answer gives a lone letter and the question has that option.
    // "B下降" fails the first condition and F the second, since the options end at D. In both cases
    // the answer is shown as it was written. Lower-case b is matched as B.
    const Case cases[] = {
        {"letter run on into an ideograph", kQuestion, "答案：B下降", "B下降", false},
        {"letter without such an option", kQuestion, "答案：F", "F", false},
        {"no options: as written, marks removed", "1+1=?", "答案：**2** 个__", "2 个", false},
        {"nothing yet", kQuestion, "", "…", false},
        {"lower-case letter", kQuestion, "答案：b", "B．y=-x+1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        question_ = c.question;
        overlay_->set_text(QString::fromUtf8(c.text));
        EXPECT_EQ(answer_line(), QString::fromUtf8(c.line));
        EXPECT_EQ(view()->toPlainText().contains("✓"), c.ticked);
        // None of these texts has an analysis part, and the caption goes with the analysis.
        EXPECT_TRUE(child<QLabel>("overlayCaption")->isHidden());
    }
}

TEST_F(Overlay, AnswerLookFollowsTheSettings) {
    cfg_["overlay_answer_color"] = "#ff3300";
    cfg_["overlay_answer_font"] = 40;
    cfg_["overlay_font"] = 18;
    // Changing cfg_ alone does nothing to a built overlay: the new look is taken over by this
    // call.
    overlay_->apply_settings();
    overlay_->set_text("答案：A");
    auto* line = child<QLabel>("overlayAnswer");
    // Font and palette from a style sheet reach a widget when it is polished, which normally
    // happens at its first show. The overlay is not shown here, so it has to be asked for before
    // they are read.
    line->ensurePolished();
    EXPECT_EQ(line->font().pixelSize(), 40);
    EXPECT_GT(line->font().weight(), QFont::Bold);
    EXPECT_EQ(line->palette().color(QPalette::WindowText), QColor("#ff3300"));
    // Option A is the chosen one, so its line takes the answer colour, the same as the answer line
    // above it.
    EXPECT_EQ(lines().at(0).colour, QColor("#ff3300"));
    EXPECT_EQ(overlay_->width(), 560);
}

TEST_F(Overlay, HeightAndOpacity) {
    auto* v = child<QTextBrowser>("overlayView");
    // A height of 300 is taken as fixed: the window gets it as its minimum too, and the view is
    // capped at 130 px to leave room for the other parts. The 150 set further down is not taken as
    // a fixed height, and both limits are released again.
    cfg_["overlay_height"] = 300;
    overlay_->apply_settings();
    EXPECT_EQ(overlay_->height(), 300);
    EXPECT_EQ(overlay_->minimumHeight(), 300);
    EXPECT_EQ(v->maximumHeight(), 130);

    cfg_["overlay_height"] = 150;
    cfg_["overlay_opacity"] = 10;
    overlay_->apply_settings();
    EXPECT_EQ(overlay_->minimumHeight(), 0);
    EXPECT_EQ(overlay_->maximumHeight(), QWIDGETSIZE_MAX);
    EXPECT_NEAR(overlay_->windowOpacity(), 0.25, 0.01);  // kept in 1/255 steps
    // fits its content: a long analysis grows the view up to 380 px
    question_ = "1+1=?";
    QString longer = "答案：A\n解析：";
    // 80 repeats of ten characters need far more than 380 px at this width, so the view stops at
    // its upper limit and scrolls. The one-character analysis after it shows the other end, 90 px.
    for (int i = 0; i < 80; ++i) longer += "很长的一行解析文字。";
    overlay_->set_text(longer);
    EXPECT_EQ(v->height(), 380);
    overlay_->set_text("答案：A\n解析：短");
    EXPECT_EQ(v->height(), 90);
    EXPECT_LT(overlay_->height(), 380);
}

// A bank hit arrives whole while the overlay is hidden, an AI answer in
// fragments while it shows: both end up the same size, fitted to the text.
TEST_F(Overlay, AnAnswerSetWhileHiddenIsFittedLikeAStreamedOne) {
    question_ = "1+1=?";
    QString answer = "答案：A\n解析：";
    for (int i = 0; i < 12; ++i) answer += "一行中等长度的解析文字，";
    overlay_->hide();
    overlay_->set_text(answer);
    overlay_->show();
    // Layout and resizing are partly done by posted events, so the sizes are taken only after
    // these have run.
    QApplication::processEvents();
    const QSize whole = overlay_->size();
    const int whole_view = child<QTextBrowser>("overlayView")->height();

    // Empties the overlay first, so the characters appended one at a time add up to the same text
    // as before and the two sizes can be compared.
    overlay_->set_text(QString());
    for (const QChar c : answer) overlay_->append_text(c);
    settle();
    QApplication::processEvents();
    EXPECT_EQ(child<QTextBrowser>("overlayView")->height(), whole_view);
    EXPECT_EQ(overlay_->size(), whole);
    EXPECT_FALSE(child<QTextBrowser>("overlayView")->verticalScrollBar()->isVisible()) << "nothing clipped";
}

// The bank's footer is long and wraps on a narrow overlay: the window grows
// with it instead of squeezing the analysis into a scrolled view.
TEST_F(Overlay, ALongFooterGrowsTheWindow) {
    cfg_["overlay_width"] = 300;
    overlay_->apply_settings();
    question_ = "1+1=?";
    overlay_->show();
    overlay_->set_text("答案：A\n解析：一行解析。");
    QApplication::processEvents();
    // The height with the short footer, measured after the events have run. Without that the later
    // growth could come from a layout that was still pending.
    const int before = overlay_->height();
    overlay_->set_footer("本地题库命中 · 相似度 1.00 · 0 token（可点「纠错」改答案）");
    QApplication::processEvents();
    EXPECT_GT(overlay_->height(), before) << "the footer wraps onto a second line";
    EXPECT_GE(overlay_->height(), overlay_->sizeHint().height());
    EXPECT_EQ(overlay_->foot()->text(), "本地题库命中 · 相似度 1.00 · 0 token（可点「纠错」改答案）");
}

// An answer whose analysis names a FIFO as its picture: the overlay shows
// the broken-image mark at once instead of waiting on the FIFO for good.
TEST_F(Overlay, APicturePathThatIsNoFileShowsTheBrokenMark) {
    // The name ends in .png, so nothing in the path itself tells it from a picture. Opening a FIFO
    // for reading blocks until something opens it for writing, which is why the file's kind has to
    // be found out before it is opened.
    test_support::FifoTrap fifo(home_.root() + "/pipe.png");
    ASSERT_TRUE(fifo.made());
    question_ = "1+1=?";
    overlay_->set_text("答案：2\n解析：如图 ![z](" + fifo.path() + ")");
    const auto pictures = test_support::shown_pictures(*view());
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0], md_render::broken_image());
    fifo.disarm();
    EXPECT_FALSE(fifo.sprung()) << "the FIFO was opened for reading";
}

TEST_F(Overlay, CopyTable) {
    struct Case {
        const char* name;
        const char* text;
        const char* copied;
    };
    // The copy is built from what is displayed, not from the raw text: "C 因为" is copied as the
    // option's full text without the trailing words, and an empty overlay copies the "…" it shows.
    const Case cases[] = {
        {"answer only", "答案：C 因为", "答案：C．y=x^2"},
        {"answer and analysis", "答案：B\n解析：斜率为负", "答案：B．y=-x+1\n解析：斜率为负"},
        {"empty overlay", "", "答案：…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts other words in the footer each round. Otherwise the message left by the round
        // before would satisfy the last check.
        overlay_->foot()->setText("AI 1.00s");
        overlay_->set_text(QString::fromUtf8(c.text));
        overlay_->copy_text();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(c.copied));
        EXPECT_EQ(overlay_->foot()->text(), "已复制到剪贴板");
    }
}

TEST_F(Overlay, RenderFailureKeepsTheLastDisplay) {
    overlay_->set_text("答案：B");
    // Set only after the first answer has been rendered, so there is a good display to keep when
    // the next render throws.
    question_throws_ = true;
    overlay_->append_text("\n解析：更多");
    // Also shows that a render that throws does not stay pending: render_pending() has to become
    // false for this to return.
    settle();
    EXPECT_EQ(answer_line(), "B．y=-x+1");
    EXPECT_TRUE(test_support::read_text(QString::fromStdString(crash_log::err_log_path())).contains("AnswerOverlay"));
}

// Answers the correction dialog once it is open.
void answer_fix_dialog(const QString& text, bool save, QString* seen_title, QString* seen_text) {
    QTimer::singleShot(0, [=] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        *seen_title = d->windowTitle();
        auto* editor = d->findChild<QPlainTextEdit*>();
        *seen_text = editor->toPlainText();
        // A null string leaves the editor as it was. An empty string that is not null is still
        // typed, and clears it.
        if (!text.isNull()) editor->setPlainText(text);
        // The button is found by its caption. If neither caption matched, nothing would close the
        // dialog and do_fix() would not return.
        for (auto* b : d->findChildren<QPushButton*>()) {
            if (b->text() == (save ? "保存" : "取消")) b->click();
        }
    });
}

TEST_F(Overlay, CorrectionDialog) {
    struct Case {
        const char* name;
        QString typed;
        bool save;
        bool stored;
    };
    // The text is trimmed before it is stored, so "  \n " becomes empty and is dropped even though
    // save was pressed.
    const Case cases[] = {
        {"saved", "  答案：A\n解析：改过  ", true, true},
        {"empty text changes nothing", "  \n ", true, false},
        {"cancelled", "答案：D", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        corrections_.clear();
        // Each round starts from the same answer, since a saved round has replaced it.
        overlay_->set_text("答案：B");
        QString title, shown;
        answer_fix_dialog(c.typed, c.save, &title, &shown);
        overlay_->do_fix();
        EXPECT_EQ(title, "纠错");
        EXPECT_EQ(shown, "答案：B");
        if (c.stored) {
            ASSERT_EQ(corrections_.size(), 1u);
            EXPECT_EQ(corrections_[0], "答案：A\n解析：改过");
            EXPECT_EQ(overlay_->full_text(), "答案：A\n解析：改过");
        } else {
            EXPECT_TRUE(corrections_.empty());
            EXPECT_EQ(overlay_->full_text(), "答案：B");
        }
    }
}

// A new question recognised while the user types does not take the
// correction: it belongs to the question shown when 纠错 was pressed. The
// host hears the dialog open and close, also when it is cancelled.
TEST_F(Overlay, ACorrectionKeepsTheQuestionItWasBegunFor) {
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save ? "saved" : "cancelled");
        corrections_.clear();
        corrected_questions_.clear();
        correcting_.clear();
        question_ = "第一道题";
        overlay_->set_text("答案：B");
        // Both zero timers wait for the dialog's event loop, and this one is queued first. The
        // question has therefore changed before the other one presses the button, and the host has
        // heard of the opening but not yet of the closing.
        QTimer::singleShot(0, [&] {
            question_ = "对话框开着时识别到的另一道题";
            EXPECT_EQ(correcting_, std::vector<bool>{true});
        });
        QString title, shown;
        answer_fix_dialog("答案：C", save, &title, &shown);
        overlay_->do_fix();
        EXPECT_EQ(correcting_, (std::vector<bool>{true, false}));
        if (save) {
            EXPECT_EQ(corrected_questions_, std::vector<std::string>{"第一道题"});
        } else {
            EXPECT_TRUE(corrected_questions_.empty());
        }
    }
}

TEST_F(Overlay, AskAgainAndClose) {
    overlay_->show();
    child<QPushButton>("overlayAgain")->click();
    EXPECT_EQ(asked_again_, 1);
    child<QPushButton>("overlayClose")->click();
    EXPECT_FALSE(overlay_->isVisible());
}

// Mouse events are sent to the answer label, not to the window, so the test also covers that a
// child passes the drag on to the overlay.
TEST_F(Overlay, DragReportsTheDropPosition) {
    overlay_->move(100, 100);
    overlay_->show();
    auto* line = child<QLabel>("overlayAnswer");
    const QPoint grip(20, 20);
    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons held) {
        // The local position is worked out anew for each event, because the label moves with the
        // overlay during the drag and the same global point then lies elsewhere inside it.
        QMouseEvent e(type, line->mapFromGlobal(global), global, button, held, Qt::NoModifier);
        QApplication::sendEvent(line, &e);
    };
    const QPoint start = line->mapToGlobal(grip);
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, start + QPoint(150, 40), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + QPoint(150, 40), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(overlay_->pos(), QPoint(250, 140));
    // One report for the whole drag, holding the final place: (100, 100) moved by (150, 40) gives
    // (250, 140). A report on each mouse move would fill the vector with more.
    ASSERT_EQ(moves_.size(), 1u);
    EXPECT_EQ(moves_[0], QPoint(250, 140));
}

TEST_F(Overlay, OverlapsAndPlacesAvoidingTheRegion) {
    overlay_->set_text("答案：A");
    overlay_->move(100, 100);
    const QRect g = overlay_->geometry();
    EXPECT_TRUE(overlay_->overlaps(Json()));
    // right() and bottom() name the last pixel inside the overlay, so this region shares exactly
    // one pixel with it. One pixel further right, in the next check, nothing is shared.
    EXPECT_TRUE(overlay_->overlaps({{"left", g.right()}, {"top", g.bottom()}, {"width", 10}, {"height", 10}}));
    EXPECT_FALSE(overlay_->overlaps({{"left", g.right() + 1}, {"top", 100}, {"width", 10}, {"height", 10}}));
    EXPECT_TRUE(overlay_->overlaps({{"left", 5000}, {"top", 5000}, {"width", 0}, {"height", 10}}));

    // The region ends at 20 + 100 = 120, and 10 px further gives x = 130 at the region's own top.
    // The saved (40, 300) used after it starts below the region, which ends at y = 129, so it is
    // taken as it is.
    overlay_->place_avoiding({{"left", 20}, {"top", 30}, {"width", 100}, {"height", 100}});
    EXPECT_EQ(overlay_->pos(), QPoint(130, 30));
    cfg_["overlay_pos"] = Json::array({40, 300});
    overlay_->place_avoiding({{"left", 20}, {"top", 30}, {"width", 100}, {"height", 100}});
    EXPECT_EQ(overlay_->pos(), QPoint(40, 300));
}

TEST_F(Overlay, PreviewWhileHiddenEndsHiddenAndCleared) {
    overlay_->set_text("答案：B");
    QTimer* timer = overlay_->preview_timer();
    overlay_->preview({{"overlay_width", 700}}, "答案：**A**\n解析：示例");
    EXPECT_TRUE(overlay_->isVisible());
    EXPECT_EQ(overlay_->title()->text(), "答案 · 预览");
    EXPECT_EQ(answer_line(), "A．y=x");
    EXPECT_EQ(overlay_->width(), 700);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 8000);
    // Comes while the first preview is still running, so the new look has to replace the old one
    // at once without ending the preview.
    overlay_->preview({{"overlay_width", 640}}, "答案：**A**");  // a further change restarts it
    EXPECT_EQ(overlay_->width(), 640);
    EXPECT_TRUE(timer->isActive());

    // The spy has to exist before the timer is restarted, or a quick timeout could pass unseen.
    // Restarting with 0 fires the same timer the preview uses, so the overlay's own handling of
    // the end is what runs.
    QSignalSpy fired(timer, &QTimer::timeout);
    timer->start(0);  // as if 8 s had passed
    ASSERT_TRUE(fired.wait(5000));
    EXPECT_FALSE(overlay_->isVisible());
    EXPECT_FALSE(overlay_->previewing());
    EXPECT_EQ(overlay_->title()->text(), "答案");
    // The answer B from before the preview is gone as well: ending a preview that began hidden
    // clears the text and does not bring the earlier one back.
    EXPECT_EQ(overlay_->full_text(), "");
    EXPECT_EQ(answer_line(), "…");
}

TEST_F(Overlay, PreviewWhileVisibleKeepsTheAnswer) {
    overlay_->set_text("答案：B");
    overlay_->show();
    // An overlay already on show takes only the look from the preview. The sample text is ignored
    // and the title stays, so a real answer is not replaced while the user tries out settings.
    overlay_->preview({{"overlay_width", 700}, {"overlay_answer_color", "#123456"}}, "答案：A");
    EXPECT_EQ(answer_line(), "B．y=-x+1");
    EXPECT_EQ(overlay_->title()->text(), "答案");
    EXPECT_EQ(overlay_->width(), 700);

    QSignalSpy fired(overlay_->preview_timer(), &QTimer::timeout);
    overlay_->preview_timer()->start(0);
    ASSERT_TRUE(fired.wait(5000));
    EXPECT_TRUE(overlay_->isVisible());
    EXPECT_EQ(overlay_->width(), 560);  // the saved look again
    EXPECT_EQ(answer_line(), "B．y=-x+1");
}

// ---- Stepper ---------------------------------------------------------------

TEST(StepperTest, TypingAndButtons) {
    // Lower limit, upper limit, step and suffix. The value starts at the lower limit.
    Stepper s(500, 5000, 100, " ms");
    auto* edit = s.findChild<QLineEdit*>();
    EXPECT_EQ(s.value(), 500);
    EXPECT_EQ(edit->text(), "500 ms");
    s.setValue(1200);
    // The rows run in order and share one control, so "abc" keeps the 1250 of the row before. Only
    // digits count: the comma is dropped, the minus is ignored and -700 gives 700, and full-width
    // digits are read too. A number too long for an int ends at 5000, and 100 is raised to 500.
    const std::pair<const char*, int> typed[] = {
        {"1,250 ms", 1250}, {"abc", 1250}, {"99999999999999999999 ms", 5000},
        {"100", 500},       {"-700", 700}, {"１５００", 1500},
    };
    for (const auto& [text, value] : typed) {
        SCOPED_TRACE(text);
        edit->setText(QString::fromUtf8(text));
        // setText() does not emit this signal, which is what makes the control read the field, so
        // the test emits it in place of Enter or a change of focus.
        emit edit->editingFinished();
        EXPECT_EQ(s.value(), value);
        EXPECT_EQ(edit->text(), QString::number(value) + " ms");
    }

    const auto buttons = s.findChildren<QPushButton*>("stepBtn");
    ASSERT_EQ(buttons.size(), 2);
    // The caption is the minus sign U+2212, not the ASCII hyphen. It is looked up so that the test
    // does not depend on the order of the two buttons.
    QPushButton* minus = buttons[0]->text() == "\u2212" ? buttons[0] : buttons[1];
    QPushButton* plus = minus == buttons[0] ? buttons[1] : buttons[0];
    EXPECT_EQ(minus->focusPolicy(), Qt::NoFocus);
    // A step that would pass a limit stops on it: 4950 + 100 would be 5050 and becomes 5000, and
    // below, 550 - 100 would be 450 and becomes 500. A further click changes nothing.
    s.setValue(4950);
    plus->click();
    EXPECT_EQ(s.value(), 5000);
    plus->click();
    EXPECT_EQ(s.value(), 5000);
    s.setValue(550);
    minus->click();
    EXPECT_EQ(s.value(), 500);
    minus->click();
    EXPECT_EQ(s.value(), 500);

    s.setValue(QVariant(1.2 * 1000));  // a stored interval in seconds × 1000
    EXPECT_EQ(s.value(), 1200);
    // A variant that is no number leaves the value as it was.
    s.setValue(QVariant("many"));
    EXPECT_EQ(s.value(), 1200);
}

}  // namespace
