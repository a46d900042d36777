#include "widgets/rich_text_view.h"

#include <QTextDocument>

#include "md_render/local_image.h"

RichTextView::RichTextView(QWidget* parent) : QTextBrowser(parent) {}

QVariant RichTextView::loadResource(int type, const QUrl& name) {
    // Never an empty answer: the document would then read the file itself.
    if (type != QTextDocument::ImageResource) return QString(QLatin1String(""));
    return md_render::read_local_image(name).value_or(md_render::broken_image());
}
