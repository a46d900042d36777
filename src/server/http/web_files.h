#pragma once
// Files the service hands out from its folders, and the quiz page with a
// paper written into it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>


namespace web_files {

// The regular file `relative` names inside `root`, symbolic links resolved;
// nullopt for anything outside it (".." steps, absolute paths, links out)
// or missing.
std::optional<std::filesystem::path> inside(const std::filesystem::path& root, std::string_view relative);

// The Content-Type for a file name, by its extension.
std::string content_type(const std::filesystem::path& file);

// JSON text made inert inside a <script> element: "<", ">", "&", U+2028
// and U+2029 as \u escapes (the same value to a JSON or JavaScript reader).
std::string script_safe(std::string_view json_text);

// `page` with `<script>window.__SVDATA__ = DOC;</script>` right before its
// first "</head>" (any case), or at its start when it has none; `doc_json`
// is the document's JSON text.
std::string with_paper(std::string_view page, std::string_view doc_json);

// Whole file, nullopt when unreadable.
std::optional<std::string> read(const std::filesystem::path& file);

}  // namespace web_files
