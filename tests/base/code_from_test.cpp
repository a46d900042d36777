#include <gtest/gtest.h>

#include "online_quiz/online_quiz.h"

TEST(PaperCode, FromLinksSchemeLinksAndBareCodes) {
    struct Case {
        const char* text;
        const char* code;
    };
    const Case cases[] = {
        {"https://quiz.example.com/s/AbC12x", "abc12x"},
        {"  https://quiz.example.com/s/AbC12x?from=qq  ", "abc12x"},
        {"https://quiz.example.com/dash.html?code=k3x9a", "k3x9a"},
        {"https://quiz.example.com/x?a=1&CODE=K3X9A#top", "k3x9a"},
        {"solvara://s/abcde/", "abcde"},
        {"solvara://s/AbC12x", "abc12x"},
        {"SOLVARA://abcde?x=1", "abcde"},
        {"solvara://abcde#frag", "abcde"},
        {"solvara://ab/cde", ""},
        {"solvara://abcd", ""},
        {"abcd", ""},
        {"abcde", "abcde"},
        {"ABCDEFGHIJKL", "abcdefghijkl"},
        {"abcdefghijklm", ""},                       // 13 characters bare: no code
        {"https://x/s/abcdefghijklm", "abcdefghijkl"},  // after /s/: the first 12
        {"https://x/s/ab-cd", ""},
        {"题目abcde", ""},
        {"--silent", ""},
        {"--tray", ""},
        {"", ""},
        {"   ", ""},
        // A line feed inside is no end of the text.
        {"solvara://abcde\n/", ""},
        {"abcde\n", "abcde"},
        {"abcde\nx", ""},
        // Python's white space: the separators U+001C to U+001F and U+3000 too.
        {"\x1c\x1d" "abcde\x1e\x1f", "abcde"},
        {"\u3000solvara://s/abcde\u3000", "abcde"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(online_quiz::code_from(QString::fromUtf8(c.text)).toStdString(), c.code) << c.text;
}
