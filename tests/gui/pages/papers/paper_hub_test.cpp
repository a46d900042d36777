// Publishing, the dashboards and the paper hub against the real companion
// service (and, for the failures a real service does not give on request,
// its strict stand-in).

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config_store/configuration.h"
#include "config_store/settings.h"
#include "fake_paper_service.h"
#include "jobs/jobs.h"
#include "online_quiz/online_quiz.h"
#include "online_quiz/owner_key.h"
#include "online_quiz/paper_service.h"
#include "pages/bank/bank_page.h"
#include "pages/paper_hub_page.h"
#include "pages/papers/dash_choice_dialog.h"
#include "pages/papers/dash_dialog.h"
#include "pages/papers/dash_panel.h"
#include "pages/papers/dash_view.h"
#include "pages/papers/online_page.h"
#include "pages/papers/share_dialog.h"
#include "question_bank/question_bank.h"
#include "server_process.h"
#include "test_env.h"
#include "widgets/win_combo.h"

namespace {

using question_bank::Item;
using test_support::eventually;

// Built on first use: the theme tables are globals of another file.
const theme::Palette& colours() {
    // The function-local static is built once and lives until exit, so pages may keep the returned
    // reference.
    static const theme::Palette p = theme::theme_colors(theme::LIGHT);
    return p;
}
// A fixed sync key lets the test derive the expected owner key for itself and compare it with what
// the dialog shows.
const std::string kSyncKey = "Zq7pX2mW9kR4";

// What a publishing dialog showed.
struct Shown {
    // A field stays empty when the dialog has no such widget. after_copies joins the headline and
    // the clipboard after each copy with "|", link first and then the key if there is one.
    QString link, dash, key, note, after_copies;
};

// Answers the title prompt with `title` and records the result dialog.
void answer_publishing(BankPage& page, const QString& title, std::optional<Shown>& shown, QString* default_title = nullptr) {
    // Stands in for the modal title prompt, which would otherwise block the test. The third
    // argument is the text the prompt would start with, and default_title may be null when a test
    // has no use for it.
    page.ask_text = [title, default_title](const QString&, const QString&, const QString& text) -> std::optional<QString> {
        if (default_title) *default_title = text;
        return title;
    };
    // The hook holds shown by reference, so the caller's variable must outlive the publishing. A
    // failed ASSERT leaves only this lambda, and shown then stays empty.
    page.open_dialog = [&shown](QDialog& d) {
        auto* dialog = qobject_cast<ShareDialog*>(&d);
        ASSERT_NE(dialog, nullptr);
        Shown s;
        s.link = dialog->link_field()->text();
        s.dash = dialog->dash_field()->text();
        // The key field and the note are optional parts of the dialog and may be null, as when a
        // claim failed and there is no key to hand out.
        if (dialog->key_field()) s.key = dialog->key_field()->text();
        if (dialog->note()) s.note = dialog->note()->text();
        EXPECT_EQ(dialog->windowTitle(), "在线试卷已生成");
        EXPECT_EQ(dialog->link_field()->selectedText(), s.link) << "the link comes selected";
        dialog->copy_link_button()->click();
        s.after_copies = dialog->headline()->text() + "|" + QApplication::clipboard()->text();
        if (dialog->key_field()) {
            dialog->copy_key_button()->click();
            s.after_copies += "|" + dialog->headline()->text() + "|" + QApplication::clipboard()->text();
        }
        // Set last, because tests wait on shown having a value and then read the whole record.
        shown = s;
    };
}

// Rows count from the top of the list, where the newest question stands, not in the order of
// adding.
void tick(QListWidget* list, const std::vector<int>& rows) {
    for (int r : rows) list->item(r)->setCheckState(Qt::Checked);
}

// Keeps the order of the paper, so callers can check the sequence as well as the choice; a
// question without a stem gives an empty string.
std::vector<std::string> stems_of(const Json& doc) {
    std::vector<std::string> out;
    for (const Json& q : doc["questions"]) out.push_back(q.value("stem", ""));
    return out;
}

class PaperHub : public server_test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // An ASSERT that fails in the base class returns from that function alone, so the failure
        // has to be asked for here before the service is used.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(question_bank::init_db());
        base_ = process().base();
        config_store::update([&](Json& c) { c["service_base"] = base_; });
    }

    // Questions added oldest first; the bank lists them newest first.
    void add_questions(const std::vector<std::string>& texts) {
        // A failed ASSERT ends this helper but not the test that called it.
        for (const auto& t : texts) ASSERT_TRUE(question_bank::add_manual(t, "A", "").ok) << t;
    }

    // A paper published and claimed at the service, listed as published here.
    std::string published(const std::string& title, const std::string& key, long long t) {
        // The paper always has one question and a total of 10, which is where the "共 1 题" in the
        // headlines below comes from.
        const std::string code =
            publish_owned(Json{{"title", title}, {"total", 10}, {"questions", Json::array({{{"stem", "1"}}})}}, key);
        // This entry is what the history and the dashboard lists read: t in milliseconds orders
        // them, and key opens the dashboard.
        config_store::update([&](Json& c) { c["papers"][code] = {{"key", key}, {"title", title}, {"t", t}}; });
        return code;
    }

    void attempt(const std::string& code, const std::string& uid, const std::string& device, double score, double dur) {
        // The service's own ok is checked, so a refused attempt shows up here and not later as a
        // wrong count.
        ASSERT_EQ(post("/api/attempt", {{"code", code}, {"uid", uid}, {"device", device}, {"score", score},
                                        {"total", 10}, {"dur", dur}})
                      .body["ok"],
                  true);
    }

    std::string base_;
};

}  // namespace

TEST_P(PaperHub, TheBankPagePublishesItsTickedQuestionsAndKeepsTheClaimedKey) {
    // An entry from an earlier publishing is seeded so the test can tell adding to the papers from
    // overwriting them.
    const Json old_entry = {{"key", kSyncKey}, {"title", "旧卷"}, {"t", 1000}};
    config_store::update([&](Json& c) {
        c["sync_key"] = kSyncKey;
        c["papers"] = {{"oldcode1", old_entry}};
    });
    add_questions({"第一题：1+1=?", "第二题：2+2=?", "第三题：3+3=?"});
    BankPage page(colours());
    ASSERT_EQ(page.list()->count(), 3);
    // The list runs newest first, so rows 0 and 2 are the third and the first question, and the
    // paper must hold them in that order.
    tick(page.list(), {0, 2});
    std::optional<Shown> shown;
    QString default_title;
    // The blanks around the title must be gone both from the stored entry and from the paper at
    // the service.
    answer_publishing(page, QStringLiteral("  第三章  "), shown, &default_title);

    const long long before = QDateTime::currentMSecsSinceEpoch();
    // Publishing goes on after this call returns. The busy status and sharing() are checked at
    // once, before eventually lets the answer arrive.
    page.share_paper();
    EXPECT_EQ(page.status()->text(), "正在生成在线试卷…");
    EXPECT_TRUE(page.sharing());
    ASSERT_TRUE(eventually([&] { return shown.has_value(); }));
    const long long after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_EQ(default_title, QDate::currentDate().toString("yyyy-MM-dd") + " 组卷");
    EXPECT_EQ(page.status()->text(), "已生成在线试卷 ✓");
    EXPECT_FALSE(page.sharing());

    const QString code = online_quiz::code_from(shown->link);
    ASSERT_FALSE(code.isEmpty()) << shown->link.toStdString();
    // The taker's link and the dashboard link carry the same code, and the dashboard link leaves
    // the key out.
    EXPECT_EQ(shown->link, QString::fromStdString(base_) + "/s/" + code);
    EXPECT_EQ(shown->dash, QString::fromStdString(base_) + "/dash.html#" + code);
    // The derived key, never the sync key that writes the bank.
    EXPECT_EQ(shown->key.toStdString(), online_quiz::derived_owner_key(kSyncKey));
    EXPECT_NE(shown->key.toStdString(), kSyncKey);
    EXPECT_TRUE(shown->note.isEmpty());
    EXPECT_EQ(shown->after_copies, "链接已复制 ✓|" + shown->link + "|密钥已复制 ✓|" + shown->key);

    const Json papers = config_store::key::papers(config_store::load());
    EXPECT_EQ(papers["oldcode1"], old_entry) << "papers published before keep their keys";
    const Json& entry = papers[code.toStdString()];
    EXPECT_EQ(entry["key"], shown->key.toStdString());
    EXPECT_EQ(entry["title"], "第三章");
    // The entry's time must fall between the two clock readings around the publishing, which shows
    // it is in milliseconds and was taken during this run.
    EXPECT_GE(entry["t"].get<long long>(), before);
    EXPECT_LE(entry["t"].get<long long>(), after);

    // The service holds the ticked questions, and the stored key opens the dashboard.
    const Json doc = online_quiz::fetch(base_, code.toStdString());
    EXPECT_EQ(doc["title"], "第三章");
    EXPECT_EQ(stems_of(doc), (std::vector<std::string>{"第三题：3+3=?", "第一题：1+1=?"}));
    EXPECT_EQ(online_quiz::dashboard(base_, code.toStdString(), shown->key.toStdString())["ok"], true);
}

TEST_P(PaperHub, TheDashboardShowsTheAttemptsAndKeepsWhatTakersTypedAsText) {
    const std::string key = "owner-key-1";
    const std::string code = publish_owned(
        Json{{"title", "<i>期中</i> & 卷"}, {"total", 10}, {"questions", Json::array({{{"stem", "1"}}, {{"stem", "2"}}})}},
        key);
    // Three views from two takers; u1 comes twice.
    for (const char* uid : {"u1", "u1", "u2"}) ASSERT_EQ(post("/api/view", {{"code", code}, {"uid", uid}}).body["ok"], true);
    // Takers choose their uid and device text freely, so markup in both must come out as plain
    // characters in the dashboard.
    const std::string evil_uid = "<img src=x onerror=alert(1)>";
    attempt(code, evil_uid, "<b>Android</b> · 微信", 6, 100);
    // The durations fall on both sides of a minute: 59 shows as "59 秒", 100 as 60 + 40, "1 分 40
    // 秒".
    attempt(code, "u2", "Windows · Edge", 9.5, 59);
    // Excluding u2 must mark the taker with "(已排除)" and still list the attempt, so 9.5 / 10 is
    // expected below.
    ASSERT_EQ(post("/api/dash/exclude", {{"code", code}, {"key", key}, {"uid", "u2"}, {"ex", true}}).body["ok"], true);

    // The dialog starts loading in its constructor, so the busy state can be checked before any
    // event is processed.
    DashDialog d(nullptr, QString::fromStdString(code), QString::fromStdString(key), "期中", colours());
    EXPECT_EQ(d.windowTitle(), "试卷后台 · 期中");
    EXPECT_EQ(d.status()->text(), "加载中…");
    EXPECT_FALSE(d.refresh_button()->isEnabled());
    ASSERT_TRUE(eventually([&] { return !d.loading(); }));
    EXPECT_TRUE(d.refresh_button()->isEnabled());
    EXPECT_EQ(d.status()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(d.status()->text().startsWith("《<i>期中</i> & 卷》 共 2 题 · 浏览 ")) << d.status()->text().toStdString();

    // Tags taken as markup would vanish from the plain text, so finding them here shows they were
    // escaped.
    const QString text = d.view()->toPlainText();
    for (const char* expected : {"浏览量", "作答的人", "最近作答", "<img src=x onerror=alert(1)>", "<b>Android</b> · 微信",
                                 "(已排除)", "1 分 40 秒", "59 秒", "6 / 10", "9.5 / 10", "想把自己测的设备排除？"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    // toHtml writes escaped text as &lt;, so a literal "<img" could only come from a real image in
    // the document.
    const QString html = d.view()->document()->toHtml();
    EXPECT_FALSE(html.contains("<img")) << "a taker's text is no markup";
    EXPECT_FALSE(html.contains("<b>Android"));
    EXPECT_EQ(d.browser_link(), QString::fromStdString(base_ + "/dash.html?code=" + code + "&key=" + key));
}

TEST_P(PaperHub, DashboardRefusalsAndAFailedRequestSayWhy) {
    const std::string code = publish_owned(Json{{"title", "卷"}, {"questions", Json::array()}}, "owner-key-1");
    // A wrong key on an existing paper and a paper that does not exist are told apart in the
    // status. Both dialogs are opened without a title, so the window title has no suffix.
    const struct {
        std::string code, key;
        const char* status;
    } cases[] = {
        {code, "wrong-key", "加载失败：作者密钥不对"},
        {"nosuchpaper", "owner-key-1", "找不到这份试卷"},
    };
    for (const auto& c : cases) {
        DashDialog d(nullptr, QString::fromStdString(c.code), QString::fromStdString(c.key), {}, colours());
        EXPECT_EQ(d.windowTitle(), "试卷后台");
        ASSERT_TRUE(eventually([&] { return !d.loading(); }));
        EXPECT_EQ(d.status()->text(), QString::fromUtf8(c.status));
        EXPECT_TRUE(d.refresh_button()->isEnabled()) << c.status;
    }
    // With the service gone the request fails without an answer. The text after the error's name
    // depends on the system, so only the start is compared.
    stop_service();
    DashDialog d(nullptr, QString::fromStdString(code), "owner-key-1", {}, colours());
    ASSERT_TRUE(eventually([&] { return !d.loading(); }));
    EXPECT_TRUE(d.status()->text().startsWith("加载失败：ConnectionError: ")) << d.status()->text().toStdString();
}

TEST_P(PaperHub, TheDialogListsThirtyRecentAttemptsAndThePanelNone) {
    const std::string key = "owner-key-1";
    const std::string code = published("三十次", key, 1000);
    // The numbers are padded to two digits so that "dev-05" cannot match inside another name. Of
    // 35 attempts the newest 30 are dev-06 to dev-35. All come from u1, hence 1 person and 35
    // attempts in the panel's headline.
    for (int i = 1; i <= 35; ++i) attempt(code, "u1", QString::asprintf("dev-%02d", i).toStdString(), i % 10, 20);

    DashDialog d(nullptr, QString::fromStdString(code), QString::fromStdString(key), {}, colours());
    ASSERT_TRUE(eventually([&] { return !d.loading(); }));
    const QString text = d.view()->toPlainText();
    EXPECT_TRUE(text.contains("dev-06")) << text.toStdString();
    EXPECT_FALSE(text.contains("dev-05")) << "the 31st newest attempt is left out";

    DashPanel panel(colours());
    EXPECT_EQ(panel.status()->text(), "选一份试卷看数据");
    // Filling the list also chooses its first entry and starts loading it, so no paper has to be
    // picked here.
    panel.reload_papers();
    ASSERT_TRUE(eventually([&] { return !panel.loading(); }));
    EXPECT_EQ(panel.status()->text(), "《三十次》 共 1 题 · 浏览 0 · 作答 1 人 / 35 次");
    const QString shown = panel.view()->toPlainText();
    EXPECT_TRUE(shown.contains("均分"));
    EXPECT_FALSE(shown.contains("最近作答"));
    EXPECT_FALSE(shown.contains("dev-06"));
}

TEST_P(PaperHub, UntickingAutoRefreshStopsTheReloadsAndTickingResumesThem) {
    const std::string code = published("卷", "owner-key-1", 1000);
    DashDialog d(nullptr, QString::fromStdString(code), "owner-key-1", {}, colours());
    DashPanel panel(colours());
    panel.reload_papers();
    // Lets the same steps run on the dialog and on the panel; the lambdas refer to both, which
    // outlive the loop.
    struct View {
        QTimer* timer;
        QCheckBox* box;
        std::function<bool()> loading;
    };
    for (const View& v : {View{d.timer(), d.auto_box(), [&] { return d.loading(); }},
                          View{panel.timer(), panel.auto_box(), [&] { return panel.loading(); }}}) {
        // The first load must be over, or the loading seen after the timer fires could be that
        // one.
        ASSERT_TRUE(eventually([&] { return !v.loading(); }));
        EXPECT_TRUE(v.box->isChecked());
        EXPECT_TRUE(v.timer->isActive());
        EXPECT_EQ(v.timer->interval(), 20000);
        v.box->click();
        EXPECT_FALSE(v.timer->isActive());
        v.box->click();
        EXPECT_TRUE(v.timer->isActive());
        // Fires the timer by hand instead of waiting 20 seconds. The signal is private to QTimer
        // and is therefore invoked by name. loading() is read straight afterwards, so the reload
        // has to start within this call.
        QMetaObject::invokeMethod(v.timer, "timeout");
        EXPECT_TRUE(v.loading()) << "the timer reloads";
        ASSERT_TRUE(eventually([&] { return !v.loading(); }));
    }
}

TEST_P(PaperHub, HistoryListsNewestFirstAndOpensCopiesAndShowsTheDashboard) {
    // The bank page is supplied by a function that may return null; history, dashboard and the
    // online tab have to work without it.
    PaperHubPage hub(colours(), [] { return nullptr; });
    std::vector<QString> tabs;
    hub.on_tab = [&tabs](const QString& key) { tabs.push_back(key); };
    hub.show_tab("hist");
    // An empty history still has one row, a notice without item flags, so it can be neither
    // selected nor ticked.
    ASSERT_EQ(hub.history_list()->count(), 1);
    EXPECT_EQ(hub.history_list()->item(0)->text(), "还没有发布过在线试卷（去「组卷」发一份）");
    EXPECT_EQ(hub.history_list()->item(0)->flags(), Qt::NoItemFlags);
    hub.open_selected();  // the inert entry opens nothing
    EXPECT_EQ(hub.current_tab(), "hist");
    hub.show_tab("dash");
    ASSERT_EQ(hub.dash()->papers()->count(), 1);
    EXPECT_EQ(hub.dash()->papers()->itemText(0), "（还没有发布过在线试卷）");
    EXPECT_EQ(hub.dash()->status()->text(), "选一份试卷看数据");
    hub.dash()->reload();
    EXPECT_FALSE(hub.dash()->loading()) << "nothing to load before a paper is chosen";

    const long long now = QDateTime::currentMSecsSinceEpoch();
    // The older paper lies a day back, 86,400,000 ms, and has no title, so the list must show the
    // 《未命名》 placeholder.
    const std::string older = published("", "key-older", now - 86'400'000);
    const std::string newer = published("新卷", "key-newer", now);
    hub.show_tab("hist");
    ASSERT_EQ(hub.history_list()->count(), 2);
    const QString when = QDateTime::fromMSecsSinceEpoch(now).toString("MM-dd HH:mm");
    EXPECT_EQ(hub.history_list()->item(0)->text(), QString("《新卷》  %1  %2").arg(QString::fromStdString(newer), when));
    // The older paper's own time is not compared; the two blanks after the code show that the code
    // ended there.
    EXPECT_TRUE(hub.history_list()->item(1)->text().startsWith(QString("《未命名》  %1  ").arg(QString::fromStdString(older))));

    // Row 1 is the older paper. Taking the second row keeps the checks below from passing on a
    // default choice of the first.
    hub.history_list()->setCurrentRow(1);
    hub.copy_selected_link();
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(base_ + "/s/" + older));
    EXPECT_EQ(hub.history_list()->toolTip(), "已复制");

    hub.dash_selected();
    EXPECT_EQ(hub.current_tab(), "dash");
    EXPECT_EQ(hub.sections()->currentWidget()->findChild<DashPanel*>(), hub.dash());
    EXPECT_TRUE(hub.dash()->papers()->currentText().contains(QString::fromStdString(older)));
    // The first paper's request, started by the switch, is dropped for the chosen one.
    ASSERT_TRUE(eventually([&] { return !hub.dash()->loading() && hub.dash()->status()->text().startsWith("《"); }));
    // The dashboard takes the title from the service, where it is empty, so 《》 stands here and not
    // the list's placeholder. The newer paper would have shown 《新卷》.
    EXPECT_EQ(hub.dash()->status()->text(), "《》 共 1 题 · 浏览 0 · 作答 0 人 / 0 次") << "the older paper, not the first";

    hub.show_tab("hist");
    hub.history_list()->setCurrentRow(0);
    hub.open_selected();
    EXPECT_EQ(hub.current_tab(), "online");
    EXPECT_EQ(hub.sections()->currentWidget(), static_cast<QWidget*>(hub.online()));
    // The online tab gets the bare code in its field, not the whole link.
    EXPECT_EQ(hub.online()->link_field()->text(), QString::fromStdString(newer));
    // Each switch is reported once, including those made by dash_selected and open_selected, while
    // opening the inert entry reported none.
    EXPECT_EQ(tabs, (std::vector<QString>{"hist", "dash", "hist", "dash", "hist", "online"}));
}

TEST_P(PaperHub, ComposeListsTheBankAndExportsUnderTheTitlesFileName) {
    // Built while the bank is still empty, so the list holds just the notice, which does not count
    // as a question.
    PaperHubPage empty_hub(colours(), [] { return nullptr; });
    empty_hub.show_tab("compose");
    ASSERT_EQ(empty_hub.compose_list()->count(), 1);
    EXPECT_EQ(empty_hub.compose_list()->item(0)->text(), "题库是空的，先去搜几道题");
    EXPECT_EQ(empty_hub.compose_list()->item(0)->flags(), Qt::NoItemFlags);
    EXPECT_EQ(empty_hub.compose_status()->text(), "共 0 题");
    // Ticking everything must not tick the notice, so publishing still finds no question chosen.
    empty_hub.all_box()->click();
    empty_hub.share_paper();
    EXPECT_EQ(empty_hub.compose_status()->text(), "先勾选题目");

    // Mixes line breaks, runs of blanks and a long tail, to check that a row shows each run as one
    // blank and is cut at 44 characters. The text before the x's takes 17 of them, so 27 of the 30
    // x's remain.
    const std::string long_text = "一道很长的题目：\n\n  液压泵的   排量 " + std::string(30, 'x') + "之后的内容不显示";
    add_questions({long_text, "短题？"});
    BankPage bank(colours());
    PaperHubPage hub(colours(), [&bank] { return &bank; });
    hub.show_tab("compose");
    ASSERT_EQ(hub.compose_list()->count(), 2);
    EXPECT_EQ(hub.compose_status()->text(), "共 2 题");
    EXPECT_EQ(hub.compose_list()->item(0)->text(), "短题？");
    EXPECT_EQ(hub.compose_list()->item(1)->text(),
              QString::fromStdString("一道很长的题目： 液压泵的 排量 " + std::string(30, 'x')).left(44));
    EXPECT_EQ(hub.compose_list()->item(1)->checkState(), Qt::Unchecked);
    // With nothing ticked the export stops at the status, before a path is asked for;
    // ask_save_path has not been replaced yet.
    hub.make_paper("md");
    EXPECT_EQ(hub.compose_status()->text(), "先勾选题目");

    hub.all_box()->click();
    EXPECT_EQ(hub.checked_items().size(), 2u);
    // The file name is made from the trimmed title with "/" and ":" turned into "-", giving a-b-c,
    // while the paper itself keeps a/b:c.
    hub.title_field()->setText(" a/b:c ");
    const QString dir = QString::fromStdString(root());
    for (const QString ext : {"md", "pdf"}) {
        QString suggested;
        // Replaced in each round because it refers to that round's ext and suggested. The path
        // returned lies in the test's own folder, whatever name was proposed.
        hub.ask_save_path = [&](const QString& title, const QString& proposed, const QString& filter) {
            EXPECT_EQ(title, "保存试卷");
            EXPECT_EQ(filter, ext == "md" ? "Markdown (*.md)" : "PDF (*.pdf)");
            suggested = proposed;
            return dir + "/paper." + ext;
        };
        hub.make_paper(ext);
        EXPECT_TRUE(suggested.endsWith("/a-b-c." + ext)) << suggested.toStdString();
        // The export finishes after make_paper has returned, and the file is read only once the
        // status names it. The status gives the file name without its folder.
        ASSERT_TRUE(eventually([&] { return hub.compose_status()->text() == "已导出 → paper." + ext; }))
            << hub.compose_status()->text().toStdString();
    }
    const QString md = test_support::read_text(dir + "/paper.md");
    EXPECT_TRUE(md.contains("a/b:c")) << md.toStdString();
    EXPECT_TRUE(md.contains("短题？"));

    hub.title_field()->clear();
    QString suggested;
    // An empty path stands for a cancelled save dialog. With the title cleared, the proposed name
    // falls back to today's date.
    hub.ask_save_path = [&](const QString&, const QString& proposed, const QString&) {
        suggested = proposed;
        return QString();
    };
    hub.make_paper("md");
    EXPECT_TRUE(suggested.endsWith("/" + QDate::currentDate().toString("yyyy-MM-dd") + " 组卷.md")) << suggested.toStdString();
}

TEST_P(PaperHub, PublishingFromTheHubLeavesTheBankPagesTicksAlone) {
    add_questions({"甲题", "乙题", "丙题"});
    BankPage bank(colours());
    PaperHubPage hub(colours(), [&bank] { return &bank; });
    tick(bank.list(), {0});  // 丙题
    hub.show_tab("compose");
    tick(hub.compose_list(), {1, 2});  // 乙题, 甲题
    std::optional<Shown> shown;
    // The hooks go on the bank page although the hub is asked to publish, since the hub hands the
    // work to that page.
    answer_publishing(bank, "从组卷发", shown);

    hub.share_paper();
    ASSERT_TRUE(eventually([&] { return shown.has_value(); }));
    EXPECT_EQ(bank.status()->text(), "已生成在线试卷 ✓") << "publishing reports on the bank page";
    Json doc = online_quiz::fetch(base_, online_quiz::code_from(shown->link).toStdString());
    EXPECT_EQ(stems_of(doc), (std::vector<std::string>{"乙题", "甲题"}));
    // The hub's two questions must not have replaced the tick set on the bank page, neither here
    // nor in the publishing that follows.
    ASSERT_EQ(bank.checked_items().size(), 1u);
    EXPECT_EQ(bank.checked_items()[0].q_text, "丙题");

    // Without the reset the next wait would end at once on the first paper's record.
    shown.reset();
    bank.share_paper();
    ASSERT_TRUE(eventually([&] { return shown.has_value(); }));
    doc = online_quiz::fetch(base_, online_quiz::code_from(shown->link).toStdString());
    EXPECT_EQ(stems_of(doc), (std::vector<std::string>{"丙题"}));
}

TEST_P(PaperHub, TheBankPageOpensTheDashboardOfAChosenPaper) {
    const long long now = QDateTime::currentMSecsSinceEpoch();
    // One second between the two times is enough to fix the order, with the untitled newer paper
    // first.
    const std::string older = published("旧卷", "key-older", now - 1000);
    const std::string newer = published("", "key-newer", now);
    attempt(older, "u1", "Android · 微信", 7, 42);
    BankPage page(colours());
    QStringList entries;
    QString dash_title, dash_status;
    // One hook serves both dialogs: the choice comes first, and its open button leads to the
    // dashboard through the same hook. Both must be over when open_dash returns, since the results
    // are checked right after it.
    page.open_dialog = [&](QDialog& d) {
        if (auto* dash = qobject_cast<DashDialog*>(&d)) {
            dash_title = dash->windowTitle();
            // The dashboard is waited for inside the hook, while the dialog is sure to exist; only
            // its texts are carried out.
            EXPECT_TRUE(eventually([&] { return !dash->loading(); }));
            dash_status = dash->status()->text();
            return;
        }
        auto* choice = qobject_cast<DashChoiceDialog*>(&d);
        ASSERT_NE(choice, nullptr);
        EXPECT_EQ(choice->windowTitle(), "试卷后台");
        for (int i = 0; i < choice->list()->count(); ++i) entries << choice->list()->item(i)->text();
        EXPECT_EQ(choice->list()->currentRow(), 0);
        choice->list()->setCurrentRow(1);
        // The key copied must be that of the selected row, the older paper, and not of row 0,
        // where the selection started.
        choice->copy_key_button()->click();
        EXPECT_EQ(QApplication::clipboard()->text(), "key-older");
        EXPECT_EQ(page.status()->text(), "密钥已复制");
        choice->open_button()->click();
    };
    page.open_dash();
    EXPECT_EQ(entries, QStringList({QString("《未命名》 %1").arg(QString::fromStdString(newer)),
                                    QString("《旧卷》 %1").arg(QString::fromStdString(older))}));
    EXPECT_EQ(dash_title, "试卷后台 · 旧卷");
    // Sending an attempt does not count as a view, so the views stay at 0 beside one attempt.
    EXPECT_EQ(dash_status, "《旧卷》 共 1 题 · 浏览 0 · 作答 1 人 / 1 次");
}

INSTANTIATE_TEST_SUITE_P(Storage, PaperHub, ::testing::ValuesIn(server_test::backends()),
                         [](const auto& info) { return info.param.name; });

namespace {

// Publishes against a scripted service whose replies are queued beforehand. The bank holds one
// question, and one paper is already listed, so a failed publishing can be shown to leave the list
// as it was.
class PublishingFailures : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(question_bank::init_db());
        ASSERT_TRUE(question_bank::add_manual("一道题", "A", "").ok);
        config_store::update([&](Json& c) {
            c["service_base"] = service.base();
            c["papers"] = {{"oldcode1", {{"key", "k"}, {"title", "旧卷"}, {"t", 1}}}};
        });
    }
    void TearDown() override {
        // The message after << is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(service.violations().empty()) << service.violations().front();
    }

    // Declared first, so the home is in place before the service starts and before SetUp opens the
    // bank and the configuration, and it goes away last.
    test_support::ScopedHome home;
    test_support::FakePaperService service;
};

}  // namespace

TEST_F(PublishingFailures, AFailedClaimShowsTheNoteAndAFailedPublishingNoDialog) {
    using test_support::ServiceReply;
    // Replies are used in the order of the requests, first the publishing and then the claim. A
    // refused publishing has a single reply because no claim may follow it.
    const struct {
        const char* what;
        std::vector<ServiceReply> replies;
        const char* status;
        bool dialog;
    } cases[] = {
        {"claimed by another key",
         {ServiceReply::json({{"ok", true}, {"code", "abc234"}}), ServiceReply::json({{"ok", false}, {"message", "这份试卷已被别的密钥认领"}})},
         "已生成在线试卷 ✓", true},
        {"claim answered by a broken gateway",
         {ServiceReply::json({{"ok", true}, {"code", "abc235"}}), ServiceReply::text(502, "text/html", "<html>bad gateway</html>")},
         "已生成在线试卷 ✓", true},
        {"publishing refused",
         {ServiceReply::json({{"ok", false}, {"message", "<b>试卷太大</b>"}})},
         "生成链接失败：APIError: <b>试卷太大</b>", false},
    };
    // Compared after every case: a paper whose claim failed has a working link but no key of ours,
    // so it must not be listed.
    const Json papers_before = config_store::key::papers(config_store::load());
    for (const auto& c : cases) {
        for (const auto& r : c.replies) service.push(r);
        BankPage page(colours());
        tick(page.list(), {0});
        std::optional<Shown> shown;
        answer_publishing(page, "卷", shown);
        page.share_paper();
        // Waits for the end of the publishing and not for a dialog, since the refused case never
        // opens one.
        ASSERT_TRUE(eventually([&] { return !page.sharing(); })) << c.what;
        EXPECT_EQ(page.status()->text(), QString::fromUtf8(c.status)) << c.what;
        // The refusal carries tags from the service, and a plain-text label shows them as they
        // are.
        EXPECT_EQ(page.status()->textFormat(), Qt::PlainText);
        EXPECT_EQ(shown.has_value(), c.dialog) << c.what;
        if (shown) {
            // A claim taken by someone else and a broken gateway give the same note, which names
            // both causes, and the key is withheld.
            EXPECT_EQ(shown->note, "（后台密钥没认领成功：这份卷子可能已经被别人认领，或网络不通）") << c.what;
            EXPECT_TRUE(shown->key.isEmpty()) << c.what;
        }
        EXPECT_EQ(config_store::key::papers(config_store::load()), papers_before) << c.what;
    }
}

TEST_F(PublishingFailures, QuittingGivesUpAPublishingTheServiceLeavesHanging) {
    // The silence of 60 seconds outlasts the request's own limit, so a quick end can only come
    // from the cancelling.
    service.push(test_support::ServiceReply::silent(std::chrono::seconds(60)));
    BankPage page(colours());
    tick(page.list(), {0});
    std::optional<Shown> shown;
    answer_publishing(page, "卷", shown);
    page.share_paper();
    // Cancelling before the request has reached the service would test a job that had not got that
    // far.
    ASSERT_TRUE(eventually([&] { return !service.requests().empty(); }));
    jobs::cancel_all();
    // Well before the request's own 25 s limit.
    EXPECT_TRUE(eventually([] { return jobs::running() == 0; }, 5000));
    jobs::wait_all();
    // A cancelled publishing must neither open its dialog nor add to the papers; the one left is
    // the entry from SetUp.
    EXPECT_FALSE(shown.has_value());
    EXPECT_EQ(config_store::key::papers(config_store::load()).size(), 1u);
}

TEST(DashView, MissingFiguresShowAsZeroAndAMissingTotalAsADash) {
    QTextDocument doc;
    // Figures are missing or of the wrong kind: users is a string where a list belongs, and recent
    // mixes an attempt that has just a score with a bare number. None of it may throw.
    const Json bare = Json::parse(R"({"ok": true, "users": "none", "recent": [{"score": 3}, 7]})");
    EXPECT_EQ(dash_headline(bare), "《》 共 0 题 · 浏览 0 · 作答 0 人 / 0 次");
    doc.setHtml(dash_html(bare, colours(), DashLook::Dialog));
    const QString text = doc.toPlainText();
    // A missing score counts as 0, but a missing total shows as "-", since 0 / 0 would look like a
    // real figure. The last entry is the attempt row, with 3 as its one known value.
    for (const char* expected : {"平均分\n0 / -", "平均用时\n-", "还没有人作答", "-\n-\n3 / -\n-"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();

    // Only "no doc" has a text of its own; another message such as "busy", or none at all, gives
    // the general one without quoting the service.
    const Json refusals[] = {Json::parse(R"({"ok": false, "message": "no doc"})"),
                             Json::parse(R"({"ok": false, "message": "busy"})"), Json::parse(R"({"ok": false})")};
    EXPECT_EQ(dash_refusal(refusals[0]), "找不到这份试卷");
    EXPECT_EQ(dash_refusal(refusals[1]), "加载失败");
    EXPECT_EQ(dash_refusal(refusals[2]), "加载失败");
}
