/*
 * Turns the loosely shaped question objects of a paper document into Question records. normalize
 * finds the question list and passes each object in it to question_of, which reads the fields
 * through small helpers that tolerate missing keys and unexpected types. A bad field therefore
 * becomes an empty text or a zero score, and the question itself is kept.
 */
#include "online_quiz/online_question.h"

#include <QString>

#include <charconv>
#include <cmath>

#include "unicode/unicode.h"

namespace online_quiz {

namespace {

const Json* member(const Json& j, const char* key) {
    // The result points into j, so it may be used only while j lives and is unchanged; null covers
    // both a missing key and a j that is no object.
    if (!j.is_object()) return nullptr;
    const auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

std::string text_of(const Json* v) {
    if (!v) return {};
    if (v->is_string()) return v->get<std::string>();
    // Booleans, null, arrays and objects fall through to the empty text.
    if (v->is_number()) return json::dump_line(*v);  // 2.0 stays "2.0", as the document wrote it
    return {};
}

std::string text_of(const Json& j, const char* key) { return text_of(member(j, key)); }

std::string trimmed(const Json& j, const char* key) { return unicode::strip(text_of(j, key)); }

// The first non-empty of two fields, as `label` before `key`.
std::string first_text(const Json& j, const char* first, const char* second) {
    std::string s = unicode::strip(text_of(j, first));
    return s.empty() ? unicode::strip(text_of(j, second)) : s;
}

std::string upper(const std::string& s) { return unicode::to_utf8(unicode::to_qstring(s).toUpper()); }

std::string letter_at(std::size_t index) {
    return unicode::to_utf8(std::u32string(1, static_cast<char32_t>(U'A' + index)));
}

std::vector<Option> options_of(const Json& q) {
    std::vector<Option> out;
    const Json* list = member(q, "options");
    if (!list || !list->is_array()) return out;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const Json& o = (*list)[i];
        Option option;
        // An option is either an object with its own label or a bare value, which supplies the
        // text alone.
        if (o.is_object()) {
            option.key = upper(first_text(o, "label", "key"));
            option.text = first_text(o, "text", "t");
        } else {
            option.text = unicode::strip(text_of(&o));
        }
        // The letter comes from the position in the list, whatever labels the neighbours have: an
        // unlabelled third option becomes "C".
        if (option.key.empty()) option.key = letter_at(i);
        out.push_back(std::move(option));
    }
    return out;
}

// A score may also come as numeric text; anything else counts 0.
double score_of(const Json& q) {
    const Json* v = member(q, "score");
    if (!v) return 0.0;
    if (v->is_number()) return v->get<double>();
    if (!v->is_string()) return 0.0;
    const std::string s = unicode::strip(v->get<std::string>());
    double d = 0.0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), d);  // never the locale's comma
    // The number must fill the whole trimmed text: "2.5" counts 2.5, while "2分" stops early and
    // counts 0.
    return error == std::errc() && end == s.data() + s.size() && std::isfinite(d) ? d : 0.0;
}

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

Question question_of(const Json& q) {
    Question out;
    // Lower-cased first, since the judge test below and type_name_of compare exactly; "Judge" has
    // to arrive as "judge".
    out.type = unicode::to_utf8(unicode::lower(unicode::to_qstring(text_of(q, "type"))));
    out.options = options_of(q);
    out.stem = trimmed(q, "stem");
    out.answer = trimmed(q, "answerMd");
    // An answerMd of nothing but white space is empty after trimming, so it falls back as well.
    if (out.answer.empty()) out.answer = trimmed(q, "answer");
    // Some judge questions carry their solution only as a mark in the stem. An explicit answer
    // wins over it, the right mark is looked for before the wrong one, and the mark stays in the
    // stem.
    if (out.type == "judge" && out.answer.empty()) {
        if (contains(out.stem, "（对）") || contains(out.stem, "(对)")) out.answer = "正确";
        else if (contains(out.stem, "（错）") || contains(out.stem, "(错)")) out.answer = "错误";
    }
    out.type_name = text_of(q, "typeName");
    if (out.type_name.empty()) out.type_name = type_name_of(out.type);
    out.analysis = trimmed(q, "analysis");
    out.score = score_of(q);
    return out;
}

}  // namespace

std::string type_name_of(const std::string& code) {
    if (code == "choice") return "选择题";
    if (code == "judge") return "判断题";
    if (code == "blank") return "填空题";
    if (code == "short") return "简答题";
    return {};
}

std::vector<Question> normalize(const Json& doc) {
    std::vector<Question> out;
    if (doc.is_string()) {
        // The form the service keeps a document in.
        const auto parsed = json::parse(doc.get_ref<const std::string&>());
        // Recursing only on an object limits this to one level: text that parses to another string
        // gives no questions.
        return parsed && parsed->is_object() ? normalize(*parsed) : out;
    }
    const Json* list = member(doc, "questions");
    if (!list || !list->is_array()) return out;
    for (const Json& q : *list)
        if (q.is_object()) out.push_back(question_of(q));
    return out;
}

std::string answer_text(const Question& q) {
    const std::string a = unicode::strip(q.answer);
    const std::string s = unicode::strip(q.analysis);
    // With both parts empty the two-line form below is still returned, with nothing after either
    // label.
    if (a.empty() && !s.empty()) return "解析：" + s;
    return "答案：" + a + "\n解析：" + s;
}

}  // namespace online_quiz
