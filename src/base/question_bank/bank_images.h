#pragma once
// Pictures the question editor puts into an analysis: copied into the
// folder bank_images beside config.json and referred to by a Markdown image
// with the copy's absolute path.

#include <QDateTime>
#include <QString>

#include <utility>

namespace question_bank::images {

// <data folder>/bank_images; creates nothing.
QString folder();

// `file_name` with every character other than a letter, a digit, "-", "_"
// and "." replaced by "_": blanks, brackets and "$" would end or change the
// Markdown link the copy is referred to by.
QString safe_name(const QString& file_name);

// Copies `source` into `dir` (created when missing) as
// "yyyyMMdd-HHmmss_" + the safe name, with "-2", "-3", … before the
// extension when that name is taken; an existing file is never replaced.
// The copy keeps the source's modification and access times.
// (true, absolute path of the copy) or (false, error text).
std::pair<bool, QString> copy_into(const QString& source, const QString& dir,
                                   const QDateTime& when = QDateTime::currentDateTime());

// The text inserted into the analysis: a line feed, "![](path)", a line feed;
// a path with brackets is written as a percent-encoded file URL instead.
QString markdown_image(const QString& path);

}  // namespace question_bank::images
