#pragma once
// The installer's download: into a new folder of this user alone, in blocks
// with a report after each, its detached signature beside it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>

namespace updater {

inline constexpr std::size_t kBlockSize = 262144;

// A failure on this computer (folder, file, signature, start); the text is
// shown as it is.
class LocalError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bytes received so far and the total (0 when the server gave none).
using ProgressFn = std::function<void(long long received, long long total)>;

// The name the download of `url` gets: the part after the last "/" (query
// and fragment left out), or "Solvara-update" + the installer suffix when
// that is empty or not a plain file name ("..", control characters, ...).
std::string file_name_for(const std::string& url);

// Fetches `url` (redirects followed) and `url` + ".sig" into a fresh private
// folder; `progress` is called after each block is written. The installer's
// path. Throws net::Error for the network and LocalError for this computer;
// a failed download leaves nothing behind. A missing signature (404) is not
// a failure here: the installer's check refuses the file.
std::string download(const std::string& url, const ProgressFn& progress,
                     std::chrono::milliseconds limit = std::chrono::seconds(60),
                     const std::function<bool()>& cancelled = {});

// The run log's line for a progress report: the first report, then one
// whenever the tens digit of the percentage changes. "" for none, and
// always for a total of 0. `last` is the percentage last logged (-1 before
// the first).
std::string progress_line(int& last, long long received, long long total);

}  // namespace updater
