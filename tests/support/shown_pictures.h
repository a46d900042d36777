#pragma once
// The pictures a rich-text document shows, in order, once it is laid out
// (laying out is what loads them).

#include <QImage>

#include <vector>

class QTextDocument;

namespace test_support {

std::vector<QImage> shown_pictures(QTextDocument& doc, int width = 400);

}  // namespace test_support
