/*
 * Downloads an installer and its detached signature into a new private folder. download checks the
 * scheme, creates the folder, streams the installer to disk in fixed blocks and then stores the
 * signature beside it. A guard owns the folder until both steps are through, so an exception on
 * the way removes it. Network trouble surfaces as net::Error and disk trouble as LocalError.
 * progress_line stands apart and thins progress reports for a log.
 */
#include "updater/download.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "net/error.h"
#include "net/http.h"
#include "platform.h"
#include "updater/version.h"

namespace updater {

namespace {

// A signature is 64 bytes; anything far larger is not one.
constexpr std::size_t kMaxSignatureBytes = 4096;

// The deadline starts when this is called, so build the request right before sending it; installer
// and signature each get the full limit.
net::Request get(const std::string& url, std::chrono::milliseconds limit, const std::function<bool()>& cancelled) {
    net::Request r;
    r.url = url;
    r.headers = {{"User-Agent", kUserAgent}};
    r.timeout = limit;
    // The limit bounds the wait for the first byte; once the body flows only
    // a silence that long ends it, so a large installer is not cut off.
    r.deadline = std::chrono::steady_clock::now() + limit;
    // Release asset links answer with a redirect to where the file is.
    r.follow_redirects = true;
    r.cancelled = cancelled;
    return r;
}

long long content_length(const net::Response& head) {
    const std::string v = head.header("Content-Length");
    // Eighteen digits always fit a long long, whose maximum has nineteen, so stoll cannot
    // overflow. Anything missing or malformed counts as 0, meaning an unknown total.
    if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 18) return 0;
    return std::stoll(v);
}

// The new file at `path`, written whole; the descriptor closes on every path.
class NewFile {
public:
    explicit NewFile(const std::string& path) : path_(path) {
        std::string error;
        fd_ = platform::create_new_file(path, error);
        if (fd_ < 0) throw LocalError(error);
    }
    ~NewFile() {
        // Covers the error paths, where the result of closing no longer matters. After success
        // call close(), which reports a failure.
        if (fd_ >= 0) platform::close_file(fd_);
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    void write(std::string_view bytes) {
        if (!platform::write_whole(fd_, bytes)) throw LocalError("写入下载文件失败（磁盘满了？）：" + path_);
    }
    void close() {
        const int fd = fd_;
        // Cleared before closing, so that the throw below does not lead the destructor to close
        // the same descriptor again.
        fd_ = -1;
        if (!platform::close_file(fd)) throw LocalError("写入下载文件失败：" + path_);
    }

private:
    std::string path_;
    int fd_ = -1;
};

// Removes the download folder unless the download came through.
struct FolderGuard {
    std::string dir;
    bool keep = false;
    ~FolderGuard() {
        if (keep || dir.empty()) return;
        // The error_code overload reports failure without throwing, which matters because this may
        // run while another exception unwinds.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void fetch_installer(const std::string& url, const std::string& path, const ProgressFn& progress,
                     std::chrono::milliseconds limit, const std::function<bool()>& cancelled) {
    NewFile file(path);
    long long total = 0, received = 0;
    std::string block;
    block.reserve(kBlockSize);
    const auto flush = [&] {
        // Written before it is counted, so progress never reports bytes that did not reach the
        // file.
        file.write(block);
        received += static_cast<long long>(block.size());
        block.clear();
        if (progress) progress(received, total);
    };
    net::Request req = get(url, limit, cancelled);
    req.on_head = [&](const net::Response& head) { total = content_length(head); };
    const net::Response resp = net::request_stream(req, [&](std::string_view bytes) {
        while (!bytes.empty()) {
            // Cuts pieces of any size at block borders. With 262000 bytes waiting, a piece of 1000
            // gives 144 to fill the block, which is flushed, and 856 to start the next.
            const std::size_t take = std::min(bytes.size(), kBlockSize - block.size());
            block.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
            if (block.size() == kBlockSize) flush();
        }
    });
    if (resp.status < 200 || resp.status > 299)
        throw net::Error(net::Kind::HTTPError, std::to_string(resp.status), resp.status);
    // Writes the last, partly filled block. When the size is an exact multiple of the block,
    // nothing is left and no second report is sent.
    if (!block.empty()) flush();
    file.close();
}

void fetch_signature(const std::string& url, const std::string& path, std::chrono::milliseconds limit,
                     const std::function<bool()>& cancelled) {
    net::Request req = get(url, limit, cancelled);
    // Leaves the status to the checks below, so that a 404 can be told from a real failure.
    req.raise_for_status = false;
    const net::Response resp = net::request(req);
    if (resp.status == 404) return;
    if (resp.status < 200 || resp.status > 299)
        throw net::Error(net::Kind::HTTPError, std::to_string(resp.status), resp.status);
    if (resp.body.size() > kMaxSignatureBytes)
        throw net::Error(net::Kind::BadResponseError, "安装包的签名文件不对（太大）");
    // Created after the checks, so a missing or refused signature leaves no .sig file.
    NewFile file(path);
    file.write(resp.body);
    file.close();
}

bool plain_name(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 200) return false;
    // Read as unsigned char, so bytes of UTF-8 names from 0x80 up are not negative and do not fall
    // under the control character test.
    for (const unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '\\' || c == '/' || c == ':') return false;
    return true;
}

}  // namespace

std::string file_name_for(const std::string& url) {
    std::string_view link(url);
    // The query goes first, because a "/" inside it would mislead the search for the last slash:
    // "a/setup.run?x=b/c" gives "setup.run". A link ending in "/" gives an empty name and so the
    // fallback.
    link = link.substr(0, link.find_first_of("?#"));
    const auto slash = link.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? link : link.substr(slash + 1);
    return plain_name(name) ? std::string(name) : std::string("Solvara-update") + kInstallerSuffix;
}

std::string download(const std::string& url, const ProgressFn& progress, std::chrono::milliseconds limit,
                     const std::function<bool()>& cancelled) {
    // Only a network address: a link from outside must not name a local file.
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
        throw net::Error(net::Kind::ConnectionError, "安装包地址不是 http(s) 链接：" + url);
    std::string error;
    FolderGuard folder{platform::make_private_temp_dir("solvara-update-", error)};
    if (folder.dir.empty()) throw LocalError(error);
    const std::string path = folder.dir + "/" + file_name_for(url);
    fetch_installer(url, path, progress, limit, cancelled);
    fetch_signature(url + ".sig", path + ".sig", limit, cancelled);
    // Reached when both fetches returned; from here the caller owns the folder.
    folder.keep = true;
    return path;
}

std::string progress_line(int& last, long long received, long long total) {
    if (total <= 0) return {};
    const int percent = static_cast<int>(received * 100 / total);
    // With last at 19, a report of 20 is logged and 21 to 29 stay silent. Since last changes just
    // on logged reports, the caller must pass the same variable throughout.
    if (last >= 0 && percent / 10 == last / 10) return {};
    last = percent;
    constexpr double kMiB = 1048576.0;
    char text[96];
    std::snprintf(text, sizeof text, "下载中 %d%%（%.0f/%.0fMB）", percent, static_cast<double>(received) / kMiB,
                  static_cast<double>(total) / kMiB);
    return text;
}

}  // namespace updater
