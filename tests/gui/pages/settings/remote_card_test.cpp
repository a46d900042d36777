// The phone-remote card against the real service on 127.0.0.1: the switch
// starts and stops it at once, the labels follow, and a code drawn anew
// after wrong attempts shows without a click.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "fake_chat_server.h"
#include "qr_decode.h"
#include "pages/settings/remote_card.h"
#include "remote_client.h"
#include "remote_server.h"
#include "test_env.h"

namespace {

// Stops the service even when an ASSERT leaves the test early. Declared after the scoped home and
// before the card, it runs once the card is gone and while the home is still in place.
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

    // With the service off both buttons only change the state text. No dialog hook is set in this
    // test, so nothing may open.
    card.qr_button()->click();
    EXPECT_EQ(card.state_label()->text(), "先开启遥控");
    card.open_button()->click();
    EXPECT_EQ(card.state_label()->text(), "先开启遥控");

    // The labels are read with no event loop in between, so the start has to be complete when
    // setChecked() returns.
    card.remote_box()->setChecked(true);
    EXPECT_EQ(card.state_label()->text(), "遥控已开启");
    EXPECT_EQ(remote_server::info()["port"], port);
    const QString code = card.code_label()->text();
    EXPECT_EQ(code.toStdString(), remote_server::pair_code());
    EXPECT_EQ(card.values(), (Json{{"remote_on", true}, {"remote_port", port}}));

    // A second start leaves the running service alone: a restart would show in a new pairing code.
    card.do_remote_toggle(true);
    EXPECT_EQ(card.state_label()->text(), "已经在运行");
    EXPECT_EQ(card.code_label()->text(), code);

    // Wrong codes from many phones: the card shows the code drawn anew.
    for (int c = 0; c < 4; ++c) {
        remote_test::Client phone(port, "127.0.0." + std::to_string(20 + c));
        for (int i = 0; i < 5; ++i) phone.post("/api/pair", {{"code", "abcdef"}});
    }
    // Must hold before the wait below. With the code unchanged, the label would match at once and
    // prove nothing.
    ASSERT_NE(remote_server::pair_code(), code.toStdString());
    // qWait() runs the event loop, without which the card could not update itself. The service's
    // code is read again in each round.
    EXPECT_TRUE(test_support::eventually([&] {
        QTest::qWait(50);
        return card.code_label()->text().toStdString() == remote_server::pair_code();
    }));

    card.remote_box()->setChecked(false);
    EXPECT_EQ(card.state_label()->text(), "未开启");
    EXPECT_EQ(card.code_label()->text().toStdString(), remote_server::pair_code());  // the last run's code stays
    EXPECT_FALSE(remote_server::info()["running"].get<bool>());
}

TEST(RemoteCard, QrDialogCarriesTheAddressAndTheCode) {
    test_support::ScopedHome home;
    Stopped stopped;
    RemoteCard card(Json{{"remote_port", test_support::unused_port()}});
    card.remote_box()->setChecked(true);
    const Json info = remote_server::info();
    QString copied, decoded, texts;
    // Both hooks are set before the click, because the dialog is built, shown and copied from
    // within it.
    card.copy_text = [&](const QString& text) { copied = text; };
    card.show_dialog = [&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "手机遥控");
        const auto* picture = dialog.findChild<QLabel*>("remoteQr");
        // Inside the lambda a failed ASSERT returns only from the lambda; the checks after the
        // click then fail on the empty texts.
        ASSERT_TRUE(picture);
        const QPixmap shown = picture->pixmap(Qt::ReturnByValue);
        ASSERT_FALSE(shown.isNull());
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        shown.save(&buffer, "PNG");
        decoded = QString::fromStdString(test_support::qr_decoded(png));
        // The labels are collected before and after the copy button is clicked, so both the
        // original texts and the confirmation are found. The bars mark the label borders, so the
        // search for the address between two bars matches a whole label and not part of one.
        for (const QLabel* l : dialog.findChildren<QLabel*>()) texts += l->text() + "|";
        for (QPushButton* b : dialog.findChildren<QPushButton*>())
            if (b->text() == "复制网址") b->click();
        for (const QLabel* l : dialog.findChildren<QLabel*>()) texts += l->text() + "|";
    };
    card.qr_button()->click();
    const QString url = QString::fromStdString(info["url"].get<std::string>());
    EXPECT_EQ(decoded, url);
    EXPECT_EQ(copied, url);
    EXPECT_TRUE(texts.contains("|" + url + "|")) << texts.toStdString();
    EXPECT_TRUE(texts.contains("配对码：" + QString::fromStdString(info["pair_code"].get<std::string>()))) << texts.toStdString();
    EXPECT_TRUE(texts.contains("已复制 ✓")) << texts.toStdString();
}

TEST(RemoteCard, PortTextThatIsNoPortReadsAsTheDefault) {
    test_support::ScopedHome home;
    RemoteCard card(Json::object());
    EXPECT_EQ(card.port_edit()->text(), "18765");
    // "0" and "70000" are numbers but outside the ports 1 to 65535, so they give 18765 like "abc"
    // and the empty text. " 18001 " is valid once its blanks are removed. Only the field is
    // edited, so no service starts.
    for (const char* text : {"abc", "", "0", "70000", " 18001 "}) {
        SCOPED_TRACE(text);
        card.port_edit()->setText(text);
        EXPECT_EQ(card.values()["remote_port"], std::string(text) == " 18001 " ? 18001 : 18765);
    }
}

}  // namespace
