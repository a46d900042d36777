// config.json: defaults, load, save and the write rule.

#include "config_store/configuration.h"
#include "config_store/data_folder.h"
#include "files/files.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "platform.h"

namespace config_store {

namespace {

// Secrets in the per-user folder are stored sealed, marked by this prefix.
constexpr const char* kSealedPrefix = "sealed:";
constexpr const char* kSecretKeys[] = {"api_key", "sync_key"};

// Guards every load–change–save of config.json within the process.
std::recursive_mutex& file_lock() {
    static std::recursive_mutex m;
    return m;
}

std::string_view view(const QByteArray& bytes) { return {bytes.constData(), static_cast<size_t>(bytes.size())}; }

std::optional<Json> read_record(const QString& path) {
    const auto bytes = files::read_all(path);
    if (!bytes) return std::nullopt;
    return json::parse(view(*bytes));
}

bool is_sealed(const Json& value) {
    return value.is_string() && value.get_ref<const std::string&>().rfind(kSealedPrefix, 0) == 0;
}

// The plain secret of a sealed value; nullopt when it cannot be opened here
// (sealed by another account, or the key file is gone or refused).
std::optional<std::string> opened(const std::string& sealed_value) {
    const QByteArray sealed = QByteArray::fromBase64(
        QByteArray::fromStdString(sealed_value.substr(std::char_traits<char>::length(kSealedPrefix))));
    return platform::unprotect(sealed.toStdString());
}

void open_secrets(Json& cfg) {
    for (const char* key : kSecretKeys) {
        auto it = cfg.find(key);
        if (it == cfg.end() || !is_sealed(*it)) continue;  // plain: taken as it is
        *it = opened(it->get<std::string>()).value_or("");  // sealed elsewhere: unreadable here
    }
}

// A secret that could not be opened loads as "". Saving that "" back would
// lose it for good (the key file may come back), so it stays as it was on
// disk until the user puts another value in its place.
void keep_unopened_secrets(Json& stored, const std::optional<Json>& on_disk) {
    if (!on_disk || !on_disk->is_object()) return;
    for (const char* key : kSecretKeys) {
        const auto now = stored.find(key);
        const auto before = on_disk->find(key);
        if (now == stored.end() || *now != "" || before == on_disk->end() || !is_sealed(*before)) continue;
        if (!opened(before->get<std::string>())) *now = *before;
    }
}

// Returns false when a secret could not be sealed; it is then not written.
bool seal_secrets(Json& cfg) {
    for (const char* key : kSecretKeys) {
        auto it = cfg.find(key);
        if (it == cfg.end() || !it->is_string() || it->get<std::string>().empty()) continue;
        const auto sealed = platform::protect(it->get<std::string>());
        if (!sealed) return false;
        *it = kSealedPrefix + QByteArray::fromStdString(*sealed).toBase64().toStdString();
    }
    return true;
}

// Lays the stored keys over the defaults: the defaults' keys keep their
// place, new ones follow in the file's order. Looked up through a hash index,
// since a file of many keys made one lookup per key quadratic.
void overlay(Json& cfg, Json&& stored) {
    auto& members = static_cast<Json::object_t::Container&>(cfg.get_ref<Json::object_t&>());
    std::unordered_map<std::string, size_t> places;
    places.reserve(members.size() + stored.size());
    for (size_t i = 0; i < members.size(); ++i) places.emplace(members[i].first, i);
    for (auto& [key, value] : static_cast<Json::object_t::Container&>(stored.get_ref<Json::object_t&>())) {
        if (const auto it = places.find(key); it != places.end()) {
            members[it->second].second = std::move(value);
        } else {
            places.emplace(key, members.size());
            members.emplace_back(key, std::move(value));
        }
    }
}

bool prompt_is_stale(const std::string& p) {
    auto has = [&p](const char* s) { return p.find(s) != std::string::npos; };
    return has("选择题只给字母") || has("字母+选项内容都要有") ||
           (!has("选项原文") && (has("答案：xxx") || has("输出格式")));
}

}  // namespace

const std::string& default_prompt() {
    static const std::string prompt =
        "【回答要求】\n"
        "1. 按此顺序：① 第一行必须是答案，格式固定为“答案：…”（选择题写成“答案：X 选项原文”，如“答案：B "
        "下降的直线”；填空题按顺序写每个空的答案、用“、”分隔；判断题写对/错；简答题/计算题给结论或结果）；② "
        "简要解析（1~2 句，≤ 40 字，讲清为什么）；③ 最后给分步详解。\n"
        "2. 不要复述题干：禁止把原题抄一遍，也禁止写“题目：…”“根据题意…”“本题考查…”这类开头，直接从答案开始。\n"
        "3. 可以用简洁的 Markdown 排版（分段、编号或要点列表），让步骤清晰；但别堆砌无意义的标题和客套话。\n"
        "4. 数学公式用 LaTeX：行内用 $...$，独立成行的公式用 $$...$$。\n"
        "5. 除非用户追问，不展开多种解法。";
    return prompt;
}

const Json& DEFAULTS() {
    static const Json defaults = [] {
        Json d = Json::object();
        d["api_key"] = "";
        d["base_url"] = PROVIDERS().front().base_url;
        d["model"] = "deepseek-chat";
        d["provider"] = "DeepSeek 官方";
        d["temperature"] = 0.2;
        d["max_tokens"] = 900;
        d["prompt"] = default_prompt();
        d["vision_model"] = "";
        d["vision_mode"] = "auto";
        d["scan_interval"] = 1.2;
        d["dedupe"] = true;
        d["bank_first"] = true;
        d["auto_save_bank"] = true;
        d["check_update"] = true;
        d["close_action"] = "tray";
        d["animations"] = true;
        d["hotkeys"] = {{"region", "F1"}, {"pause", "F2"}, {"shot", "F3"}, {"again", "F4"}, {"overlay", "F5"}};
        d["region"] = {{"left", 100}, {"top", 100}, {"width", 900}, {"height", 420}};
        d["overlay_width"] = 560;
        d["overlay_height"] = 0;
        d["overlay_font"] = 14;
        d["overlay_answer_font"] = 34;
        d["overlay_answer_color"] = "#7ee787";
        d["overlay_text_color"] = "#d5dae3";
        d["overlay_opacity"] = 96;
        return d;
    }();
    return defaults;
}

Json load() {
    std::lock_guard<std::recursive_mutex> guard(file_lock());
    Json cfg = DEFAULTS();
    const QString path = QString::fromStdString(config_path());
    if (auto stored = read_record(path); stored && stored->is_object()) {
        overlay(cfg, std::move(*stored));
        open_secrets(cfg);
    }
    const auto it = cfg.find("prompt");
    const std::string prompt = (it != cfg.end() && it->is_string()) ? it->get<std::string>() : std::string();
    if (prompt_is_stale(prompt)) {
        cfg["prompt"] = default_prompt();
        save(cfg);
    }
    return cfg;
}

Result save(const Json& cfg) {
    std::lock_guard<std::recursive_mutex> guard(file_lock());
    const QString path = QString::fromStdString(config_path());
    const files::Access access = data_file_access();
    const bool exists = QFileInfo::exists(path);
    const auto old_bytes = exists ? files::read_all(path) : std::nullopt;
    const auto on_disk = old_bytes ? json::parse(view(*old_bytes)) : std::nullopt;

    Json stored = cfg;
    if (!is_portable() && !seal_secrets(stored)) return {false, "无法加密保存密钥：本机的密钥文件不可用"};
    keep_unopened_secrets(stored, on_disk);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return {false, "无法创建数据文件夹：" + path.toStdString()};

    // A file that holds no JSON object is about to be replaced: a copy of it
    // is kept first.
    if (exists && (!on_disk || !on_disk->is_object()) && old_bytes)
        files::write_atomic(path + ".bad", view(*old_bytes), access);
    if (const auto written = files::write_atomic(path, json::dump_indented(stored), access); !written.first)
        return written;
    return {true, path.toStdString()};
}

Result update(const std::function<void(Json&)>& change, Json* saved) {
    std::lock_guard<std::recursive_mutex> guard(file_lock());
    Json cfg = load();
    change(cfg);
    const Result result = save(cfg);
    if (saved) *saved = std::move(cfg);
    return result;
}

}  // namespace config_store
