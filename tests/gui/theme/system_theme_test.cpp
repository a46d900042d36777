#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "test_env.h"
#include "theme/system_theme.h"

using test_support::ScopedHome;
using test_support::write_text;

namespace {

// A private home whose PATH holds only a stand-in for gsettings (or none).
struct Desktop {
    Desktop() {
        home.set_env("PATH", home.root() + "/bin");
        QDir().mkpath(home.root() + "/bin");
    }
    // gsettings prints `scheme` for color-scheme and `gtk_theme` for
    // gtk-theme; an empty script body makes it fail as without the schema.
    void gsettings(const QString& script) {
        const QString path = home.root() + "/bin/gsettings";
        write_text(path, "#!/bin/sh\n" + script);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    void gnome(const QString& scheme, const QString& gtk_theme) {
        gsettings(QStringLiteral("case \"$3\" in color-scheme) echo \"'%1'\";; gtk-theme) echo \"'%2'\";; "
                                 "*) exit 1;; esac\n")
                      .arg(scheme, gtk_theme));
    }
    void gtk_ini(const QString& text) {
        QDir().mkpath(home.config_home() + "/gtk-3.0");
        write_text(home.config_home() + "/gtk-3.0/settings.ini", text);
    }
    ScopedHome home;
};

}  // namespace

TEST(SystemIsLight, LightWhenNothingSays) {
    Desktop d;
    EXPECT_TRUE(theme::system_is_light());
    d.gnome("default", "Adwaita");
    d.gtk_ini("[Settings]\ngtk-theme-name=Adwaita\n");
    EXPECT_TRUE(theme::system_is_light());
}

TEST(SystemIsLight, GnomeSettings) {
    struct Case {
        const char* scheme;
        const char* gtk_theme;
        const char* ini;  // nullptr: no settings file
        bool light;
    };
    const Case cases[] = {
        {"prefer-dark", "Adwaita", nullptr, false},
        {"prefer-light", "Adwaita-dark", nullptr, true},
        // GNOME's answer wins over GTK's file.
        {"prefer-light", "Adwaita", "[Settings]\ngtk-application-prefer-dark-theme=1\n", true},
        {"default", "Adwaita-dark", nullptr, false},
        {"default", "Yaru-Dark", nullptr, false},
        // A default GNOME leaves the word to GTK's file.
        {"default", "Adwaita", "[Settings]\ngtk-application-prefer-dark-theme=true\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scheme) + " " + c.gtk_theme);
        Desktop d;
        d.gnome(c.scheme, c.gtk_theme);
        if (c.ini) d.gtk_ini(c.ini);
        EXPECT_EQ(theme::system_is_light(), c.light);
    }
}

TEST(SystemIsLight, GnomeWithoutColorSchemeStillNamesItsTheme) {
    // Before GNOME 42 there is no color-scheme key: gsettings fails on it.
    Desktop d;
    d.gsettings("case \"$3\" in gtk-theme) echo \"'Adwaita-dark'\";; *) exit 1;; esac\n");
    EXPECT_FALSE(theme::system_is_light());
}

TEST(SystemIsLight, GtkSettingsFile) {
    struct Case {
        const char* ini;
        bool light;
    };
    const Case cases[] = {
        {"[Settings]\ngtk-application-prefer-dark-theme=1\n", false},
        {"[Settings]\ngtk-application-prefer-dark-theme = true\n", false},
        {"[Settings]\ngtk-theme-name=Arc-Dark\n", false},
        {"[Settings]\ngtk-application-prefer-dark-theme=0\ngtk-theme-name=Adwaita\n", true},
        {"[Settings]\ngtk-application-prefer-dark-theme=false\n", true},
        // Only the [Settings] group counts; comments are not settings.
        {"[Other]\ngtk-application-prefer-dark-theme=1\n", true},
        {"[Settings]\n# gtk-application-prefer-dark-theme=1\n", true},
        {"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        Desktop d;
        d.gtk_ini(c.ini);
        EXPECT_EQ(theme::system_is_light(), c.light);
    }
}

TEST(SystemIsLight, FailingOrHangingGsettingsFallsBackToTheFile) {
    for (const char* script : {"exit 1\n", "echo nonsense\n", "exec /bin/sleep 30\n"}) {
        SCOPED_TRACE(script);
        Desktop d;
        d.gsettings(script);
        d.gtk_ini("[Settings]\ngtk-application-prefer-dark-theme=1\n");
        EXPECT_FALSE(theme::system_is_light());
    }
}
