// Steps of the Win32 tests that need a process of their own (a crash) or
// another Wine prefix (another account).
//
//   win32_probe seal TEXT FILE       protect TEXT, write the sealed bytes to FILE
//   win32_probe open FILE            print what FILE opens to; exit 1 when it does not open
//   win32_probe register NAME EXE    autostart entry NAME and the scheme NAME for EXE
//   win32_probe crash LOG            fatal handler on LOG, then a bad memory access
//   win32_probe abort LOG            fatal handler on LOG, then abort()
//   win32_probe print LOG            standard output and error into LOG, then a line on each

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: win32_probe seal TEXT FILE | open FILE | register NAME EXE | crash LOG | abort LOG | print LOG\n");
    return 2;
}

int open_log(const char* path) { return _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE); }

// A real fault: read back through a volatile, GCC cannot drop the store as unreachable.
__attribute__((noinline)) void bad_access() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string step = argv[1];
    if (step == "seal" && argc == 4) {
        const auto sealed = platform::protect(argv[2]);
        if (!sealed) return 1;
        return platform::write_file_atomic(argv[3], *sealed, platform::FileAccess::Private).first ? 0 : 1;
    }
    if (step == "open") {
        std::ifstream in(argv[2], std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        const auto plain = platform::unprotect(bytes.str());
        if (!plain) return 1;
        std::printf("%s\n", plain->c_str());
        return 0;
    }
    if (step == "register" && argc == 4) {
        const auto autostart = platform::set_autostart(argv[2], argv[3], {"--tray"}, true);
        const auto scheme = platform::register_url_scheme(argv[2], argv[2], argv[3]);
        if (!autostart.first || !scheme.first) {
            std::fprintf(stderr, "%s / %s\n", autostart.second.c_str(), scheme.second.c_str());
            return 1;
        }
        return 0;
    }
    if (step == "print") {
        const int fd = platform::open_log(argv[2]);
        if (fd < 0 || !platform::redirect_std_streams(fd)) return 1;
        std::printf("printf line\n");
        std::fflush(stdout);
        std::fprintf(stderr, "stderr line\n");
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), "handle line\n", 12, &written, nullptr);
        return 0;
    }
    if (step == "crash" || step == "abort") {
        const int fd = open_log(argv[2]);
        if (fd < 0) return 1;
        platform::install_fatal_handler(fd);
        if (step == "abort") std::abort();
        bad_access();
        return 0;
    }
    return usage();
}
