/*
 * Checks the start-up decisions as plain function calls, without starting a process: what a later
 * start hands over, which paper code an argument list holds, and whether the window stays hidden.
 */
#include <gtest/gtest.h>

#include "app/app_entry.h"

using app::first_paper_code;
using app::handover_message;
using app::start_hidden;

TEST(EntryRules, HandoverMessageIsTheJoinedCommandLineOrShow) {
    EXPECT_EQ(handover_message({}), "show");
    // Blank arguments count as none, so the message is never an empty line.
    EXPECT_EQ(handover_message({"", " "}), "show");
    EXPECT_EQ(handover_message({"--silent"}), "--silent");
    EXPECT_EQ(handover_message({"solvara://s/AbC12x"}), "solvara://s/AbC12x");
    EXPECT_EQ(handover_message({"--tray", "试卷 abc"}), QString("--tray 试卷 abc").toUtf8());
}

TEST(EntryRules, AnOverlongHandoverKeepsThePaperCodeWhole) {
    const QString pad(100, 'x');
    struct Case {
        const char* name;
        QStringList args;
        QByteArray message;
    };
    // The limit of 150 decides each row. The first joins to 100 + 1 + 18 = 119 characters and
    // passes unchanged. The second is too long and shrinks to the first argument with a code,
    // still as typed; the third's link alone is over the limit, leaving the bare code in lower
    // case.
    const Case cases[] = {
        {"fits", {pad, "solvara://s/Late99"}, (pad + " solvara://s/Late99").toUtf8()},
        {"the first code's argument", {pad, "https://x.cn/s/First1", pad, "solvara://s/second"}, "https://x.cn/s/First1"},
        {"a link too long itself gives its code", {pad, "https://x.cn/s/Long77?pad=" + QString(200, 'y')}, "long77"},
        {"no code at all", {pad, pad}, "show"},
    };
    for (const auto& c : cases) EXPECT_EQ(handover_message(c.args, 150), c.message) << c.name;
}

TEST(EntryRules, FirstArgumentWithAPaperCodeWins) {
    // Options without a code are passed over, and the code comes back in lower case.
    EXPECT_EQ(first_paper_code({"--tray", "https://x/s/First1", "solvara://s/second"}), "first1");
    EXPECT_EQ(first_paper_code({"--silent", "--tray"}), "");
    EXPECT_EQ(first_paper_code({}), "");
}

TEST(EntryRules, WhenTheWindowStaysHidden) {
    struct Case {
        QStringList args;
        bool key, tray, hidden;
    };
    // --silent hides the window whatever the other two flags say, even beside --tray; --tray alone
    // needs both a key and a tray.
    const Case cases[] = {
        {{}, true, true, false},
        {{"--silent"}, false, false, true},
        {{"--tray"}, true, true, true},
        {{"--tray"}, true, false, false},  // no tray: nothing to come back through
        {{"--tray"}, false, true, false},  // no key: the settings need the window
        {{"--tray", "--silent"}, false, false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(start_hidden(c.args, c.key, c.tray), c.hidden) << c.args.join(' ').toStdString() << c.key << c.tray;
}
