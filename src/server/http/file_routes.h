#pragma once
// The update area, the quiz page with its paper, and the web folder; registered
// last, since the web folder takes every other path.

namespace httplib {
class Server;
}

namespace server {
class Storage;
}

namespace service {

struct Options;

void install_file_routes(httplib::Server& http, server::Storage& storage, const Options& options);

}  // namespace service
