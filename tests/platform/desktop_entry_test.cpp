/*
 * Checks the text handling behind Linux desktop files, without touching the disk: building an Exec
 * line from a program and its arguments, and setting or reading one key in a sectioned file. Both
 * tables compare whole strings, so quoting, blank lines and neighbouring entries count as much as
 * the value itself.
 */
#include <gtest/gtest.h>

#include "linux/desktop_entry.h"

using platform::linux::desktop_entry::exec_line;
using platform::linux::desktop_entry::set_value;
using platform::linux::desktop_entry::value;

// One backslash in a path ends up as four: quoting makes it two, the string value doubles those.
// The argument %u passes as a field code, unquoted and with a single %, whereas "--x=50%" holds a
// literal percent sign and becomes "--x=50%%" in quotes.
TEST(DesktopExecLine, QuotesTheProgramAndEscapesWhatTheFormatReserves) {
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string expected;
    };
    const Case cases[] = {
        {"/opt/solvara/solvara", {"--tray"}, R"("/opt/solvara/solvara" --tray)"},
        {"/home/u/My Apps/solvara", {"%u"}, R"("/home/u/My Apps/solvara" %u)"},
        // Inside quotes " ` $ \ take a backslash; then \ doubles once more
        // for the string value, and % doubles as the field-code character.
        {"/a/$HOME/b", {}, R"("/a/\\$HOME/b")"},
        {"/a/\"q\"/b", {}, R"("/a/\\"q\\"/b")"},
        {"/a/back\\slash", {}, R"("/a/back\\\\slash")"},
        {"/a/100%/b", {"--x=50%"}, R"("/a/100%%/b" "--x=50%%")"},
        {"/a/中文/程序", {"--tray"}, R"("/a/中文/程序" --tray)"},
    };
    for (const auto& c : cases) EXPECT_EQ(exec_line(c.program, c.args).value_or("<none>"), c.expected) << c.program;
}

// A line break would end the Exec value and let the rest count as a key of its own, so the result
// is empty instead of escaped text.
TEST(DesktopExecLine, RefusesLineBreaks) {
    EXPECT_FALSE(exec_line("/a/b\nExec=evil", {}).has_value());
    EXPECT_FALSE(exec_line("/a/b", {"x\ny"}).has_value());
}

// A new section is set off by one blank line. A new key goes before the blank line that closes its
// section, and a last line without a line feed gets one first.
TEST(KeyFileSetValue, TouchesOnlyTheOneKey) {
    struct Case {
        const char* name;
        std::string before, after;
    };
    const std::string k = "x-scheme-handler/solvara";
    const Case cases[] = {
        {"empty file", "", "[Default Applications]\n" + k + "=s.desktop\n"},
        {"section missing",
         "[Added Associations]\ntext/html=firefox.desktop;\n",
         "[Added Associations]\ntext/html=firefox.desktop;\n\n[Default Applications]\n" + k + "=s.desktop\n"},
        {"key replaced in place, comments and neighbours kept",
         "# mine\n[Default Applications]\ntext/html=firefox.desktop\n" + k + "=old.desktop\nimage/png=eog.desktop\n",
         "# mine\n[Default Applications]\ntext/html=firefox.desktop\n" + k + "=s.desktop\nimage/png=eog.desktop\n"},
        {"key added at the end of its section, before the next one",
         "[Default Applications]\ntext/html=firefox.desktop\n\n[Added Associations]\n" + k + "=other.desktop\n",
         "[Default Applications]\ntext/html=firefox.desktop\n" + k + "=s.desktop\n\n[Added Associations]\n" + k +
             "=other.desktop\n"},
        {"same key in another section left alone",
         "[Added Associations]\n" + k + "=other.desktop\n",
         "[Added Associations]\n" + k + "=other.desktop\n\n[Default Applications]\n" + k + "=s.desktop\n"},
        {"no final line feed", "[Default Applications]\na=b", "[Default Applications]\na=b\n" + k + "=s.desktop\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(set_value(c.before, "Default Applications", k, "s.desktop"), c.after) << c.name;
        // Reading must also respect the section: in two rows the same key stands under another
        // heading with the value other.desktop.
        EXPECT_EQ(value(c.after, "Default Applications", k).value_or(""), "s.desktop") << c.name;
    }
}
