// Bank files: CSV export and import, Markdown/text and JSON import. Every
// imported question goes through the bank's save with the source "import";
// saves are committed in batches so large files take seconds.

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextCodec>

#include "csv/csv.h"
#include "files/files.h"
#include "json/json.h"
#include "question_bank/bank_store.h"
#include "question_bank/question_bank.h"
#include "unicode/unicode.h"

namespace question_bank {

using sqlite_db::Statement;
using sqlite_db::Transaction;

namespace {

constexpr int kBatch = 500;

// Saves questions in batches on one connection.
class ImportBatch {
public:
    ImportBatch() : db_(bank_store::open()), now_(detail::now_str()) { begin(); }

    // One question with its answer and analysis, as a single save would.
    void add(const QString& q, const QString& a, const QString& s, bool always_analysis = false) {
        if (!ok_ || unicode::strip(q).isEmpty() || (a.isEmpty() && s.isEmpty())) return;
        QString full = QStringLiteral("答案：") + a;
        if (always_analysis || !s.isEmpty()) full += QStringLiteral("\n解析：") + s;
        if (bank_store::save_in(*db_, unicode::to_utf8(q), unicode::to_utf8(full), "import", now_)) ++saved_;
        if (++pending_ >= kBatch) {
            ok_ = tx_->commit();
            begin();
        }
    }

    FileResult finish() {
        if (ok_) ok_ = tx_->commit();
        if (!ok_) return {false, 0, db_->error()};
        return {true, saved_, {}};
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
    std::string now_;
    bool ok_ = true;
    int pending_ = 0, saved_ = 0;
};

std::optional<QByteArray> read_bytes(const std::string& path, std::string* error) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString().toStdString();
        return std::nullopt;
    }
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    return bytes;
}

// Strict UTF-8: nullopt when the bytes are not UTF-8 text.
std::optional<QString> strict_utf8(const QByteArray& bytes) {
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0) return std::nullopt;
    return text;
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
    // The bank is read first: a database error leaves no file behind.
    QString body;
    int count = 0;
    {
        auto db = bank_store::open();
        Transaction tx(*db, Transaction::Read);
        Statement st(*db, "SELECT q_text, answer, solution, source, hits, created FROM questions ORDER BY id DESC");
        if (!tx.ok() || !st.ok()) return {false, 0, db->error()};
        body += csv::write_row({"题目", "答案", "解析", "来源", "命中次数", "创建时间"});
        while (st.step()) {
            QStringList row;
            for (int c = 0; c < 6; ++c) row << (st.is_null(c) ? QString() : QString::fromStdString(st.text(c)));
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
    const auto text = strict_utf8(*bytes);
    if (!text) return {false, 0, "文件不是 UTF-8 编码"};
    const std::vector<QStringList> rows = csv::read(*text);
    if (rows.empty()) return {true, 0, {}};
    const QStringList& header = rows.front();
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
                  /*always_analysis=*/true);
    }
    return batch.finish();
}

FileResult import_md_txt(const std::string& path) {
    std::string error;
    const auto bytes = read_bytes(path, &error);
    if (!bytes) return {false, 0, "读不了文件：" + error};
    QString text = QString::fromUtf8(*bytes);  // undecodable bytes replaced
    text.remove(QLatin1Char('\r'));

    std::vector<QStringList> blocks(1);
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        QStringList& current = blocks.back();
        const bool has_answer =
            std::any_of(current.begin(), current.end(), [](const QString& l) { return l.contains(QStringLiteral("答案")); });
        if (!current.isEmpty() && has_answer && q_start().match(unicode::strip(line)).hasMatch())
            blocks.push_back({line});
        else
            current << line;
    }
    ImportBatch batch;
    for (const QStringList& block : blocks)
        if (const auto p = parse_block(block.join(QLatin1Char('\n')))) batch.add(p->question, p->answer, p->analysis);
    return batch.finish();
}

FileResult import_json(const std::string& path) {
    std::string error;
    const auto bytes = read_bytes(path, &error);
    if (!bytes) return {false, 0, "JSON 解析失败：" + error};
    Json doc;
    try {
        doc = Json::parse(bytes->constData(), bytes->constData() + bytes->size());
    } catch (const Json::exception& e) {
        return {false, 0, std::string("JSON 解析失败：") + e.what()};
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
        if (!obj.is_object()) continue;
        batch.add(value_text(obj, {"q", "question", "q_text"}), value_text(obj, {"a", "answer"}),
                  value_text(obj, {"solution", "explain"}));
    }
    return batch.finish();
}

FileResult import_any(const std::string& path) {
    const QString ext = QFileInfo(QString::fromStdString(path)).suffix().toLower();
    if (ext == QLatin1String("csv")) return import_csv(path);
    if (ext == QLatin1String("json")) return import_json(path);
    return import_md_txt(path);
}

}  // namespace question_bank
