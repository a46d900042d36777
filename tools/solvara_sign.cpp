// Signs installers for the updater with the publisher's Ed25519 key.
//
//   solvara-sign keygen SECRET_FILE        new key pair; prints the public key (hex)
//   solvara-sign sign SECRET_FILE FILE     writes FILE.sig, the detached signature
//
// The signature is Ed25519ph (libsodium's multi-part form) over the whole file,
// so installers of any size are signed and checked without holding them in
// memory. Only libsodium and the C++ library: the build also compiles this at
// configure time to make its test key pair.

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

int usage() {
    std::cerr << "usage: solvara-sign keygen SECRET_FILE | sign SECRET_FILE FILE\n";
    return 2;
}

std::string hex(const unsigned char* bytes, std::size_t n) {
    std::vector<char> out(n * 2 + 1);
    sodium_bin2hex(out.data(), out.size(), bytes, n);
    return out.data();
}

int keygen(const std::string& secret_file) {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    // The secret key is for its owner alone and never overwrites another.
    const int fd = ::open(secret_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    const bool written = fd >= 0 && ::write(fd, sk, sizeof sk) == static_cast<ssize_t>(sizeof sk);
    sodium_memzero(sk, sizeof sk);
    if (fd < 0 || !written || ::close(fd) != 0) {
        std::perror(secret_file.c_str());
        return 1;
    }
    std::cout << hex(pk, sizeof pk) << "\n";
    return 0;
}

int sign(const std::string& secret_file, const std::string& file) {
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    std::ifstream key(secret_file, std::ios::binary);
    if (!key.read(reinterpret_cast<char*>(sk), sizeof sk)) {
        std::cerr << secret_file << ": not a secret key\n";
        return 1;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::perror(file.c_str());
        return 1;
    }
    crypto_sign_state state;
    crypto_sign_init(&state);
    std::vector<char> buffer(1 << 16);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
        crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                           static_cast<unsigned long long>(in.gcount()));
    if (in.bad()) {
        std::perror(file.c_str());
        return 1;
    }
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_final_create(&state, sig, nullptr, sk);
    sodium_memzero(sk, sizeof sk);
    std::ofstream out(file + ".sig", std::ios::binary | std::ios::trunc);
    if (!out.write(reinterpret_cast<const char*>(sig), sizeof sig) || !out.flush()) {
        std::perror((file + ".sig").c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) return 1;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "keygen") return keygen(args[1]);
    if (args.size() == 3 && args[0] == "sign") return sign(args[1], args[2]);
    return usage();
}
