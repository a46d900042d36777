#pragma once
// Question images as they look on screen (Noto CJK, 14-20 px, light or dark
// background), rendered with their exact text. Needs a QGuiApplication.

#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

namespace ocr_samples {

struct Question {
    QStringList lines;  // one string per screen line; options share a line
};

struct Style {
    int pixel_size = 16;
    bool dark = false;
    int width = 760;  // a typical framed region
};

struct Sample {
    QString name;
    QImage image;
    QString truth;  // the lines joined with '\n'
};

QImage render(const QStringList& lines, const Style& style);

// A four-option choice question; its option texts are given separately for
// tests that check them.
Question choice_question();
QStringList choice_options();  // "上升", "下降", ...

// The small fixed set the benchmark measures: a few questions, each in a
// couple of styles.
std::vector<Sample> bench_set();

// Character error rate: edit distance over code points divided by the
// truth's length, after NFKC, with all white space removed and runs of '_'
// counted as one (the engines disagree on full- and half-width punctuation,
// on blanks, and the length of a fill-in line means nothing).
double cer(const QString& truth, const QString& text);
// Edit distance and length behind cer(), for summing over a set.
int edit_distance(const QString& truth, const QString& text);
QString comparable(const QString& s);

}  // namespace ocr_samples
