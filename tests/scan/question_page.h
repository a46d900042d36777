#pragma once
// Question pages drawn with QPainter for the change test: lines of a
// question on a plain background, with what else may move on such a page
// (a blinking text caret, a clock in the corner). Needs a QGuiApplication.

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

namespace scan_test {

struct Page {
    QSize size{900, 420};
    int pixel_size = 14;  // of the question's text
    bool dark = false;    // light text on a dark background
    QStringList lines;
    int caret = 0;        // width of a text caret after the last line; 0: none
    QString clock;        // drawn in the top right corner when set
    int clock_pixel_size = 14;
};

QImage render(const Page& page);

// A choice question of six lines, and the same with its stem (the second
// line) replaced by another question's.
QStringList question_lines();
QStringList other_question_lines();

}  // namespace scan_test
