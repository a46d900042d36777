// The rich-text view's pictures: a Markdown image path from an answer, a
// bank entry or a history line shows the picture only when it names a
// bounded regular file; anything else shows the broken-image mark and is
// never opened, so no path can block the window or fill its memory.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTextDocument>

#include <cstring>

#include "fifo_trap.h"
#include "md_render/local_image.h"
#include "md_render/md_render.h"
#include "shown_pictures.h"
#include "test_env.h"
#include "widgets/rich_text_view.h"

namespace {

// What `view` shows for a Markdown picture of `path`.
QImage shown(RichTextView& view, const QString& path) {
    view.setHtml(md_render::to_html(QStringLiteral("看图：![z](") + path + QStringLiteral(")")));
    const auto pictures = test_support::shown_pictures(*view.document());
    return pictures.size() == 1 ? pictures[0] : QImage();
}

bool is_broken_mark(const QImage& img) {
    return img.convertToFormat(QImage::Format_ARGB32) == md_render::broken_image().convertToFormat(QImage::Format_ARGB32);
}

// A listening Unix socket at `path`.
int bind_socket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::strncpy(addr.sun_path, name.constData(), sizeof addr.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0) return -1;
    return fd;
}

class RichTextViewTest : public ::testing::Test {
protected:
    RichTextViewTest() {
        QImage small(7, 5, QImage::Format_RGB32);
        small.fill(QColor(200, 30, 40));
        small.save(dir() + "/small.png");
        QFile f(dir() + "/small.png");
        f.open(QIODevice::ReadOnly);
        png_ = f.readAll();
    }
    QString dir() const { return home_.root(); }
    void write(const QString& name, const QByteArray& bytes) {
        QFile f(dir() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    test_support::ScopedHome home_;
    QByteArray png_;
    RichTextView view_;
};

}  // namespace

TEST_F(RichTextViewTest, OnlyBoundedRegularFilesShowTheirPicture) {
    test_support::FifoTrap fifo(dir() + "/fifo");
    ASSERT_TRUE(fifo.made());
    const int socket = bind_socket(dir() + "/socket");
    ASSERT_GE(socket, 0);
    write("padded.png", png_);
    // A real picture followed by zeros, one byte past the bound: a decoder
    // stops at its end, so only the size refuses it.
    ASSERT_TRUE(QFile::resize(dir() + "/padded.png", static_cast<qint64>(md_render::kMaxImageBytes) + 1));
    write("at_bound.png", png_);
    ASSERT_TRUE(QFile::resize(dir() + "/at_bound.png", static_cast<qint64>(md_render::kMaxImageBytes)));
    write("picture.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\"><rect width=\"9\" height=\"9\"/></svg>");
    write("not_a_picture.png", "just text");
    ASSERT_TRUE(QFile::link(dir() + "/small.png", dir() + "/link.png"));
    ASSERT_TRUE(QFile::link("/dev/zero", dir() + "/zero.png"));
    ASSERT_TRUE(QDir().mkpath(dir() + "/folder.png"));

    struct Case {
        const char* name;
        QString path;
        bool picture;  // else the broken mark
    };
    const Case cases[] = {
        {"a FIFO", fifo.path(), false},
        {"an endless device", "/dev/zero", false},
        {"an endless random device", "/dev/urandom", false},
        {"a terminal", "/dev/ptmx", false},
        {"an empty device", "/dev/null", false},
        {"a socket", dir() + "/socket", false},
        {"a folder", dir() + "/folder.png", false},
        {"a missing file", dir() + "/missing.png", false},
        {"a link to a device", dir() + "/zero.png", false},
        {"a picture one byte past the bound", dir() + "/padded.png", false},
        {"bytes that are no picture", dir() + "/not_a_picture.png", false},
        {"a vector picture, which may name files of its own", dir() + "/picture.svg", false},
        {"a picture", dir() + "/small.png", true},
        {"a link to a picture", dir() + "/link.png", true},
        {"a picture right at the bound", dir() + "/at_bound.png", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage img = shown(view_, c.path);
        if (c.picture) {
            EXPECT_EQ(img.size(), QSize(7, 5));
            EXPECT_EQ(img.pixelColor(3, 2), QColor(200, 30, 40));
        } else {
            EXPECT_TRUE(is_broken_mark(img)) << img.width() << "x" << img.height();
        }
    }
    fifo.disarm();
    EXPECT_FALSE(fifo.sprung()) << "the FIFO was opened for reading";
    ::close(socket);
}

// Nothing but local files is read: other addresses, and every other kind of
// resource a page could name, give the mark or nothing, never a file's bytes.
TEST_F(RichTextViewTest, OtherAddressesAndResourcesAreNeverRead) {
    for (const char* url : {"https://example.com/a.png", "http://127.0.0.1:1/a.png", "qrc:/nothing.png"}) {
        SCOPED_TRACE(url);
        EXPECT_TRUE(is_broken_mark(view_.loadResource(QTextDocument::ImageResource, QUrl(url)).value<QImage>()));
    }
    write("style.css", "p { color: red }");
    for (int type : {int(QTextDocument::StyleSheetResource), int(QTextDocument::HtmlResource)}) {
        SCOPED_TRACE(type);
        const QVariant v = view_.loadResource(type, QUrl::fromLocalFile(dir() + "/style.css"));
        EXPECT_FALSE(v.isNull()) << "a null answer makes the document read the file itself";
        EXPECT_TRUE(v.toString().isEmpty());
        EXPECT_TRUE(view_.document()->resource(type, QUrl::fromLocalFile("/dev/zero")).toString().isEmpty());
    }
}
