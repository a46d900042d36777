// The answer history log. Appends and rewrites share one process-wide lock,
// so a line appended by one thread while another rewrites the file is never
// lost.

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>

#include "config_store/data_folder.h"
#include "config_store/history.h"
#include "question_text/question_text.h"
#include "similarity/similarity.h"
#include "unicode/unicode.h"

namespace config_store {

namespace {

std::recursive_mutex& history_lock() {
    static std::recursive_mutex m;
    return m;
}

// Every entry of the file, oldest first; nullopt when it cannot be read.
std::optional<std::vector<Json>> read_all(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QString text = QString::fromUtf8(f.readAll());  // undecodable bytes replaced
    std::vector<Json> entries;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty()) continue;
        // A damaged line, or one that holds no entry, costs only that line.
        if (auto j = json::parse(trimmed.toStdString()); j && j->is_object()) entries.push_back(std::move(*j));
    }
    return entries;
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

bool append_history(const Json& entry) {
    std::lock_guard<std::recursive_mutex> guard(history_lock());
    QFile f(QString::fromStdString(history_path()));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    const std::string line = json::dump_line(entry) + "\n";
    return f.write(line.data(), static_cast<qint64>(line.size())) == static_cast<qint64>(line.size());
}

std::vector<Json> load_history(int limit) {
    std::lock_guard<std::recursive_mutex> guard(history_lock());
    auto entries = read_all(QString::fromStdString(history_path())).value_or(std::vector<Json>{});
    std::reverse(entries.begin(), entries.end());
    if (limit >= 0 && entries.size() > static_cast<size_t>(limit)) entries.resize(static_cast<size_t>(limit));
    return entries;
}

bool clear_history() {
    std::lock_guard<std::recursive_mutex> guard(history_lock());
    QFile f(QString::fromStdString(history_path()));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

bool write_history(const std::vector<Json>& items) {
    std::lock_guard<std::recursive_mutex> guard(history_lock());
    const QString path = QString::fromStdString(history_path());
    if (QFile::exists(path)) {
        const QString bak = path + ".bak";
        QFile::remove(bak);
        if (!QFile::copy(path, bak)) return false;
        QFile copy(bak);
        if (copy.open(QIODevice::ReadWrite))
            copy.setFileTime(QFileInfo(path).lastModified(), QFileDevice::FileModificationTime);
    }
    // Written aside and renamed over the log: a failure leaves it whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    for (const Json& item : items) {
        const std::string line = json::dump_line(item) + "\n";
        file.write(line.data(), static_cast<qint64>(line.size()));
    }
    return file.commit();
}

std::pair<std::vector<Json>, int> dedupe_history(const std::vector<Json>& items, bool keep_valid, double threshold) {
    std::vector<Json> kept;
    std::vector<Key> kept_keys;
    int dropped = 0;
    for (const Json& item : items) {
        const std::string q = trimmed_field(item, "q");
        if (keep_valid && !question_text::is_valid(q, trimmed_field(item, "a"))) {
            ++dropped;
            continue;
        }
        Key key(unicode::to_u32(question_text::norm_key(q)));
        if (std::any_of(kept_keys.begin(), kept_keys.end(),
                        [&](const Key& k) { return near_duplicate(key, k, threshold); })) {
            ++dropped;
            continue;
        }
        kept.push_back(item);
        kept_keys.push_back(std::move(key));
    }
    return {kept, dropped};
}

std::optional<HistoryCounts> clean_history(bool keep_valid, bool dedupe) {
    std::lock_guard<std::recursive_mutex> guard(history_lock());
    const QString path = QString::fromStdString(history_path());
    if (!QFile::exists(path)) return HistoryCounts{};
    auto entries = read_all(path);
    if (!entries) return HistoryCounts{};
    HistoryCounts counts;
    counts.before = static_cast<int>(entries->size());
    std::reverse(entries->begin(), entries->end());
    int dropped = 0;
    if (dedupe) std::tie(*entries, dropped) = dedupe_history(*entries, keep_valid, 0.82);
    std::reverse(entries->begin(), entries->end());
    if (!write_history(*entries)) return std::nullopt;
    counts.after = static_cast<int>(entries->size());
    counts.removed = counts.dups = dropped;
    return counts;
}

}  // namespace config_store
