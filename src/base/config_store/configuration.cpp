// config.json: defaults, load, save and the write rule.

#include "config_store/configuration.h"
#include "config_store/data_folder.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QSaveFile>

#include <mutex>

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

std::optional<Json> read_record(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = f.readAll();
    return json::parse(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

// A file that exists but holds no JSON object would be overwritten by the
// next save; that save keeps a copy of it first.
bool is_damaged(const QString& path) {
    if (!QFileInfo::exists(path)) return false;
    const auto record = read_record(path);
    return !record || !record->is_object();
}

void open_secrets(Json& cfg) {
    for (const char* key : kSecretKeys) {
        auto it = cfg.find(key);
        if (it == cfg.end() || !it->is_string()) continue;
        const std::string value = it->get<std::string>();
        if (value.rfind(kSealedPrefix, 0) != 0) continue;  // plain: taken as it is
        const QByteArray sealed = QByteArray::fromBase64(
            QByteArray::fromStdString(value.substr(std::char_traits<char>::length(kSealedPrefix))));
        const auto plain = platform::unprotect(sealed.toStdString());
        *it = plain.value_or("");  // sealed elsewhere: unreadable here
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
    if (const auto stored = read_record(path); stored && stored->is_object()) {
        for (const auto& [key, value] : stored->items()) cfg[key] = value;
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
    Json stored = cfg;
    if (!is_portable() && !seal_secrets(stored)) return {false, "无法加密保存密钥：本机的密钥文件不可用"};
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return {false, "无法创建数据文件夹：" + path.toStdString()};

    // Written beside the old file and renamed over it: a crash or a full disk
    // mid-write leaves the old file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {false, "无法写入 " + path.toStdString() + "：" + file.errorString().toStdString()};
    const std::string text = json::dump_indented(stored);
    file.write(text.data(), static_cast<qint64>(text.size()));
    if (is_damaged(path)) {
        const QString bad = path + ".bad";
        QFile::remove(bad);
        QFile::copy(path, bad);
    }
    if (!file.commit()) return {false, "无法写入 " + path.toStdString() + "：" + file.errorString().toStdString()};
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
