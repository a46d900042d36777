// Per-user protection of stored secrets: authenticated encryption with a
// random key that lives outside the data folder, readable by this user only.
// A data folder copied to another account or computer cannot be opened there.

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/notice.h"
#include "linux/file_util.h"
#include "platform.h"

namespace platform {

namespace {

constexpr unsigned char kFormat = 1;
using Key = std::string;  // crypto_secretbox_KEYBYTES bytes

std::string key_path() { return linux::config_home() + "/solvara/secret.key"; }

std::string octal(mode_t mode) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode & 07777));
    return buf;
}

// The key as it must be kept: a plain file of this user that nobody else can
// read. One that others could read is narrowed to 0600 and stays in use (the
// log says it was open); a link, another user's file or one that cannot be
// narrowed is refused.
std::optional<Key> read_key() {
    const std::string path = key_path();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) common::notice("密钥文件 " + path + " 是一个链接，不使用它");
        return std::nullopt;
    }
    struct stat st {};
    std::optional<Key> key;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        common::notice("密钥文件 " + path + " 不是当前用户自己的文件，不使用它");
    } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) {
        common::notice("密钥文件 " + path + " 的权限是 " + octal(st.st_mode) + "，别人也能读取，且无法改为 0600：不使用它");
    } else {
        if ((st.st_mode & 077) != 0)
            common::notice("密钥文件 " + path + " 的权限是 " + octal(st.st_mode) + "，别人也能读取：已改为 0600");
        key = linux::read_fd(fd);
    }
    ::close(fd);
    if (!key || key->size() != crypto_secretbox_KEYBYTES) return std::nullopt;
    return key;
}

// Creates the key once, whole or not at all; a concurrent creator (another
// process) wins the race and its key is read back, so nobody ends up with
// two keys.
std::optional<Key> read_or_create_key() {
    if (auto key = read_key()) return key;
    const std::string path = key_path();
    if (!linux::make_dirs(path.substr(0, path.rfind('/')), 0700)) return std::nullopt;
    Key key(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(key.data(), key.size());
    if (write_file_atomic(path, key, FileAccess::Private, /*replace=*/false).first) return key;
    return read_key();  // made meanwhile by another process, or refused above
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
