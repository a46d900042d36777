#include "scan/change_signature.h"

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace scan {

namespace {

double bicubic(double x) {
    constexpr double a = -0.5;
    x = std::fabs(x);
    if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    if (x < 2.0) return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
    return 0.0;
}

// For each output pixel, the run of input pixels it takes and their weights.
struct Taps {
    int stride = 0;  // weights per output pixel (the widest run)
    std::vector<int> first, count;
    std::vector<float> weights;

    float weight(int out, int in) const { return weights[static_cast<size_t>(out) * stride + (in - first[out])]; }
};

Taps make_taps(int in, int out) {
    const double scale = static_cast<double>(in) / out;
    // A reduction widens the filter by the same factor, so no source pixel
    // is skipped (a plain 4 x 4 bicubic would alias on text).
    const double filter_scale = std::max(scale, 1.0);
    const double support = 2.0 * filter_scale;
    const double inv = 1.0 / filter_scale;
    Taps t;
    t.stride = static_cast<int>(std::ceil(support)) * 2 + 1;
    t.first.resize(out);
    t.count.resize(out);
    t.weights.assign(static_cast<size_t>(out) * t.stride, 0.0f);
    std::vector<double> w(t.stride);
    for (int o = 0; o < out; ++o) {
        const double center = (o + 0.5) * scale;
        const int lo = std::max(0, static_cast<int>(center - support + 0.5));
        const int hi = std::min(in, static_cast<int>(center + support + 0.5));
        const int n = std::min(hi - lo, t.stride);
        double sum = 0.0;
        for (int k = 0; k < n; ++k) {
            w[k] = bicubic((k + lo - center + 0.5) * inv);
            sum += w[k];
        }
        for (int k = 0; k < n; ++k)
            t.weights[static_cast<size_t>(o) * t.stride + k] = static_cast<float>(sum != 0.0 ? w[k] / sum : w[k]);
        t.first[o] = lo;
        t.count[o] = n;
    }
    return t;
}

// A grey picture, rows packed.
struct Grey {
    int cols = 0, rows = 0;
    std::vector<std::uint8_t> px;
    const std::uint8_t* ptr(int y) const { return px.data() + static_cast<size_t>(y) * static_cast<size_t>(cols); }
};

// One row to grey: ITU-R 601 weights in 15-bit fixed point, rounded, the
// very values OpenCV's cvtColor gives (so signatures did not change when
// the program stopped loading OpenCV for them). Fixed channel places let
// the compiler vectorise the loop, with AVX2 where the processor has it.
#if defined(__x86_64__) && defined(__linux__)
#define SOLVARA_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define SOLVARA_WIDE_VECTORS
#endif

template <int Channels, int Red, int Blue>
SOLVARA_WIDE_VECTORS void grey_row(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, int n) {
    for (int x = 0; x < n; ++x) {
        const std::uint8_t* p = src + x * Channels;
        dst[x] = static_cast<std::uint8_t>((p[Red] * 9798u + p[1] * 19235u + p[Blue] * 3735u + 16384u) >> 15);
    }
}

Grey grey_of(const QImage& image) {
    QImage img = image;
    void (*row)(const std::uint8_t*, std::uint8_t*, int) = nullptr;
    switch (img.format()) {
    case QImage::Format_Grayscale8:
        break;
    case QImage::Format_RGB888:
        row = grey_row<3, 0, 2>;
        break;
    case QImage::Format_BGR888:
        row = grey_row<3, 2, 0>;
        break;
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
        row = grey_row<4, 0, 2>;
        break;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        row = grey_row<4, 2, 0>;
        break;
#endif
    default:
        img = img.convertToFormat(QImage::Format_RGB888);
        if (img.isNull()) throw std::invalid_argument("the picture cannot be read");
        row = grey_row<3, 0, 2>;
    }
    Grey grey;
    grey.cols = img.width();
    grey.rows = img.height();
    grey.px.resize(static_cast<size_t>(grey.cols) * static_cast<size_t>(grey.rows));
    for (int y = 0; y < grey.rows; ++y) {
        std::uint8_t* dst = grey.px.data() + static_cast<size_t>(y) * static_cast<size_t>(grey.cols);
        if (row)
            row(img.constScanLine(y), dst, grey.cols);
        else
            std::copy(img.constScanLine(y), img.constScanLine(y) + grey.cols, dst);
    }
    return grey;
}

constexpr int kStrip = 64;  // columns per strip: a strip of every row stays in cache
constexpr int kBlock = 16;  // columns summed in registers at a time

Signature signature_of(const Grey& grey) {
    const int w = grey.cols, h = grey.rows;
    const Taps down = make_taps(h, SIG_HEIGHT);
    const Taps across = make_taps(w, SIG_WIDTH);

    // Down the columns first, a strip at a time: each of the 40 output rows
    // is a weighted sum of its source rows.
    const int padded = (w + kStrip - 1) / kStrip * kStrip;
    std::vector<float> tall(static_cast<size_t>(SIG_HEIGHT) * padded, 0.0f);
    std::vector<float> strip(static_cast<size_t>(h) * kStrip, 0.0f);
    for (int x0 = 0; x0 < w; x0 += kStrip) {
        const int n = std::min(kStrip, w - x0);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* __restrict src = grey.ptr(y) + x0;
            float* __restrict dst = &strip[static_cast<size_t>(y) * kStrip];
            for (int x = 0; x < n; ++x) dst[x] = src[x];
        }
        for (int o = 0; o < SIG_HEIGHT; ++o) {
            const float* wt = &down.weights[static_cast<size_t>(o) * down.stride];
            for (int b = 0; b < kStrip; b += kBlock) {
                float acc[kBlock] = {};
                for (int k = 0, taps = down.count[o]; k < taps; ++k) {
                    const float* __restrict src = &strip[static_cast<size_t>(down.first[o] + k) * kStrip + b];
                    for (int i = 0; i < kBlock; ++i) acc[i] += wt[k] * src[i];
                }
                float* __restrict dst = &tall[static_cast<size_t>(o) * padded + x0 + b];
                for (int i = 0; i < kBlock; ++i) dst[i] = acc[i];
            }
        }
    }

    // Then across, with the 40 rows side by side: each source column is
    // added to the few output columns it falls under.
    float wide[SIG_WIDTH][SIG_HEIGHT] = {};
    float column[SIG_HEIGHT];
    int c_first = 0;
    for (int x = 0; x < w; ++x) {
        for (int o = 0; o < SIG_HEIGHT; ++o) column[o] = tall[static_cast<size_t>(o) * padded + x];
        while (c_first < SIG_WIDTH && across.first[c_first] + across.count[c_first] <= x) ++c_first;
        for (int c = c_first; c < SIG_WIDTH && across.first[c] <= x; ++c) {
            const float wt = across.weight(c, x);
            for (int o = 0; o < SIG_HEIGHT; ++o) wide[c][o] += wt * column[o];
        }
    }

    Signature sig{};
    for (int y = 0; y < SIG_HEIGHT; ++y) {
        for (int x = 0; x < SIG_WIDTH; ++x) {
            const float v = std::clamp(wide[x][y], 0.0f, 255.0f);
            sig[static_cast<size_t>(y) * SIG_WIDTH + x] = static_cast<std::uint8_t>(v + 0.5f);
        }
    }
    return sig;
}

BlockGrid blocks_of(const Grey& grey) {
    const int w = grey.cols, h = grey.rows;
    BlockGrid g;
    g.cols = (w + BLOCK - 1) / BLOCK;
    g.rows = (h + BLOCK - 1) / BLOCK;
    g.means.resize(static_cast<size_t>(g.cols) * g.rows);
    // Column sums of one row of blocks (8 x 255 fits 16 bits), padded with
    // zeros to whole blocks so that every block adds up 8 of them.
    std::vector<std::uint16_t> column(static_cast<size_t>(g.cols) * BLOCK);
    std::uint8_t* out = g.means.data();
    for (int y0 = 0; y0 < h; y0 += BLOCK) {
        const int y1 = std::min(h, y0 + BLOCK);
        std::fill(column.begin(), column.end(), std::uint16_t{0});
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* __restrict src = grey.ptr(y);
            std::uint16_t* __restrict dst = column.data();
            for (int x = 0; x < w; ++x) dst[x] = static_cast<std::uint16_t>(dst[x] + src[x]);
        }
        for (int c = 0; c < g.cols; ++c) {
            const std::uint16_t* sums = &column[static_cast<size_t>(c) * BLOCK];
            unsigned sum = 0;
            for (int i = 0; i < BLOCK; ++i) sum += sums[i];
            const unsigned pixels = static_cast<unsigned>((std::min(w, (c + 1) * BLOCK) - c * BLOCK) * (y1 - y0));
            *out++ = static_cast<std::uint8_t>((sum + pixels / 2) / pixels);
        }
    }
    return g;
}

}  // namespace

Signature change_signature(const QImage& image) {
    if (image.isNull()) throw std::invalid_argument("no picture to compare");
    return signature_of(grey_of(image));
}

Fingerprint fingerprint(const QImage& image) {
    if (image.isNull()) throw std::invalid_argument("no picture to compare");
    const Grey grey = grey_of(image);
    return {signature_of(grey), blocks_of(grey)};
}

bool line_changed(const BlockGrid& before, const BlockGrid& now) {
    if (before.cols != now.cols || before.rows != now.rows) return true;
    const int needed = line_blocks(now.cols);
    for (int r = 0; r < now.rows; ++r) {
        const std::uint8_t* a = &before.means[static_cast<size_t>(r) * now.cols];
        const std::uint8_t* b = &now.means[static_cast<size_t>(r) * now.cols];
        int changed = 0;
        for (int c = 0; c < now.cols; ++c) changed += std::abs(int(a[c]) - int(b[c])) >= BLOCK_CHANGE;
        if (changed >= needed) return true;
    }
    return false;
}

double mean_abs_diff(const Signature& a, const Signature& b) {
    int sum = 0;
    for (int i = 0; i < SIG_SIZE; ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return static_cast<double>(sum) / SIG_SIZE;
}

}  // namespace scan
