#pragma once
// 3x3 and 5x5 depthwise convolutions (padding 1 and 2, stride 1 or 2 per
// axis) as OpenCV DNN layers of their own, types "Depthwise3x3" and
// "Depthwise5x5". OpenCV 4.6 runs a 5x5 one through its generic path, tens
// of times slower per multiply than its 3x3 one, and runs a hard swish
// after either as three more passes; here it is applied in registers. The
// converted models name them for both nets.
//
// Blobs: weights (C, 1, k, k) and bias (C). Parameters: stride_h, stride_w,
// and hard_swish (1: the output is x * clip(x / 6 + 1/2, 0, 1) of the conv's).

namespace ocr_ai::detail {

// Makes the layer types known to OpenCV's importer; call before loading a
// net. Safe to call from any thread, any number of times.
void register_depthwise_layers();

}  // namespace ocr_ai::detail
