// The window's background sync against the real service: when it runs,
// what it logs and stores, and that runs never overlap.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <regex>

#include "cloud_sync/auto_sync.h"
#include "config_store/configuration.h"
#include "question_bank/question_bank.h"
#include "server_process.h"

namespace server_test {
namespace {

class Background : public SyncCodeTest {
protected:
    // The one question saved here is what a successful run uploads; the test of that run expects
    // exactly one entry on the service.
    void SetUp() override {
        SyncCodeTest::SetUp();
        ASSERT_TRUE(question_bank::init_db());
        ASSERT_TRUE(question_bank::save("后台同步用的一道题：一加一？", "答案：2"));
    }

    // Writes the settings to the store, then loads them into `record`, which plays the window's
    // copy: AutoSync reads it through `cfg` and replaces it through `took`. The callbacks capture
    // the fixture, so the returned object must be destroyed before it, as a local in the test body
    // is.
    std::unique_ptr<AutoSync> make(const std::string& with_key) {
        config_store::update([&](Json& cfg) {
            cfg["service_base"] = process_->base();
            cfg["sync_code"] = code;
            cfg["sync_key"] = with_key;
        });
        record = config_store::load();
        AutoSync::Host host;
        host.cfg = [this]() -> const Json& { return record; };
        host.log = [this](const QString& line) { log.push_back(line.toStdString()); };
        host.took = [this](const Json& saved) { record = saved; };
        auto sync = std::make_unique<AutoSync>(std::move(host));
        QObject::connect(sync.get(), &AutoSync::finished, [this](const Json&) { ++finished; });
        return sync;
    }

    Json record;
    std::vector<std::string> log;
    int finished = 0;
};

TEST_P(Background, ArmsOnlyWithACodeAndSyncOn) {
    struct Case {
        const char* what;
        Json change;
        bool armed;
    };
    const Case cases[] = {
        {"code, sync_auto missing", Json::object(), true},
        {"sync_auto off", {{"sync_auto", false}}, false},
        {"no code", {{"sync_code", " "}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto sync = make(key);
        // Changes only `record`, after make() has stored the settings, so a case works only if
        // AutoSync asks the host for its configuration. The blank code " " must count as no code.
        for (const auto& [k, v] : c.change.items()) record[k] = v;
        sync->start();
        EXPECT_EQ(sync->armed(), c.armed);
        // A tick checks the record again: nothing runs once sync is off.
        record["sync_auto"] = false;
        sync->run_once();
        EXPECT_FALSE(sync->busy());
    }
}

TEST_P(Background, ARunLogsAndStoresItsResultAndNeverOverlaps) {
    auto sync = make(key);
    sync->run_once();
    EXPECT_TRUE(sync->busy());
    sync->run_once();  // the first is under way: no second
    ASSERT_TRUE(test_support::eventually([&] { return finished > 0; }, 30000));
    // Delivers events still pending, so that a second `finished` would be counted before the check
    // for exactly 1.
    QCoreApplication::processEvents();
    EXPECT_EQ(finished, 1);
    // All counts are 0 although a question was uploaded: they tell what came in from the service,
    // and it had nothing new for this device.
    EXPECT_EQ(log, (std::vector<std::string>{"云同步：同步完成：新增 0、更新 0、历史 +0"}));

    const Json stored = config_store::load();
    EXPECT_TRUE(std::regex_match(stored.value("sync_last", ""), std::regex(R"(\d\d-\d\d \d\d:\d\d 已同步)")))
        << stored.value("sync_last", "");
    ASSERT_EQ(stored["sync_devices"].size(), 1u);
    EXPECT_EQ(stored["sync_devices"][0]["id"], stored["device_id"]);
    EXPECT_EQ(record["sync_last"], stored["sync_last"]) << "the window takes the stored record";
    EXPECT_EQ(get("/api/sync?code=" + code + "&key=" + key).body["q"].size(), 1u);
}

TEST_P(Background, AFailureIsLoggedAndStoresNothing) {
    // Only the key is wrong; address and code are valid. `finished` is emitted after a failure
    // too, so the wait works as in the successful run.
    auto sync = make("wrong-key");
    sync->run_once();
    ASSERT_TRUE(test_support::eventually([&] { return finished > 0; }, 30000));
    EXPECT_EQ(log, (std::vector<std::string>{"云同步失败：同步密钥不对"}));
    // make() never writes sync_last, so its presence would mean that the failed run had stored
    // something.
    EXPECT_FALSE(config_store::load().contains("sync_last"));
}

// Runs every test once per entry of backends(). The entry's name becomes part of the test name, so
// it must be unique and made of characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Storage, Background, ::testing::ValuesIn(backends()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace server_test
