/*
 * Paints a Page into an in-memory image: background first, then the text lines, then the optional
 * caret and clock on top. The question builders supply text for the page's lines, and the caller
 * sets the rest. No state is kept between calls.
 */
#include "question_page.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>

namespace scan_test {

namespace {

QFont cjk_font(int pixel_size) {
    QFont f("Noto Sans CJK SC");
    f.setPixelSize(pixel_size);
    return f;
}

}  // namespace

QImage render(const Page& page) {
    QImage image(page.size, QImage::Format_RGB32);
    image.fill(page.dark ? QColor(0x1e, 0x1f, 0x22) : QColor(0xf4, 0xf5, 0xf7));
    const QColor ink = page.dark ? QColor(0xe6, 0xe6, 0xe6) : QColor(0x22, 0x22, 0x22);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(ink);

    const QFont font = cjk_font(page.pixel_size);
    const QFontMetrics fm(font);
    p.setFont(font);
    // Multiplying before dividing keeps the 1.8 factor in whole numbers: 14 pixels give 126 / 5 =
    // 25, while 9 / 5 taken first would give 1.
    const int left = 40, top = 60, line_height = page.pixel_size * 9 / 5;
    // drawText places the baseline, so the ascent is added to make `top` the upper edge of the
    // first line.
    for (int i = 0; i < page.lines.size(); ++i) p.drawText(left, top + i * line_height + fm.ascent(), page.lines[i]);
    // The empty check also guards lines.back() below.
    if (page.caret > 0 && !page.lines.isEmpty()) {
        const int last = static_cast<int>(page.lines.size()) - 1;
        p.fillRect(left + fm.horizontalAdvance(page.lines.back()) + 2, top + last * line_height, page.caret,
                   fm.height(), ink);
    }
    if (!page.clock.isEmpty()) {
        const QFont clock_font = cjk_font(page.clock_pixel_size);
        const QFontMetrics cm(clock_font);
        p.setFont(clock_font);
        // Right-aligned on the widest time, so that the digits stay in place.
        p.drawText(page.size.width() - 20 - cm.horizontalAdvance("00:00:00"), 10 + cm.ascent(), page.clock);
    }
    return image;
}

QStringList question_lines() {
    return {QString::fromUtf8("第 3 题（单选题，2 分）"),
            QString::fromUtf8("下列关于光合作用的说法中，正确的是哪一项？"),
            QString::fromUtf8("A．光合作用只在白天进行"),
            QString::fromUtf8("B．光合作用的产物是氧气和有机物"),
            QString::fromUtf8("C．植物的根也能进行光合作用"),
            QString::fromUtf8("D．光合作用不需要水")};
}

QStringList other_question_lines() {
    QStringList lines = question_lines();
    // Only index 1 changes, so both pages keep the same line count and positions.
    lines[1] = QString::fromUtf8("水在标准大气压下的沸点是多少摄氏度？请选择");
    return lines;
}

}  // namespace scan_test
