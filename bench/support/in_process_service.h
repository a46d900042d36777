/*
 * Opens a fresh store, installs the routes on a listener and serves them from a background thread,
 * all within the constructor, so a finished object can be given requests at once through port() or
 * base(). A failing step throws. The destructor stops the listener, joins the thread and then
 * deletes the folder.
 */
#pragma once
// The companion service inside the benchmark's own process: its real
// routes and SQLite store on a loopback port, in a temporary folder that
// goes with it.

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "http/listener.h"
#include "http/service.h"
#include "secrets/secrets.h"
#include "storage/sqlite_storage.h"

namespace bench_support {

class InProcessService {
public:
    explicit InProcessService(std::size_t workers) {
        secrets::init();
        std::string pattern = "/tmp/solvara-service-bench-XXXXXX";
        // mkdtemp replaces the X characters in place, so pattern then holds the real path.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
        dir_ = pattern;
        std::string error;
        storage_ = server::SqliteStorage::open(dir_ + "/solvara.db", error);
        if (!storage_) throw std::runtime_error(error);
        service::Options options;
        options.web_dir = dir_;
        options.log_requests = false;
        listener_ = std::make_unique<server::Listener>(workers, service::kMaxBody);
        service::install(*listener_, *storage_, options);
        // Port 0 takes any free port. Binding before the thread starts makes port_ final before
        // anyone can read it.
        port_ = listener_->bind("127.0.0.1", 0, error);
        if (port_ < 0) throw std::runtime_error(error);
        thread_ = std::thread([this] { listener_->listen_after_bind(); });
    }
    ~InProcessService() {
        listener_->stop();
        thread_.join();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    InProcessService(const InProcessService&) = delete;
    InProcessService& operator=(const InProcessService&) = delete;

    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    std::string dir_;
    std::unique_ptr<server::SqliteStorage> storage_;
    // Declared after storage_ so that it is destroyed first, as its routes were installed with a
    // reference to the store.
    std::unique_ptr<server::Listener> listener_;
    int port_ = -1;
    std::thread thread_;
};

}  // namespace bench_support
