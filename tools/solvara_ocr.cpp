// solvara-ocr IMAGE...
// Recognises each image with the program's own OcrEngine and prints, per
// image, a header line with the file, the mean confidence and the seconds
// of the engine call, then the recognised text.

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>
#include <exception>

#include "ocr_ai/ocr_engine.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // image format plugins
    if (argc < 2) {
        std::fprintf(stderr, "usage: solvara-ocr IMAGE...\n");
        return 2;
    }
    try {
        ocr_ai::OcrEngine engine;
        int failed = 0;
        for (int i = 1; i < argc; ++i) {
            QImageReader reader(QString::fromLocal8Bit(argv[i]));
            const QImage image = reader.read();
            if (image.isNull()) {
                std::fprintf(stderr, "%s: %s\n", argv[i], qPrintable(reader.errorString()));
                ++failed;
                continue;
            }
            const ocr_ai::OcrResult r = engine.recognize(image);
            std::printf("== %s  confidence %.3f  %.3f s\n%s\n", argv[i], r.confidence, r.seconds, r.text.c_str());
            std::fflush(stdout);
        }
        return failed ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "solvara-ocr: %s\n", e.what());
        return 1;
    }
}
