#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <thread>

#include "config/config_store.h"
#include "test_env.h"

using test_support::read_text;
using test_support::ScopedHome;
using test_support::write_text;

namespace {

class ConfigStore : public ::testing::Test {
protected:
    QString config_file() const { return home.appdata() + "/Solvara/config.json"; }
    void write_config(const QString& text) const { write_text(config_file(), text); }

    ScopedHome home;
};

}  // namespace

TEST_F(ConfigStore, LivesInThePerUserFolder) {
    EXPECT_EQ(QString::fromStdString(config_store::config_path()), config_file());
    EXPECT_TRUE(QDir(home.appdata() + "/Solvara").exists());
}

TEST_F(ConfigStore, MissingFileGivesTheDefaults) {
    const Json cfg = config_store::load();
    EXPECT_EQ(cfg, config_store::DEFAULTS());
    EXPECT_EQ(cfg["base_url"], "https://api.deepseek.com/v1");
    EXPECT_EQ(cfg["hotkeys"]["shot"], "F3");
    EXPECT_TRUE(cfg["temperature"].is_number_float());
    EXPECT_TRUE(cfg["max_tokens"].is_number_integer());
    // Keys whose default reads "absent" are not invented.
    for (const char* key : {"src", "win_hwnd", "win_ratio", "overlay_pos", "remote_on", "sync_key", "papers", "device_id"})
        EXPECT_FALSE(cfg.contains(key)) << key;
    EXPECT_FALSE(QFile::exists(config_file()));  // loading writes nothing
}

TEST_F(ConfigStore, FileOverlaysTopLevelKeysOnly) {
    write_config(R"({"hotkeys": {"region": "F9"}, "model": "qwen-plus", "my_own": [1, 2.0]})");
    const Json cfg = config_store::load();
    EXPECT_EQ(cfg["hotkeys"], Json({{"region", "F9"}}));  // replaced whole, not merged
    EXPECT_EQ(cfg["model"], "qwen-plus");
    EXPECT_EQ(cfg["max_tokens"], 900);
    EXPECT_EQ(cfg["my_own"], Json::parse("[1, 2.0]"));
}

TEST_F(ConfigStore, DamagedFileGivesDefaultsAndSurvivesTheNextSaveAsACopy) {
    const QString damaged_cases[] = {"{\"model\": ", "null", "[1, 2]", "\"text\""};
    for (const QString& damaged : damaged_cases) {
        write_config(damaged);
        EXPECT_EQ(config_store::load(), config_store::DEFAULTS()) << damaged.toStdString();
        EXPECT_EQ(read_text(config_file()), damaged);  // left on disk until a save
    }
    write_config("{\"model\": \"precious\" trailing");
    ASSERT_TRUE(config_store::save(config_store::load()).first);
    EXPECT_EQ(read_text(config_file() + ".bad"), "{\"model\": \"precious\" trailing");
    EXPECT_EQ(config_store::load()["model"], "deepseek-chat");
}

TEST_F(ConfigStore, SaveWritesIndentedUtf8AndKeepsKeyOrderAndNumberKinds) {
    Json cfg = config_store::load();
    cfg["provider"] = "阿里百炼（通义千问）";
    cfg["zzz_unknown"] = {{"b", 1}, {"a", 0.0}};
    const auto [ok, path] = config_store::save(cfg);
    ASSERT_TRUE(ok) << path;
    EXPECT_EQ(QString::fromStdString(path), config_file());
    const QString text = read_text(config_file());
    EXPECT_TRUE(text.startsWith("{\n  \"api_key\": \"\",\n  \"base_url\": "));
    EXPECT_TRUE(text.contains("\"provider\": \"阿里百炼（通义千问）\""));
    EXPECT_FALSE(text.contains("\\u"));
    EXPECT_TRUE(text.contains("\"temperature\": 0.2,"));
    EXPECT_TRUE(text.contains("\"zzz_unknown\": {\n    \"b\": 1,\n    \"a\": 0.0\n  }"));
    EXPECT_EQ(config_store::load(), cfg);
    // Nothing of the write is left beside the file.
    EXPECT_EQ(QDir(home.appdata() + "/Solvara").entryList(QDir::Files), QStringList{"config.json"});
}

TEST_F(ConfigStore, StalePromptIsReplacedAndSavedAtOnce) {
    struct Case {
        const char* prompt;
        bool stale;
    };
    const Case cases[] = {
        {"请按输出格式作答", true},
        {"请按输出格式作答，选项原文也写上", false},
        {"第一行写 答案：xxx", true},
        {"答案：xxx，附选项原文", false},
        {"选择题只给字母，选项原文", true},
        {"字母+选项内容都要有", true},
        {"好好答题", false},
        {"", false},
    };
    for (const auto& c : cases) {
        write_config(QString(R"({"prompt": "%1", "model": "m"})").arg(c.prompt));
        const Json cfg = config_store::load();
        const std::string expected = c.stale ? config_store::default_prompt() : c.prompt;
        EXPECT_EQ(cfg["prompt"], expected) << c.prompt;
        const auto on_disk = json::parse(read_text(config_file()).toStdString());
        ASSERT_TRUE(on_disk.has_value());
        EXPECT_EQ((*on_disk)["prompt"], expected) << c.prompt << ": the file follows at once";
        EXPECT_EQ((*on_disk)["model"], "m");
    }
}

TEST_F(ConfigStore, SecretsAreSealedOnDiskAndPlainInMemory) {
    Json cfg = config_store::load();
    cfg["api_key"] = "sk-live-0123456789";
    cfg["sync_key"] = "wk-同步-42";
    ASSERT_TRUE(config_store::save(cfg).first);
    EXPECT_EQ(cfg["api_key"], "sk-live-0123456789");  // the caller's record keeps the plain value

    const QString text = read_text(config_file());
    EXPECT_FALSE(text.contains("sk-live-0123456789"));
    EXPECT_FALSE(text.contains("同步"));
    const Json back = config_store::load();
    EXPECT_EQ(back["api_key"], "sk-live-0123456789");
    EXPECT_EQ(back["sync_key"], "wk-同步-42");
}

TEST_F(ConfigStore, PlainKeyFromAnOlderFileLoadsAndIsSealedAtTheNextSave) {
    write_config(R"({"api_key": "sk-plain-old"})");
    Json cfg = config_store::load();
    EXPECT_EQ(cfg["api_key"], "sk-plain-old");
    EXPECT_TRUE(read_text(config_file()).contains("sk-plain-old"));  // untouched until a save
    ASSERT_TRUE(config_store::save(cfg).first);
    EXPECT_FALSE(read_text(config_file()).contains("sk-plain-old"));
    EXPECT_EQ(config_store::load()["api_key"], "sk-plain-old");
}

TEST_F(ConfigStore, KeySealedByAnotherAccountLoadsEmpty) {
    Json cfg = config_store::load();
    cfg["api_key"] = "sk-mine";
    cfg["model"] = "kept";
    ASSERT_TRUE(config_store::save(cfg).first);
    home.set_env("XDG_CONFIG_HOME", home.root() + "/other-account-config");
    const Json there = config_store::load();
    EXPECT_EQ(there["api_key"], "");
    EXPECT_EQ(there["model"], "kept");
}

TEST_F(ConfigStore, SaveIntoAnUnwritableFolderReportsFailure) {
    // A file where the data folder should be: nothing can be written there.
    home.set_env("APPDATA", home.root() + "/blocked");
    write_text(home.root() + "/blocked", "not a folder");
    const auto [ok, text] = config_store::save(config_store::DEFAULTS());
    EXPECT_FALSE(ok);
    EXPECT_FALSE(text.empty());
}

TEST_F(ConfigStore, ConcurrentUpdatesLoseNoKeys) {
    // The GUI and the sync thread both follow load–set–save.
    auto writer = [](const std::string& prefix) {
        for (int i = 0; i < 40; ++i)
            config_store::update([&](Json& cfg) { cfg[prefix + std::to_string(i)] = i; });
    };
    std::thread a(writer, "gui_"), b(writer, "sync_");
    a.join();
    b.join();
    const Json cfg = config_store::load();
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(cfg.value("gui_" + std::to_string(i), -1), i);
        EXPECT_EQ(cfg.value("sync_" + std::to_string(i), -1), i);
    }
}

TEST(ConfigTables, ProvidersAndVisionPresetsInOrder) {
    const auto& p = config_store::PROVIDERS();
    ASSERT_EQ(p.size(), 7u);
    EXPECT_EQ(p[0].name, "DeepSeek 官方");
    EXPECT_EQ(p[1].base_url, "https://dashscope.aliyuncs.com/compatible-mode/v1");
    EXPECT_EQ(p[2].base_url, "https://open.bigmodel.cn/api/paas/v4");
    EXPECT_EQ(p[5].name, "OpenAI 兼容（中转/其他）");
    EXPECT_TRUE(p[5].base_url.empty() && p[5].model.empty() && p[5].vision.empty());
    EXPECT_EQ(p[6].base_url, "http://127.0.0.1:11434/v1");
    EXPECT_NE(p[0].key_hint.find("；看图用 deepseek-flash（旧名 deepseek-v4-flash-vision-exp 也兼容）"), std::string::npos);
    EXPECT_EQ(config_store::VISION_PRESETS().front(), "deepseek-flash");
    EXPECT_EQ(config_store::VISION_PRESETS().back(), "qwen2.5vl:7b");
}

TEST(ConfigAutostart, LaunchCommandAndSwitch) {
    ScopedHome home;
    const std::string cmd = config_store::launch_command();
    EXPECT_EQ(cmd.front(), '"');
    EXPECT_EQ(cmd.substr(cmd.size() - 8), "\" --tray");
    EXPECT_EQ(config_store::set_autostart(false), (config_store::Result{true, "ok"}));
    ASSERT_TRUE(config_store::set_autostart(true).first);
    EXPECT_TRUE(config_store::autostart_enabled());
    const QString entry = read_text(home.config_home() + "/autostart/Solvara.desktop");
    EXPECT_TRUE(entry.contains("Exec=" + QString::fromStdString(cmd) + "\n"));
    ASSERT_TRUE(config_store::set_autostart(false).first);
    EXPECT_FALSE(config_store::autostart_enabled());
}
