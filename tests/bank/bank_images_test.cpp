/*
 * Follows a picture from its source file to the address the renderer produces for it. make_file()
 * builds the source, copy_into() copies it under a time-stamped, cleaned name and returns a flag
 * with either the new path or the reason for failure. markdown_image() turns that path into a
 * link, and md_render::to_html() must give back an address that leads to the same file. Most tests
 * pass a fixed time, so the copy's name can be predicted.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include "config_store/data_folder.h"
#include "md_render/md_render.h"
#include "question_bank/bank_images.h"
#include "test_env.h"

using test_support::ScopedHome;

namespace {

// Creates missing parent folders first. The file is closed on return, so the bytes are on disk
// when the caller uses the path.
QString make_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// A file that did not open reads as an empty array, so a missing copy shows up as a content
// mismatch.
QByteArray read(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Appears in copied names as 20260102-030405.
const QDateTime kWhen(QDate(2026, 1, 2), QTime(3, 4, 5));

}  // namespace

TEST(BankImages, SafeNamesKeepLettersDigitsAndDashes) {
    struct Case {
        QString in, out;
    };
    // Letters of any script, digits, dots, dashes and underscores stay, and each other character
    // becomes one underscore without merging. In "截图 (1).png" the space and the opening bracket
    // therefore give two in a row. The emoji is two UTF-16 units but still gives one.
    const Case cases[] = {
        {"plain-name_1.PNG", "plain-name_1.PNG"},
        {"截图 (1).png", "截图__1_.png"},
        {"a$b*c[d]e.jpg", "a_b_c_d_e.jpg"},
        {"x\ty%20z.gif", "x_y_20z.gif"},
        {"😀.png", "_.png"},  // one character outside the set, one mark
    };
    for (const auto& c : cases) EXPECT_EQ(question_bank::images::safe_name(c.in), c.out) << c.in.toStdString();
}

TEST(BankImages, FolderBesideTheConfiguration) {
    ScopedHome home;
    // The expected path is derived from the configuration file, so both move together when the
    // home changes.
    EXPECT_EQ(question_bank::images::folder(),
              QFileInfo(QString::fromStdString(config_store::config_path())).absolutePath() + "/bank_images");
    EXPECT_FALSE(QFileInfo::exists(question_bank::images::folder())) << "creates nothing";
}

TEST(BankImages, SameNameInOneSecondGetsItsOwnCopy) {
    ScopedHome home;
    const QString dir = home.root() + "/pictures";
    const QString first = make_file(home.root() + "/one/图 (1).png", "first picture");
    const QString second = make_file(home.root() + "/two/图 (1).png", "second picture");

    // The two sources share a name but not their content, and the third call repeats the first
    // source. Each call gets its own file: copies are neither overwritten nor reused, and the
    // counter starts at 2 and goes before the extension.
    const auto [ok1, path1] = question_bank::images::copy_into(first, dir, kWhen);
    const auto [ok2, path2] = question_bank::images::copy_into(second, dir, kWhen);
    const auto [ok3, path3] = question_bank::images::copy_into(first, dir, kWhen);
    ASSERT_TRUE(ok1 && ok2 && ok3) << path1.toStdString() << path2.toStdString() << path3.toStdString();
    EXPECT_EQ(path1, QDir(dir).absoluteFilePath("20260102-030405_图__1_.png"));
    EXPECT_EQ(path2, QDir(dir).absoluteFilePath("20260102-030405_图__1_-2.png"));
    EXPECT_EQ(path3, QDir(dir).absoluteFilePath("20260102-030405_图__1_-3.png"));
    EXPECT_EQ(read(path1), "first picture");
    EXPECT_EQ(read(path2), "second picture");

    // A name without an extension counts on at its end.
    const QString bare = make_file(home.root() + "/one/scan", "x");
    question_bank::images::copy_into(bare, dir, kWhen);
    EXPECT_EQ(question_bank::images::copy_into(bare, dir, kWhen).second, QDir(dir).absoluteFilePath("20260102-030405_scan-2"));
}

TEST(BankImages, CopyKeepsTimesAndTheLinkRendersAsAFileUrl) {
    ScopedHome home;
    const QString source = make_file(home.root() + "/src/a b.png", "png bytes");
    // Lies years back, so a copy stamped with the current time could not pass.
    const QDateTime old(QDate(2020, 5, 6), QTime(7, 8, 9));
    {
        // setFileTime needs an open file. ReadWrite opens it without truncating, and the block
        // closes it before the copy is made.
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileAccessTime));
    }
    const QString dir = home.root() + "/data/bank_images";  // created on the way
    // No time is given here, so the name cannot be foreseen and the test works with the returned
    // path.
    const auto [ok, path] = question_bank::images::copy_into(source, dir);
    ASSERT_TRUE(ok) << path.toStdString();
    EXPECT_TRUE(QFileInfo(path).isAbsolute());
    EXPECT_EQ(QFileInfo(path).fileTime(QFileDevice::FileModificationTime), old);
    EXPECT_EQ(QFileInfo(path).fileTime(QFileDevice::FileAccessTime), old);

    const QString md = question_bank::images::markdown_image(path);
    // The line breaks on both sides keep the picture apart from text placed before or after it.
    EXPECT_EQ(md, "\n![](" + path + ")\n");
    const QString html = md_render::to_html(md);
    const auto m = QRegularExpression("<img src=\"([^\"]+)\"").match(html);
    ASSERT_TRUE(m.hasMatch()) << html.toStdString();
    EXPECT_EQ(m.captured(1), "file://" + path) << "the whole path, no part of it left as text";
}

TEST(BankImages, TheLinkFindsThePictureWhateverTheDataFolderIsCalled) {
    ScopedHome home;
    // Folders as unpacked archives and copies name them.
    for (const char* folder : {"Solvara (1)", "a)b", "带 空格", "x(y"}) {
        SCOPED_TRACE(folder);
        const QString source = make_file(home.root() + "/src/p.png", "png");
        const auto [ok, path] = question_bank::images::copy_into(source, home.root() + "/" + folder + "/bank_images", kWhen);
        ASSERT_TRUE(ok) << path.toStdString();
        const QString html = md_render::to_html(question_bank::images::markdown_image(path));
        const auto m = QRegularExpression("<img src=\"([^\"]+)\"").match(html);
        ASSERT_TRUE(m.hasMatch()) << html.toStdString();
        EXPECT_FALSE(html.contains(".png)")) << "nothing of the link is left as text: " << html.toStdString();
        // What the rich-text view loads: the URL back to a local file.
        const QString src = m.captured(1).replace("&amp;", "&");
        EXPECT_EQ(QUrl(src).toLocalFile(), path) << src.toStdString();
    }
}

TEST(BankImages, FailuresSayWhyAndLeaveNothing) {
    ScopedHome home;
    const QString dir = home.root() + "/pictures";
    const auto missing = question_bank::images::copy_into(home.root() + "/nope.png", dir, kWhen);
    EXPECT_FALSE(missing.first);
    EXPECT_TRUE(missing.second.contains("nope.png")) << missing.second.toStdString();
    // A missing source must be noticed before the target folder is created.
    EXPECT_FALSE(QFileInfo::exists(dir));

    // The pictures folder cannot be made: a file stands in its place.
    const QString source = make_file(home.root() + "/src/p.png", "p");
    // Needs the path to be free, which the check above has just confirmed; a folder there would
    // keep this file from being written.
    make_file(dir, "not a folder");
    const auto blocked = question_bank::images::copy_into(source, dir, kWhen);
    EXPECT_FALSE(blocked.first);
    EXPECT_FALSE(blocked.second.isEmpty());
}
