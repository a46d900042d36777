#pragma once
// The read-only rich-text view of rendered answers, questions and analyses.
// Pictures come only from bounded regular local files (see
// md_render/local_image.h); anything else, and every other resource a page
// could name, shows as the broken-image mark or nothing, and is never opened.

#include <QTextBrowser>

class RichTextView final : public QTextBrowser {
    Q_OBJECT
public:
    explicit RichTextView(QWidget* parent = nullptr);

    QVariant loadResource(int type, const QUrl& name) override;
};
