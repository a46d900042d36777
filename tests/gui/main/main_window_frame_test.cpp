// The window's frame without a desktop: closing it when there is no tray,
// the overlay look saved once after a burst of previews, and the sidebar
// collapsing to icons.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include <sys/stat.h>

#include "config_store/configuration.h"
#include "config_store/data_folder.h"
#include "home/home_page.h"
#include "main_window/main_window.h"
#include "overlay/answer_overlay.h"
#include "pages/bank/bank_page.h"
#include "pages/settings/settings_page.h"
#include "question_bank/question_bank.h"
#include "test_env.h"

namespace {

// Each test gets its own fixture. The home member is built before SetUp opens the question bank,
// and it outlives the windows, which are locals of the test bodies.
class MainWindowFrameTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(question_bank::init_db()); }

    std::unique_ptr<MainWindow> window_with(const std::function<void(Json&)>& change) {
        // The change is stored before the window is built, so the window starts from it. A second
        // call in the same test adds to the record the first one left.
        config_store::update(change);
        return std::make_unique<MainWindow>();
    }

    test_support::ScopedHome home;
};

// The saved file is replaced on each write, so its inode tells writes apart.
ino_t inode_of(const std::string& path) {
    struct stat st {};
    // A file that cannot be read gives 0, so callers must rule out 0 before comparing.
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Recognises the timer of the delayed save by its traits: single-shot with an interval of 500 ms.
// A new interval makes this return null, and a second timer with the same traits could be returned
// instead, since the last match wins.
QTimer* look_timer(MainWindow& w) {
    QTimer* found = nullptr;
    for (QTimer* t : w.findChildren<QTimer*>())
        if (t->isSingleShot() && t->interval() == 500) found = t;
    return found;
}

}  // namespace

TEST_F(MainWindowFrameTest, ClosingWithoutATrayStopsTheRunAndQuits) {
    auto w = window_with([](Json& c) {
        c["api_key"] = "sk-x";
        c["region"] = {{"left", 0}, {"top", 0}, {"width", 200}, {"height", 100}};
    });
    ASSERT_FALSE(w->has_tray());
    w->show();
    w->start_run();
    ASSERT_TRUE(w->running());
    // Shown on purpose, so that its being hidden at the end is the work of the close.
    w->overlay()->show();

    // exec returns 0 only through the window's quit; 7 means it never came.
    QTimer::singleShot(0, w.get(), [&] {
        // The close has to happen inside the running loop, because Qt ignores a quit asked for
        // before exec.
        EXPECT_TRUE(w->close());
        // Queued behind the close, so a window that does not quit fails the test instead of
        // leaving exec waiting for ever.
        QTimer::singleShot(0, [] { QCoreApplication::exit(7); });
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(w->running());
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->overlay()->isVisible());
}

// Without a key the settings open where the key goes; with one, on the
// sub-page the user left them on.
TEST_F(MainWindowFrameTest, SettingsWithoutAKeyOpenOnTheKeysSubPage) {
    auto w = window_with([](Json&) {});
    w->open_settings();
    EXPECT_EQ(w->settings()->sub_nav()->currentItem()->text(), "模型与密钥");
    EXPECT_EQ(w->settings()->stack()->currentIndex(), 2);

    auto keyed = window_with([](Json& c) { c["api_key"] = "sk-x"; });
    keyed->open_settings();
    EXPECT_EQ(keyed->settings()->sub_nav()->currentRow(), 0);
    // Row 3 is neither the first row nor the keys' page at 2, so finding it again after the trip
    // home shows that the choice was kept.
    keyed->settings()->sub_nav()->setCurrentRow(3);
    keyed->show_page("home");
    keyed->open_settings();
    EXPECT_EQ(keyed->settings()->sub_nav()->currentRow(), 3);
}

TEST_F(MainWindowFrameTest, PreviewBurstIsSavedOnceWithItsLastValues) {
    // The papers entry has nothing to do with the look; it is there to show that the save merges
    // into the file instead of replacing its content.
    auto w = window_with([](Json& c) { c["papers"] = {{"abcde", {{"key", "k"}}}}; });
    const std::string path = config_store::config_path();
    const Json original = config_store::load();
    const ino_t before = inode_of(path);
    // Without a file both readings would be 0 and the "not written yet" checks below would pass
    // for nothing.
    ASSERT_NE(before, 0u);
    QTimer* timer = look_timer(*w);
    ASSERT_NE(timer, nullptr);

    for (int opacity : {40, 60, 85}) {
        w->preview_overlay({{"overlay_opacity", opacity}, {"overlay_text_color", "#112233"}, {"overlay_width", 420.7}});
        QCoreApplication::processEvents();
        EXPECT_EQ(inode_of(path), before) << "written before the burst ended, at " << opacity;
        EXPECT_TRUE(timer->isActive());
    }
    EXPECT_EQ(config_store::load(), original);

    // Stopped first so that the real 500 ms cannot run out and add a write of its own.
    timer->stop();
    // The signal is private to QTimer and cannot be emitted from here, but it can be invoked by
    // name; this runs the save without the wait.
    QMetaObject::invokeMethod(timer, "timeout");
    const ino_t after = inode_of(path);
    EXPECT_NE(after, before);
    const Json saved = config_store::load();
    EXPECT_EQ(saved["overlay_opacity"], 85);
    EXPECT_EQ(saved["overlay_text_color"], "#112233");
    // The fraction is dropped, not rounded: 420.7 would otherwise become 421.
    EXPECT_EQ(saved["overlay_width"], 420) << "numbers are kept as integers";
    EXPECT_TRUE(saved.contains("papers")) << "the rest of the file stays";
    // The window's own record has to follow the file, not just the file itself.
    EXPECT_EQ(w->cfg()["overlay_opacity"], 85);

    // Nothing is pending any more: a second firing writes nothing.
    QMetaObject::invokeMethod(timer, "timeout");
    QCoreApplication::processEvents();
    EXPECT_EQ(inode_of(path), after);
}

TEST_F(MainWindowFrameTest, CollapsedSidebarShowsIconsWithTooltipsAndExpandsBack) {
    auto w = window_with([](Json&) {});
    auto* update = w->findChild<QPushButton*>("updateBtn");
    auto* version = w->findChild<QLabel*>("verLabel");
    ASSERT_NE(update, nullptr);
    ASSERT_NE(version, nullptr);
    QPushButton* collapse = nullptr;
    std::vector<QPushButton*> items;
    // The collapse button shares the object name with the page buttons and is told apart by its
    // text, so the search has to come before the click that changes it.
    for (QPushButton* b : w->findChildren<QPushButton*>("navItem")) {
        if (b->text() == "收起主界面")
            collapse = b;
        else
            items.push_back(b);
    }
    ASSERT_NE(collapse, nullptr);
    // An empty list would let the loops below pass without checking a button.
    ASSERT_FALSE(items.empty());
    std::vector<QString> labels;
    for (QPushButton* b : items) labels.push_back(b->text());
    ASSERT_EQ(labels.front(), "答题");

    collapse->click();
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_TRUE(items[i]->text().isEmpty());
        EXPECT_EQ(items[i]->toolTip(), labels[i]);
        EXPECT_FALSE(items[i]->icon().isNull());
    }
    EXPECT_EQ(collapse->text(), "»");
    EXPECT_EQ(collapse->toolTip(), "展开左侧导航");
    // The "»" fits the narrow bar: the button looks different without it.
    w->show();
    // The narrow width arrives only as events are handled, so it is polled for; grabbing earlier
    // would picture the wide button.
    ASSERT_TRUE(test_support::eventually([&] { return collapse->width() <= 40; }));
    // Two pictures of the same button, with and without the mark, differ just where the mark is
    // drawn, whatever the background or border looks like.
    const QImage with_text = collapse->grab().toImage();
    collapse->setText(QString());
    const QImage without = collapse->grab().toImage();
    collapse->setText("»");
    int drawn = 0;
    for (int y = 0; y < with_text.height(); ++y)
        for (int x = 0; x < with_text.width(); ++x) drawn += with_text.pixel(x, y) != without.pixel(x, y);
    // What the mark covers when drawn whole in the button's font.
    QImage whole(64, 64, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; the clear background is what lets any alpha above 0
    // count as ink.
    whole.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&whole);
        p.setFont(collapse->font());
        p.setPen(Qt::black);
        p.drawText(whole.rect(), Qt::AlignCenter, "»");
    }
    int ink = 0;
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x) ink += qAlpha(whole.pixel(x, y)) > 0;
    // Four fifths in whole numbers: with 50 pixels of ink at least 40 must show. The slack allows
    // for edge pixels that come out differently on the button.
    EXPECT_GE(drawn * 10, ink * 8) << "the expand mark is cut off: " << drawn << " of " << ink;
    EXPECT_TRUE(update->text().isEmpty());
    EXPECT_TRUE(version->isHidden());

    // The same call works as a toggle, so from the collapsed state it expands.
    w->collapse_main();
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i]->text(), labels[i]);
        EXPECT_EQ(items[i]->toolTip(), labels[i]);
        // A style set for the icon state must not linger on the expanded buttons.
        EXPECT_TRUE(items[i]->styleSheet().isEmpty());
    }
    EXPECT_EQ(collapse->text(), "收起主界面");
    EXPECT_EQ(collapse->toolTip(), "收起左侧导航（只留图标）");
    EXPECT_EQ(update->text(), "发现新版本");
    // isHidden reads the label's own flag, so it does not depend on whether the window is shown.
    EXPECT_FALSE(version->isHidden());
}

TEST_F(MainWindowFrameTest, BankAndSettingsPagesAreInTheSidebarAndASaveIsAppliedAtOnce) {
    auto w = window_with([](Json& c) {
        c["api_key"] = "";
        c["hotkeys"] = {{"region", "F1"}, {"pause", "F2"}, {"shot", "F3"}, {"again", "F4"}, {"overlay", "F5"}};
    });
    auto* stack = w->findChild<QStackedWidget*>();
    ASSERT_NE(stack, nullptr);
    std::map<QString, QPushButton*> nav;
    for (QPushButton* b : w->findChildren<QPushButton*>("navItem")) nav[b->property("key").toString()] = b;
    // Uses count because the [] of a map would insert a null button for a missing key, and the
    // click below would go through it.
    ASSERT_TRUE(nav.count("bank") && nav.count("settings"));

    // Added after the window was built, so the list can hold it only if the page reads the bank
    // again.
    question_bank::add_manual("新加的题目：1+1=?", "2", "");
    nav["bank"]->click();
    EXPECT_EQ(stack->currentWidget(), static_cast<QWidget*>(w->bank()));
    EXPECT_TRUE(nav["bank"]->isChecked());
    EXPECT_EQ(w->bank()->list()->count(), 1) << "showing the page reloads it";

    // Opening the settings hands the page the window's record and leaves a
    // hidden window hidden.
    ASSERT_FALSE(w->isVisible());
    w->open_settings();
    EXPECT_EQ(stack->currentWidget(), static_cast<QWidget*>(w->settings()));
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->settings()->cfg(), w->cfg());

    // Someone else stores a region meanwhile; the save keeps it, and the
    // window takes the saved record and goes home.
    config_store::update([](Json& c) { c["region"] = {{"left", 1}, {"top", 2}, {"width", 300}, {"height", 200}}; });
    // Answers yes to a question from the page, so the save cannot stop to wait for a person.
    w->settings()->ask_confirm = [](const QString&, const QString&) { return true; };
    w->settings()->do_save();
    EXPECT_EQ(stack->currentWidget(), static_cast<QWidget*>(w->home()));
    EXPECT_TRUE(w->home()->log->toPlainText().contains("设置已保存"));
    // The width was stored after the settings page took its record, so 300 here shows that the
    // save did not write the older region back.
    EXPECT_EQ(json::int_of(w->cfg()["region"], "width", 0), 300);
}
