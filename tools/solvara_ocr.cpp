// solvara-ocr [--threads N] IMAGE...
// Recognises each image with the program's own OcrEngine and prints, per
// image, a header line with the file, the mean confidence and the seconds
// of the engine call, then the recognised text. Which engine runs goes to
// stderr.

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QStringList>

#include <cstdio>
#include <exception>

#include "ocr_ai/ocr_backend.h"
#include "ocr_ai/ocr_engine.h"

namespace {

// Goes to stdout when asked for with --help and to stderr after a mistake, so that errors don't
// mix with recognised text.
const char kUsage[] =
    "usage: solvara-ocr [--threads N] IMAGE...\n"
    "Recognises each image with the program's OCR engine and prints a line\n"
    "\"== IMAGE  confidence C  S s\" and the text it read.\n"
    "  --threads N  threads of the engine (default 2)\n"
    "  -h, --help   this text\n";

}  // namespace

// All arguments are read before the engine is built, so a wrong one ends the run early with 2.
// Exit code 1 means that an image failed or an exception was thrown, 0 that every image was read.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // image format plugins
    // Stays 0 without --threads and goes to make_default like that; the option itself accepts only
    // 1 to 64.
    int threads = 0;
    QStringList images;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--threads" || arg.startsWith("--threads=")) {
            // "--threads=" has 10 characters, so "--threads=4" leaves "4". The separate form takes
            // the next argument and steps over it. If there is none, the empty string fails in
            // toInt and ends in the usage message.
            const QString value = arg.startsWith("--threads=") ? arg.mid(10)
                                  : i + 1 < argc            ? QString::fromLocal8Bit(argv[++i])
                                                            : QString();
            bool ok = false;
            threads = value.toInt(&ok);
            if (!ok || threads < 1 || threads > 64) {
                std::fprintf(stderr, "solvara-ocr: --threads wants a number from 1 to 64\n%s", kUsage);
                return 2;
            }
            continue;
        }
        // A lone "-" is not an option and is taken as a file name.
        if (arg.startsWith('-') && arg != "-") {
            std::fprintf(stderr, "solvara-ocr: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        }
        images << arg;
    }
    if (images.isEmpty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        // One engine serves all the images, so it is set up only once.
        ocr_ai::OcrEngine engine(ocr_ai::detail::make_default(ocr_ai::detail::PpOcrFiles::shipped(), threads));
        if (!engine.about().empty()) std::fprintf(stderr, "%s\n", engine.about().c_str());
        int failed = 0;
        for (const QString& path : images) {
            const QByteArray name = path.toLocal8Bit();
            if (QFileInfo(path).isDir()) {
                std::fprintf(stderr, "%s: is a folder, not an image\n", name.constData());
                ++failed;
                continue;
            }
            QImageReader reader(path);
            const QImage image = reader.read();
            if (image.isNull()) {
                std::fprintf(stderr, "%s: %s\n", name.constData(), qPrintable(reader.errorString()));
                // A bad image is counted and skipped; the others still get their turn.
                ++failed;
                continue;
            }
            const ocr_ai::OcrResult r = engine.recognize(image);
            std::printf("== %s  confidence %.3f  %.3f s\n%s\n", name.constData(), r.confidence, r.seconds,
                        r.text.c_str());
            // Shows each result at once even when stdout is a pipe, where output is otherwise held
            // back in a buffer.
            std::fflush(stdout);
        }
        return failed ? 1 : 0;
    } catch (const std::exception& e) {
        // An exception, unlike an unreadable image, ends the whole run: the images after it are
        // not tried.
        std::fprintf(stderr, "solvara-ocr: %s\n", e.what());
        return 1;
    }
}
