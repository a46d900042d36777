// Every file the program writes, written onto a disk that is full: the
// write says so, and the file that was there stays byte for byte.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <functional>
#include <map>

#include "config_store/configuration.h"
#include "config_store/history.h"
#include "paper_export/paper_document.h"
#include "question_bank/question_bank.h"
#include "small_disk.h"
#include "test_env.h"

using test_support::ScopedHome;
using test_support::SmallDisk;

namespace cs = config_store;

namespace {

QByteArray bytes_of(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Name -> bytes of every file under `dir` but the filler.
std::map<std::string, std::string> snapshot(const QString& dir) {
    std::map<std::string, std::string> files;
    for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden))
        if (name != ".filler") files[name.toStdString()] = bytes_of(dir + "/" + name).toStdString();
    return files;
}

Json history_line(int i, const std::string& answer = "答案：A") {
    return cs::history_entry("第 " + std::to_string(i % 7) + " 道关于细胞膜结构的正常题目", answer, 0, false, false,
                             "2026-01-01 08:00:" + std::to_string(10 + i));
}

question_bank::Item paper_item(const std::string& q) {
    question_bank::Item it;
    it.q_text = q;
    it.answer = "A";
    return it;
}

// Room for one more copy of the history (its backup) but not for a second.
std::size_t room_for_history() {
    const auto size = static_cast<std::size_t>(QFile(QString::fromStdString(cs::history_path())).size());
    return (size + 4095) / 4096 * 4096;
}

struct Case {
    const char* name;
    // Free space left when the disk is filled.
    std::function<std::size_t()> room;
    // Whether the write's result carries a text that says why.
    bool says_why;
    // The folder holding the files that must survive.
    std::function<QString(const QString& disk)> folder;
    // Writes the files there while there is room.
    std::function<void(const QString& disk)> prepare;
    // The write that meets the full disk: (reported ok, its text).
    std::function<std::pair<bool, std::string>(const QString& disk)> write;
};

}  // namespace

TEST(FullDisk, EveryWriteKeepsTheOldFileAndSaysWhy) {
    const Case cases[] = {
        {"settings", [] { return std::size_t(0); }, true, [](const QString& disk) { return disk + "/Solvara"; },
         [](const QString&) {
             Json cfg = cs::load();
             cfg["api_key"] = "sk-kept-0123456789";
             cfg["model"] = "kept-model";
             ASSERT_TRUE(cs::save(cfg).first);
         },
         [](const QString&) {
             Json cfg = cs::load();
             cfg["model"] = "new-model";
             return cs::save(cfg);
         }},
        {"history clean", room_for_history, false, [](const QString& disk) { return disk + "/Solvara"; },
         [](const QString&) {
             for (int i = 0; i < 20; ++i) ASSERT_TRUE(cs::append_history(history_line(i)));
             ASSERT_TRUE(cs::clean_history().has_value());  // a backup with room to spare
             for (int i = 20; i < 40; ++i) ASSERT_TRUE(cs::append_history(history_line(i)));
         },
         [](const QString&) {
             return std::pair<bool, std::string>{cs::clean_history().has_value(), {}};
         }},
        {"history rewrite", room_for_history, false, [](const QString& disk) { return disk + "/Solvara"; },
         [](const QString&) {
             for (int i = 0; i < 20; ++i) ASSERT_TRUE(cs::append_history(history_line(i)));
         },
         [](const QString&) {
             return std::pair<bool, std::string>{cs::write_history({history_line(1)}), {}};
         }},
        {"CSV export", [] { return std::size_t(0); }, true, [](const QString& disk) { return disk; },
         [](const QString& disk) {
             ASSERT_TRUE(question_bank::init_db());
             ASSERT_TRUE(question_bank::save("一道要导出的题目，内容足够长", "答案：A"));
             ASSERT_TRUE(question_bank::export_csv((disk + "/bank.csv").toStdString()).ok);
             ASSERT_TRUE(question_bank::save("又一道要导出的题目，内容也够长", "答案：B"));
         },
         [](const QString& disk) {
             const auto r = question_bank::export_csv((disk + "/bank.csv").toStdString());
             return std::pair<bool, std::string>{r.ok, r.message};
         }},
        {"PDF paper", [] { return std::size_t(0); }, true, [](const QString& disk) { return disk; },
         [](const QString& disk) {
             ASSERT_TRUE(paper_export::export_pdf({paper_item("旧试卷里的题目")}, (disk + "/paper.pdf").toStdString()).first);
         },
         [](const QString& disk) {
             return paper_export::export_pdf({paper_item("新试卷里的题目")}, (disk + "/paper.pdf").toStdString());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedHome home;
        SmallDisk disk;
        if (!disk.mounted()) GTEST_SKIP() << disk.why();
        home.set_env("APPDATA", disk.path());
        c.prepare(disk.path());
        const QString folder = c.folder(disk.path());
        const auto before = snapshot(folder);
        ASSERT_FALSE(before.empty());

        disk.fill(c.room());
        const auto [ok, text] = c.write(disk.path());
        EXPECT_FALSE(ok) << "a write that did not reach the disk is no success";
        if (c.says_why) {
            EXPECT_NE(text.find("磁盘空间不足"), std::string::npos) << text;
        }
        disk.release();
        EXPECT_EQ(snapshot(folder), before) << "the old files stay whole, nothing is left beside them";
    }
}

TEST(FullDisk, AHistoryLineIsAppendedWholeOrNotAtAll) {
    ScopedHome home;
    SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    home.set_env("APPDATA", disk.path());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(cs::append_history(history_line(i)));
    const QString log = QString::fromStdString(cs::history_path());
    const QByteArray before = bytes_of(log);

    // Longer than what is left of the file's last block: only part would fit.
    disk.fill();
    EXPECT_FALSE(cs::append_history(history_line(3, "答案：" + std::string(12000, 'B'))));
    EXPECT_EQ(bytes_of(log), before) << "no part of the line stays behind";

    disk.release();
    ASSERT_TRUE(cs::append_history(history_line(4)));
    const auto entries = cs::load_history();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0]["t"], history_line(4)["t"]);
    EXPECT_EQ(entries[1]["t"], history_line(2)["t"]);
}
