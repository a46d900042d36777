// The region selector without a real X server: the rectangle a drag gives
// under the scale factors 1, 1.5 and 2, the size threshold, the label's
// place, the signals of a selection and a cancel, and the frozen picture
// painted dimmed around a clear hole.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "selector/region_selector.h"
#include "selector/screen_pixels.h"

namespace {

// One drag with the result it must give. The scale factor sits in each row, so no widget or screen
// is needed to run the table.
struct DragCase {
    const char* name;
    qreal ratio;
    QPoint from, to;  // screen pixels where the pointer was, as X reports them
    // Both end pixels belong to it, so a drag from 100 to 130 is 31 wide.
    QRect rect;       // the rectangle reported
    // Judged on the distance between the ends in logical pixels: at ratio 2, 60 / 2 = 30 across
    // passes and 58 / 2 = 29 does not.
    bool accepted;
};

// Qt hands the pointer over as native ÷ ratio; the selector must get the
// native pixel back exactly.
QPointF as_qt_gives(QPoint native, qreal ratio) { return QPointF(native) / ratio; }

// Every row runs the chain of to_device, span and accepted.
TEST(RegionSelection, DragTable) {
    const DragCase cases[] = {
        {"right-down", 1, {100, 100}, {130, 125}, {100, 100, 31, 26}, true},
        {"left-up gives the same", 1, {130, 125}, {100, 100}, {100, 100, 31, 26}, true},
        {"29 across is too narrow", 1, {100, 100}, {129, 125}, {100, 100, 30, 26}, false},
        {"20 down is enough", 1, {100, 100}, {140, 120}, {100, 100, 41, 21}, true},
        {"19 down is too low", 1, {100, 100}, {140, 119}, {100, 100, 41, 20}, false},
        {"x2: 30 logical across", 2, {200, 200}, {260, 250}, {200, 200, 61, 51}, true},
        {"x2: 29 logical across", 2, {200, 200}, {258, 250}, {200, 200, 59, 51}, false},
        {"x2: right to left", 2, {900, 700}, {301, 99}, {301, 99, 600, 602}, true},
        {"x1.5: thirds of a pixel", 1.5, {200, 200}, {601, 451}, {200, 200, 402, 252}, true},
        {"x1.5: 30 logical across", 1.5, {300, 300}, {345, 340}, {300, 300, 46, 41}, true},
        {"x1.5: 28 logical across", 1.5, {300, 300}, {342, 340}, {300, 300, 43, 41}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // At ratio 1.5 the pixel 451 arrives as 300.666…, so the product has to be rounded:
        // cutting it off could give 450.
        const QPoint a = selector::to_device(as_qt_gives(c.from, c.ratio), c.ratio);
        const QPoint b = selector::to_device(as_qt_gives(c.to, c.ratio), c.ratio);
        EXPECT_EQ(a, c.from);
        EXPECT_EQ(b, c.to);
        // The ends may come in any order; the left-up row must give the same top left corner as
        // the right-down one.
        const QRect r = selector::span(a, b);
        EXPECT_EQ(r, c.rect);
        EXPECT_EQ(selector::accepted(r, c.ratio), c.accepted);
    }
}

TEST(RegionSelection, PixelRectanglesRoundTrip) {
    // A stored region drawn back on the widget and a widget rectangle stored:
    // both grow outwards, never losing a pixel of the other system.
    EXPECT_EQ(selector::to_logical(QRect(200, 100, 400, 300), 2), QRect(100, 50, 200, 150));
    // Pixels 201 to 203 have the edges 201 and 204, which are 100.5 and 102 after halving. Rounded
    // outwards that is 100 to 102, a width of 2.
    EXPECT_EQ(selector::to_logical(QRect(201, 101, 3, 3), 2), QRect(100, 50, 2, 2));
    EXPECT_EQ(selector::to_device(QRect(100, 50, 200, 150), 2), QRect(200, 100, 400, 300));
    // The edges 1 and 4 become 1.5 and 6, rounded outwards to 1 and 6, so the width is 5.
    EXPECT_EQ(selector::to_device(QRect(1, 1, 3, 3), 1.5), QRect(1, 1, 5, 5));
    // The origin itself is not scaled: (1700 - 1600) / 2 = 50 is added to 1600, giving 1650.
    EXPECT_EQ(selector::to_logical(QRect(1700, 0, 100, 100), 2, QPoint(1600, 0)), QRect(1650, 0, 50, 50));
}

TEST(RegionSelection, SizeLabelStandsAboveOrInside) {
    EXPECT_EQ(selector::label_baseline(QRectF(50, 300, 100, 100)), QPointF(58, 292));
    // at the very top of the screen: inside the rectangle, baseline at 20
    EXPECT_EQ(selector::label_baseline(QRectF(50, 0, 100, 100)), QPointF(58, 20));
    // Eight above the top would be 19, too near the screen edge, so the baseline stays at 20
    // rather than going down to 47.
    EXPECT_EQ(selector::label_baseline(QRectF(0, 27, 100, 100)), QPointF(8, 20));
}

// QTest::mouseMove moves the cursor in Qt 5, which offscreen has none of.
void drag_to(QWidget* w, QPoint pos, Qt::MouseButton held = Qt::LeftButton) {
    // A move event names no button of its own; the one held down goes in the separate set of
    // pressed buttons.
    QMouseEvent move(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

// Supplies a picture in one flat colour, as large as the primary screen, so painted pixels can be
// checked against known values.
class SelectorWidget : public ::testing::Test {
protected:
    SelectorWidget() {
        backdrop_ = QPixmap(QGuiApplication::primaryScreen()->geometry().size());
        backdrop_.fill(QColor(200, 100, 50));
    }
    QPixmap backdrop_;
};

TEST_F(SelectorWidget, ReportsTheRectangleAfterClosing) {
    RegionSelector s(nullptr, backdrop_);
    s.show();
    // Holds one entry per signal, so its size counts the signals and its value tells whether the
    // widget was still on screen.
    std::vector<bool> visible_at_signal;
    QVariantMap got;
    QObject::connect(&s, &RegionSelector::selected, [&](const QVariantMap& r) {
        visible_at_signal.push_back(s.isVisible());
        got = r;
    });
    QSignalSpy cancelled(&s, &RegionSelector::cancelled);
    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(300, 200));
    drag_to(&s, QPoint(200, 150));
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(100, 120));
    ASSERT_EQ(visible_at_signal.size(), 1u);
    EXPECT_FALSE(visible_at_signal[0]);
    // The drag runs from (300, 200) to (100, 120). With both ends counted, that is 201 by 81 from
    // the top left corner.
    EXPECT_EQ(got, selector::to_map(QRect(100, 120, 201, 81)));
    // Comparing variants in Qt 5 may convert between number types, so the map's equality alone
    // would not prove an int.
    EXPECT_EQ(got["width"].type(), QVariant::Int);
    EXPECT_EQ(cancelled.count(), 0);

    // A stray release afterwards reports nothing more.
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(500, 500));
    EXPECT_EQ(visible_at_signal.size(), 1u);
    EXPECT_EQ(cancelled.count(), 0);
}

// Each way out must hide the widget and emit cancelled exactly once, with no selected.
TEST_F(SelectorWidget, EndsWithoutResult) {
    struct Case {
        const char* name;
        std::function<void(RegionSelector&)> act;
    };
    const Case cases[] = {
        {"Esc while dragging",
         [](RegionSelector& s) {
             QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(10, 10));
             drag_to(&s, QPoint(300, 300));
             // Esc comes while the button is still down. The release after it must not add a
             // second signal.
             QTest::keyClick(&s, Qt::Key_Escape);
             QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(300, 300));
         }},
        {"too small a rectangle",
         [](RegionSelector& s) {
             // From 10 to 39 is 30 pixels wide, one short at ratio 1, while the height of 51 is
             // ample.
             QTest::mousePress(&s, Qt::RightButton, {}, QPoint(10, 10));
             QTest::mouseRelease(&s, Qt::RightButton, {}, QPoint(39, 60));
         }},
        {"closed from outside", [](RegionSelector& s) { s.close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A selector ends with its case, so the next one needs its own.
        RegionSelector s(nullptr, backdrop_);
        s.show();
        QSignalSpy selected(&s, &RegionSelector::selected);
        QSignalSpy cancelled(&s, &RegionSelector::cancelled);
        c.act(s);
        EXPECT_FALSE(s.isVisible());
        EXPECT_EQ(selected.count(), 0);
        EXPECT_EQ(cancelled.count(), 1);
    }
}

TEST_F(SelectorWidget, ReleaseWithoutPressDoesNothing) {
    RegionSelector s(nullptr, backdrop_);
    s.show();
    QSignalSpy selected(&s, &RegionSelector::selected);
    QSignalSpy cancelled(&s, &RegionSelector::cancelled);
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(300, 300));
    EXPECT_TRUE(s.isVisible());
    // Counts cannot be negative, so a sum of zero means neither signal came.
    EXPECT_EQ(selected.count() + cancelled.count(), 0);
}

TEST_F(SelectorWidget, PaintsTheFrozenPictureDimmedAroundAClearHole) {
    RegionSelector s(nullptr, backdrop_);
    EXPECT_TRUE(s.frozen());
    EXPECT_FALSE(s.testAttribute(Qt::WA_TranslucentBackground));
    s.show();
    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(100, 200));
    // No release follows, so the grab below catches the drag half done.
    drag_to(&s, QPoint(400, 500));
    const QImage shot = s.grab().toImage();
    // Black with alpha 110 leaves 145/255 of each channel: 200, 100 and 50 become 113, 56 and 28.
    // The tolerance of 2 covers rounding while blending.
    const auto dim = [](int c) { return c * (255 - 110) / 255; };
    const QColor outside = shot.pixelColor(700, 550);
    EXPECT_NEAR(outside.red(), dim(200), 2);
    EXPECT_NEAR(outside.green(), dim(100), 2);
    EXPECT_NEAR(outside.blue(), dim(50), 2);
    EXPECT_EQ(shot.pixelColor(250, 450), QColor(200, 100, 50));  // inside the hole, as it was
    // x = 100 is the left edge of the drag, and y = 350 lies midway between its corners.
    EXPECT_EQ(shot.pixelColor(100, 350), QColor("#5b9dff"));     // the frame
}

TEST(SelectorFallback, WithoutAPictureTheWindowIsTranslucent) {
    // A null picture, unlike the fixture's backdrop, selects the translucent mode.
    RegionSelector s(nullptr, QPixmap());
    EXPECT_FALSE(s.frozen());
    EXPECT_TRUE(s.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(s.geometry(), QGuiApplication::primaryScreen()->geometry());
    EXPECT_TRUE(s.windowFlags() & Qt::WindowStaysOnTopHint);
}

}  // namespace
