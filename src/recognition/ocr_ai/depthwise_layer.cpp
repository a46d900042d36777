/*
 * Computes 3x3 and 5x5 depthwise convolutions for OpenCV's DNN module, optionally with a hard
 * swish in the same pass. The constructor checks the parameters and weights, getMemoryShapes gives
 * the output size, and forward copies each plane into a zero-bordered buffer and computes it row
 * by row. Stride-1 rows take the AVX2 kernel when the CPU has it and finish in the generic one;
 * stride-2 rows use the generic one throughout. The kernels do no bounds checks and rely on the
 * border forward lays out.
 */
#include "ocr_ai/depthwise_layer.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/layer.details.hpp>

#include <algorithm>
#include <mutex>
#include <vector>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// Set only for GCC and Clang on x86, since the code it enables uses their target attribute and
// __builtin_cpu_supports.
#define SOLVARA_DW5_AVX2 1
#endif

namespace ocr_ai::detail {

namespace {


// Gives 0 for v <= -3 and v itself for v >= 3; in between it bends, so 1 becomes 1 * (1/6 + 1/2),
// about 0.67.
inline float hard_swish(float v) { return v * std::min(std::max(v * (1.0f / 6.0f) + 0.5f, 0.0f), 1.0f); }

// One output row of one channel: `rows` are the kTaps zero-padded input
// rows under it, `w` the kTaps x kTaps weights row by row.
template <int kTaps, int StrideW>
void output_row(const float* const rows[kTaps], const float* w, float bias, bool swish, float* out, int out_w) {
    int x = 0;
#if CV_SIMD
    const int lanes = cv::v_float32::nlanes;
    // Computes `lanes` neighbouring outputs at once: each lane of `acc` is one output, and each
    // tap adds its weight times the inputs under those outputs.
    for (; x + lanes <= out_w; x += lanes) {
        cv::v_float32 acc = cv::vx_setall_f32(bias);
        for (int dy = 0; dy < kTaps; ++dy) {
            const float* r = rows[dy] + StrideW * x;
            const float* k = w + dy * kTaps;
            if (StrideW == 1) {
                for (int dx = 0; dx < kTaps; ++dx) acc = cv::v_fma(cv::vx_load(r + dx), cv::vx_setall_f32(k[dx]), acc);
            } else {
                // Even and odd columns of r, r + 2, ... hold the taps.
                for (int dx = 0; dx < kTaps; dx += 2) {
                    cv::v_float32 even, odd;
                    // With four lanes and dx = 0, `even` holds r[0], r[2], r[4], r[6] for tap 0
                    // and `odd` holds r[1], r[3], r[5], r[7] for tap 1. kTaps is odd, so the last
                    // pair uses only `even`, yet the load still reads the odd columns.
                    cv::v_load_deinterleave(r + dx, even, odd);
                    acc = cv::v_fma(even, cv::vx_setall_f32(k[dx]), acc);
                    if (dx + 1 < kTaps) acc = cv::v_fma(odd, cv::vx_setall_f32(k[dx + 1]), acc);
                }
            }
        }
        if (swish) {
            const cv::v_float32 gate = cv::v_min(
                cv::v_max(cv::v_fma(acc, cv::vx_setall_f32(1.0f / 6.0f), cv::vx_setall_f32(0.5f)), cv::vx_setzero_f32()),
                cv::vx_setall_f32(1.0f));
            acc = acc * gate;
        }
        cv::v_store(out + x, acc);
    }
#endif
    // Finishes the outputs that do not fill a vector, or the whole row in a build without CV_SIMD.
    for (; x < out_w; ++x) {
        float acc = bias;
        for (int dy = 0; dy < kTaps; ++dy)
            for (int dx = 0; dx < kTaps; ++dx) acc += rows[dy][StrideW * x + dx] * w[dy * kTaps + dx];
        out[x] = swish ? hard_swish(acc) : acc;
    }
}

#ifdef SOLVARA_DW5_AVX2
// The stride-1 row with eight lanes and fused multiply-adds, for CPUs that
// have them: the build's baseline is SSE2, four lanes without FMA.
template <int kTaps>
__attribute__((target("avx2,fma"))) int output_row_avx2(const float* const rows[kTaps], const float* w, float bias,
                                                         bool swish, float* out, int out_w) {
    int x = 0;
    for (; x + 8 <= out_w; x += 8) {
        __m256 acc = _mm256_set1_ps(bias);
        for (int dy = 0; dy < kTaps; ++dy)
            for (int dx = 0; dx < kTaps; ++dx)
                acc = _mm256_fmadd_ps(_mm256_loadu_ps(rows[dy] + x + dx), _mm256_set1_ps(w[dy * kTaps + dx]), acc);
        if (swish) {
            const __m256 gate = _mm256_min_ps(
                _mm256_max_ps(_mm256_fmadd_ps(acc, _mm256_set1_ps(1.0f / 6.0f), _mm256_set1_ps(0.5f)), _mm256_setzero_ps()),
                _mm256_set1_ps(1.0f));
            acc = _mm256_mul_ps(acc, gate);
        }
        _mm256_storeu_ps(out + x, acc);
    }
    // The number of outputs written, a multiple of 8: 16 for out_w = 21, 0 for out_w below 8. The
    // caller must compute the rest.
    return x;
}

// The CPU is asked once and the answer kept, as this is called for each stride-1 row. Both
// features are needed, because the kernel is compiled for the pair.
bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return yes;
}
#endif

template <int kTaps>
void stride1_row(const float* const rows[kTaps], const float* w, float bias, bool swish, float* out, int out_w) {
#ifdef SOLVARA_DW5_AVX2
    if (has_avx2()) {
        const int done = output_row_avx2<kTaps>(rows, w, bias, swish, out, out_w);
        if (done == out_w) return;
        const float* rest[kTaps];
        // output_row counts from 0, so inputs and output are moved on together. For out_w = 21 it
        // gets the last 5 outputs, starting at column 16.
        for (int dy = 0; dy < kTaps; ++dy) rest[dy] = rows[dy] + done;
        output_row<kTaps, 1>(rest, w, bias, swish, out + done, out_w - done);
        return;
    }
#endif
    output_row<kTaps, 1>(rows, w, bias, swish, out, out_w);
}

template <int kTaps>
class DepthwiseLayer : public cv::dnn::Layer {
    // With this padding a stride of 1 keeps the input size: 2 * kPad equals kTaps - 1.
    static constexpr int kPad = kTaps / 2;

public:
    explicit DepthwiseLayer(const cv::dnn::LayerParams& params) : Layer(params) {
        stride_h_ = params.get<int>("stride_h", 1);
        stride_w_ = params.get<int>("stride_w", 1);
        hard_swish_ = params.get<int>("hard_swish", 0) != 0;
        // forward treats a stride_w other than 1 as 2, so other values have to be stopped here.
        CV_Assert(stride_h_ == 1 || stride_h_ == 2);
        CV_Assert(stride_w_ == 1 || stride_w_ == 2);
        CV_Assert(blobs.size() == 1 || blobs.size() == 2);
        CV_Assert(blobs[0].type() == CV_32F && blobs[0].total() % (kTaps * kTaps) == 0);
        // The channel count comes from the weights: 400 floats with 5x5 taps make 16 channels. The
        // bias, when there is one, must agree with it.
        channels_ = static_cast<int>(blobs[0].total() / (kTaps * kTaps));
        CV_Assert(blobs.size() == 1 || (blobs[1].type() == CV_32F && int(blobs[1].total()) == channels_));
    }

    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) {
        return cv::makePtr<DepthwiseLayer>(params);
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int, std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override {
        CV_Assert(inputs.size() == 1 && inputs[0].size() == 4 && inputs[0][1] == channels_);
        cv::dnn::MatShape out = inputs[0];
        // Amounts to the size divided by the stride, rounded up: with 5 taps and stride 2, a
        // height of 7 gives (7 + 4 - 5) / 2 + 1 = 4, and so does 8.
        out[2] = (out[2] + 2 * kPad - kTaps) / stride_h_ + 1;
        out[3] = (out[3] + 2 * kPad - kTaps) / stride_w_ + 1;
        outputs.assign(1, out);
        // False tells OpenCV that the layer does not work in place.
        return false;
    }

    void forward(cv::InputArrayOfArrays inputs_arr, cv::OutputArrayOfArrays outputs_arr,
                 cv::OutputArrayOfArrays) override {
        std::vector<cv::Mat> inputs, outputs;
        inputs_arr.getMatVector(inputs);
        outputs_arr.getMatVector(outputs);
        const cv::Mat& in = inputs[0];
        cv::Mat& out = outputs[0];
        const int batch = in.size[0], h = in.size[2], w = in.size[3];
        const int out_h = out.size[2], out_w = out.size[3];
        // Padded width: the vector loads of the last full block of a
        // stride-2 row reach one column past the taps.
        const int pw = w + 2 * kPad + 1, ph = h + 2 * kPad;
        const float* weights = blobs[0].ptr<float>();
        const float* bias = blobs.size() > 1 ? blobs[1].ptr<float>() : nullptr;
        // Planes of the batch are numbered in one run, so plane p belongs to channel p %
        // channels_. The offsets below need both blobs to be contiguous floats in NCHW order.
        const int planes = batch * channels_;
        // Planes write to separate parts of the output, so they need no lock. The last argument
        // asks for about one stripe per 16 planes: 64 planes make 4.
        cv::parallel_for_(cv::Range(0, planes), [&](const cv::Range& range) {
            // Zeroed once per range and reused for its planes: each copy overwrites the same h x w
            // interior and leaves the border at zero.
            std::vector<float> padded(size_t(ph) * pw, 0.0f);
            for (int p = range.start; p < range.end; ++p) {
                const int c = p % channels_;
                const float* src = in.ptr<float>() + size_t(p) * h * w;
                float* dst = out.ptr<float>() + size_t(p) * out_h * out_w;
                for (int y = 0; y < h; ++y) std::copy(src + y * w, src + (y + 1) * w, &padded[(y + kPad) * pw + kPad]);
                const float* k = weights + c * kTaps * kTaps;
                const float b = bias ? bias[c] : 0.0f;
                for (int oy = 0; oy < out_h; ++oy) {
                    const float* rows[kTaps];
                    // The window starts at padded row oy * stride_h_, which puts its middle tap on
                    // input row oy * stride_h_.
                    for (int dy = 0; dy < kTaps; ++dy) rows[dy] = &padded[(oy * stride_h_ + dy) * pw];
                    if (stride_w_ == 1)
                        stride1_row<kTaps>(rows, k, b, hard_swish_, dst + oy * out_w, out_w);
                    else
                        output_row<kTaps, 2>(rows, k, b, hard_swish_, dst + oy * out_w, out_w);
                }
            }
        }, std::max(1.0, planes / 16.0));
    }

private:
    int stride_h_ = 1, stride_w_ = 1, channels_ = 0;
    bool hard_swish_ = false;
};

}  // namespace

// call_once lets threads call this together and keeps a second call from registering the types
// again.
void register_depthwise_layers() {
    static std::once_flag once;
    std::call_once(once, [] {
        cv::dnn::LayerFactory::registerLayer("Depthwise3x3", DepthwiseLayer<3>::create);
        cv::dnn::LayerFactory::registerLayer("Depthwise5x5", DepthwiseLayer<5>::create);
    });
}

}  // namespace ocr_ai::detail
