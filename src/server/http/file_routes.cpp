/*
 * Answers requests from files in two folders, the downloads folder and the web folder, and builds
 * the quiz page by putting a stored paper into q.html. A name taken from the URL goes through
 * web_files::inside first, and a name it does not resolve ends in a 404. Large files are streamed
 * by a callback that runs after the route has returned. The routes copy the options but hold the
 * storage by reference, so the storage must outlive the server. Patterns are tried in the order
 * they are registered, which is why the catch-all comes last.
 */
#include "http/file_routes.h"

#include <algorithm>
#include <fstream>
#include <memory>

#include "http/json_routes.h"
#include "http/service.h"
#include "http/web_files.h"
#include "storage/storage.h"

namespace service {

namespace {

namespace fs = std::filesystem;
using httplib::Request;
using httplib::Response;

constexpr const char* kInstaller = "Solvara-PC-latest.exe";

// A missing file is a 404, one that does not parse to an object a 500. The url and size are filled
// in on the parsed record; the file on disk stays as it is.
void version(const Options& options, Response& res) {
    const auto file = options.downloads_dir.empty() ? std::nullopt
                                                     : web_files::inside(options.downloads_dir, "version.json");
    const auto text = file ? web_files::read(*file) : std::nullopt;
    if (!text) return refuse(res, 404, "没有版本信息");
    auto record = json::parse(*text);
    if (!record || !record->is_object()) return refuse(res, 500, "版本信息文件不是 JSON 对象");
    // Only the public origin makes an absolute link; without it the client
    // falls back to its own base URL.
    if (json::str_of(*record, "url").empty() && !options.public_url.empty())
        (*record)["url"] = options.public_url + "/download/" + kInstaller;
    // A size that reads as zero or less is replaced by the installer's size on disk. If the
    // installer is not there or cannot be measured, the record goes out unchanged.
    if (json::int_of(*record, "size") <= 0) {
        std::error_code ec;
        if (const auto installer = web_files::inside(options.downloads_dir, kInstaller))
            if (const auto size = fs::file_size(*installer, ec); !ec) (*record)["size"] = size;
    }
    reply(res, 200, *record);
}

// Streams a file (installers are large) with its type.
void send_file(const fs::path& file, Response& res) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    // Shared, because the callback outlives this function and is stored in a std::function, which
    // needs copyable captures; a stream can only be moved.
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    if (ec || !*in) return not_found_page(res, "找不到文件", "这个文件不存在。");
    res.status = 200;
    res.set_content_provider(static_cast<std::size_t>(size), web_files::content_type(file),
                             [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 char buffer[1 << 16];
                                 // The library calls again with a new offset until the announced
                                 // size is sent, at most 64 KiB a call: 150 000 bytes go out as 65
                                 // 536, 65 536 and 18 928. A range request may start in the
                                 // middle, hence the seek.
                                 in->seekg(static_cast<std::streamoff>(offset));
                                 in->read(buffer, static_cast<std::streamsize>(std::min(length, sizeof buffer)));
                                 const auto got = in->gcount();
                                 // Reading nothing, as when the file has shrunk since it was
                                 // measured, returns false and breaks off the transfer.
                                 return got > 0 && sink.write(buffer, static_cast<std::size_t>(got));
                             });
}

void download(const Options& options, const std::string& name, Response& res) {
    const auto file = options.downloads_dir.empty() ? std::nullopt : web_files::inside(options.downloads_dir, name);
    if (!file) return not_found_page(res, "找不到文件", "下载区里没有这个文件。");
    send_file(*file, res);
}

void quiz_page(server::Storage& storage, const Options& options, const std::string& code, Response& res) {
    const auto doc = storage.fetch(code);
    if (!doc) return not_found_page(res, "找不到这份试卷", "链接不存在或已过期，请向发卷人要一个新链接。");
    const auto page_file = web_files::inside(options.web_dir, "q.html");
    const auto page = page_file ? web_files::read(*page_file) : std::nullopt;
    if (!page) {
        res.status = 500;
        return res.set_content(html_page("试卷页面缺失", "服务器上没有试卷页面文件（q.html）。"), kHtmlType);
    }
    res.status = 200;
    // The paper is part of the page, so a cached copy would still show the old paper after a new
    // one is published under the same code.
    res.set_header("Cache-Control", "no-store");
    res.set_content(web_files::with_paper(*page, *doc), kHtmlType);
}

void web_file(const Options& options, const std::string& name, Response& res) {
    // An API path that no earlier route took ends up here; its caller expects JSON, not a page.
    if (name.rfind("api/", 0) == 0) return refuse(res, 404, "没有这个接口");
    const auto file = web_files::inside(options.web_dir, name.empty() ? "index.html" : name);
    if (!file) return not_found_page(res, "找不到页面", "这个地址没有页面。");
    send_file(*file, res);
}

}  // namespace

void install_file_routes(httplib::Server& http, server::Storage& storage, const Options& options) {
    // Must precede the pattern below, which also matches this path and would send the raw file
    // without the filled-in url and size.
    http.Get("/download/version.json", [options](const Request&, Response& r) { version(options, r); });
    http.Get(R"(/download/(.+))",
             [options](const Request& q, Response& r) { download(options, q.matches[1], r); });
    // "/s/AbC12/" looks up "abc12"; "/s/q.css" has a dot, does not match and falls to the next
    // route.
    http.Get(R"(/s/([A-Za-z0-9]{5,12})/?)",
             [&storage, options](const Request& q, Response& r) { quiz_page(storage, options, lower(q.matches[1]), r); });
    // The quiz page's own files, which it names relative to /s/.
    http.Get(R"(/s/(.+))",
             [options](const Request& q, Response& r) { web_file(options, q.matches[1], r); });
    http.Get(R"(/(.*))", [options](const Request& q, Response& r) { web_file(options, q.matches[1], r); });
}

}  // namespace service
