// Per-user protection of stored secrets: authenticated encryption with a
// random key that lives outside the data folder, readable by this user only.
// A data folder copied to another account or computer cannot be opened there.

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "linux/file_util.h"
#include "platform.h"

namespace platform {

namespace {

constexpr unsigned char kFormat = 1;
using Key = std::string;  // crypto_secretbox_KEYBYTES bytes

std::string key_path() { return linux::config_home() + "/solvara/secret.key"; }

std::optional<Key> read_key() {
    auto bytes = linux::read_file(key_path());
    if (!bytes || bytes->size() != crypto_secretbox_KEYBYTES) return std::nullopt;
    return bytes;
}

// Creates the key once; a concurrent creator (another process) wins the race
// and its key is read back, so nobody ends up with two keys.
std::optional<Key> read_or_create_key() {
    if (auto key = read_key()) return key;
    const std::string path = key_path();
    if (!linux::make_dirs(path.substr(0, path.rfind('/')), 0700)) return std::nullopt;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno == EEXIST ? read_key() : std::nullopt;
    Key key(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(key.data(), key.size());
    const bool ok = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return key;
}

bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

const unsigned char* u8(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* u8(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

}  // namespace

std::optional<std::string> protect(const std::string& plain) {
    if (!sodium_ready()) return std::nullopt;
    const auto key = read_or_create_key();
    if (!key) return std::nullopt;
    std::string out(1 + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    out[0] = static_cast<char>(kFormat);
    unsigned char* nonce = u8(out) + 1;
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, u8(plain), plain.size(), nonce, u8(*key));
    return out;
}

std::optional<std::string> unprotect(const std::string& sealed) {
    constexpr size_t kOverhead = 1 + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (!sodium_ready() || sealed.size() < kOverhead || static_cast<unsigned char>(sealed[0]) != kFormat)
        return std::nullopt;
    const auto key = read_key();
    if (!key) return std::nullopt;
    const unsigned char* nonce = u8(sealed) + 1;
    const unsigned char* box = nonce + crypto_secretbox_NONCEBYTES;
    const size_t box_len = sealed.size() - 1 - crypto_secretbox_NONCEBYTES;
    std::string plain(box_len - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(u8(plain), box, box_len, nonce, u8(*key)) != 0) return std::nullopt;
    return plain;
}

}  // namespace platform
