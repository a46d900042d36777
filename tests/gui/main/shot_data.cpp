/*
 * Produces sample content for the question bank, the history and the sync settings. The bank is
 * filled by cycling through a table of templates and putting a number into each, the history from
 * two parallel lists of questions and answers. Both go straight into the stores of question_bank
 * and config_store, so the intended home must be in place before the calls. The sync settings are
 * only written into the Json passed in, and saving them is left to the caller.
 */
#include "shot_data.h"

#include <QDateTime>

#include <string>
#include <vector>

#include "config_store/history.h"
#include "question_bank/question_bank.h"

namespace shot_data {

namespace {

// The question and the analysis may contain {n}; the answer is stored as it stands, so a mark
// there would stay visible. Answer and analysis may be empty.
struct Sample {
    const char* question;
    const char* answer;
    const char* analysis;
    const char* source;
};

// Question forms of several subjects; {n} is replaced by a number so a few
// hundred distinct questions come out of them.
const Sample kSamples[] = {
    {"若函数 f(x)=x²-{n}x+3 在区间 [1,+∞) 上单调递增，则实数 {n} 的取值范围是\nA．a≤2\nB．a≥2\nC．a≤-2\nD．a≥-2",
     "A", "对称轴 $x=\\frac{a}{2}\\le 1$，所以 $a\\le 2$，故选 A。", "ai"},
    {"已知等差数列 {aₙ} 中 a₁={n}，公差 d=2，则 a₁₀ 等于\nA．{n}+18\nB．{n}+20\nC．{n}+16\nD．{n}+9",
     "A", "$a_{10}=a_1+9d$，故选 A。", "manual"},
    {"光在真空中的传播速度约为 3×10⁸ m/s，第 {n} 题：下列说法正确的是\nA．声音可以在真空中传播\nB．光年是时间单位\nC．光在同种均匀介质中沿直线传播\nD．影子是光的反射形成的",
     "C", "光在同种均匀介质中沿直线传播，影子由此形成。", "ai"},
    {"判断：第 {n} 届运动会上，1 千克铁比 1 千克棉花重。", "错误", "质量相同，一样重。", "manual"},
    {"“海内存知己，天涯若比邻”出自哪位诗人？（第 {n} 题）\nA．李白\nB．王勃\nC．杜甫\nD．王维", "B",
     "出自王勃《送杜少府之任蜀州》。", "csv"},
    {"The boy {n} years old ____ football every Sunday.\nA. play\nB. plays\nC. playing\nD. played", "B",
     "主语是第三人称单数，一般现在时用 plays。", "ai"},
    {"计算：{n} 个边长为 2 cm 的正方形拼成一排，周长是多少厘米？", "", "长 $2n$ cm、宽 2 cm，周长 $2(2n+2)$ cm。",
     "manual"},
    {"中华人民共和国成立于哪一年？（第 {n} 题）\nA．1921 年\nB．1945 年\nC．1949 年\nD．1978 年", "C",
     "1949 年 10 月 1 日。", "ai"},
    {"填空：我国的首都是______，第 {n} 题。", "北京", "", "json"},
    {"简答：简述光合作用的意义（第 {n} 题）。", "", "把无机物转变成有机物，把光能转变为化学能，维持碳—氧平衡。",
     "manual"},
};

// Replaces every mark in its own copy of the text. The search resumes behind the inserted value:
// with 3, "{n}+18" becomes "3+18" and goes on from index 1.
std::string with_number(std::string text, int n) {
    const std::string mark = "{n}", value = std::to_string(n);
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
        text.replace(at, mark.size(), value);
    return text;
}

}  // namespace

// A count of zero or less adds no questions, but the bank is still initialised.
void fill_bank(int count) {
    question_bank::init_db();
    const int kinds = static_cast<int>(std::size(kSamples));
    for (int i = 0; i < count; ++i) {
        const Sample& s = kSamples[i % kinds];
        // The number grows by one after each full pass through the table. With its ten templates,
        // i = 0 to 9 use 3, and i = 23 takes the fourth template with 5.
        const int n = 3 + i / kinds;
        question_bank::add_manual(with_number(s.question, n), s.answer, with_number(s.analysis, n), {}, s.source);
    }
}

void fill_history() {
    // Repeats and near-repeats, as a scan of the same page leaves them.
    const char* const questions[] = {
        "下列函数中，在 R 上单调递减的是\nA．y=x\nB．y=-½x+1\nC．y=x²\nD．y=2ˣ",
        "下列函数中，在R上单调递减的是\nA．y=x\nB．y=-½x+1\nC．y=x²\nD．y=2ˣ",
        "“海内存知己，天涯若比邻”出自哪位诗人？\nA．李白\nB．王勃\nC．杜甫\nD．王维",
        "已知等差数列 {aₙ} 中 a₁=3，公差 d=2，则 a₁₀ 等于",
        "已知等差数列 {aₙ} 中 a₁=3，公差 d=2，则 a₁₀ 等于",
        "The boy ____ football every Sunday.\nA. play\nB. plays\nC. playing\nD. played",
        "12:30",
        "光在同种均匀介质中沿直线传播，下列说法正确的是",
    };
    // Matched to the questions by index, and the loop is bounded by the questions alone, so both
    // lists must keep the same length.
    const char* const answers[] = {"答案：B\n解析：$k=-\\frac{1}{2}<0$，故选 B。", "答案：B",
                                   "答案：B\n解析：出自王勃《送杜少府之任蜀州》。", "答案：21\n解析：$a_{10}=a_1+9d=21$。",
                                   "答案：21", "答案：B\n解析：第三人称单数。", "（识别失败）",
                                   "答案：C\n解析：影子由光的直线传播形成。"};
    // Entries 0, 3 and 6 get cost 0; the others rise with the index, from 1.57 for entry 1 to 3.79
    // for entry 7.
    for (std::size_t i = 0; i < std::size(questions); ++i) {
        // Bank hits cost nothing; model answers a second or two.
        const Json cost = i % 3 == 0 ? Json(0) : Json(1.2 + 0.37 * static_cast<double>(i));
        config_store::append_history(config_store::history_entry(questions[i], answers[i], cost));
    }
}

}  // namespace shot_data

namespace shot_data {

void set_sync(Json& cfg) {
    // Taken once, so that the last sync and this computer's own entry name the same moment, two
    // minutes ago.
    const long long now = QDateTime::currentMSecsSinceEpoch();
    cfg["service_base"] = "https://quiz.example.com";
    cfg["sync_code"] = "q7w2ne9k";
    cfg["sync_key"] = "Zx9kQ2mN7pR4sT6vW8yA1bC3dE5fG0hJ";
    cfg["sync_last"] = QDateTime::fromMSecsSinceEpoch(now - 120000).toString("MM-dd HH:mm 已同步").toStdString();
    // Same id and name as the second entry of the device list, so this computer appears among the
    // devices.
    cfg["device_id"] = "dev-3fa91c0d7e";
    cfg["device_name"] = "书房台式机";
    // Times are in milliseconds: 3 hours, 2 minutes and 26 hours ago.
    cfg["sync_devices"] = Json::array({
        {{"id", "dev-8b2e44a1c9"}, {"name", "笔记本（宿舍）"}, {"os", "Windows"}, {"ts", now - 3 * 3600000LL}},
        {{"id", "dev-3fa91c0d7e"}, {"name", "书房台式机"}, {"os", "Linux"}, {"ts", now - 120000}},
        {{"id", "web-5c7d"}, {"name", ""}, {"os", "Android · 网页版"}, {"ts", now - 26 * 3600000LL}},
    });
    // These ids must match entries of the list above; the web device is left unmarked.
    cfg["sync_mine"] = Json::array({"dev-3fa91c0d7e", "dev-8b2e44a1c9"});
}

}  // namespace shot_data
