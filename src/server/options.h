#pragma once
// The command line of solvara-server.

#include <optional>
#include <string>
#include <vector>

namespace server {

struct Options {
    std::string host = "127.0.0.1";
    int port = 8787;
    std::string data_dir;  // default: $XDG_DATA_HOME/solvara-server
    std::string storage = "sqlite";  // or "postgresql" with `db`
    std::string db;                  // a postgresql:// URI or key=value string
    int db_connections = 16;         // per process
    std::string migrate_from;        // a SQLite file to copy into `db`, then exit
    std::string downloads_dir;
    std::string public_url;  // without a trailing "/"
    std::string web_dir;     // default: the program's shipped web folder
    int workers = 256;
    bool log_requests = true;
};

// The options of `args` (without the program name). nullopt with `message`
// set for a mistake; with `message` set to the help text for --help.
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& message, bool& help);

std::string usage();

}  // namespace server
