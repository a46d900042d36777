#pragma once
// The phone page: one HTML document with its style and script inline,
// built into the program from web/remote.html.

#include <string_view>

namespace remote_server {

std::string_view phone_page();

}  // namespace remote_server
