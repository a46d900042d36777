#include <filesystem>
#include <fstream>
#include <iterator>

#include "server_process.h"

namespace server_test {

std::vector<Backend> backends() {
    return {{"sqlite", [](const std::string& dir) { return std::vector<std::string>{"--data", dir + "/service-data"}; },
             [](const std::string& dir) {
                 std::string stored;
                 for (const auto& entry : std::filesystem::recursive_directory_iterator(dir + "/service-data")) {
                     std::ifstream in(entry.path(), std::ios::binary);
                     stored += std::string(std::istreambuf_iterator<char>(in), {});
                 }
                 return stored;
             }}};
}

}  // namespace server_test
