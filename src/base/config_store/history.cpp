// The answer history log. Appends and rewrites share one process-wide lock,
// so a line appended by one thread while another rewrites the file is never
// lost. A clean reads and deduplicates outside that lock (a long history
// takes a while, and answers keep being appended meanwhile) and takes in
// what was appended when it writes the file back.

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "config_store/data_folder.h"
#include "config_store/history.h"
#include "config_store/key_index.h"
#include "files/files.h"
#include "question_text/question_text.h"
#include "similarity/similarity.h"
#include "unicode/unicode.h"

namespace config_store {

namespace {

// Every read and change of the file.
std::recursive_mutex& history_lock() {
    static std::recursive_mutex m;
    return m;
}

// One rewrite (clean, rewrite, clear) at a time: while a clean works outside
// the lock above, the file only grows by appends.
std::recursive_mutex& rewrite_lock() {
    static std::recursive_mutex m;
    return m;
}

std::string_view view(const QByteArray& bytes) { return {bytes.constData(), static_cast<size_t>(bytes.size())}; }

// Attempts at finding the entry glued behind a damaged line.
constexpr int kGlueTries = 32;

// The entry of one line; nothing for a blank or damaged line, or one that
// holds no entry. A line whose writing was cut off (a full disk) may have
// the next entry glued to it: the complete entry at its end is taken.
std::optional<Json> entry_of(std::string_view raw) {
    // Decoded with its length (a NUL byte ends nothing), undecodable bytes replaced.
    const std::string line = QString::fromUtf8(raw.data(), static_cast<int>(raw.size())).trimmed().toStdString();
    if (line.empty()) return std::nullopt;
    if (auto j = json::parse(line); j && j->is_object()) return j;
    size_t from = 0;
    for (int i = 0; i < kGlueTries; ++i) {
        from = line.find("{\"t\"", from + 1);
        if (from == std::string::npos) break;
        if (auto j = json::parse(std::string_view(line).substr(from)); j && j->is_object()) return j;
    }
    return std::nullopt;
}

// The entries of `bytes`, oldest first.
std::vector<Json> entries_of(std::string_view bytes) {
    std::vector<Json> entries;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        if (auto j = entry_of(bytes.substr(start, end - start))) entries.push_back(std::move(*j));
        start = end + 1;
    }
    return entries;
}

// The newest `limit` entries of `bytes` (all when negative), newest first:
// read from the end, so a long history costs only the lines shown.
std::vector<Json> newest_entries(std::string_view bytes, int limit) {
    std::vector<Json> entries;
    size_t end = bytes.size();
    while (end > 0 && (limit < 0 || entries.size() < static_cast<size_t>(limit))) {
        const size_t nl = bytes.rfind('\n', end - 1);
        const size_t start = nl == std::string_view::npos ? 0 : nl + 1;
        if (auto j = entry_of(bytes.substr(start, end - start))) entries.push_back(std::move(*j));
        end = nl == std::string_view::npos ? 0 : nl;
    }
    return entries;
}

std::string lines_of(const std::vector<Json>& items) {
    std::string text;
    for (const Json& item : items) {
        text += json::dump_line(item);
        text += '\n';
    }
    return text;
}

// Replaces the file with `items`, after keeping `before` (what it holds now)
// in the backup with the file's time. The new file is made whole first and
// only put in place once the backup is written too, so a full disk changes
// neither. Under both locks.
bool rewrite(const QString& path, const std::optional<QByteArray>& before, const std::vector<Json>& items) {
    const files::Access access = data_file_access();
    const auto native = [](const QString& p) { return std::filesystem::path(QFile::encodeName(p).toStdString()); };
    const QString staged = path + ".new";
    if (!files::write_atomic(staged, lines_of(items), access).first) return false;
    std::error_code ec;
    if (before) {
        const QString bak = path + ".bak";
        if (!files::write_atomic(bak, view(*before), access).first) {
            std::filesystem::remove(native(staged), ec);
            return false;
        }
        std::filesystem::last_write_time(native(bak), std::filesystem::last_write_time(native(path), ec), ec);
    }
    std::filesystem::rename(native(staged), native(path), ec);
    if (ec) std::filesystem::remove(native(staged), ec);
    return !ec;
}

bool ends_a_line(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() == 0) return true;
    char last = '\n';
    return !f.seek(f.size() - 1) || !f.getChar(&last) || last == '\n';
}

// A key with a coarse character histogram. Summing the smaller count of each
// bucket never undercounts the characters two keys share, so it bounds the
// similarity ratio from above (as difflib's quick_ratio does) and lets most
// pairs be skipped without computing it.
struct Key {
    std::u32string text;
    std::array<std::uint32_t, 128> buckets{};  // wide: a bound that saturates undercounts

    explicit Key(std::u32string t) : text(std::move(t)) {
        for (const char32_t c : text) ++buckets[(c * 2654435761u) >> 25];
    }
};

size_t shared_bound(const Key& a, const Key& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.buckets.size(); ++i) n += std::min(a.buckets[i], b.buckets[i]);
    return n;
}

// max(r1, r2) >= threshold, with r1 the ratio of the two keys and r2 that of
// the shorter against as much of the longer's start as it has, plus two.
bool near_duplicate(const Key& n, const Key& k, double threshold) {
    const size_t ln = n.text.size(), lk = k.text.size();
    const size_t diff = ln > lk ? ln - lk : lk - ln;
    if (static_cast<double>(diff) > std::max(20.0, static_cast<double>(ln) / 2.0)) return false;
    const Key& s = ln <= lk ? n : k;
    const Key& l = ln <= lk ? k : n;
    const size_t shared = shared_bound(n, k);
    const size_t l_prefix = std::min(l.text.size(), s.text.size() + 2);
    const double r1_bound = ln + lk ? 2.0 * static_cast<double>(shared) / static_cast<double>(ln + lk) : 1.0;
    const double r2_bound = s.text.size() + l_prefix
                                ? 2.0 * static_cast<double>(std::min(shared, s.text.size())) /
                                      static_cast<double>(s.text.size() + l_prefix)
                                : 1.0;
    if (r1_bound >= threshold && similarity::ratio(n.text, k.text) >= threshold) return true;
    if (r2_bound < threshold) return false;
    // An OCR capture of only the beginning of a longer one.
    return similarity::ratio(s.text, std::u32string_view(l.text).substr(0, l_prefix)) >= threshold;
}

std::string trimmed_field(const Json& entry, const char* key) {
    return unicode::strip(json::str_of(entry, key));
}

}  // namespace

std::string history_path() {
    return QFileInfo(QString::fromStdString(config_path())).absolutePath().toStdString() + "/history.jsonl";
}

Json history_entry(const std::string& q, const std::string& a, const Json& cost, bool fixed, bool sync,
                   const std::string& t) {
    Json e = Json::object();
    e["t"] = t.empty() ? QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString() : t;
    e["q"] = q;
    e["a"] = a;
    e["cost"] = cost;
    if (fixed) e["fixed"] = true;
    if (sync) e["sync"] = true;
    return e;
}

bool append_history(const Json& entry) { return append_history_lines({entry}); }

bool append_history_lines(const std::vector<Json>& entries) {
    if (entries.empty()) return true;
    std::lock_guard<std::recursive_mutex> guard(history_lock());
    const QString path = QString::fromStdString(history_path());
    std::string lines = lines_of(entries);
    // After a line left without its end, the new one starts a line of its own.
    if (!ends_a_line(path)) lines.insert(0, 1, '\n');
    return files::append(path, lines, data_file_access()).first;
}

std::vector<Json> load_history(int limit) {
    std::lock_guard<std::recursive_mutex> guard(history_lock());
    const auto bytes = files::read_all(QString::fromStdString(history_path()));
    if (!bytes) return {};
    return newest_entries(view(*bytes), limit);
}

bool clear_history() {
    std::lock_guard<std::recursive_mutex> rewriting(rewrite_lock());
    std::lock_guard<std::recursive_mutex> guard(history_lock());
    return files::write_atomic(QString::fromStdString(history_path()), {}, data_file_access()).first;
}

bool write_history(const std::vector<Json>& items) {
    std::lock_guard<std::recursive_mutex> rewriting(rewrite_lock());
    std::lock_guard<std::recursive_mutex> guard(history_lock());
    const QString path = QString::fromStdString(history_path());
    std::optional<QByteArray> before;
    if (QFile::exists(path) && !(before = files::read_all(path))) return false;
    return rewrite(path, before, items);
}

std::pair<std::vector<Json>, int> dedupe_history(const std::vector<Json>& items, bool keep_valid, double threshold) {
    std::vector<std::u32string> keys(items.size());
    std::vector<bool> invalid(items.size(), false);
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string q = trimmed_field(items[i], "q");
        if (keep_valid && !question_text::is_valid(q, trimmed_field(items[i], "a")))
            invalid[i] = true;
        else
            keys[i] = unicode::to_u32(question_text::norm_key(q));
    }

    std::vector<Json> kept;
    std::vector<Key> kept_keys;
    int dropped = 0;
    if (!(threshold >= detail::KeyIndex::kMinThreshold)) {  // nearly every pair is a duplicate: nothing to index by
        for (size_t i = 0; i < items.size(); ++i) {
            Key key(std::move(keys[i]));
            if (invalid[i] || std::any_of(kept_keys.begin(), kept_keys.end(),
                                          [&](const Key& k) { return near_duplicate(key, k, threshold); })) {
                ++dropped;
                continue;
            }
            kept.push_back(items[i]);
            kept_keys.push_back(std::move(key));
        }
        return {kept, dropped};
    }

    detail::KeyIndex index(keys, threshold);
    // An equal key is a duplicate at once (ratio 1), unless nothing can be.
    std::unordered_set<std::u32string> seen;
    const bool equal_is_duplicate = threshold <= 1.0;
    for (size_t i = 0; i < items.size(); ++i) {
        const std::u32string& text = keys[i];
        if (invalid[i] || (equal_is_duplicate && seen.count(text))) {
            ++dropped;
            continue;
        }
        Key key(text);
        // An empty key is near only to another empty one, found above.
        if (!text.empty() &&
            index.any_near(i, [&](std::uint32_t id) { return near_duplicate(key, kept_keys[id], threshold); })) {
            ++dropped;
            continue;
        }
        if (!text.empty()) index.keep(i, static_cast<std::uint32_t>(kept_keys.size()));
        seen.insert(text);
        kept.push_back(items[i]);
        kept_keys.push_back(std::move(key));
    }
    return {kept, dropped};
}

std::optional<HistoryCounts> clean_history(bool keep_valid, bool dedupe) {
    std::lock_guard<std::recursive_mutex> rewriting(rewrite_lock());
    const QString path = QString::fromStdString(history_path());
    std::optional<QByteArray> read;
    {
        std::lock_guard<std::recursive_mutex> guard(history_lock());
        if (!QFile::exists(path)) return HistoryCounts{};
        read = files::read_all(path);
    }
    if (!read) return HistoryCounts{};
    std::vector<Json> entries = entries_of(view(*read));
    HistoryCounts counts;
    counts.before = static_cast<int>(entries.size());
    std::reverse(entries.begin(), entries.end());
    int dropped = 0;
    if (dedupe) std::tie(entries, dropped) = dedupe_history(entries, keep_valid, 0.82);
    std::reverse(entries.begin(), entries.end());

    std::lock_guard<std::recursive_mutex> guard(history_lock());
    // Entries appended meanwhile come after the cleaned ones, as they are.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < read->size() || !file.seek(read->size())) return std::nullopt;
    const QByteArray appended = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    file.close();
    for (Json& e : entries_of(view(appended))) {
        entries.push_back(std::move(e));
        ++counts.before;
    }
    if (!rewrite(path, *read + appended, entries)) return std::nullopt;
    counts.after = static_cast<int>(entries.size());
    counts.removed = counts.dups = dropped;
    return counts;
}

}  // namespace config_store
