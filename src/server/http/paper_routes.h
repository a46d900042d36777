#pragma once
// Papers, owner keys, views and attempts, and the dashboard.

namespace httplib {
class Server;
}

namespace server {
class Storage;
}

namespace service {

struct Options;

void install_paper_routes(httplib::Server& http, server::Storage& storage, const Options& options);

}  // namespace service
