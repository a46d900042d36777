/*
 * Checks the wrapper put between Qt signals and their handlers. It passes on as many leading
 * arguments as the handler takes, returns the result in an optional, and turns an exception into a
 * crash log entry and an empty result. Tests whose handlers throw create a ScopedHome first, and
 * the log is read back from that home's folder.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QRegularExpression>
#include <QString>

#include <stdexcept>

#include "crash_log/safe_slot.h"
#include "test_env.h"

using test_support::read_text;
using test_support::ScopedHome;

namespace {

class Emitter : public QObject {
    Q_OBJECT
signals:
    void fired(int number, const QString& text, bool flag);
};

struct Counter {
    int sum = 0;
    void add(int n) { sum += n; }
    // Kept out of line so that it has a stack frame of its own; inlined, its name could be absent
    // from the logged stack.
    [[gnu::noinline]] void fail() { throw std::invalid_argument("不接受"); }
};

}  // namespace

TEST(SafeSlot, DropsTrailingArgumentsTheHandlerDoesNotTake) {
    Emitter e;
    int none = 0, first = 0;
    QString both;
    QObject::connect(&e, &Emitter::fired, crash_log::safe_slot("T.none", [&] { ++none; }));
    QObject::connect(&e, &Emitter::fired, crash_log::safe_slot("T.first", [&](int n) { first += n; }));
    QObject::connect(&e, &Emitter::fired, crash_log::safe_slot("T.both", [&](int n, const QString& s) { both = s + QString::number(n); }));
    emit e.fired(5, "x", true);
    EXPECT_EQ(none, 1);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(both, "x5");

    Counter c;
    QObject::connect(&e, &Emitter::fired, SAFE_SLOT(&c, Counter, add));
    emit e.fired(7, "y", false);
    EXPECT_EQ(c.sum, 7);
}

TEST(SafeSlot, ReturnsTheResultOrNothingAfterAFailure) {
    ScopedHome home;
    auto ok = crash_log::safe_slot("T.ok", [](int a, int b) { return a * b; });
    // The surplus third argument is dropped in direct calls too, whatever its type.
    EXPECT_EQ(ok(6, 7, "ignored"), std::optional<int>(42));
    auto bad = crash_log::safe_slot("T.bad", []() -> int { throw std::runtime_error("x"); });
    EXPECT_EQ(bad(), std::nullopt);
}

TEST(SafeSlot, AFailureIsReportedToTheCrashLogAndTheCallerCarriesOn) {
    ScopedHome home;
    Counter c;
    auto handler = SAFE_SLOT(&c, Counter, fail);
    handler(1, 2, 3);
    handler();
    const QString log = read_text(home.appdata() + "/Solvara/error.log");
    // Both calls must be logged, so a failure leaves the handler usable.
    EXPECT_EQ(log.count(QRegularExpression(R"(\n--- \d\d:\d\d:\d\d Counter\.fail ---\n)")), 2) << log.toStdString();
    EXPECT_TRUE(log.contains("std::invalid_argument: 不接受\n"));
    EXPECT_TRUE(log.contains("Counter::fail")) << "the stack names the thrower";
}

#include "safe_slot_test.moc"
