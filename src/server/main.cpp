// solvara-server: the companion web service for papers, dashboards, sync
// and updates. TLS belongs to a reverse proxy in front of it.

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/resource_path.h"
#include "http/listener.h"
#include "http/service.h"
#include "options.h"
#include "secrets/secrets.h"
#include "storage/pg_conninfo.h"
#include "storage/pg_storage.h"
#include "storage/sqlite_storage.h"
#include "storage/sqlite_to_pg.h"

namespace {

namespace fs = std::filesystem;

std::string default_data_dir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/solvara-server";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/solvara-server";
    return "solvara-server-data";
}

int fail(const std::string& message) {
    std::fprintf(stderr, "solvara-server：%s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // SIGINT and SIGTERM end the service through one waiting thread. They are
    // blocked before anything else, so every thread started later inherits
    // the mask and a stop that comes early (right after the port is printed)
    // cannot end the process by the default action.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::string message;
    bool help = false;
    const auto options = server::parse_options(std::vector<std::string>(argv + 1, argv + argc), message, help);
    if (help) {
        std::fputs(message.c_str(), stdout);
        return 0;
    }
    if (!options) return fail(message);
    if (!secrets::init()) return fail("无法初始化随机数源（libsodium）");

    if (!options->migrate_from.empty()) {
        const bool copied = sqlite_to_pg::copy(options->migrate_from, options->db, message);
        std::fprintf(copied ? stdout : stderr, "solvara-server：%s\n", message.c_str());
        return copied ? 0 : 1;
    }

    std::string data_dir, error;
    std::unique_ptr<server::Storage> storage;
    if (options->storage == "postgresql") {
        data_dir = pg_conninfo::masked(options->db);
        storage = server::PgStorage::open(options->db, static_cast<std::size_t>(options->db_connections), error);
        if (!storage) return fail("无法打开数据库 " + data_dir + "：" + error);
    } else {
        data_dir = options->data_dir.empty() ? default_data_dir() : options->data_dir;
        std::error_code ec;
        // Sync data is private to its users: a folder made here is the
        // service account's alone.
        if (fs::create_directories(data_dir, ec) && !ec)
            fs::permissions(data_dir, fs::perms::owner_all, fs::perm_options::replace, ec);
        if (ec) return fail("无法建立数据目录 " + data_dir + "：" + ec.message());
        storage = server::SqliteStorage::open((fs::path(data_dir) / "solvara.db").string(), error);
        if (!storage) return fail("无法打开数据库：" + error);
    }

    service::Options routes;
    routes.public_url = options->public_url;
    routes.web_dir = options->web_dir.empty() ? fs::path(app::resource_path("web")) : fs::path(options->web_dir);
    routes.downloads_dir = options->downloads_dir;
    routes.log_requests = options->log_requests;

    server::Listener listener(static_cast<std::size_t>(options->workers), service::kMaxBody);
    service::install(listener, *storage, routes);
    const int port = listener.bind(options->host, options->port, error);
    if (port < 0) return fail(error);

    // The bound port alone on the first line of stdout: callers of --port 0
    // read it there.
    std::printf("%d\n", port);
    std::fflush(stdout);
    std::fprintf(stderr, "solvara-server：在 http://%s:%d 上服务，数据在 %s\n", options->host.c_str(), port,
                 data_dir.c_str());

    // A stop asked for before the listening loop runs waits for it: the
    // library's stop() does nothing until then.
    std::thread([&listener, stops] {
        int got = 0;
        sigwait(&stops, &got);
        while (!listener.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        listener.stop();
    }).detach();
    if (!listener.listen_after_bind()) return fail("服务意外停止");
    return 0;
}
