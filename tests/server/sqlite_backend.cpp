#include "server_process.h"

namespace server_test {

std::vector<Backend> backends() {
    return {{"sqlite", [](const std::string& dir) { return std::vector<std::string>{"--data", dir + "/data"}; }}};
}

}  // namespace server_test
