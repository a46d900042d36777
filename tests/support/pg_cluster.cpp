/*
 * Runs one PostgreSQL server for the whole program through initdb and pg_ctl. shared builds the
 * cluster under a lock: the constructor makes the folder, runs initdb and calls start, and
 * create_database then adds databases over libpq. A failed step leaves running_ false instead of
 * throwing, and create_database then returns an empty string.
 */
#include "pg_cluster.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "fake_chat_server.h"

namespace test_support {

namespace {

namespace fs = std::filesystem;

const std::string kBin = "/usr/lib/postgresql/15/bin/";

std::unique_ptr<PgCluster>& instance() {
    static std::unique_ptr<PgCluster> cluster;
    return cluster;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

PgCluster& PgCluster::shared(bool durable) {
    static std::mutex m;
    std::lock_guard lock(m);
    if (!instance()) {
        instance().reset(new PgCluster(durable));
        // Registered after the static pointer exists, so at exit shutdown stops the server before
        // that pointer is destroyed.
        std::atexit(shutdown);
    }
    return *instance();
}

void PgCluster::shutdown() { instance().reset(); }

bool PgCluster::run_as_owner(const std::string& command) const {
    const std::string line = (geteuid() == 0 ? "runuser -u postgres -- " : "") + command + " >>" +
                             quoted(dir_ + "/commands.log") + " 2>&1";
    return std::system(line.c_str()) == 0;
}

PgCluster::PgCluster(bool durable) : durable_(durable) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/solvara-pg-XXXXXX";
    if (!mkdtemp(pattern.data())) return;
    dir_ = pattern;
    // mkdtemp gives the folder to root with mode 0700, so the postgres user could not use it
    // without the chown.
    if (geteuid() == 0) {
        const passwd* pw = getpwnam("postgres");
        if (!pw || chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
            std::fprintf(stderr, "PgCluster: no postgres user to own %s\n", dir_.c_str());
            return;
        }
    }
    // The server opens no TCP port; the number just names its socket file in dir_.
    port_ = test_support::unused_port();
    if (!run_as_owner(kBin + "initdb -D " + quoted(dir_ + "/data") + " -A trust -U postgres -E UTF8 --no-sync")) {
        std::fprintf(stderr, "PgCluster: initdb failed, see %s/commands.log\n", dir_.c_str());
        return;
    }
    if (!start()) std::fprintf(stderr, "PgCluster: the server did not start, see %s/server.log\n", dir_.c_str());
}

PgCluster::~PgCluster() {
    if (running_) stop();
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
}

bool PgCluster::start() {
    // Durability is not what the tests look at: no fsync keeps them fast on
    // a loaded machine.
    const std::string options = "-p " + std::to_string(port_) + " -k " + dir_ + " -c listen_addresses=''" +
                                (durable_ ? "" : " -c fsync=off -c synchronous_commit=off -c full_page_writes=off") +
                                " -c max_connections=300";
    // -w waits up to 60 seconds for the server to accept connections, so true means ready. Within
    // the outer quotes, '' closes and reopens them, leaving listen_addresses= empty.
    running_ = run_as_owner(kBin + "pg_ctl -D " + quoted(dir_ + "/data") + " -l " + quoted(dir_ + "/server.log") +
                            " -w -t 60 -o " + quoted(options) + " start");
    return running_;
}

bool PgCluster::stop() {
    const bool stopped = run_as_owner(kBin + "pg_ctl -D " + quoted(dir_ + "/data") + " -m fast -w -t 60 stop");
    if (stopped) running_ = false;
    return stopped;
}

std::string PgCluster::uri(const std::string& database) const {
    return "postgresql:///" + database + "?host=" + dir_ + "&port=" + std::to_string(port_) + "&user=postgres";
}

std::string PgCluster::create_database() {
    if (!running_) return {};
    // Process id and counter, as in t4242_1 then t4242_2; the counter also moves on failure, so a
    // name is not tried twice.
    const std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(++databases_);
    PGconn* conn = PQconnectdb(uri("postgres").c_str());
    bool made = false;
    if (PQstatus(conn) == CONNECTION_OK) {
        PGresult* r = PQexec(conn, ("CREATE DATABASE " + name).c_str());
        made = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!made) std::fprintf(stderr, "PgCluster: %s", PQerrorMessage(conn));
        PQclear(r);
    }
    // libpq needs PQfinish even for a connection that failed.
    PQfinish(conn);
    return made ? uri(name) : std::string();
}

}  // namespace test_support
