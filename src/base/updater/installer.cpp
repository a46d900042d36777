/*
 * Checks the detached signature of a downloaded installer and starts it if the check passes. The
 * file is hashed piece by piece, so its size does not affect memory use. signature_valid reports
 * through its error text, which run_installer turns into a LocalError.
 */
#include "updater/installer.h"

#include <sodium.h>

#include <vector>

#include "build_settings.h"
#include "platform.h"
#include "updater/download.h"

namespace updater {

bool signature_valid(const std::string& path, std::string& error) {
    if (sodium_init() < 0) {
        error = "无法检查安装包的签名（加密库初始化失败）";
        return false;
    }
    unsigned char key[crypto_sign_PUBLICKEYBYTES];
    const std::string hex = build_settings::kPublisherKey;
    std::size_t key_len = 0;
    // The key must decode to its exact length; a build with an empty or short key refuses all
    // installers.
    if (sodium_hex2bin(key, sizeof key, hex.data(), hex.size(), nullptr, &key_len, nullptr) != 0 ||
        key_len != sizeof key) {
        error = "本程序没有带发布者的公钥，无法检查安装包";
        return false;
    }
    std::string sig;
    if (!platform::read_in_pieces(path + ".sig", 4096, [&](std::string_view piece) {
            // Stops appending once past 64 bytes, so an oversized file costs little memory yet
            // still fails the length test.
            if (sig.size() <= crypto_sign_BYTES) sig.append(piece);
        })) {
        error = "安装包没有签名，未启动";
        return false;
    }
    if (sig.size() != crypto_sign_BYTES) {
        error = "安装包的签名文件不对，未启动";
        return false;
    }
    // This multi-part interface signs a hash of the file (Ed25519ph), so a plain Ed25519 signature
    // over the same bytes does not verify.
    crypto_sign_state state;
    crypto_sign_init(&state);
    const bool read = platform::read_in_pieces(path, 1 << 16, [&](std::string_view piece) {
        crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
    });
    if (!read) {
        error = "读不了下载的安装包：" + path;
        return false;
    }
    std::vector<unsigned char> bytes(sig.begin(), sig.end());
    if (crypto_sign_final_verify(&state, bytes.data(), key) != 0) {
        error = "安装包的签名不对（文件可能被改过），未启动";
        return false;
    }
    return true;
}

void run_installer(const std::string& path) {
    std::string error;
    // Must stay ahead of the next two steps, so an unverified file is neither made executable nor
    // started.
    if (!signature_valid(path, error)) throw LocalError(error);
    if (!platform::make_executable(path)) throw LocalError("无法把安装包设为可执行：" + path);
    const std::vector<std::string> args(std::begin(kInstallerArgs), std::end(kInstallerArgs));
    const auto [started, message] = platform::start_detached(path, args);
    if (!started) throw LocalError(message);
}

}  // namespace updater
