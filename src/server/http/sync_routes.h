#pragma once
// Sync codes, pulls and pushes.

namespace httplib {
class Server;
}

namespace server {
class Storage;
}

namespace service {

struct Options;

void install_sync_routes(httplib::Server& http, server::Storage& storage, const Options& options);

}  // namespace service
