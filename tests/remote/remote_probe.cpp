// The phone remote service for the phone page's browser test: a private X
// desktop with a question window of another process, the fake model, a
// private home, and the service on a free port of 127.0.0.1. Prints one
// JSON line {port, code, win, title, long_win, long_title}, then reads
// commands, one a line:
//   restart   stop and start again on the same port; prints {port, code}
//   bank      prints {count, q}: what the bank holds
// and ends at the end of its input.

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

#include "fake_chat_server.h"
#include "question_bank/question_bank.h"
#include "remote_server.h"
#include "x_desktop.h"

namespace {

void say(const Json& j) {
    std::cout << json::dump_line(j) << std::endl;
}

Json state() {
    const Json info = remote_server::info();
    return Json{{"port", info["port"]}, {"code", info["pair_code"]}};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    capture_test::Desktop desktop;
    if (!desktop.ok()) {
        std::fprintf(stderr, "no X session: %s\n", desktop.error().toUtf8().constData());
        return 1;
    }
    const QString title = "遥控题目窗口";
    auto window = desktop.show(title, "我国的首都是哪一座城市？\nA. 上海    B. 北京\nC. 广州    D. 深圳",
                               {"--size", "640x360", "--pos", "60,60", "--bg", "#ffffff", "--font", "26", "--full"});
    if (!window) {
        std::fprintf(stderr, "the question window did not show\n");
        return 1;
    }
    // A title of 40 characters, which the phone's list cuts.
    const QString long_title = QString("第三章 函数的单调性 习题与解答（共四十题）第一节 选择题部分练习与详细解答及评分").left(40);
    auto other = desktop.show(long_title, "草稿", {"--size", "300x200", "--pos", "900,400"});
    test_support::FakeChatServer chat;
    chat.set_default(test_support::ChatReply::stream({"答案：", "B 北京", "\n解析：北京是我国的首都。"}));
    const Json cfg = {{"base_url", chat.base_url()}, {"api_key", chat.api_key()}, {"model", "text-model"},
                      {"vision_model", ""}, {"prompt", ""}};
    question_bank::init_db();
    const auto started = remote_server::start(cfg, 0);
    if (!started.ok) {
        std::fprintf(stderr, "%s\n", started.message.c_str());
        return 1;
    }
    Json first = state();
    first["win"] = window->id();
    first["title"] = title.toStdString();
    first["long_win"] = other ? other->id() : 0;
    first["long_title"] = long_title.toStdString();
    say(first);

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "restart") {
            const int port = remote_server::info()["port"].get<int>();
            remote_server::stop();
            const auto again = remote_server::start(cfg, port);
            Json out = state();
            out["ok"] = again.ok;
            say(out);
        } else if (line == "bank") {
            const auto items = question_bank::items();
            say(Json{{"count", items.size()}, {"q", items.empty() ? "" : items.front().q_text}});
        }
    }
    remote_server::shutdown();
    return 0;
}
