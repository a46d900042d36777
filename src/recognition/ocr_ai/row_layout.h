#pragma once
// How detected boxes become text rows, and how a row's decoded characters
// become its text: blanks where options or words were run together, and
// fill-in underlines kept as one mark.

#include <string>
#include <vector>

#include "ocr_ai/ctc_decode.h"
#include "ocr_ai/ocr_backend.h"

namespace ocr_ai::detail {

// Groups detected boxes into text rows, top to bottom; each row lists its
// boxes left to right (a row split at wide gaps comes back as one).
std::vector<std::vector<Box>> group_rows(std::vector<Box> boxes);

// A row cut where its boxes stand far apart for its height (buttons across
// a header bar, texts in columns): each piece is read as a crop of its own
// and the pieces are joined with a blank.
std::vector<std::vector<Box>> split_far_apart(const std::vector<Box>& row);

// The text of a row read as one crop, with a blank wherever one of `gaps`
// (positions in output steps: between the row's boxes, or wide_gaps) falls
// between two characters: the recogniser often drops the blank between
// options.
std::string join_at_gaps(const Decoded& d, std::vector<double> gaps);

// Positions (output steps) between neighbours whose distance exceeds what
// their widths take by more than about an em of the row, the em measured
// from the row's own characters (full-width ones count one em, others
// about half).
std::vector<double> wide_gaps(const Decoded& d);

// Fill-in underlines found in a row's picture, from..to in output steps.
struct StepSpan {
    double from = 0, to = 0;
};

// What the recogniser read over each underline (dashes, underscores, a
// long dash, or nothing at all) becomes one "____": the blank is the heart
// of a fill-in question.
Decoded keep_underlines(const Decoded& d, const std::vector<StepSpan>& underlines);

// Runs of two or more '_' and '-' that hold a '_' (how the recogniser reads
// the underline of a fill-in blank) become "____".
std::string tidy_blanks(const std::string& text);

}  // namespace ocr_ai::detail
