/*
 * Draws exam questions as images whose exact text is known, and scores recognised text against
 * that truth. bench_set passes fixed question lines through render and keeps the same lines, with
 * tabs turned to spaces, as the truth. For scoring, cer and edit_distance both fold their strings
 * with comparable, so the distance and the length it is divided by refer to the same text.
 */
#include "ocr_samples.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace ocr_samples {

namespace {

// A tab in a line puts the next part at the next quarter of the width, as
// option rows are laid out on exam pages.
QStringList parts_of(const QString& line) { return line.split('\t'); }

// The size is in pixels, so it does not change with the screen's DPI. Qt substitutes another
// family when this one is not installed.
QFont cjk_font(int pixel_size) {
    QFont f("Noto Sans CJK SC");
    f.setPixelSize(pixel_size);
    return f;
}

}  // namespace

// Only lines without a tab can widen the image. For tabbed rows style.width must leave each part
// room within its quarter, or the next part is drawn over it.
QImage render(const QStringList& lines, const Style& style) {
    const QFont font = cjk_font(style.pixel_size);
    const QFontMetrics fm(font);
    const int margin = 20;
    const int line_height = style.pixel_size * 9 / 5;
    int width = style.width;
    for (const QString& line : lines) {
        if (!line.contains('\t')) width = std::max(width, fm.horizontalAdvance(line) + 2 * margin);
    }
    const int height = 2 * margin + line_height * static_cast<int>(lines.size());

    QImage image(width, height, QImage::Format_RGB32);
    image.fill(style.dark ? QColor(0x1e, 0x1f, 0x22) : QColor(0xff, 0xff, 0xff));
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font);
    p.setPen(style.dark ? QColor(0xe6, 0xe6, 0xe6) : QColor(0x22, 0x22, 0x22));
    // At width 760 a column is (760 - 40) / 4 = 180, so parts start at x = 20, 200, 380 and 560.
    const int column = (width - 2 * margin) / 4;
    for (int i = 0; i < lines.size(); ++i) {
        // drawText takes the baseline, not the top: with line height 28, ascent 19 and descent 5
        // it lies 21 below the line's top, which leaves 2 pixels free above and below.
        const int baseline = margin + i * line_height + (line_height + fm.ascent() - fm.descent()) / 2;
        const QStringList parts = parts_of(lines[i]);
        for (int k = 0; k < parts.size(); ++k) p.drawText(margin + k * column, baseline, parts[k]);
    }
    return image;
}

Question choice_question() {
    return {{QString::fromUtf8("1．将密闭容器放在火上加热，容器内气体的压强会（　　）（4分）"),
             QString::fromUtf8("A．上升\tB．下降\tC．不变\tD．无法确定")}};
}

QStringList choice_options() {
    return {QString::fromUtf8("上升"), QString::fromUtf8("下降"), QString::fromUtf8("不变"),
            QString::fromUtf8("无法确定")};
}

std::vector<Sample> bench_set() {
    const std::vector<Question> questions = {
        choice_question(),
        {{QString::fromUtf8("2．已知函数 f(x)=3x+1，则 f(2) 的值为（　　）（3分）"),
          QString::fromUtf8("A．5\tB．6\tC．7\tD．8")}},
        {{QString::fromUtf8("3．下列关于光合作用的说法中，正确的是（　　）（2分）"),
          QString::fromUtf8("A．光合作用只在白天进行"), QString::fromUtf8("B．光合作用的产物是氧气和有机物"),
          QString::fromUtf8("C．植物的根也能进行光合作用"), QString::fromUtf8("D．光合作用不需要水")}},
        {{QString::fromUtf8("4．判断题：在标准大气压下，水的沸点是100℃。（　　）（1分）"),
          QString::fromUtf8("A．正确\tB．错误")}},
        {{QString::fromUtf8("5．方程 x²-5x+6=0 的两个根分别是______和______。（3分）")}},
        {{QString::fromUtf8("6．简述我国古代四大发明的名称，并说明其中一项"),
          QString::fromUtf8("对世界文明发展的影响。（6分）")}},
        {{QString::fromUtf8("7．若 sin α = 0.6，且 α 为锐角，则 cos α 等于（　　）（5分）"),
          QString::fromUtf8("A．0.8\tB．-0.8\tC．0.75\tD．1.2")}},
        {{QString::fromUtf8("8．The word \"environment\" means（　　）"),
          QString::fromUtf8("A．环境\tB．政府\tC．设备\tD．娱乐")}},
        {{QString::fromUtf8("9．化学方程式 2H2 + O2 = 2H2O 中，反应物是氢气和（　　）"),
          QString::fromUtf8("A．水\tB．氧气\tC．二氧化碳\tD．氮气")}},
    };
    // Each question in two of the looks captures have: light and dark
    // backgrounds, small and large text.
    const Style styles[] = {{16, false, 760}, {14, true, 640}, {20, false, 900}, {18, true, 820}};
    std::vector<Sample> out;
    for (size_t i = 0; i < questions.size(); ++i) {
        for (size_t s = 0; s < 2; ++s) {
            // Even i takes styles 0 and 2, both light, and odd i takes 1 and 3, both dark, so a
            // question keeps its background and changes its size.
            const Style& style = styles[(i + s * 2) % 4];
            Sample sample;
            sample.name = QString("q%1-%2px-%3").arg(i + 1).arg(style.pixel_size).arg(style.dark ? "dark" : "light");
            sample.image = render(questions[i].lines, style);
            sample.truth = questions[i].lines.join('\n').replace('\t', ' ');
            out.push_back(std::move(sample));
        }
    }
    return out;
}

QString comparable(const QString& s) {
    QString out;
    for (const QChar c : s.normalized(QString::NormalizationForm_KC)) {
        if (c.isSpace() || (c == '_' && out.endsWith('_'))) continue;
        out += c;
    }
    return out;
}

// Levenshtein distance kept in one row: row[j] compares the truth read so far with the first j
// characters of the text, and diag saves the upper left value before it is overwritten. "AB"
// against "AC" gives the rows 0 1 2, 1 0 1 and 2 1 1, so 1.
int edit_distance(const QString& truth, const QString& text) {
    const std::u32string a = comparable(truth).toStdU32String(), b = comparable(text).toStdU32String();
    std::vector<int> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        int diag = row[0];
        row[0] = static_cast<int>(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            const int up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

// An empty truth gives 0 whatever the text is. Extra text can push the rate over 1: "AB" read as
// "ABCDE" gives 3 / 2.
double cer(const QString& truth, const QString& text) {
    const int n = static_cast<int>(comparable(truth).toStdU32String().size());
    return n ? double(edit_distance(truth, text)) / n : 0.0;
}

}  // namespace ocr_samples
