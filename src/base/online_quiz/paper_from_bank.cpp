/*
 * Builds an online paper document from items of the question bank. Each item is split into stem
 * and options, given a type and a score, and written as one question object; doc_from_items then
 * gathers these and adds up their scores. The type is settled before the score is chosen, because
 * finding inline options can still change it.
 */
#include "online_quiz/paper_from_bank.h"

#include "online_quiz/online_quiz.h"
#include "question_text/question_text.h"
#include "unicode/unicode.h"

namespace online_quiz {

std::string type_code(const std::string& type_name) {
    if (type_name == "选择题") return "choice";
    if (type_name == "判断题") return "judge";
    if (type_name == "填空题") return "blank";
    return "short";  // 简答题, 计算题 and anything else
}

namespace {

Json question_of(const question_bank::Item& item) {
    const std::string& q = item.q_text;
    std::string answer = unicode::strip(item.answer);
    const std::string analysis = unicode::strip(item.solution);
    std::string type_name = question_text::detect_type(q, answer);
    std::string code = type_code(type_name);

    // The regular splitter goes first; the inline one is tried only when it finds no options.
    const question_text::ParsedQuestion parsed = question_text::parse_options(q);
    std::string stem = parsed.stem;
    Json options = Json::array();
    for (const auto& o : parsed.options) options.push_back({{"label", o.letter}, {"text", o.text}});
    if (options.empty()) {
        const InlineOptions inline_options = parse_options_inline(QString::fromStdString(q));
        if (!inline_options.options.empty()) {
            stem = unicode::to_utf8(inline_options.stem);
            for (const auto& [letter, text] : inline_options.options)
                options.push_back({{"label", unicode::to_utf8(letter)}, {"text", unicode::to_utf8(text)}});
            // Finding options overrules a detected blank or short question, but a judge question
            // keeps its type even with options written out.
            if (type_name != "选择题" && type_name != "判断题") {
                type_name = "选择题";
                code = "choice";
            }
        }
    }
    // A paper question needs some stem, so the cleaned text and finally the raw question text
    // stand in.
    if (stem.empty()) {
        stem = question_text::clean_stem(q);
        if (stem.empty()) stem = q;
    }
    // Only these two exact words are rewritten; any other judge answer passes through as it is.
    if (code == "judge") {
        if (answer == "正确") answer = "对";
        else if (answer == "错误") answer = "错";
    }
    const double score = code == "short" ? 5.0 : 2.0;
    // The answer is stored under both names; normalize reads answerMd first and answer after it.
    return Json{{"type", code},     {"typeName", type_name}, {"stem", stem},         {"score", score},
                {"options", options}, {"answer", answer},    {"answerMd", answer},   {"analysis", analysis},
                {"img", ""},          {"imgW", 0},           {"imgH", 0}};
}

}  // namespace

Json doc_from_items(const std::vector<question_bank::Item>& items, const std::string& title) {
    Json questions = Json::array();
    double total = 0.0;
    for (const auto& item : items) {
        questions.push_back(question_of(item));
        // Summed from the scores just written, so the total matches the questions: three choice
        // and one short give 3 × 2 + 5 = 11.
        total += questions.back()["score"].get<double>();
    }
    return Json{{"title", title},
                {"total", total},
                {"used", "0 分 0 秒"},
                {"logo", ""},
                {"author", ""},
                {"exam", {{"enabled", false}}},
                {"questions", questions}};
}

}  // namespace online_quiz
