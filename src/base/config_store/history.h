#pragma once
// The answer history: history.jsonl in the data folder, one JSON object per
// line, oldest first.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/json.h"

namespace config_store {

std::string history_path();

// An entry as the writers make it: t (now unless given), q, a, cost, and
// fixed / sync only when true.
Json history_entry(const std::string& q, const std::string& a, const Json& cost, bool fixed = false,
                   bool sync = false, const std::string& t = {});

// Appends one line, whole or not at all; false on failure (the answer is
// shown all the same).
bool append_history(const Json& entry);
// Appends several lines in one write, all or none.
bool append_history_lines(const std::vector<Json>& entries);

// Newest first, at most `limit` (all when negative); blank and damaged lines
// are skipped, and an entry glued behind a cut-off line is still found.
std::vector<Json> load_history(int limit = 200);

bool clear_history();

// Replaces the file with `items` (oldest first), after copying it to
// history.jsonl.bak.
bool write_history(const std::vector<Json>& items);

// Items newest first; (kept items, number dropped: invalid plus near-duplicates).
// Near-linear in the number of items: only pairs that share enough rare
// characters are compared (key_index.h).
std::pair<std::vector<Json>, int> dedupe_history(const std::vector<Json>& items, bool keep_valid = true,
                                                 double threshold = 0.82);

struct HistoryCounts {
    int before = 0, after = 0, removed = 0, dups = 0;
};
// Deduplicates and drops invalid entries in the file itself. nullopt when
// the rewrite failed (the file is then as it was). Appends made while it
// runs are not held up and end up in the file, uncleaned (counted in both
// before and after). Takes long on a long history: run it off the GUI thread.
std::optional<HistoryCounts> clean_history(bool keep_valid = true, bool dedupe = true);

}  // namespace config_store
