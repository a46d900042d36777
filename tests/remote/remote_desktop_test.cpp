// The phone remote on a real desktop (Xvfb + openbox): the window list, the
// preview and its hash, and asks of a window of another process read by the
// real OCR engine and answered by the fake chat-completions server.

#include <gtest/gtest.h>

#include <QByteArray>

#include <chrono>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture.h"
#include "config_store/history.h"
#include "fake_chat_server.h"
#include "question_bank/question_bank.h"
#include "remote_client.h"
#include "remote_routes.h"
#include "remote_server.h"
#include "x_desktop.h"

using remote_test::Client;
using remote_test::Reply;
using test_support::ChatReply;
using test_support::FakeChatServer;

namespace {

using namespace std::chrono_literals;

const QString kQuestion = "我国的首都是哪一座城市？\nA. 上海    B. 北京\nC. 广州    D. 深圳";

// Points the service at the fake server, so an ask ends in a request the test can count and whose
// answer it sets.
Json model_config(const FakeChatServer& chat) {
    return Json{{"base_url", chat.base_url()}, {"api_key", chat.api_key()}, {"model", "text-model"},
                {"vision_model", ""}, {"prompt", ""}};
}

// The service for one test on the desktop; its home is the desktop's.
struct DesktopService {
    // Construct this after the Desktop, whose home the database and service use. The pairing
    // client is local, so its kept-alive connection is closed before the test goes on. A failed
    // start is not reported here; tests check started.ok themselves.
    explicit DesktopService(const Json& cfg) {
        question_bank::init_db();
        started = remote_server::start(cfg, 0);
        port = remote_server::info()["port"].get<int>();
        Client pairing(port);
        token = json::str_of(pairing.post("/api/pair", {{"code", remote_server::info()["pair_code"]}}).json, "token");
    }
    // Clients declared after the service in a test are destroyed before this runs, so their idle
    // connections are already closed.
    ~DesktopService() { remote_server::shutdown(); }

    remote_server::StartResult started;
    int port = 0;
    std::string token;
};

std::string win(platform::WindowId id) { return std::to_string(id); }

// Follows one window through the list, the preview and its closing. No model is configured, since
// nothing is asked here.
TEST(RemoteOnDesktop, WindowListAndPreviewWithItsHash) {
    capture_test::Desktop d;
    ASSERT_TRUE(d.ok()) << d.error().toStdString();
    auto window = d.show("遥控测试窗口", "预览里的一段文字", {"--size", "500x300", "--pos", "80,80", "--bg", "#ffffff"});
    ASSERT_TRUE(window);
    DesktopService s(Json::object());
    ASSERT_TRUE(s.started.ok) << s.started.message;
    Client client(s.port);

    const Reply list = client.get("/api/windows", s.token);
    ASSERT_EQ(list.status, 200);
    EXPECT_EQ(list.json["ok"], true);
    EXPECT_EQ(list.json["target"], nullptr);
    EXPECT_TRUE(list.json["pc"].is_string());
    bool found = false;
    // The match is by id, because titles need not be unique; title and minimised state are then
    // checked on that entry alone.
    for (const Json& w : list.json["windows"])
        if (w["id"] == window->id()) found = w["title"] == "遥控测试窗口" && w["min"] == false;
    EXPECT_TRUE(found) << list.body;

    // The chosen window is remembered for the list only.
    client.post("/api/target", {{"win", win(window->id())}}, s.token);
    EXPECT_EQ(client.get("/api/windows", s.token).json["target"], window->id());

    // The same checks hold for a window id, for "0" and for an empty value: each must give a
    // picture.
    for (const std::string& target : {win(window->id()), std::string("0"), std::string()}) {
        SCOPED_TRACE("win=" + target);
        const std::string path = "/api/preview?json=1&win=" + target;
        const Reply first = client.get(path, s.token);
        ASSERT_EQ(first.json["ok"], true) << first.body;
        EXPECT_EQ(first.json["same"], false);
        const std::string hash = first.json["hash"].get<std::string>();
        EXPECT_EQ(hash.size(), 12u);
        const std::string img = first.json["img"].get<std::string>();
        ASSERT_EQ(img.rfind("data:image/jpeg;base64,", 0), 0u);
        // 23 is the length of the prefix checked above, so the rest is pure base64. Decoding it
        // shows that the picture is a whole JPEG and not just labelled as one.
        const QImage shown = QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(img.substr(23))), "JPEG");
        ASSERT_FALSE(shown.isNull());
        EXPECT_LE(shown.width(), 760);

        // An unchanged screen: the hash alone.
        const Reply same = client.get(path + "&since=" + hash, s.token);
        // Comparing the whole object also proves that no "img" is sent when the hash matches.
        EXPECT_EQ(same.json, (Json{{"ok", true}, {"same", true}, {"hash", hash}}));
        // A hash that does not match must bring the full picture again, with the same hash as
        // before, since the screen has not changed between the calls.
        const Reply other = client.get(path + "&since=000000000000", s.token);
        EXPECT_EQ(other.json["same"], false);
        EXPECT_EQ(other.json["hash"], hash);
        EXPECT_TRUE(other.json.contains("img"));

        const Reply bytes = client.get("/api/preview?win=" + target, s.token);
        EXPECT_EQ(bytes.content_type, "image/jpeg");
        // FF D8 are the first two bytes of a JPEG. Without json=1 the body is the image itself,
        // not JSON.
        EXPECT_EQ(bytes.body.substr(0, 2), "\xFF\xD8");
    }

    // A closed window gives the capture failure.
    const auto gone = window->id();
    window->close();
    ASSERT_TRUE(test_support::eventually([&] { return !capture_test::listed(gone); }));
    EXPECT_EQ(client.get("/api/preview?json=1&win=" + win(gone), s.token).json,
              (Json{{"ok", false}, {"message", "截图失败"}}));
}

// The whole path of an ask: the window is captured, its text is read by OCR and sent to the fake
// model, and the streamed pieces come back joined as one answer.
TEST(RemoteOnDesktop, AskReadsTheWindowAndAnswersThePhoneOnly) {
    capture_test::Desktop d;
    ASSERT_TRUE(d.ok()) << d.error().toStdString();
    auto window = d.show("题目窗口", kQuestion,
                         {"--size", "640x360", "--pos", "60,60", "--bg", "#ffffff", "--font", "26", "--full"});
    ASSERT_TRUE(window);
    FakeChatServer chat;
    chat.set_default(ChatReply::stream({"答案：", "B 北京", "\n解析：北京是我国的首都。"}));
    DesktopService s(model_config(chat));
    ASSERT_TRUE(s.started.ok);
    Client client(s.port);

    const Reply r = client.post("/api/ask", {{"win", win(window->id())}}, s.token);
    ASSERT_EQ(r.status, 200);
    ASSERT_EQ(r.json["ok"], true) << r.body;
    // Only two characters of the question are looked for, as real OCR may differ elsewhere. The
    // answer is compared exactly because the fake server fixes it.
    EXPECT_NE(r.json["q"].get<std::string>().find("首都"), std::string::npos) << r.body;
    EXPECT_EQ(r.json["answer"], "答案：B 北京\n解析：北京是我国的首都。");
    for (const char* t : {"ocr", "ai", "total"}) EXPECT_TRUE(r.json[t].is_number()) << t;
    // The total includes the OCR time, so it can't be smaller.
    EXPECT_GE(r.json["total"].get<double>(), r.json["ocr"].get<double>());
    ASSERT_EQ(chat.requests().size(), 1u);
    EXPECT_TRUE(chat.violations().empty());

    // The bank is neither asked nor filled, and no history is written.
    EXPECT_EQ(question_bank::stats().count, 0);
    EXPECT_TRUE(config_store::load_history().empty());

    // A minimised window.
    d.xdotool({"windowminimize", "--sync", QString::number(window->id())});
    // Waits until the window's state has really changed, or the ask could still capture it and
    // succeed.
    ASSERT_TRUE(test_support::eventually([&] { return platform::window_minimised(window->id()); }));
    EXPECT_EQ(client.post("/api/ask", {{"win", win(window->id())}}, s.token).json,
              (Json{{"ok", false}, {"message", "截图失败：这个窗口已最小化或已关闭，先在电脑上点开它"}}));
}

// Checks both sides of the limit: three characters are refused with a message, four go to the
// model.
TEST(RemoteOnDesktop, TextsUnderFourCharactersAreNotAsked) {
    // No window manager: no title bar whose text would be read as well.
    capture_test::Desktop d(false);
    ASSERT_TRUE(d.ok()) << d.error().toStdString();
    FakeChatServer chat;
    chat.set_default(ChatReply::stream({"答案：略"}));
    DesktopService s(model_config(chat));
    ASSERT_TRUE(s.started.ok);
    Client client(s.port);
    const std::vector<std::pair<QString, bool>> cases = {{"北京市", false}, {"北京大学", true}};
    for (const auto& [text, asked] : cases) {
        SCOPED_TRACE(text.toStdString());
        auto window = d.show("短", text,
                             {"--size", "420x200", "--pos", "60,60", "--bg", "#ffffff", "--font", "48"});
        ASSERT_TRUE(window);
        const Reply r = client.post("/api/ask", {{"win", win(window->id())}}, s.token);
        if (asked) {
            EXPECT_EQ(r.json["ok"], true) << r.body;
        } else {
            EXPECT_EQ(r.json, (Json{{"ok", false}, {"message", "没识别到文字（换个窗口/区域试试）"}}));
        }
        window->close();
    }
    // Both cases share one server, so a count of 1 shows that the three-character text never
    // reached the model.
    EXPECT_EQ(chat.requests().size(), 1u);
}

// Fills every ask slot with a model that does not answer, then checks that further asks are
// refused, that previews and lists still work, and that shutdown ends the waiting asks.
TEST(RemoteOnDesktop, PreviewIsAnsweredWhileAsksWaitForTheModel) {
    capture_test::Desktop d;
    ASSERT_TRUE(d.ok()) << d.error().toStdString();
    auto window = d.show("题目窗口", kQuestion,
                         {"--size", "640x360", "--pos", "60,60", "--bg", "#ffffff", "--font", "26", "--full"});
    ASSERT_TRUE(window);
    FakeChatServer chat;
    chat.set_default(ChatReply::stall());
    DesktopService s(model_config(chat));
    ASSERT_TRUE(s.started.ok);

    // As many asks as may wait at once, each on a phone's connection.
    std::vector<std::future<Reply>> asking;
    for (int i = 0; i < remote_server::detail::kMaxAsks; ++i) {
        // The lambda refers to s and window. That holds even if the test returns early, because a
        // future from std::async waits for its thread when destroyed, and asking is destroyed
        // before both.
        asking.push_back(std::async(std::launch::async, [&] {
            Client asker(s.port);
            return asker.post("/api/ask", {{"win", win(window->id())}}, s.token);
        }));
        // Waiting for request i + 1 makes sure this ask has reached the model and holds its slot
        // before the next begins. After the loop all slots are taken, so the refusal below does
        // not depend on timing.
        ASSERT_TRUE(chat.wait_for_requests(static_cast<size_t>(i) + 1, 60s));
    }
    // One more is turned away at once instead of taking a worker too.
    EXPECT_EQ(Client(s.port).post("/api/ask", {{"win", win(window->id())}}, s.token).json,
              (Json{{"ok", false}, {"message", "电脑正忙着回答别的提问，稍后再试"}}));

    Client phone(s.port);
    for (int i = 0; i < 3; ++i) {
        const Reply preview = phone.get("/api/preview?json=1&win=" + win(window->id()), s.token);
        EXPECT_EQ(preview.json["ok"], true);
        EXPECT_EQ(phone.get("/api/windows", s.token).status, 200);
    }
    // A wait of 0 s only looks at the state: timeout means the ask is still running, so the
    // previews above were answered while all of them were pending.
    for (auto& a : asking) EXPECT_EQ(a.wait_for(0s), std::future_status::timeout);

    // Quitting abandons the model calls and waits for the requests' threads.
    remote_server::shutdown();
    for (auto& a : asking) {
        const Reply ended = a.get();
        // An ask may end with a JSON failure or with its connection cut, which gives status 0.
        // Both are accepted, but a reply with status 200 must not claim success.
        if (ended.status == 200) {
            EXPECT_EQ(ended.json["ok"], false);
        }
    }
}

}  // namespace
