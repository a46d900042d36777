#pragma once
// A 1x1 convolution (stride 1, no padding, one group) as an OpenCV DNN
// layer of its own, type "Pointwise": a cache-blocked matrix product with
// the bias and an optional hard swish applied while the tile is in
// registers. OpenCV 4.6's convolution reaches about a third of the CPU's
// peak on the nets' 1x1 shapes and runs the hard swish after it as three
// more passes. The converted models name it for both nets.
//
// Blobs: weights (M, K, 1, 1) and bias (M). Parameters: hard_swish (1: the
// output is x * clip(x / 6 + 1/2, 0, 1) of the conv's), channels_last (1:
// the output of an (N, K, H, W) input is (N, H*W, M), as a per-position
// linear layer gives it; OpenCV's transpose of it took twice the product).

namespace ocr_ai::detail {

// Makes the layer type known to OpenCV's importer; call before loading a
// net. Safe to call from any thread, any number of times.
void register_pointwise_layer();

// Runs the layer with the portable kernel even where AVX2 is there, so
// tests reach both kernels on one machine.
void use_portable_pointwise_kernel(bool portable);

}  // namespace ocr_ai::detail
