// One device's side of a sync in a process of its own, so it can run with
// a clock of its own (faketime):
//   sync_probe save QUESTION ANSWER   saves a bank row, prints "ok" or "fail"
//   sync_probe sync                   runs one sync, prints its result record

#include <cstdio>
#include <string>

#include "cloud_sync/cloud_sync.h"
#include "question_bank/question_bank.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string cmd = argv[1];
    if (cmd == "save" && argc > 3) {
        if (!question_bank::init_db()) return 1;
        std::printf("%s\n", question_bank::save(argv[2], argv[3]) ? "ok" : "fail");
    } else if (cmd == "sync") {
        std::printf("%s\n", json::dump_line(cloud_sync::sync_now()).c_str());
    } else {
        return 2;
    }
    return 0;
}
