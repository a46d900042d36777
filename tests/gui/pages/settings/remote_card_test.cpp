// The phone-remote card against the real service on 127.0.0.1: the switch
// starts and stops it at once, the labels follow, and a code drawn anew
// after wrong attempts shows without a click.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "fake_chat_server.h"
#include "pages/settings/remote_card.h"
#include "remote_client.h"
#include "remote_server.h"
#include "test_env.h"

namespace {

struct Stopped {
    ~Stopped() { remote_server::shutdown(); }
};

TEST(RemoteCard, SwitchStartsAndStopsTheServiceAndTheLabelsFollow) {
    test_support::ScopedHome home;
    Stopped stopped;
    const int port = test_support::unused_port();
    RemoteCard card(Json{{"remote_on", false}, {"remote_port", port}});
    EXPECT_FALSE(card.remote_box()->isChecked());
    EXPECT_EQ(card.port_edit()->text(), QString::number(port));
    EXPECT_EQ(card.state_label()->text(), "未开启");
    EXPECT_EQ(card.code_label()->text(), "------");

    card.qr_button()->click();
    EXPECT_EQ(card.state_label()->text(), "先开启遥控");
    card.open_button()->click();
    EXPECT_EQ(card.state_label()->text(), "先开启遥控");

    card.remote_box()->setChecked(true);
    EXPECT_EQ(card.state_label()->text(), "遥控已开启");
    EXPECT_EQ(remote_server::info()["port"], port);
    const QString code = card.code_label()->text();
    EXPECT_EQ(code.toStdString(), remote_server::pair_code());
    EXPECT_EQ(card.values(), (Json{{"remote_on", true}, {"remote_port", port}}));

    card.do_remote_toggle(true);
    EXPECT_EQ(card.state_label()->text(), "已经在运行");
    EXPECT_EQ(card.code_label()->text(), code);

    // Wrong codes from many phones: the card shows the code drawn anew.
    for (int c = 0; c < 4; ++c) {
        remote_test::Client phone(port, "127.0.0." + std::to_string(20 + c));
        for (int i = 0; i < 5; ++i) phone.post("/api/pair", {{"code", "abcdef"}});
    }
    ASSERT_NE(remote_server::pair_code(), code.toStdString());
    EXPECT_TRUE(test_support::eventually([&] {
        QTest::qWait(50);
        return card.code_label()->text().toStdString() == remote_server::pair_code();
    }));

    card.remote_box()->setChecked(false);
    EXPECT_EQ(card.state_label()->text(), "未开启");
    EXPECT_EQ(card.code_label()->text().toStdString(), remote_server::pair_code());  // the last run's code stays
    EXPECT_FALSE(remote_server::info()["running"].get<bool>());
}

TEST(RemoteCard, PortTextThatIsNoPortReadsAsTheDefault) {
    test_support::ScopedHome home;
    RemoteCard card(Json::object());
    EXPECT_EQ(card.port_edit()->text(), "18765");
    for (const char* text : {"abc", "", "0", "70000", " 18001 "}) {
        SCOPED_TRACE(text);
        card.port_edit()->setText(text);
        EXPECT_EQ(card.values()["remote_port"], std::string(text) == " 18001 " ? 18001 : 18765);
    }
}

}  // namespace
