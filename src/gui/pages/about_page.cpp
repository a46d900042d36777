/*
 * Builds the whole page once, in the constructor, as three cards stacked from top to bottom.
 * Afterwards only the status line is meant to change: a click on the check button writes a waiting
 * text there and hands the label to on_check, which can replace it. The link buttons pass their
 * address to the desktop's own handler. The theme is read only while building, so another logo
 * needs a new page.
 */
#include "pages/about_page.h"

#include <QDesktopServices>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/resource_path.h"
#include "build_settings.h"
#include "config_store/data_folder.h"
#include "crash_log/safe_slot.h"

namespace {

// The cards share one object name, so a single style sheet rule can match them all. The parent
// owns the frame.
QFrame* card(QWidget* parent) {
    auto* f = new QFrame(parent);
    f->setObjectName(QStringLiteral("card"));
    return f;
}

QLabel* secondary(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("sub"));
    return l;
}

// The logo for the theme: the light picture on dark, the dark on light.
QPixmap logo(bool dark) {
    // On a light theme logo_dark.png is tried first and logo.png stands in when it is missing. On
    // a dark theme both entries are logo.png. With no file at all the result is a null pixmap, and
    // the caller leaves the picture label empty.
    for (const char* name : {dark ? "logo.png" : "logo_dark.png", "logo.png"}) {
        const QString path = QString::fromStdString(app::resource_path(name));
        if (QFile::exists(path)) return QPixmap(path);
    }
    return {};
}

}  // namespace

AboutPage::AboutPage(bool dark, const QString& site, std::function<void(QLabel* status)> on_check, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("aboutPage"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(12);

    auto* head = card(this);
    auto* head_row = new QHBoxLayout(head);
    head_row->setContentsMargins(18, 16, 18, 16);
    head_row->setSpacing(14);
    auto* picture = new QLabel(head);
    picture->setFixedSize(48, 48);
    // Scaled to physical pixels to stay sharp on dense screens: at a ratio of 1.5 the picture is
    // made up to 72 pixels wide for a label of 48.
    if (const QPixmap p = logo(dark); !p.isNull())
        picture->setPixmap(p.scaled(48 * devicePixelRatioF(), 48 * devicePixelRatioF(), Qt::KeepAspectRatio,
                                    Qt::SmoothTransformation));
    // Fits the larger pixmap back into the 48 x 48 label; without this it would be drawn too big
    // and cut off.
    picture->setScaledContents(true);
    head_row->addWidget(picture, 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(4);
    auto* name = new QLabel(QStringLiteral("Solvara"), head);
    name->setObjectName(QStringLiteral("pageTitle"));
    words->addWidget(name);
    words->addWidget(secondary(QStringLiteral("版本 %1").arg(config_store::APP_VERSION), head));
    status_ = secondary(QString(), head);
    // Lets a long message grow downwards instead of widening the card.
    status_->setWordWrap(true);
    words->addWidget(status_);
    head_row->addLayout(words, 1);
    check_ = new QPushButton(QStringLiteral("检查更新"), head);
    check_->setCursor(Qt::PointingHandCursor);
    head_row->addWidget(check_, 0, Qt::AlignTop);
    // The lambda keeps its own copy of on_check, since the parameter is gone once the constructor
    // returns. The waiting text is set first, so that it cannot overwrite what on_check reports.
    // Calling an empty std::function would throw, hence the test.
    connect(check_, &QPushButton::clicked, this, crash_log::safe_slot("AboutPage.check", [this, on_check] {
        status_->setText(QStringLiteral("正在检查更新…"));
        if (on_check) on_check(status_);
    }));
    page->addWidget(head);

    auto* links = card(this);
    auto* links_box = new QVBoxLayout(links);
    links_box->setContentsMargins(18, 14, 18, 14);
    links_box->setSpacing(8);
    auto* links_title = new QLabel(QStringLiteral("相关链接"), links);
    links_title->setObjectName(QStringLiteral("sectionTitle"));
    links_box->addWidget(links_title);
    const QString email = QString::fromUtf8(build_settings::kFeedbackEmail);
    // An empty target means that the shown text is itself the address to open. Only the mail row
    // differs: it shows the bare address but needs the "mailto:" scheme to open a mail program.
    const struct {
        QString name, shown, target;
    } rows[] = {
        {QStringLiteral("项目主页"), site, {}},
        {QStringLiteral("GitHub"), QStringLiteral("https://github.com/%1").arg(build_settings::kReleaseRepo), {}},
        {QStringLiteral("反馈邮箱"), email, QStringLiteral("mailto:") + email},
    };
    for (const auto& r : rows) {
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(r.name, links);
        // Each row is a layout of its own, so a common minimum width is what lines up the second
        // column.
        label->setMinimumWidth(96);
        row->addWidget(label);
        auto* link = secondary(r.shown, links);
        // Makes the address selectable, so it can be copied without opening it.
        link->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(link, 1);
        auto* open = new QPushButton(QStringLiteral("打开"), links);
        open->setFixedWidth(72);
        open->setCursor(Qt::PointingHandCursor);
        const QUrl url(r.target.isEmpty() ? r.shown : r.target);
        // The url is captured by value because the loop's variables no longer exist when the
        // button is clicked.
        connect(open, &QPushButton::clicked, this,
                crash_log::safe_slot("AboutPage.open_link", [url] { QDesktopServices::openUrl(url); }));
        row->addWidget(open);
        // The row was created without a parent; adding it here gives its ownership to the card's
        // layout.
        links_box->addLayout(row);
    }
    page->addWidget(links);

    auto* authors = card(this);
    auto* authors_box = new QVBoxLayout(authors);
    authors_box->setContentsMargins(18, 14, 18, 14);
    authors_box->setSpacing(6);
    auto* authors_title = new QLabel(QStringLiteral("关于作者"), authors);
    authors_title->setObjectName(QStringLiteral("sectionTitle"));
    authors_box->addWidget(authors_title);
    authors_box->addWidget(new QLabel(QString::fromUtf8(build_settings::kAuthors), authors));
    auto* motto = secondary(QStringLiteral("截图识别 → AI 解题 → 本地题库沉淀，全部在这台电脑上完成。"), authors);
    motto->setWordWrap(true);
    authors_box->addWidget(motto);
    page->addWidget(authors);
    // The stretch takes the spare height, so the cards stay together at the top of a tall window.
    page->addStretch();
}
