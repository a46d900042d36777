// The data folder as a fresh process sees it: the probe program is copied
// into a "program folder" of the test's own, since that folder decides
// portable mode and is the first place old data is taken from.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "test_env.h"

using test_support::read_text;
using test_support::ScopedHome;
using test_support::write_text;

namespace {

class DataFolder : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(program_dir());
        ASSERT_TRUE(QFile::copy(test_support::built_program("config_probe"), probe()));
    }

    QString program_dir() const { return home.root() + "/program"; }
    QString probe() const { return program_dir() + "/config_probe"; }
    QString solvara_dir() const { return home.appdata() + "/Solvara"; }
    QString legacy_dir() const { return home.appdata() + "/LanshanWenda"; }

    // Runs the probe; its one line of output.
    QString run(const QStringList& args) const {
        QProcess p;
        p.setProcessEnvironment(home.process_environment());
        p.start(probe(), args);
        EXPECT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    static void write_dated(const QString& path, const QString& text, const QDateTime& when) {
        write_text(path, text);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }

    ScopedHome home;
};

}  // namespace

TEST_F(DataFolder, PortableFlagKeepsEverythingBesideTheProgram) {
    write_text(program_dir() + "/portable.flag", "");
    write_text(legacy_dir() + "/config.json", R"({"model": "legacy"})");
    EXPECT_EQ(run({"path"}), program_dir() + "/config.json");
    EXPECT_FALSE(QDir(solvara_dir()).exists());  // nothing created, nothing copied

    // Portable data travels to other computers: secrets are written as typed.
    EXPECT_TRUE(run({"save", R"({"api_key": "sk-portable", "sync_key": "wk-1"})"}).startsWith("ok "));
    EXPECT_TRUE(read_text(program_dir() + "/config.json").contains("\"api_key\": \"sk-portable\""));
    EXPECT_TRUE(read_text(program_dir() + "/config.json").contains("\"sync_key\": \"wk-1\""));
    EXPECT_FALSE(QDir(solvara_dir()).exists());
}

TEST_F(DataFolder, FirstStartAfterUpgradeCopiesTheLegacyFilesAndKeepsThem) {
    const QDateTime old_time = QDateTime::currentDateTime().addDays(-30);
    write_dated(legacy_dir() + "/config.json", R"({"model": "legacy"})", old_time);
    write_dated(legacy_dir() + "/bank.db", "bank bytes", old_time);

    EXPECT_EQ(run({"path"}), solvara_dir() + "/config.json");
    EXPECT_EQ(read_text(solvara_dir() + "/config.json"), R"({"model": "legacy"})");
    EXPECT_EQ(read_text(solvara_dir() + "/bank.db"), "bank bytes");
    EXPECT_FALSE(QFile::exists(solvara_dir() + "/history.jsonl"));
    EXPECT_EQ(QFileInfo(solvara_dir() + "/bank.db").lastModified().toSecsSinceEpoch(), old_time.toSecsSinceEpoch());
    EXPECT_TRUE(QFile::exists(legacy_dir() + "/config.json"));  // sources stay
    EXPECT_TRUE(QFile::exists(legacy_dir() + "/bank.db"));
    EXPECT_TRUE(run({"load"}).contains(R"("model": "legacy")"));
}

TEST_F(DataFolder, ProgramFolderCopyWinsAndNothingInTheDestinationIsReplaced) {
    write_text(program_dir() + "/config.json", R"({"model": "program"})");
    write_text(legacy_dir() + "/config.json", R"({"model": "legacy"})");
    write_text(legacy_dir() + "/history.jsonl", "legacy history\n");
    write_text(legacy_dir() + "/bank.db", "older bank");
    write_text(solvara_dir() + "/bank.db", "current bank");

    run({"path"});
    EXPECT_EQ(read_text(solvara_dir() + "/config.json"), R"({"model": "program"})");
    EXPECT_EQ(read_text(solvara_dir() + "/history.jsonl"), "legacy history\n");
    EXPECT_EQ(read_text(solvara_dir() + "/bank.db"), "current bank");
    EXPECT_EQ(read_text(program_dir() + "/config.json"), R"({"model": "program"})");
}

TEST_F(DataFolder, CopiedFilesAreTheOwnersAloneButAPortableFolderKeepsTheUsersRights) {
    auto mode_of = [](const QString& path) {
        struct stat st {};
        return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? (st.st_mode & 07777) : 07777u;
    };
    const mode_t mask = ::umask(022);
    ::umask(mask);
    write_text(legacy_dir() + "/config.json", R"({"model": "legacy"})");
    write_text(legacy_dir() + "/bank.db", "bank bytes");
    QFile::setPermissions(legacy_dir() + "/bank.db", QFileDevice::Permissions(0x6644));
    run({"path"});
    EXPECT_EQ(mode_of(solvara_dir()), 0700u);
    EXPECT_EQ(mode_of(solvara_dir() + "/config.json"), 0600u);
    EXPECT_EQ(mode_of(solvara_dir() + "/bank.db"), 0600u);

    // Beside the program the user chose the place and its rights.
    write_text(program_dir() + "/portable.flag", "");
    const mode_t folder_before = mode_of(program_dir());
    EXPECT_TRUE(run({"save", R"({"model": "portable"})"}).startsWith("ok "));
    EXPECT_EQ(mode_of(program_dir() + "/config.json"), 0666u & ~mask);
    EXPECT_EQ(mode_of(program_dir()), folder_before);
}
