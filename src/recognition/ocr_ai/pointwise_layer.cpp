/*
 * Multiplies packed weights by packed blocks of the input to compute a 1x1 convolution. The
 * constructor repacks the weights once into row blocks, and each forward call cuts the plane into
 * blocks of positions that run in parallel, packs each block into panels, and passes every weight
 * block over them. The tile kernel, AVX2 or portable, is chosen once per call, and both kernels
 * share one contract: they write a full tile, so partial tiles and transposed output go through a
 * scratch buffer. Registration has to precede loading a net that names the layer.
 */
#include "ocr_ai/pointwise_layer.h"

#include <opencv2/dnn.hpp>
#include <opencv2/dnn/layer.details.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define SOLVARA_PW_AVX2 1
#endif

namespace ocr_ai::detail {

namespace {

// A register tile: kRows output channels by kCols plane positions (twelve
// 8-lane accumulators). kBlock positions of the input are packed at a time:
// K x kBlock floats stay in L2 while every row block of weights (K x kRows,
// in L1) passes over them.
constexpr int kRows = 6;
constexpr int kCols = 16;
// Must stay a multiple of kCols: panels start at multiples of kCols inside a block, and the
// scratch buffer is sized for kBlock positions with no room for a padded extra panel.
constexpr int kBlock = 128;

std::atomic<bool> portable_only{false};

// The gate is 0 up to v = -3 and 1 from v = 3, so large inputs pass unchanged; v = 1 gives 1 *
// (1/6 + 1/2), about 0.667.
inline float hard_swish(float v) { return v * std::min(std::max(v * (1.0f / 6.0f) + 0.5f, 0.0f), 1.0f); }

// out (kRows x kCols, row stride ld) = bias + w (K x kRows, packed) * x
// (K x kCols, packed), then the hard swish when asked.
void tile_portable(const float* w, const float* x, int k, const float* bias, bool swish, float* out, int ld) {
    float acc[kRows][kCols];
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) acc[r][c] = bias[r];
    // Each step adds one input channel's outer product: six weights times sixteen positions. Both
    // pointers advance by a whole packed group, which is why short blocks must be padded with
    // zeros.
    for (int i = 0; i < k; ++i, w += kRows, x += kCols)
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) acc[r][c] += w[r] * x[c];
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) out[r * ld + c] = swish ? hard_swish(acc[r][c]) : acc[r][c];
}

#ifdef SOLVARA_PW_AVX2
// The target attribute compiles this for AVX2 and FMA whatever the build flags, so it may be
// reached only after has_avx2() has said yes.
__attribute__((target("avx2,fma"))) inline __m256 hard_swish8(__m256 v) {
    const __m256 gate = _mm256_min_ps(
        _mm256_max_ps(_mm256_fmadd_ps(v, _mm256_set1_ps(1.0f / 6.0f), _mm256_set1_ps(0.5f)), _mm256_setzero_ps()),
        _mm256_set1_ps(1.0f));
    return _mm256_mul_ps(v, gate);
}

// Same contract as the portable tile, though fused multiply-adds round once and the last bits may
// differ. Twelve accumulators, two input vectors and one broadcast weight take 15 of the 16 vector
// registers; a larger tile would spill to memory.
__attribute__((target("avx2,fma"))) void tile_avx2(const float* w, const float* x, int k, const float* bias,
                                                    bool swish, float* out, int ld) {
    // Unrolled so the accumulators live in registers.
    __m256 a[kRows][2];
#pragma GCC unroll 6
    for (int r = 0; r < kRows; ++r) a[r][0] = a[r][1] = _mm256_set1_ps(bias[r]);
    for (int i = 0; i < k; ++i, w += kRows, x += kCols) {
        const __m256 x0 = _mm256_loadu_ps(x), x1 = _mm256_loadu_ps(x + 8);
#pragma GCC unroll 6
        for (int r = 0; r < kRows; ++r) {
            const __m256 wr = _mm256_broadcast_ss(w + r);
            a[r][0] = _mm256_fmadd_ps(wr, x0, a[r][0]);
            a[r][1] = _mm256_fmadd_ps(wr, x1, a[r][1]);
        }
    }
#pragma GCC unroll 6
    for (int r = 0; r < kRows; ++r) {
        if (swish) a[r][0] = hard_swish8(a[r][0]), a[r][1] = hard_swish8(a[r][1]);
        _mm256_storeu_ps(out + r * ld, a[r][0]);
        _mm256_storeu_ps(out + r * ld + 8, a[r][1]);
    }
}

bool has_avx2() {
    // Both are tested because the kernel uses both instruction sets. The answer cannot change
    // while the process runs, so it is kept.
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return yes;
}
#endif

using Tile = void (*)(const float*, const float*, int, const float*, bool, float*, int);

Tile pick_tile() {
#ifdef SOLVARA_PW_AVX2
    if (has_avx2() && !portable_only.load()) return tile_avx2;
#endif
    return tile_portable;
}

class PointwiseLayer : public cv::dnn::Layer {
public:
    explicit PointwiseLayer(const cv::dnn::LayerParams& params) : Layer(params) {
        hard_swish_ = params.get<int>("hard_swish", 0) != 0;
        channels_last_ = params.get<int>("channels_last", 0) != 0;
        CV_Assert(blobs.size() == 1 || blobs.size() == 2);
        const cv::Mat& w = blobs[0];
        // The packing below indexes the weights as one flat array, hence the demand for continuous
        // storage.
        CV_Assert(w.type() == CV_32F && w.dims == 4 && w.size[2] == 1 && w.size[3] == 1 && w.isContinuous());
        out_ = w.size[0];
        in_ = w.size[1];
        CV_Assert(blobs.size() == 1 || (blobs[1].type() == CV_32F && int(blobs[1].total()) == out_));
        // Weights by row block, K x kRows each, zero rows past the end.
        const int blocks = (out_ + kRows - 1) / kRows;
        packed_.assign(size_t(blocks) * in_ * kRows, 0.0f);
        bias_.assign(size_t(blocks) * kRows, 0.0f);
        const float* src = w.ptr<float>();
        for (int m = 0; m < out_; ++m) {
            // Channel m goes to block m / 6, lane m % 6. With 8 outputs there are two blocks:
            // channel 7 lands in block 1, lane 1, and lanes 2 to 5 of that block keep their zeros.
            float* dst = &packed_[size_t(m / kRows) * in_ * kRows + m % kRows];
            for (int k = 0; k < in_; ++k) dst[size_t(k) * kRows] = src[size_t(m) * in_ + k];
            if (blobs.size() > 1) bias_[m] = blobs[1].ptr<float>()[m];
        }
    }

    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) { return cv::makePtr<PointwiseLayer>(params); }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int, std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override {
        CV_Assert(inputs.size() == 1 && inputs[0].size() == 4 && inputs[0][1] == in_);
        cv::dnn::MatShape out = inputs[0];
        out[1] = out_;
        // The two plane axes merge into one: an input of (1, K, 2, 50) gives (1, 100, M).
        if (channels_last_) out = {inputs[0][0], inputs[0][2] * inputs[0][3], out_};
        outputs.assign(1, out);
        // False tells OpenCV the layer cannot work in place: the input is still being read while
        // output is written.
        return false;
    }

    void forward(cv::InputArrayOfArrays inputs_arr, cv::OutputArrayOfArrays outputs_arr,
                 cv::OutputArrayOfArrays) override {
        std::vector<cv::Mat> inputs, outputs;
        inputs_arr.getMatVector(inputs);
        outputs_arr.getMatVector(outputs);
        const cv::Mat& in = inputs[0];
        cv::Mat& out = outputs[0];
        const int batch = in.size[0];
        const int plane = in.size[2] * in.size[3];
        const int blocks_per_plane = (plane + kBlock - 1) / kBlock;
        const int row_blocks = (out_ + kRows - 1) / kRows;
        const Tile tile = pick_tile();
        // One task is one block of one image. With a batch of 2 and a plane of 300 there are 3
        // blocks per image; task 5 is image 1 from position 256, with 44 columns in 3 panels, the
        // last holding 12. Tasks write disjoint positions, so they need no lock.
        cv::parallel_for_(cv::Range(0, batch * blocks_per_plane), [&](const cv::Range& range) {
            // Scratch belongs to the range, not the layer, so that threads never share it; tasks
            // within a range reuse it.
            std::vector<float> x(size_t(in_) * kBlock);
            float spill[kRows * kCols];
            for (int t = range.start; t < range.end; ++t) {
                const int n = t / blocks_per_plane;
                const int p0 = (t % blocks_per_plane) * kBlock;
                const int cols = std::min(kBlock, plane - p0);
                const int panels = (cols + kCols - 1) / kCols;
                const float* src = in.ptr<float>() + size_t(n) * in_ * plane + p0;
                float* dst = out.ptr<float>() + size_t(n) * out_ * plane + p0;
                // Panels of kCols positions, K x kCols each, zeros past the end.
                for (int j = 0; j < panels; ++j) {
                    const int c = std::min(kCols, cols - j * kCols);
                    float* panel = &x[size_t(j) * in_ * kCols];
                    for (int k = 0; k < in_; ++k) {
                        // Channels lie a whole plane apart in the input; gathering them here lets
                        // the kernel read its panel straight through.
                        std::memcpy(panel + k * kCols, src + size_t(k) * plane + j * kCols, sizeof(float) * c);
                        std::fill(panel + k * kCols + c, panel + (k + 1) * kCols, 0.0f);
                    }
                }
                for (int mb = 0; mb < row_blocks; ++mb) {
                    const float* w = &packed_[size_t(mb) * in_ * kRows];
                    const float* b = &bias_[size_t(mb) * kRows];
                    const int rows = std::min(kRows, out_ - mb * kRows);
                    for (int j = 0; j < panels; ++j) {
                        const int c = std::min(kCols, cols - j * kCols);
                        float* o = dst + size_t(mb) * kRows * plane + j * kCols;
                        if (channels_last_) {
                            tile(w, &x[size_t(j) * in_ * kCols], in_, b, hard_swish_, spill, kCols);
                            // Here the channels of one position are adjacent, so the tile is
                            // computed into the scratch buffer and written out transposed, leaving
                            // out its padded rows and columns.
                            float* t = out.ptr<float>() + (size_t(n) * plane + p0 + j * kCols) * out_ + mb * kRows;
                            for (int q = 0; q < c; ++q)
                                for (int r = 0; r < rows; ++r) t[size_t(q) * out_ + r] = spill[r * kCols + q];
                            continue;
                        }
                        // Only a full tile may go straight to the output. A partial one written
                        // directly would overrun into the next row of the plane, another task's
                        // positions or past the end of the buffer.
                        if (rows == kRows && c == kCols) {
                            tile(w, &x[size_t(j) * in_ * kCols], in_, b, hard_swish_, o, plane);
                            continue;
                        }
                        tile(w, &x[size_t(j) * in_ * kCols], in_, b, hard_swish_, spill, kCols);
                        for (int r = 0; r < rows; ++r) std::memcpy(o + size_t(r) * plane, spill + r * kCols, sizeof(float) * c);
                    }
                }
            }
        });
    }

private:
    int out_ = 0, in_ = 0;
    bool hard_swish_ = false, channels_last_ = false;
    std::vector<float> packed_, bias_;
};

}  // namespace

void register_pointwise_layer() {
    static std::once_flag once;
    // The factory is process-wide, so the once flag keeps repeated detector construction from
    // registering the type again.
    std::call_once(once, [] { cv::dnn::LayerFactory::registerLayer("Pointwise", PointwiseLayer::create); });
}

// Takes effect at the next forward call; one already running keeps the kernel it picked.
void use_portable_pointwise_kernel(bool portable) { portable_only.store(portable); }

}  // namespace ocr_ai::detail
