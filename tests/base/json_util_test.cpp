/*
 * Pins down how JSON text is parsed, written back on one line and read field by field, and how Qt
 * strings are measured in code points. The parser hands back an optional that is empty for text it
 * refuses; accepted texts go on to the one-line writer and are compared with their source, so
 * spacing and number format count as much as values. For a missing key or another type the field
 * readers return the caller's fallback instead of failing.
 */
#include <gtest/gtest.h>

#include <limits>

#include "json/json.h"
#include "unicode/code_points.h"

TEST(JsonLine, SeparatorsNumberKindsAndUnescapedText) {
    // The input breaks the line before "cost" while the expected text has a single space there, so
    // spacing comes from the writer and not from the source. In these raw strings \" and \n are
    // JSON escapes: parsing decodes them and the writer has to escape them again, whereas the
    // Chinese text stays as it is.
    const Json entry = Json::parse(R"({"t": "2026-01-02 03:04:05", "q": "题目 “引号” \"x\"\n第二行", "a": "答案：B",
                                       "cost": 0.0, "fixed": false, "sync": 0, "n": [1, 2.5, null]})");
    EXPECT_EQ(json::dump_line(entry),
              R"({"t": "2026-01-02 03:04:05", "q": "题目 “引号” \"x\"\n第二行", "a": "答案：B", )"
              R"("cost": 0.0, "fixed": false, "sync": 0, "n": [1, 2.5, null]})");
    EXPECT_EQ(json::dump_line(Json::object()), "{}");
    EXPECT_EQ(json::dump_line(Json::array()), "[]");
    EXPECT_EQ(json::dump_line(Json(1.2)), "1.2");
    // A whole-valued double keeps its .0, so it reads back as a float and not as an integer.
    EXPECT_EQ(json::dump_line(Json(3.0)), "3.0");
}

TEST(JsonLine, InvalidUtf8IsReplacedNotFatal) {
    // 0xFF cannot occur in UTF-8; the three bytes of U+FFFD are expected in its place.
    const Json j = {{"q", std::string("ok\xff")}};
    EXPECT_EQ(json::dump_line(j), "{\"q\": \"ok\xEF\xBF\xBD\"}");
}

TEST(JsonParse, RejectsBrokenTextAndSkipsAByteOrderMark) {
    EXPECT_FALSE(json::parse("{\"a\": ").has_value());
    EXPECT_FALSE(json::parse("").has_value());
    EXPECT_EQ(json::parse("\xEF\xBB\xBF{\"a\": 1}").value(), Json({{"a", 1}}));
    // Duplicate keys: the last wins, as the files' other readers do it.
    EXPECT_EQ(json::parse(R"({"a": 1, "a": 2})").value()["a"], 2);
}

TEST(JsonParse, NestingIsBoundedAndLargeObjectsComeOutAsWritten) {
    // Depth counts opening brackets: arrays(2) is [[]] and objects(2) is {"k": {"k": 0}}. Their
    // spacing matches the writer's, which lets accepted texts be compared byte for byte.
    auto arrays = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    auto objects = [](size_t depth) {
        std::string text;
        for (size_t i = 0; i < depth; ++i) text += "{\"k\": ";
        return text + "0" + std::string(depth, '}');
    };
    struct Case {
        std::string text;
        bool taken;
    };
    const Case cases[] = {
        {arrays(json::kMaxDepth), true},
        {arrays(json::kMaxDepth + 1), false},
        {objects(json::kMaxDepth), true},
        {objects(json::kMaxDepth + 1), false},
        {"{\"t\": \"1\", \"q\": " + arrays(80000) + "}", false},  // copying this would overflow the stack
        {"[" + objects(80000) + "]", false},
    };
    for (const Case& c : cases) {
        const auto parsed = json::parse(c.text);
        EXPECT_EQ(parsed.has_value(), c.taken) << c.text.substr(0, 40) << "… (" << c.text.size() << " bytes)";
        if (parsed) {
            EXPECT_EQ(json::dump_line(*parsed), c.text);
        }
    }

    // Objects large enough to be indexed keep the file's order, and a
    // repeated key its first place and its last value.
    std::string text = "{";
    // Each member leaves a comma behind, which the two repeated keys added next make valid. 5000
    // distinct keys and 2 repeats must still give size 5000.
    for (int i = 0; i < 5000; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    text += "\"k7\": \"last\", \"k4000\": [1.0]}";
    const Json j = json::parse(text).value();
    ASSERT_EQ(j.size(), 5000u);
    int i = 0;
    for (const auto& [key, value] : j.items()) EXPECT_EQ(key, "k" + std::to_string(i++));
    EXPECT_EQ(j["k7"], "last");
    EXPECT_EQ(json::dump_line(j["k4000"]), "[1.0]");
    EXPECT_EQ(j["k4999"], 4999);
}

TEST(JsonReaders, FallBackOnMissingKeysAndOtherTypes) {
    const Json j = Json::parse(R"({"s": "x", "i": 7, "f": 2.9, "b": true, "n": null})");
    EXPECT_EQ(json::str_of(j, "s"), "x");
    EXPECT_EQ(json::str_of(j, "i", "fb"), "fb");
    EXPECT_EQ(json::str_of(j, "missing", "fb"), "fb");
    EXPECT_EQ(json::int_of(j, "i"), 7);
    // The fraction is dropped, not rounded.
    EXPECT_EQ(json::int_of(j, "f"), 2);
    EXPECT_EQ(json::int_of(j, "b", -1), -1);  // a boolean is not a number here
    // Numbers beyond long long are clamped, whatever their JSON kind.
    const Json big = Json::parse(R"({"f": 1e300, "nf": -1e300, "u": 18446744073709551615, "edge": 9.3e18})");
    EXPECT_EQ(json::int_of(big, "f"), std::numeric_limits<long long>::max());
    EXPECT_EQ(json::int_of(big, "nf"), std::numeric_limits<long long>::min());
    // 2^64 - 1 fits an unsigned 64-bit integer but not long long; a plain cast would give -1.
    EXPECT_EQ(json::int_of(big, "u"), std::numeric_limits<long long>::max());
    // Just past the limit, which is about 9.223e18.
    EXPECT_EQ(json::int_of(big, "edge"), std::numeric_limits<long long>::max());
    EXPECT_DOUBLE_EQ(json::num_of(j, "i"), 7.0);
    EXPECT_DOUBLE_EQ(json::num_of(j, "n", 0.5), 0.5);
    EXPECT_TRUE(json::bool_of(j, "b"));
    EXPECT_TRUE(json::bool_of(j, "i", true));
    // A root that is no object counts as a missing key.
    EXPECT_EQ(json::str_of(Json::array(), "s", "fb"), "fb");
}

TEST(CodePoints, CountAndCutOutsideTheBasicPlane) {
    const QString s = QString::fromUtf8("a𝐱中😀b");  // 𝐱 and 😀 are two UTF-16 units each
    // Units 1 + 2 + 1 + 2 + 1 make 7, for 5 code points. Position 3 in code points is therefore
    // unit 4, and cutting by units could split a surrogate pair.
    EXPECT_EQ(s.size(), 7);
    EXPECT_EQ(unicode::cp_len(s), 5);
    EXPECT_EQ(unicode::cp_left(s, 2), QString::fromUtf8("a𝐱"));
    EXPECT_EQ(unicode::cp_mid(s, 3), QString::fromUtf8("😀b"));
    EXPECT_EQ(unicode::cp_mid(s, 1, 2), QString::fromUtf8("𝐱中"));
    // QString's == treats null and empty alike, so this asks only for no text.
    EXPECT_EQ(unicode::cp_left(s, 0), QString());
    EXPECT_EQ(unicode::cp_left(s, 99), s);
    EXPECT_EQ(unicode::cp_mid(s, 9), QString());
}
