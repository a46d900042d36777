// The entry starts the phone remote when the stored configuration says so,
// and logs a start that failed.

#include <gtest/gtest.h>

#include <QProcess>

#include <httplib.h>

#include "fake_chat_server.h"
#include "held_port.h"
#include "test_env.h"

namespace {

struct Entry {
    explicit Entry(int port) {
        // Must be written before the process starts, since the entry takes the remote's settings
        // from this file. Port 5000 gives {"remote_on": true, "remote_port": 5000}.
        test_support::write_text(home.appdata() + "/Solvara/config.json",
                                 QString("{\"remote_on\": true, \"remote_port\": %1}").arg(port));
        process.setProcessEnvironment(home.process_environment());
        process.start(test_support::built_program("entry_probe"), {"--silent"});
    }
    ~Entry() {
        process.kill();
        process.waitForFinished(3000);
    }
    // Reads the log afresh on every call, so polling it through eventually sees lines the probe
    // has added since.
    QStringList calls() const {
        return test_support::read_text(home.appdata() + "/probe.log").split('\n', Qt::SkipEmptyParts);
    }

    // Declared before `process`, so it is destroyed after it and the home outlives the program
    // using it.
    test_support::ScopedHome home;
    QProcess process;
};

TEST(EntryRemote, RemoteOnStartsTheServiceOnTheStoredPort) {
    const int port = test_support::unused_port();
    Entry entry(port);
    ASSERT_TRUE(test_support::eventually([&] { return entry.calls().contains("started"); }));
    httplib::Client phone("127.0.0.1", port);
    EXPECT_TRUE(test_support::eventually([&] {
        const auto r = phone.Get("/");
        // `r` is empty while nothing answers on the port, so it is tested before the status.
        return r && r->status == 200;
    }));
}

TEST(EntryRemote, AFailedStartIsLogged) {
    // Outlives `entry`, so the port stays taken for the whole run of the probe.
    const test_support::HeldPort held;
    ASSERT_TRUE(held.ok());

    Entry entry(held.port());
    EXPECT_TRUE(test_support::eventually([&] {
        for (const QString& call : entry.calls())
            if (call.startsWith("add_log 手机遥控启动失败：端口被占用：")) return true;
        return false;
    })) << entry.calls().join(" | ").toStdString();
}

}  // namespace
