// Autostart, the URL scheme and the theme preference in the current user's
// registry (the private Wine prefix's), read back with the plain registry
// calls rather than the backend's own reader.

#include <gtest/gtest.h>

#include <random>

#include "platform.h"
#include "scratch.h"

namespace {

const std::wstring kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Holds an on or off state under the same value name as the entry in kRun, so an entry can exist
// and still be switched off.
const std::wstring kApproved = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
const std::wstring kPersonalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Reads a string value of the current user, or nullopt when it is missing, is not a REG_SZ or does
// not fit the buffer. An empty name asks for the key's default value.
std::optional<std::string> string_value(const std::wstring& key, const std::wstring& name) {
    wchar_t buf[1024];
    DWORD size = sizeof buf;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.empty() ? nullptr : name.c_str(), RRF_RT_REG_SZ, nullptr,
                     buf, &size) != ERROR_SUCCESS)
        return std::nullopt;
    // The size is in bytes and counts the closing nul: "ab" comes back as 6, and 6 / 2 - 1 leaves
    // 2 characters.
    return win32_test::utf8(std::wstring(buf, size / sizeof(wchar_t) - 1));
}

// Creates the key when it is missing. A failed assertion here leaves this helper only, and the
// calling test goes on.
void set_binary(const std::wstring& key, const std::wstring& name, std::vector<BYTE> data) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(h, name.c_str(), 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
    RegCloseKey(h);
}

// Names of our own, so nothing of a real entry is touched; gone afterwards.
class RegistryTest : public ::testing::Test {
protected:
    // The random number keeps runs from meeting each other's entries.
    RegistryTest() : name_("SolvaraTest" + std::to_string(std::random_device{}() % 1000000)) {}
    // Runs after a failed assertion too, so a broken test leaves no autostart entry behind.
    // Deleting what was never made just returns an error, which is ignored. The scheme needs a
    // tree delete because its command sits in subkeys.
    ~RegistryTest() override {
        const std::wstring w = win32_test::wide(name_);
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kRun.c_str(), w.c_str());
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kApproved.c_str(), w.c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Classes\\" + w).c_str());
    }
    std::wstring wname() const { return win32_test::wide(name_); }
    std::string name_;
};

TEST_F(RegistryTest, AutostartIsARunValueWithTheQuotedCommand) {
    const std::string exe = "C:\\Program Files\\Solvara\\solvara.exe";
    EXPECT_FALSE(platform::autostart_enabled(name_));
    ASSERT_EQ(platform::set_autostart(name_, exe, {"--tray"}, true), platform::Result(true, "ok"));
    // The path has a space and is quoted; --tray needs no quotes and stays bare.
    EXPECT_EQ(string_value(kRun, wname()), "\"" + exe + "\" --tray");
    EXPECT_TRUE(platform::autostart_enabled(name_));

    ASSERT_EQ(platform::set_autostart(name_, exe, {"--tray"}, false), platform::Result(true, "ok"));
    // Switching off removes the value itself rather than leaving an empty command.
    EXPECT_EQ(string_value(kRun, wname()), std::nullopt);
    EXPECT_FALSE(platform::autostart_enabled(name_));
    EXPECT_TRUE(platform::set_autostart(name_, exe, {}, false).first) << "removing a missing entry";
}

TEST_F(RegistryTest, AutostartTurnedOffInTaskManagerIsOffUntilTurnedOnHere) {
    const std::string exe = "C:\\Solvara\\solvara.exe";
    ASSERT_TRUE(platform::set_autostart(name_, exe, {"--tray"}, true).first);
    // The Run value is still in place here, so autostart_enabled has to look at both keys: it must
    // say off for this data and on for the data written next.
    set_binary(kApproved, wname(), {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_FALSE(platform::autostart_enabled(name_));
    set_binary(kApproved, wname(), {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(platform::autostart_enabled(name_));

    // Switched off once more, to show that set_autostart also overrides the stored off state.
    // Writing the Run value alone would report success and leave the entry disabled.
    set_binary(kApproved, wname(), {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(platform::set_autostart(name_, exe, {"--tray"}, true).first);
    EXPECT_TRUE(platform::autostart_enabled(name_));
}

TEST_F(RegistryTest, AutostartRefusesAProgramItCannotQuote) {
    EXPECT_FALSE(platform::set_autostart(name_, "C:\\a\"b.exe", {}, true).first);
    // The refusal must come before anything is written, so no half-made entry remains.
    EXPECT_EQ(string_value(kRun, wname()), std::nullopt);
}

TEST_F(RegistryTest, UrlSchemeOpensTheProgramWithTheLink) {
    const std::string exe = "C:\\Program Files\\Solvara\\solvara.exe";
    ASSERT_EQ(platform::register_url_scheme(name_, "Solvara", exe), platform::Result(true, "ok"));
    const std::wstring key = L"Software\\Classes\\" + wname();
    EXPECT_EQ(string_value(key, L""), "URL:Solvara Protocol");
    EXPECT_EQ(string_value(key, L"URL Protocol"), "");
    // %1 is where Windows puts the link. Its quotes keep a link with spaces together as one
    // argument.
    EXPECT_EQ(string_value(key + L"\\shell\\open\\command", L""), "\"" + exe + "\" \"%1\"");
    // Written again at every start: the same values, no error.
    EXPECT_TRUE(platform::register_url_scheme(name_, "Solvara", exe).first);
}

TEST_F(RegistryTest, UrlSchemeNameCannotReachAnotherKey) {
    // The name becomes part of a key path, so a backslash would lead into another key. A scheme
    // also has to begin with a letter and cannot hold a space, which rules out the last two.
    for (const std::string bad : {"", "a\\b", "..\\Run", "1abc", "a b"})
        EXPECT_FALSE(platform::register_url_scheme(bad, "x", "C:\\x.exe").first) << bad;
}

TEST(Theme, FollowsTheAppsColourSetting) {
    HKEY h = nullptr;
    // Created when missing, as a fresh profile may lack the key. Query access is needed to save
    // the present value, set access to change it.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kPersonalize.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE,
                              nullptr, &h, nullptr),
              ERROR_SUCCESS);
    DWORD old = 0, size = sizeof old;
    // Remembers whether the value was there as well as what it was, so that both can be put back.
    const bool had = RegQueryValueExW(h, L"AppsUseLightTheme", nullptr, nullptr, reinterpret_cast<BYTE*>(&old),
                                      &size) == ERROR_SUCCESS;
    // The setting speaks of light and the function of dark, so the two are opposite: 0 gives true
    // and 1 gives false.
    for (const auto& [light, dark] : {std::pair<DWORD, bool>{0, true}, {1, false}}) {
        RegSetValueExW(h, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&light), sizeof light);
        EXPECT_EQ(platform::desktop_prefers_dark(), dark) << light;
    }
    RegDeleteValueW(h, L"AppsUseLightTheme");
    // Without the value there is no preference to report, which must stay distinct from a
    // preference for light.
    EXPECT_EQ(platform::desktop_prefers_dark(), std::nullopt);
    // Written back only if it existed before; otherwise the deletion above already restored the
    // old state.
    if (had) RegSetValueExW(h, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old), sizeof old);
    RegCloseKey(h);
}

}  // namespace
