#pragma once
// The question bank: every question that was answered, imported or typed in,
// in one SQLite file, found again exactly or by similarity. Every operation
// opens its own connection, runs in one transaction and never throws.
// Texts are UTF-8.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/json.h"
#include "question_text/normalize.h"

namespace question_bank {

inline constexpr const char* DB_NAME = "bank.db";
inline constexpr double FUZZY_THRESHOLD = 0.86;

struct Item {
    std::int64_t id = 0;
    std::string q_text, answer, solution;
    std::int64_t hits = 0;
    std::string created, used;
    std::string source = "ai";
    std::string qtype;
    double score = 1.0;  // similarity of a lookup hit; 1.0 otherwise
};

struct Stats {
    std::int64_t count = 0, hits = 0;
};

// (ok, message)
using Result = std::pair<bool, std::string>;

struct AddResult {
    bool ok = false;
    std::string message;
    std::optional<std::int64_t> id;
};

// (ok, count) on success, (false, message) on failure. An import that
// failed part-way counts what it saved before. On success `message` says
// what the file held that was not imported, if anything, and `skipped`
// counts it.
struct FileResult {
    bool ok = false;
    int count = 0;
    std::string message;
    int skipped = 0;
};

std::string db_path();
// False also when bank.db is damaged or its `questions` table lacks columns
// the bank needs; such a file is left exactly as it is (see file_problem).
bool init_db();
// Why bank.db cannot be used, in words for the user; "" while it can. Noted
// by init_db and by listings that meet a damaged file; while it is set,
// nothing is written to the file.
std::string file_problem();

// (answer, analysis) of a reply: "答案：…" up to the analysis marker, then
// what follows "解析：".
std::pair<std::string, std::string> split_answer(const std::string& full);

bool save(const std::string& q_text, const std::string& full_answer, const std::string& source = "ai");
std::string detect_type(const std::string& q_text, const std::string& answer);
bool set_type(std::int64_t qid, const std::string& qtype);
Result update(std::int64_t qid, const std::string& q_text, const std::string& answer, const std::string& solution,
              const std::optional<std::string>& qtype = std::nullopt);
AddResult add_manual(const std::string& q_text, const std::string& answer, const std::string& solution,
                     const std::string& qtype = {}, const std::string& source = "manual");
std::optional<Item> lookup(const std::string& q_text, double threshold = FUZZY_THRESHOLD);
std::vector<Item> items(const std::string& keyword = {}, int limit = 500);
bool delete_item(std::int64_t qid);
bool clear();
Stats stats();

// ---- sync ----
// The newest `limit` rows (largest id first) as sync entries {k, q, a, s,
// ty, t}; on a database error what was read so far.
Json export_sync(int limit = 5000);
// (added, updated): remote entries merged by the larger `t`, in one
// transaction; a new key is inserted with source "sync", a larger `t`
// replaces the texts, type and time but keeps hits, source, created, used.
std::pair<int, int> apply_remote(const Json& entries);

namespace detail {
// Milliseconds since the Unix epoch, the bank's `upd`.
std::int64_t now_ms();
// Local time as the bank stores it, "%Y-%m-%d %H:%M:%S".
std::string now_str();
}  // namespace detail

// ---- bank files ----
FileResult export_csv(const std::string& path);
FileResult import_csv(const std::string& path);
FileResult import_md_txt(const std::string& path);
FileResult import_json(const std::string& path);
FileResult import_any(const std::string& path);

}  // namespace question_bank
