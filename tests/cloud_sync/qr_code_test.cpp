// QR codes read back by a real decoder (zbarimg), and the addresses they carry.

#include <gtest/gtest.h>

#include "cloud_sync/cloud_sync.h"
#include "qr_code/qr_code.h"
#include "qr_decode.h"

namespace {

using test_support::qr_decoded;

TEST(QrCode, DecodesBackToTheExactAddress) {
    const std::string pairing = cloud_sync::pairing_address("https://quiz.example.com", " ab12cd34 ",
                                                            "Zx_9-kQ2mN7pR4sT6vW8yA1bC3dE5fG0");
    EXPECT_EQ(pairing, "https://quiz.example.com/sync.html?code=ab12cd34&key=Zx_9-kQ2mN7pR4sT6vW8yA1bC3dE5fG0");
    const std::string texts[] = {
        "http://192.168.1.23:18765/",
        pairing,
        "https://quiz.example.com/sync.html?code=" + std::string(200, 'a') + "&key=" + std::string(300, 'B'),
        "同步码：ab12cd34",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 60));
        const QImage img = qr_code::image(text);
        ASSERT_FALSE(img.isNull());
        // 8 px modules, a white quiet zone of 2 modules, a finder pattern's dark corner inside it.
        EXPECT_EQ(img.width(), img.height());
        EXPECT_EQ((img.width() / qr_code::kModulePx - 2 * qr_code::kQuietModules - 21) % 4, 0);
        for (int i = 0; i < 2 * qr_code::kModulePx; ++i) EXPECT_EQ(qGray(img.pixel(i, i)), 255);
        EXPECT_EQ(qGray(img.pixel(2 * qr_code::kModulePx, 2 * qr_code::kModulePx)), 0);
        EXPECT_EQ(qr_decoded(qr_code::png(text)), text);
    }
    // The smallest symbol: a short address needs version 2 at level M (25 modules).
    EXPECT_EQ(qr_code::image("http://192.168.1.23:18765/").width(), (25 + 4) * qr_code::kModulePx);
    EXPECT_TRUE(qr_code::image(std::string(4000, 'x')).isNull()) << "more than a QR code holds";
    EXPECT_TRUE(qr_code::png("").isEmpty());
}

TEST(QrCode, SyncPageAddresses) {
    EXPECT_EQ(cloud_sync::web_page("http://127.0.0.1:8787", " ab12cd34"), "http://127.0.0.1:8787/sync.html#ab12cd34");
    EXPECT_EQ(cloud_sync::web_page("http://127.0.0.1:8787", ""), "http://127.0.0.1:8787/sync.html");
    // A typed value keeps to its own query value.
    EXPECT_EQ(cloud_sync::pairing_address("http://h", "a&b", "k#1 2"), "http://h/sync.html?code=a%26b&key=k%231%202");
}

}  // namespace
