// The update check against the real companion service's download area and a
// stand-in of the releases API on 127.0.0.1; downloads through the asset
// links' redirects; signed, unsigned and altered installers.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "build_settings.h"
#include "net/error.h"
#include "server_process.h"
#include "test_env.h"
#include "updater/download.h"
#include "updater/installer.h"
#include "updater/update_check.h"
#include "updater/version.h"

namespace {

namespace fs = std::filesystem;
using server_test::ServiceTest;

const std::string kRepo = "makers/solvara-pc";

// The releases API as the updater asks it: a latest release (status and body
// set by the test), and asset links that answer 302 to the service's files.
class ReleasesStandIn {
public:
    // Both routes are registered before the thread starts to listen. The handlers run on the
    // server's own threads while the test reads and writes the same members, so those accesses go
    // through mutex_.
    explicit ReleasesStandIn(int service_port) {
        server_.Get("/repos/" + kRepo + "/releases/latest", [this](const httplib::Request& q, httplib::Response& r) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++asked_;
            user_agent_ = q.get_header_value("User-Agent");
            r.status = status_;
            r.set_content(body_, "application/json");
        });
        // The captured group is the file name: /assets/a.run redirects to /download/a.run on the
        // service. The port is captured by value, so this handler needs no lock.
        server_.Get(R"(/assets/(.+))", [service_port](const httplib::Request& q, httplib::Response& r) {
            r.set_redirect("http://127.0.0.1:" + std::to_string(service_port) + "/download/" + q.matches[1].str(), 302);
        });
        // Binding happens before the thread starts, so port_ is known when the constructor
        // returns. The wait after it makes sure the server is running, since stop() in the
        // destructor has to find a running server to end.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ReleasesStandIn() {
        // listen_after_bind returns only once the server is stopped; joining first would wait
        // forever.
        server_.stop();
        thread_.join();
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Status and body change under one lock, so a request cannot see the new status with the old
    // body.
    void answer(int status, const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = status;
        body_ = body;
    }
    // Counts requests for the latest release, not for assets, over the whole life of the object.
    // Callers compare it before and after a step.
    int asked() {
        std::lock_guard<std::mutex> lock(mutex_);
        return asked_;
    }
    std::string user_agent() {
        std::lock_guard<std::mutex> lock(mutex_);
        return user_agent_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    // Until answer() is called the API replies 500, so a test that relies on it has to set a reply
    // first.
    int status_ = 500;
    std::string body_ = "{}";
    int asked_ = 0;
    std::string user_agent_;
};

// The stream is a temporary, so the file is flushed and closed when the statement ends and other
// processes then see the complete contents.
void write_file(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A file that cannot be opened gives an empty string, so a comparison fails instead of throwing.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Updater : public ServiceTest {
protected:
    void SetUp() override {
        // The service starts once, with its download area: one stopped
        // right after its start may miss the stop.
        home_ = std::make_unique<test_support::ScopedHome>();
        fs::create_directories(web_dir());
        // Downloads land in this home's own temporary folder.
        fs::create_directories(tmp());
        // Set after the folder exists and before any download, so what the updater leaves behind
        // can be found under tmp(), which two tests check for being empty or being the parent
        // folder.
        home_->set_env("TMPDIR", QString::fromStdString(tmp()));
        restart({"--downloads", downloads()});
        releases_ = std::make_unique<ReleasesStandIn>(process().port());
    }
    void TearDown() override {
        releases_.reset();
        ServiceTest::TearDown();
    }

    std::string downloads() const { return root() + "/downloads"; }
    std::string tmp() const { return root() + "/tmp"; }
    std::string base() const { return process_->base(); }
    // The order is the site's origin, the releases API's origin and the repository; the site comes
    // first in the check as well.
    updater::Sources sources() const { return {base(), releases_->origin(), kRepo}; }

    // Signs a file of the download area with the build tree's test key.
    void sign(const std::string& name, const std::string& secret = SOLVARA_TEST_PUBLISHER_SECRET) {
        // Leaves the signature beside the file as name.sig. It covers the bytes present now, so
        // the file must be written first. A failed ASSERT here leaves this helper only; the
        // calling test carries on.
        QProcess p;
        p.start(test_support::built_program("solvara-sign"),
                {"sign", QString::fromStdString(secret), QString::fromStdString(downloads() + "/" + name)});
        ASSERT_TRUE(p.waitForFinished(20000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    std::unique_ptr<ReleasesStandIn> releases_;
};

// ---- checking ----

struct CheckCase {
    const char* name;
    std::optional<std::string> site;  // version.json; none: the file is missing (404)
    int github_status;
    std::string github_body;
    // ok tells that some source gave a usable answer; has_update may still be false then, for an
    // equal version or a release without an installer.
    bool ok, has_update;
    std::string latest;
    std::string url;                  // "{base}" and "{api}" stand for the origins
    long long size;
    // True when the site's answer was not enough and exactly one request to the releases API is
    // expected.
    bool github_asked;
    // Empty means that no error text at all is expected; otherwise the error must start with this.
    std::string error_prefix;
};

std::string expand(std::string text, const std::string& base, const std::string& api) {
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{base}", base}, {"{api}", api}})
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key)) text.replace(at, key.size(), value);
    return text;
}

TEST_P(Updater, CheckAsksTheSiteFirstAndTheReleasesOnlyWhenItHasNoVersion) {
    // The zip comes first and must be passed over. The second name ends in .RUN, so the installer
    // suffix has to match without regard to case.
    const std::string release = R"({"tag_name": "v9.1.0", "body": "新版说明", "assets": [
        {"name": "setup.zip", "browser_download_url": "{api}/assets/setup.zip", "size": 5},
        {"name": "Solvara-9.1.0.RUN", "browser_download_url": "{api}/assets/Solvara-9.1.0.RUN", "size": 1234}]})";
    // Taken from the running code so the cases for an equal version stay equal when the
    // application's version changes.
    const std::string current = updater::current_version();
    // An empty site link falls back to the service's own latest-installer address, while a given
    // link is kept. The version "vV" has nothing left after its prefix letters and counts as no
    // version, so the releases are asked. A release with no .run asset reports its version but no
    // update, even when newer.
    const CheckCase cases[] = {
        {"site newer", R"({"version": "v9.0.0", "url": "", "notes": "修复若干问题", "size": 77})", 200, release,
         true, true, "9.0.0", "{base}/download/Solvara-PC-latest.run", 77, false, ""},
        {"site link kept", R"({"version": "9.0.0", "url": "https://cdn.example.com/x.run"})", 200, release,
         true, true, "9.0.0", "https://cdn.example.com/x.run", 0, false, ""},
        {"site equal", R"({"version": ")" + current + R"(", "url": ""})", 200, release,
         true, false, current, "{base}/download/Solvara-PC-latest.run", 0, false, ""},
        {"site empty, releases newer", R"({"version": "vV", "url": "x"})", 200, release,
         true, true, "9.1.0", "{api}/assets/Solvara-9.1.0.RUN", 1234, true, ""},
        {"site missing, release without installer", std::nullopt, 200,
         R"({"tag_name": "v9.1.0", "assets": [{"name": "setup.zip", "browser_download_url": "{api}/assets/setup.zip"}]})",
         true, false, "9.1.0", "", 0, true, ""},
        {"site not JSON, release not newer", "<html>维护中</html>", 200,
         R"({"tag_name": ")" + current + R"(", "assets": [{"name": "a.run", "browser_download_url": "{api}/assets/a.run"}]})",
         true, false, current, "{api}/assets/a.run", 0, true, ""},
        {"site empty, releases failing", R"({"version": ""})", 503, R"({"message": "busy"})",
         false, false, "", "", 0, true, "site: empty version | github: HTTPError: 503"},
        {"both failing", std::nullopt, 404, R"({"message": "Not Found"})",
         false, false, "", "", 0, true, "site: HTTPError: 404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one service and one folder, so the previous case's version.json would
        // otherwise answer for a case where the file should be missing.
        fs::remove(downloads() + "/version.json");
        if (c.site) write_file(downloads() + "/version.json", *c.site);
        releases_->answer(c.github_status, expand(c.github_body, base(), releases_->origin()));
        // The counter runs on across cases, so each one looks at the difference.
        const int asked_before = releases_->asked();

        const updater::CheckResult r = updater::check(sources(), std::chrono::seconds(10));
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.has_update, c.has_update);
        EXPECT_EQ(r.latest, c.latest);
        EXPECT_EQ(r.url, expand(c.url, base(), releases_->origin()));
        EXPECT_EQ(r.size, c.size);
        EXPECT_EQ(releases_->asked() - asked_before, c.github_asked ? 1 : 0);
        if (c.error_prefix.empty()) {
            EXPECT_EQ(r.error, "");
        } else {
            // rfind with position 0 can match only at the start, so the result 0 means the text
            // begins with the prefix.
            EXPECT_EQ(r.error.rfind(c.error_prefix, 0), 0u) << r.error;
            // When both sources fail, the message has to carry the second reason as well, after
            // the separator.
            EXPECT_NE(r.error.find(" | github: HTTPError: "), std::string::npos) << r.error;
        }
    }
    // Holds the header of the last request that reached the API, here from the final case.
    EXPECT_EQ(releases_->user_agent(), "Solvara-PC-Updater");
}

TEST_P(Updater, CheckWithNothingListeningSaysWhatFailedAtEachSource) {
    // Both sources point at a port where no server is expected, so the failures come from
    // connecting and not from an HTTP status.
    const updater::CheckResult r = updater::check({"http://127.0.0.1:9", "http://127.0.0.1:9", kRepo},
                                                  std::chrono::seconds(5));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.has_update);
    EXPECT_EQ(r.error.rfind("site: ConnectionError: ", 0), 0u) << r.error;
    EXPECT_NE(r.error.find(" | github: ConnectionError: "), std::string::npos) << r.error;
}

// ---- downloading ----

// Blocks of 256 KiB: exactly one report after each, through the asset
// link's redirect, into a private folder under the file's own name.
TEST_P(Updater, DownloadReportsEveryBlockAndTheLogTakesElevenLines) {
    // 100 blocks of 256 KiB make exactly 25 MB, so report number k stands at k percent.
    std::string payload(100 * updater::kBlockSize, '\0');
    // The pattern repeats every 251 bytes, which does not divide the block size, so consecutive
    // blocks differ and a repeated or swapped block changes the contents.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 131 % 251);
    write_file(downloads() + "/a.run", payload);

    std::vector<std::pair<long long, long long>> reports;
    std::vector<std::string> lines;
    // progress_line keeps its state in this variable between reports; -1 means nothing has been
    // logged yet.
    int last = -1;
    const std::string path = updater::download(releases_->origin() + "/assets/a.run", [&](long long got, long long total) {
        reports.emplace_back(got, total);
        if (auto line = updater::progress_line(last, got, total); !line.empty()) lines.push_back(line);
    });

    ASSERT_EQ(reports.size(), 100u);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].first, static_cast<long long>((i + 1) * updater::kBlockSize));
        EXPECT_EQ(reports[i].second, static_cast<long long>(payload.size()));
    }
    // One line for the first report at 1 % and one for each of 10, 20 and so on up to 100 %. At 10
    // % the download has 2.5 MB, shown as 2, so megabytes are cut down to whole numbers.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines.front(), "下载中 1%（0/25MB）");
    EXPECT_EQ(lines[1], "下载中 10%（2/25MB）");
    EXPECT_EQ(lines.back(), "下载中 100%（25/25MB）");

    EXPECT_EQ(fs::path(path).filename(), "a.run");
    // Compared inside EXPECT_TRUE, so a mismatch does not print 25 MB of bytes on each side.
    EXPECT_TRUE(read_file(path) == payload);
    const fs::path folder = fs::path(path).parent_path();
    EXPECT_EQ(folder.parent_path(), fs::path(tmp()));
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a directory would fail the S_ISDIR check.
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_FALSE(fs::exists(path + ".sig")) << "the service has no signature for it";

    // A second download gets a folder of its own.
    const std::string again = updater::download(releases_->origin() + "/assets/a.run", {});
    EXPECT_NE(fs::path(again).parent_path(), folder);
}

TEST_P(Updater, FailedDownloadThrowsAndLeavesNothingBehind) {
    // Written as try and catch because the kind and the status of the error are examined, which
    // EXPECT_THROW does not allow.
    try {
        updater::download(releases_->origin() + "/assets/missing.run", {});
        ADD_FAILURE() << "a missing installer downloaded";
    } catch (const net::Error& e) {
        EXPECT_EQ(e.kind(), net::Kind::HTTPError);
        EXPECT_EQ(e.status(), 404);
    }
    // The private folder itself must be gone too, not just the partial file.
    EXPECT_TRUE(fs::is_empty(tmp()));
    // Schemes other than the web ones are refused with the same error type, and nothing is created
    // for them.
    for (const std::string url : {"file:///etc/passwd", "ftp://127.0.0.1/a.run"})
        EXPECT_THROW(updater::download(url, {}), net::Error) << url;
    EXPECT_TRUE(fs::is_empty(tmp()));
}

// ---- the installer ----

// A shell installer that tells what it was started with, and whether it
// runs in its own session without the descriptor `leak_fd` of ours.
std::string installer_script(const std::string& marker, int leak_fd) {
    // The sixth field of /proc/PID/stat is the session id; it equals the process id when the
    // script leads its own session. The file names used here contain no spaces, so the fields
    // split correctly. The report is written to a .part file and then renamed, so a test that sees
    // the marker sees all of it.
    return "#!/bin/sh\n"
           "read -r pid comm state ppid pgrp sid rest < /proc/$$/stat\n"
           "{ echo \"args=$*\"\n"
           "  [ \"$sid\" = \"$$\" ] && echo own-session\n"
           "  [ -e /proc/$$/fd/" + std::to_string(leak_fd) + " ] && echo leaked\n"
           "  echo \"stdin=$(readlink /proc/$$/fd/0)\"\n"
           "} > '" + marker + ".part' && mv '" + marker + ".part' '" + marker + "'\n";
}

TEST_P(Updater, SignedInstallerStartsDetachedWithTheSilentArguments) {
    if (std::string(SOLVARA_TEST_PUBLISHER_SECRET).empty()) GTEST_SKIP() << "the build carries a real publisher key";
    // A descriptor any child would inherit unless it is closed for it.
    int leak[2];
    // pipe() sets no close-on-exec flag, so the descriptor would pass to a child by default.
    ASSERT_EQ(::pipe(leak), 0);
    const std::string marker = root() + "/installed.txt";
    write_file(downloads() + "/Solvara-9.1.0.run", installer_script(marker, leak[0]));
    // Signed before the download, because the updater fetches the .sig file together with the
    // installer.
    sign("Solvara-9.1.0.run");

    const std::string path = updater::download(releases_->origin() + "/assets/Solvara-9.1.0.run", {});
    EXPECT_EQ(fs::path(path).filename(), "Solvara-9.1.0.run");
    ASSERT_TRUE(fs::exists(path + ".sig"));
    updater::run_installer(path);

    // The installer runs detached and run_installer does not hand back its result, so the test
    // polls for the marker.
    EXPECT_TRUE(test_support::eventually([&] { return fs::exists(marker); }, 20000));
    // The exact comparison also proves what is absent: a "leaked" line would appear if the pipe
    // had been inherited.
    EXPECT_EQ(read_file(marker), "args=/SILENT /CLOSEAPPLICATIONS /NORESTART\nown-session\nstdin=/dev/null\n");
    ::close(leak[0]);
    ::close(leak[1]);
}

TEST_P(Updater, InstallerThatFailsItsSignatureNeverStarts) {
    if (std::string(SOLVARA_TEST_PUBLISHER_SECRET).empty()) GTEST_SKIP() << "the build carries a real publisher key";
    // Another publisher's key, made for this test.
    const std::string other_key = root() + "/other.key";
    QProcess keygen;
    // Creates a valid key that does not match the publisher key built in, so a signature made with
    // it is well formed but does not belong to the publisher.
    keygen.start(test_support::built_program("solvara-sign"), {"keygen", QString::fromStdString(other_key)});
    ASSERT_TRUE(keygen.waitForFinished(20000));
    ASSERT_EQ(keygen.exitCode(), 0);

    // prepare acts before the download and after acts between the download and the start. Together
    // they show that the check looks at the local file at the moment of running it, not just at
    // what the service sent.
    const struct {
        const char* name;
        std::function<void(const std::string& file)> prepare;  // on the service's copy
        std::function<void(const std::string& path)> after;    // on the downloaded copy
        const char* error;
    } cases[] = {
        {"unsigned", [](const std::string&) {}, [](const std::string&) {}, "没有签名"},
        {"altered on the service after signing",
         [&](const std::string& file) {
             sign(file);
             // Appending after signing leaves the .sig file as it was, so it no longer covers the
             // contents.
             std::ofstream(downloads() + "/" + file, std::ios::app) << "rm -rf \"$HOME\"\n";
         },
         [](const std::string&) {}, "签名不对"},
        {"signed by another key", [&](const std::string& file) { sign(file, other_key); },
         [](const std::string&) {}, "签名不对"},
        {"swapped after the download",
         [&](const std::string& file) { sign(file); },
         [](const std::string& path) { std::ofstream(path, std::ios::app) << "echo swapped\n"; }, "签名不对"},
        {"signature cut short",
         [&](const std::string& file) {
             sign(file);
             // A signature of the wrong length gets its own message, distinct from one that does
             // not verify.
             fs::resize_file(downloads() + "/" + file + ".sig", 63);
         },
         [](const std::string&) {}, "签名文件不对"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own file and marker, so a marker left by one cannot be taken for
        // another's. The counter is used again at the end to visit them all.
        const std::string file = "bad" + std::to_string(++n) + ".run";
        const std::string marker = root() + "/" + file + ".ran";
        // The descriptor number does not matter here, since the script must not run at all.
        write_file(downloads() + "/" + file, installer_script(marker, 999));
        c.prepare(file);
        const std::string path = updater::download(releases_->origin() + "/assets/" + file, {});
        c.after(path);
        try {
            updater::run_installer(path);
            ADD_FAILURE() << "started";
        } catch (const updater::LocalError& e) {
            // Matching the message tells the reasons apart; the exception type alone is the same
            // for each refusal.
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0111, 0u) << "a refused file is not made executable";
    }
    // Nothing refused ran, not even late.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 1; i <= n; ++i) EXPECT_FALSE(fs::exists(root() + "/bad" + std::to_string(i) + ".run.ran"));
}

TEST_P(Updater, InstallerThatCannotStartIsReported) {
    if (std::string(SOLVARA_TEST_PUBLISHER_SECRET).empty()) GTEST_SKIP() << "the build carries a real publisher key";
    // Signed, but not a program the system can run.
    write_file(downloads() + "/odd.run", std::string("\x7f" "ELF not really", 15));
    // The valid signature takes run_installer past its check, so the error below comes from the
    // start itself.
    sign("odd.run");
    const std::string path = updater::download(releases_->origin() + "/assets/odd.run", {});
    // The same type as for a refused signature, so a caller handles both in one place.
    EXPECT_THROW(updater::run_installer(path), updater::LocalError);
}

// Runs each test of the fixture once per backend, with the backend's name in the test name.
INSTANTIATE_TEST_SUITE_P(Storage, Updater, ::testing::ValuesIn(server_test::backends()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
