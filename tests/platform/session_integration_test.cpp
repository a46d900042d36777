// Autostart and the URL scheme, written into a private home and read back as
// the desktop would read them.

#include <gtest/gtest.h>

#include <QFile>

#include "platform.h"
#include "test_env.h"

using test_support::read_text;
using test_support::ScopedHome;
using test_support::write_text;

// The path holds a space, so the entry works only if the program is quoted.
TEST(Autostart, OnWritesTheEntryOffRemovesIt) {
    ScopedHome home;
    const QString file = home.config_home() + "/autostart/Solvara.desktop";
    EXPECT_FALSE(platform::autostart_enabled("Solvara"));
    EXPECT_EQ(platform::set_autostart("Solvara", "/opt/so lvara/solvara", {"--tray"}, false),
              (platform::Result{true, "ok"}));  // nothing to remove: still fine

    EXPECT_EQ(platform::set_autostart("Solvara", "/opt/so lvara/solvara", {"--tray"}, true),
              (platform::Result{true, "ok"}));
    EXPECT_TRUE(platform::autostart_enabled("Solvara"));
    // The line feeds on both sides pin the whole line: the key starts it and nothing follows the
    // argument.
    EXPECT_TRUE(read_text(file).contains("\nExec=\"/opt/so lvara/solvara\" --tray\n"));

    // Switching off goes by the name alone; the program given here differs from the one in the
    // entry.
    EXPECT_EQ(platform::set_autostart("Solvara", "/x", {}, false), (platform::Result{true, "ok"}));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(platform::autostart_enabled("Solvara"));
}

// The file exists, but Hidden=true tells the desktop to treat it as deleted, so looking for the
// file alone would give the wrong state.
TEST(Autostart, AnEntryTheDesktopDisabledCountsAsOff) {
    ScopedHome home;
    write_text(home.config_home() + "/autostart/Solvara.desktop", "[Desktop Entry]\nExec=x\nHidden=true\n");
    EXPECT_FALSE(platform::autostart_enabled("Solvara"));
}

TEST(UrlScheme, RegistersAHandlerAndKeepsTheUsersOtherDefaults) {
    ScopedHome home;
    const QString list = home.config_home() + "/mimeapps.list";
    // The list already names another handler for the scheme, next to a default for web pages that
    // has nothing to do with it.
    write_text(list, "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/solvara=stale.desktop\n");

    EXPECT_TRUE(platform::register_url_scheme("solvara", "Solvara", "/opt/solvara/solvara").first);
    // The stale handler is replaced on its own line and the entry for text/html keeps its place.
    EXPECT_EQ(read_text(list),
              "[Default Applications]\ntext/html=firefox.desktop\n"
              "x-scheme-handler/solvara=solvara-url-handler.desktop\n");
    const QString entry = read_text(home.data_home() + "/applications/solvara-url-handler.desktop");
    // The desktop puts the opened address in place of %u.
    EXPECT_TRUE(entry.contains("\nExec=\"/opt/solvara/solvara\" %u\n"));
    EXPECT_TRUE(entry.contains("\nMimeType=x-scheme-handler/solvara;\n"));

    // Every start writes it again: the program may have moved.
    EXPECT_TRUE(platform::register_url_scheme("solvara", "Solvara", "/new/place/solvara").first);
    EXPECT_TRUE(read_text(home.data_home() + "/applications/solvara-url-handler.desktop")
                    .contains("Exec=\"/new/place/solvara\" %u"));
    // A second registration must replace the line, not add another.
    EXPECT_EQ(read_text(list).count("x-scheme-handler/solvara="), 1);
}
