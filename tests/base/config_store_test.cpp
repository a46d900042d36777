#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "build_settings.h"
#include "config_store/autostart.h"
#include "config_store/configuration.h"
#include "config_store/data_folder.h"
#include "config_store/history.h"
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
        {config_store::default_prompt().c_str(), false},  // else every load would rewrite the file
    };
    for (const auto& c : cases) {
        write_config(QString::fromStdString(json::dump_line(Json{{"prompt", c.prompt}, {"model", "m"}})));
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

TEST_F(ConfigStore, ADeeplyNestedFileIsDamageNotACrash) {
    const std::string text = R"({"model": "m", "x": )" + std::string(80000, '[') + std::string(80000, ']') + "}";
    write_config(QString::fromStdString(text));
    EXPECT_EQ(config_store::load(), config_store::DEFAULTS());
    ASSERT_TRUE(config_store::save(config_store::load()).first);
    EXPECT_EQ(read_text(config_file() + ".bad").toStdString(), text) << "kept aside, whole";
}

TEST_F(ConfigStore, AKeyThatCannotBeOpenedSurvivesSavesThatLeaveItAlone) {
    const QString key_file = home.config_home() + "/solvara/secret.key";
    struct Case {
        const char* name;
        std::function<void()> lose;  // the key file goes missing or cannot be used
        bool needs_root;
    };
    const Case cases[] = {
        {"deleted", [&] { QFile::rename(key_file, key_file + ".away"); }, false},
        {"another user's", [&] { ASSERT_EQ(::chown(key_file.toLocal8Bit().constData(), 65534, 65534), 0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && ::geteuid() != 0) continue;  // only root can give a file away
        QFile::remove(key_file + ".away");
        QFile::remove(key_file);
        Json cfg = config_store::load();
        cfg["api_key"] = "sk-mine-0123456789";
        cfg["sync_key"] = "wk-mine";
        ASSERT_TRUE(config_store::save(cfg).first);

        c.lose();
        Json loaded = config_store::load();
        EXPECT_EQ(loaded["api_key"], "");  // cannot be read here…
        loaded["model"] = "changed";
        ASSERT_TRUE(config_store::save(loaded).first);  // …and an unrelated save keeps it as it was
        ASSERT_TRUE(config_store::update([](Json& j) { j["overlay_font"] = 16; }).first);

        if (QFile::exists(key_file + ".away")) {
            QFile::remove(key_file);
            QFile::rename(key_file + ".away", key_file);
        } else {
            ASSERT_EQ(::chown(key_file.toLocal8Bit().constData(), ::geteuid(), ::getegid()), 0);
        }
        const Json back = config_store::load();
        EXPECT_EQ(back["api_key"], "sk-mine-0123456789");
        EXPECT_EQ(back["sync_key"], "wk-mine");
        EXPECT_EQ(back["model"], "changed");
        EXPECT_EQ(back["overlay_font"], 16);
    }
    // A key typed anew replaces the one that could not be opened.
    QFile::rename(key_file, key_file + ".away");
    Json cfg = config_store::load();
    cfg["api_key"] = "sk-typed-anew";
    ASSERT_TRUE(config_store::save(cfg).first);
    EXPECT_EQ(config_store::load()["api_key"], "sk-typed-anew");
}

TEST_F(ConfigStore, TheDataFolderAndItsFilesAreTheOwnersAlone) {
    auto mode_of = [](const QString& path) {
        struct stat st {};
        return ::lstat(path.toLocal8Bit().constData(), &st) == 0 ? (st.st_mode & 07777) : 07777u;
    };
    const QString dir = home.appdata() + "/Solvara";
    const QString history = dir + "/history.jsonl";
    // Made by this build.
    ASSERT_TRUE(config_store::save(config_store::load()).first);
    ASSERT_TRUE(config_store::append_history(config_store::history_entry("一道题目的文字", "答案：A", 0)));
    ASSERT_TRUE(config_store::write_history(config_store::load_history()));
    EXPECT_EQ(mode_of(dir), 0700u);
    for (const QString& file : {config_file(), history, history + ".bak"}) EXPECT_EQ(mode_of(file), 0600u) << file.toStdString();

    // Left readable by an older build: narrowed when the program starts.
    QFile::setPermissions(dir, QFileDevice::Permissions(0x7755));
    for (const QString& file : {config_file(), history}) QFile::setPermissions(file, QFileDevice::Permissions(0x6644));
    write_text(dir + "/bank.db", "bank");
    write_text(dir + "/bank_images/old.png", "png");
    QFile::setPermissions(dir + "/bank_images", QFileDevice::Permissions(0x7755));
    config_store::protect_data_folder();
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(dir + "/bank_images"), 0700u);
    for (const QString& file : {config_file(), history, dir + "/bank.db", dir + "/bank_images/old.png"})
        EXPECT_EQ(mode_of(file), 0600u) << file.toStdString();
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

TEST(ConfigTables, EveryPresetRow) {
    using namespace build_settings;
    auto https = [](const char* host) { return std::string("https://") + host; };
    struct Row {
        std::string name, base_url, model, vision, hint_start, hint_end;
    };
    // Hints: the console address is followed directly by the quoted text.
    const Row rows[] = {
        {"DeepSeek 官方", https(kDeepSeekHost) + "/v1", "deepseek-chat", "deepseek-flash", "Key 以 sk- 开头",
         https(kDeepSeekConsole) + "；看图用 deepseek-flash（旧名 deepseek-v4-flash-vision-exp 也兼容）"},
        {"阿里百炼（通义千问）", https(kAlibabaHost) + "/compatible-mode/v1", "qwen-plus", "qwen-vl-max",
         https(kAlibabaConsole) + " 获取 sk-", "Key（支持图片）"},
        {"智谱 GLM", https(kZhipuHost) + "/api/paas/v4", "glm-4-plus", "glm-4v-plus", "",
         https(kZhipuConsole) + " 获取（glm-4v 支持图片）"},
        {"月之暗面 Kimi", https(kMoonshotHost) + "/v1", "moonshot-v1-32k", "moonshot-v1-8k-vision-preview", "",
         https(kMoonshotConsole) + " 获取（vision 版支持图片）"},
        {"硅基流动 SiliconFlow", https(kSiliconFlowHost) + "/v1", "deepseek-ai/DeepSeek-V3",
         "Qwen/Qwen2.5-VL-72B-Instruct", "", https(kSiliconFlowConsole) + " 获取，送免费额度（支持图片）"},
        {"OpenAI 兼容（中转/其他）", "", "", "", "", "填中转站的 Key，端点一般以 /v1 结尾"},
        {"Ollama 本地（免费）", "http://127.0.0.1:11434/v1", "qwen2.5vl:7b", "qwen2.5vl:7b", "",
         "本地模型不需要真 Key，随便填 ollama（qwen2.5vl 支持图片）"},
    };
    const auto& table = config_store::PROVIDERS();
    ASSERT_EQ(table.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& p = table[i];
        const Row& r = rows[i];
        EXPECT_EQ(p.name, r.name) << i;
        EXPECT_EQ(p.base_url, r.base_url) << r.name;
        EXPECT_EQ(p.model, r.model) << r.name;
        EXPECT_EQ(p.vision, r.vision) << r.name;
        EXPECT_EQ(p.key_hint.rfind(r.hint_start, 0), 0u) << r.name << ": " << p.key_hint;
        ASSERT_GE(p.key_hint.size(), r.hint_end.size()) << r.name;
        EXPECT_EQ(p.key_hint.substr(p.key_hint.size() - r.hint_end.size()), r.hint_end) << r.name;
    }
    EXPECT_EQ(config_store::VISION_PRESETS(),
              (std::vector<std::string>{"deepseek-flash", "deepseek-v4-flash-vision-exp", "qwen-vl-max", "qwen-vl-plus",
                                        "glm-4v-plus", "moonshot-v1-8k-vision-preview", "Qwen/Qwen2.5-VL-72B-Instruct",
                                        "gpt-4o-mini", "qwen2.5vl:7b"}));
}

TEST(ConfigTables, EveryDefaultInOrder) {
    Json rest = config_store::DEFAULTS();
    EXPECT_EQ(rest["base_url"], config_store::PROVIDERS().front().base_url);
    EXPECT_EQ(rest["prompt"], config_store::default_prompt());
    rest.erase("base_url");
    rest.erase("prompt");
    EXPECT_EQ(json::dump_line(rest),
              "{\"api_key\": \"\", \"model\": \"deepseek-chat\", \"provider\": \"DeepSeek 官方\", "
              "\"temperature\": 0.2, \"max_tokens\": 900, \"vision_model\": \"\", \"vision_mode\": \"auto\", "
              "\"scan_interval\": 1.2, \"dedupe\": true, \"bank_first\": true, \"auto_save_bank\": true, "
              "\"check_update\": true, \"close_action\": \"tray\", \"animations\": true, "
              "\"hotkeys\": {\"region\": \"F1\", \"pause\": \"F2\", \"shot\": \"F3\", \"again\": \"F4\", \"overlay\": \"F5\"}, "
              "\"region\": {\"left\": 100, \"top\": 100, \"width\": 900, \"height\": 420}, "
              "\"overlay_width\": 560, \"overlay_height\": 0, \"overlay_font\": 14, \"overlay_answer_font\": 34, "
              "\"overlay_answer_color\": \"#7ee787\", \"overlay_text_color\": \"#d5dae3\", \"overlay_opacity\": 96}");
    // The default prompt: six lines, no trailing line feed.
    const std::string& prompt = config_store::default_prompt();
    EXPECT_EQ(std::count(prompt.begin(), prompt.end(), '\n'), 5);
    EXPECT_EQ(prompt.rfind("【回答要求】\n1. 按此顺序：", 0), 0u);
    EXPECT_EQ(prompt.substr(prompt.size() - std::string("5. 除非用户追问，不展开多种解法。").size()),
              "5. 除非用户追问，不展开多种解法。");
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
