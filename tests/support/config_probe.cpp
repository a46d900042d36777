// Runs the configuration store in a process of its own, from wherever the
// test copied this program (the program folder decides portable mode and is
// a migration source).
//   config_probe path          prints config_path()
//   config_probe load          prints the loaded record on one line
//   config_probe save JSON     saves the record, prints "ok PATH" or "fail TEXT"

#include <cstdio>
#include <string>

#include "config_store/configuration.h"
#include "config_store/data_folder.h"
#include "json/json.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string cmd = argv[1];
    if (cmd == "path") {
        std::printf("%s\n", config_store::config_path().c_str());
    } else if (cmd == "load") {
        std::printf("%s\n", json::dump_line(config_store::load()).c_str());
    } else if (cmd == "save" && argc > 2) {
        const auto record = json::parse(argv[2]);
        if (!record) return 2;
        const auto [ok, text] = config_store::save(*record);
        std::printf("%s %s\n", ok ? "ok" : "fail", text.c_str());
    } else {
        return 2;
    }
    return 0;
}
