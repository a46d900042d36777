#pragma once
// A 5x5 depthwise convolution (padding 2, stride 1 or 2 per axis) as an
// OpenCV DNN layer of its own, type "Depthwise5x5": OpenCV 4.6 runs such a
// conv through its generic path, tens of times slower per multiply than its
// 3x3 depthwise one. The converted models name it for both nets.
//
// Blobs: weights (C, 1, 5, 5) and bias (C). Parameters: stride_h, stride_w,
// and hard_swish (1: the output is x * clip(x / 6 + 1/2, 0, 1) of the conv's).

namespace ocr_ai::detail {

// Makes the layer type known to OpenCV's importer; call before loading a
// net. Safe to call from any thread, any number of times.
void register_depthwise5x5_layer();

}  // namespace ocr_ai::detail
