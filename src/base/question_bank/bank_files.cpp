// Bank files: CSV export and import, Markdown/text and JSON import. Every
// imported question goes through the bank's save with the source "import";
// saves are committed in batches so large files take seconds.

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextCodec>

#include <algorithm>
#include <string>
#include <utility>

#include "csv/csv.h"
#include "files/files.h"
#include "json/json.h"
#include "question_bank/bank_store.h"
#include "question_bank/question_bank.h"
#include "question_text/question_text.h"
#include "unicode/code_points.h"
#include "unicode/unicode.h"

namespace question_bank {

using sqlite_db::Statement;
using sqlite_db::Transaction;

namespace {

constexpr int kBatch = 500;

// The type names the bank stores (the editor also offers 多选题); "" for
// anything else.
std::string known_type(const QString& name) {
    const std::string t = unicode::to_utf8(unicode::strip(name));
    if (t == "多选题") return t;
    for (const char* known : question_text::TYPE_ORDER)
        if (t == known) return t;
    return {};
}

// Saves questions in batches on one connection.
class ImportBatch {
public:
    ImportBatch() : now_(detail::now_str()) {
        if (!bank_store::writable()) {
            refused_ = file_problem();
            ok_ = false;
            return;
        }
        db_ = bank_store::open();
        begin();
    }

    // One question with its answer and analysis, as a single save would.
    // `qtype` is kept when it names a type; otherwise the bank detects one.
    void add(const QString& q, const QString& a, const QString& s, bool always_analysis = false,
             const QString& qtype = {}) {
        if (!ok_) return;
        if (unicode::strip(q).isEmpty() || (a.isEmpty() && s.isEmpty())) {
            ++skipped_;
            return;
        }
        QString full = QStringLiteral("答案：") + a;
        if (always_analysis || !s.isEmpty()) full += QStringLiteral("\n解析：") + s;
        if (bank_store::save_in(*db_, unicode::to_utf8(q), unicode::to_utf8(full), "import", now_, known_type(qtype)))
            ++saved_;
        else
            ++skipped_;
        if (++pending_ >= kBatch) {
            ok_ = tx_->commit();
            begin();
        }
    }
    // A record of the file that holds no question to offer.
    void skip() { ++skipped_; }

    // `left_out` names what skipped records lacked, for the report.
    FileResult finish(const char* unit, const char* left_out) {
        if (!refused_.empty()) return {false, 0, refused_};
        if (ok_) ok_ = tx_->commit();
        if (!ok_) return {false, 0, db_->error()};
        if (skipped_ == 0) return {true, saved_, {}};
        return {true, saved_, "另有 " + std::to_string(skipped_) + " " + unit + "没有导入：" + left_out, skipped_};
    }

private:
    void begin() {
        if (!ok_) return;
        tx_ = std::make_unique<Transaction>(*db_, Transaction::Write);
        ok_ = tx_->ok();
        pending_ = 0;
    }

    std::unique_ptr<sqlite_db::Connection> db_;
    std::unique_ptr<Transaction> tx_;
    std::string now_, refused_;
    bool ok_ = true;
    int pending_ = 0, saved_ = 0, skipped_ = 0;
};

std::optional<QByteArray> read_bytes(const std::string& path, std::string* error) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString().toStdString();
        return std::nullopt;
    }
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        *error = f.errorString().toStdString();
        return std::nullopt;
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    return bytes;
}

// The text of UTF-8 `bytes` (their whole length, NUL bytes included), or
// nullopt with the reason in `error`. Read as UTF-8 anyway, another
// encoding would give garbled questions or none at all.
std::optional<QString> decode_utf8(const QByteArray& bytes, std::string* error) {
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        *error = "文件不是 UTF-8 编码（是 UTF-16），请另存为 UTF-8 后再导入";
        return std::nullopt;
    }
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0) {
        *error = "文件不是 UTF-8 编码，请另存为 UTF-8 后再导入";
        return std::nullopt;
    }
    return text;
}

// Where the JSON parser stopped, in words: line and character from 1.
std::string json_error_place(const QByteArray& bytes, std::size_t byte) {
    if (byte == 0 || byte > static_cast<std::size_t>(bytes.size())) {
        const int line = static_cast<int>(bytes.count('\n')) + 1;
        return "文件在第 " + std::to_string(line) + " 行就结束了，括号或引号没有配对";
    }
    const int end = static_cast<int>(byte) - 1;  // the byte the parser choked on
    const int line_start = end > 0 ? bytes.lastIndexOf('\n', end - 1) + 1 : 0;
    const int line = static_cast<int>(bytes.left(line_start).count('\n')) + 1;
    const int column = unicode::cp_len(QString::fromUtf8(bytes.mid(line_start, end - line_start + 1)));
    return "第 " + std::to_string(line) + " 行第 " + std::to_string(column) + " 个字符附近格式不对";
}

QString value_text(const Json& obj, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const auto it = obj.find(key);
        if (it == obj.end()) continue;
        QString v;
        if (it->is_string())
            v = QString::fromStdString(it->get<std::string>());
        else if (it->is_number())
            v = QString::fromStdString(it->dump());  // a number typed as a question is still its text
        v = unicode::strip(v);
        if (!v.isEmpty()) return v;
    }
    return {};
}

// Missing-like values: null, false, 0, "", [] and {}.
bool is_empty(const Json& v) {
    if (v.is_null()) return true;
    if (v.is_boolean()) return !v.get<bool>();
    if (v.is_number()) return v == 0;
    if (v.is_string()) return v.get_ref<const std::string&>().empty();
    return v.empty();
}

const QRegularExpression& q_start() {
    static const QRegularExpression re =
        unicode::regex(R"(^(#{1,6}\s|第\s*\d+\s*题|\*\*\s*\d+\s*[.、)）]|\d+\s*[.、)）]\s|【\s*题))");
    return re;
}

struct Parsed {
    QString question, answer, analysis;
};

std::optional<Parsed> parse_block(const QString& block) {
    static const QRegularExpression answer_label = unicode::regex(R"(答\s*案\s*[:：])");
    static const QRegularExpression analysis_label = unicode::regex(R"(解\s*析\s*[:：])");
    static const QRegularExpression heading = unicode::regex(R"(^#{1,6}\s*)");
    static const QRegularExpression bold_line = unicode::regex(R"(^\*\*(.+?)\*\*\s*$)");
    const QString text = unicode::strip(block);
    if (text.isEmpty()) return std::nullopt;
    const auto label = answer_label.match(text);
    if (!label.hasMatch()) return std::nullopt;

    QStringList lines = unicode::strip(text.left(label.capturedStart())).split(QLatin1Char('\n'));
    for (QString& line : lines) {
        line.remove(heading);
        if (const auto m = bold_line.match(line); m.hasMatch()) line = m.captured(1);
        line = unicode::strip(line);
    }
    Parsed p;
    p.question = unicode::strip(lines.join(QLatin1Char('\n')));
    const QString rest = unicode::strip(text.mid(label.capturedEnd()));
    if (const auto m = analysis_label.match(rest); m.hasMatch()) {
        p.answer = unicode::strip(rest.left(m.capturedStart()));
        p.analysis = unicode::strip(rest.mid(m.capturedEnd()));
    } else {
        p.answer = rest;
    }
    if (unicode::to_u32(question_text::normalize(unicode::to_utf8(p.question))).size() < 4 || (p.answer.isEmpty() && p.analysis.isEmpty()))
        return std::nullopt;
    return p;
}

}  // namespace

FileResult export_csv(const std::string& path) {
    if (std::string problem = file_problem(); !problem.empty()) return {false, 0, std::move(problem)};
    // The bank is read first: a database error leaves no file behind.
    QString body;
    int count = 0;
    {
        auto db = bank_store::open();
        Transaction tx(*db, Transaction::Read);
        // The type comes last, so readers of the older six columns still
        // find theirs in place.
        Statement st(*db, "SELECT q_text, answer, solution, source, hits, created, qtype FROM questions ORDER BY id DESC");
        if (!tx.ok() || !st.ok()) return {false, 0, db->error()};
        body += csv::write_row({"题目", "答案", "解析", "来源", "命中次数", "创建时间", "题型"});
        while (st.step()) {
            QStringList row;
            for (int c = 0; c < 7; ++c) row << (st.is_null(c) ? QString() : QString::fromStdString(st.text(c)));
            body += csv::write_row(row);
            ++count;
        }
        if (st.failed()) return {false, 0, db->error()};
    }
    const QByteArray bytes = "\xEF\xBB\xBF" + body.toUtf8();
    const auto [written, error] = files::write_atomic(QString::fromStdString(path),
                                                      {bytes.constData(), static_cast<size_t>(bytes.size())},
                                                      files::Access::Shared);
    if (!written) return {false, 0, error};
    return {true, count, {}};
}

FileResult import_csv(const std::string& path) {
    std::string error;
    const auto bytes = read_bytes(path, &error);
    if (!bytes) return {false, 0, error};
    const auto text = decode_utf8(*bytes, &error);
    if (!text) return {false, 0, error};
    const csv::Records records = csv::read(*text);
    const std::vector<QStringList>& rows = records.rows;
    const QStringList header = rows.empty() ? QStringList() : rows.front();
    auto column = [&header](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(),
                           [&header](const char* n) { return header.contains(QString::fromUtf8(n)); });
    };
    // Without these columns every row would be skipped: say why instead.
    if (rows.size() > 1 && !column({"题目", "question"}))
        return {false, 0, "第一行（表头）里没有“题目”或“question”列"};
    if (rows.size() > 1 && !column({"答案", "answer", "解析", "solution"}))
        return {false, 0, "第一行（表头）里没有“答案”“answer”“解析”或“solution”列"};
    auto field = [&header](const QStringList& row, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            const int col = header.indexOf(QString::fromUtf8(name));
            const QString v = (col >= 0 && col < row.size()) ? unicode::strip(row[col]) : QString();
            if (!v.isEmpty()) return v;
        }
        return QString();
    };
    ImportBatch batch;
    for (size_t i = 1; i < rows.size(); ++i) {
        const QStringList& row = rows[i];
        batch.add(field(row, {"题目", "question"}), field(row, {"答案", "answer"}), field(row, {"解析", "solution"}),
                  /*always_analysis=*/true, field(row, {"题型", "type"}));
    }
    FileResult r = batch.finish("行", "缺题目或答案，或题目不到 4 个字");
    if (!r.ok || records.open_quote_line == 0) return r;
    // The open quote took the rest of the file into one field: the rows
    // before it are in, the rest is reported rather than guessed at.
    const int from = records.open_quote_line;
    const int read = rows.empty() ? 0 : static_cast<int>(rows.size()) - 1;
    return {false, r.count,
            "第 " + std::to_string(from) + " 行的引号没有配对，第 " + std::to_string(from) + "–" +
                std::to_string(records.lines) + " 行（共 " + std::to_string(records.lines - from + 1) +
                " 行）没有读入；它前面的 " + std::to_string(read) + " 行已读，导入 " + std::to_string(r.count) + " 题",
            r.skipped};
}

FileResult import_md_txt(const std::string& path) {
    std::string error;
    const auto bytes = read_bytes(path, &error);
    if (!bytes) return {false, 0, "读不了文件：" + error};
    const auto decoded = decode_utf8(*bytes, &error);
    if (!decoded) return {false, 0, error};
    QString text = *decoded;
    text.remove(QLatin1Char('\r'));

    // Whether a block holds "答案" is kept as lines join it: asking the
    // block again at every line made long answerless stretches quadratic.
    struct Block {
        QStringList lines;
        bool has_answer = false;
    };
    std::vector<Block> blocks(1);
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        Block* current = &blocks.back();
        if (!current->lines.isEmpty() && current->has_answer && q_start().match(unicode::strip(line)).hasMatch()) {
            blocks.emplace_back();
            current = &blocks.back();
        }
        current->lines << line;
        current->has_answer = current->has_answer || line.contains(QStringLiteral("答案"));
    }
    ImportBatch batch;
    for (const Block& block : blocks) {
        const QString joined = block.lines.join(QLatin1Char('\n'));
        if (const auto p = parse_block(joined))
            batch.add(p->question, p->answer, p->analysis);
        else if (!unicode::strip(joined).isEmpty())
            batch.skip();
    }
    return batch.finish("段", "没有“答案：”标记，或题目不到 4 个字、答案为空");
}

FileResult import_json(const std::string& path) {
    std::string error;
    const auto bytes = read_bytes(path, &error);
    if (!bytes) return {false, 0, "JSON 解析失败：" + error};
    if (!decode_utf8(*bytes, &error)) return {false, 0, error};
    Json doc;
    // The parser's own text is English and quotes raw bytes of the file.
    try {
        doc = Json::parse(bytes->constData(), bytes->constData() + bytes->size());
    } catch (const Json::parse_error& e) {
        return {false, 0, "JSON 解析失败：" + json_error_place(*bytes, e.byte)};
    } catch (const Json::out_of_range&) {
        return {false, 0, "JSON 解析失败：有一个数字超出了范围"};
    } catch (const Json::exception&) {
        return {false, 0, "JSON 解析失败：格式不对"};
    }
    const Json* list = nullptr;
    if (doc.is_array()) {
        list = &doc;
    } else if (doc.is_object()) {
        // `questions` stands in only for a missing or empty `items`; an
        // `items` that holds something other than a list is no list.
        const auto items = doc.find("items");
        const auto chosen = items != doc.end() && !is_empty(*items) ? items : doc.find("questions");
        if (chosen != doc.end() && chosen->is_array()) list = &*chosen;
    }
    if (!list) return {false, 0, "JSON 里没有题目列表"};
    ImportBatch batch;
    for (const Json& obj : *list) {
        if (!obj.is_object()) {
            batch.skip();
            continue;
        }
        batch.add(value_text(obj, {"q", "question", "q_text"}), value_text(obj, {"a", "answer"}),
                  value_text(obj, {"solution", "explain"}));
    }
    return batch.finish("条", "不是题目对象、缺题目或答案，或题目不到 4 个字");
}

FileResult import_any(const std::string& path) {
    const QString ext = QFileInfo(QString::fromStdString(path)).suffix().toLower();
    if (ext == QLatin1String("csv")) return import_csv(path);
    if (ext == QLatin1String("json")) return import_json(path);
    return import_md_txt(path);
}

}  // namespace question_bank
