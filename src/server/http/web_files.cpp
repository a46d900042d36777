/*
 * Finds, loads and prepares the files that go out over the web. A requested relative path is first
 * resolved to a real file below a root; the result can then be read whole and labelled with a type
 * by its extension. A page can also get a document written into it as a script, with the JSON
 * escaped on the way. The functions share no mutable state.
 */
#include "http/web_files.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace web_files {

namespace fs = std::filesystem;

std::optional<fs::path> inside(const fs::path& root, std::string_view relative) {
    // A NUL would cut the name short in system calls, and a backslash is a separator on some
    // platforms.
    if (relative.empty() || relative.find('\0') != std::string_view::npos ||
        relative.find('\\') != std::string_view::npos)
        return std::nullopt;
    const fs::path rel(relative);
    // Joining with an absolute path drops the left side: base / "/etc/hosts" is just "/etc/hosts".
    if (rel.is_absolute()) return std::nullopt;
    for (const auto& part : rel)
        if (part == "..") return std::nullopt;
    std::error_code ec;
    // Both paths are made canonical because the comparison below goes component by component.
    // canonical() also fails for a path that does not exist, which is how a missing root or file
    // ends in nullopt.
    const fs::path base = fs::canonical(root, ec);
    if (ec) return std::nullopt;
    const fs::path file = fs::canonical(base / rel, ec);
    if (ec || !fs::is_regular_file(file, ec)) return std::nullopt;
    // Links are followed, so the resolved file must still lie below root.
    const auto [end, _] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
    // Whole components are compared, so a root of /srv/web does not admit /srv/web2/a: the walk
    // stops at "web" against "web2" before the root is used up.
    if (end != base.end()) return std::nullopt;
    return file;
}

std::string content_type(const fs::path& file) {
    // Only the last extension counts: "app.min.js" gives ".js". A name without one gives an empty
    // text and so the fallback type.
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    static const std::pair<const char*, const char*> kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json; charset=utf-8"},
        {".txt", "text/plain; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".wasm", "application/wasm"},
    };
    for (const auto& [e, type] : kTypes)
        if (ext == e) return type;
    return "application/octet-stream";
}

std::string script_safe(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<') out += "\\u003c";
        else if (c == '>') out += "\\u003e";
        else if (c == '&') out += "\\u0026";
        // U+2028 and U+2029 are E2 80 A8 / E2 80 A9 in UTF-8.
        else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                 (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            // Skips the last two bytes of the sequence; the loop's own step passes the first.
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string with_paper(std::string_view page, std::string_view doc_json) {
    const std::string script = "<script>window.__SVDATA__ = " + script_safe(doc_json) + ";</script>";
    // The lowered copy serves only the search. Single bytes are changed and none added, so the
    // offset found in it fits `page` too.
    std::string lower(page);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::size_t at = lower.find("</head>");
    if (at == std::string::npos) at = 0;
    std::string out;
    out.reserve(page.size() + script.size());
    out.append(page.substr(0, at)).append(script).append(page.substr(at));
    return out;
}

std::optional<std::string> read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    // An empty file sets the fail bit on `text`, not on `in`, so it gives an empty text and not
    // nullopt.
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(text).str();
}

}  // namespace web_files
