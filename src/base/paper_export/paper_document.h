#pragma once
// Bank questions laid out as an exam paper: grouped by type in a fixed
// order, numbered across the paper, options in four, two or one column by
// their width; as Markdown (inline HTML for the option grid) or as PDF.

#include <string>
#include <utility>
#include <vector>

#include "question_bank/question_bank.h"

namespace paper_export {

inline constexpr const char* kDefaultTitle = "Solvara 题库导出";

std::string build_md(const std::vector<question_bank::Item>& items, const std::string& title = kDefaultTitle,
                     bool with_answer = true);
std::string build_html(const std::vector<question_bank::Item>& items, const std::string& title = kDefaultTitle,
                       bool with_answer = true);

// Writes the PDF; (false, message) when the file could not be written.
std::pair<bool, std::string> export_pdf(const std::vector<question_bank::Item>& items, const std::string& path,
                                        const std::string& title = kDefaultTitle, bool with_answer = true);

// Internal steps, exposed for their tests.
namespace detail {

// (answer, analysis) of an item; items from the history hold the whole reply
// in the analysis.
std::pair<std::string, std::string> ans_sol(const question_bank::Item& item);

// Estimated width in pixels: 16 for a character above U+007F, 9 otherwise.
int px(const std::string& text);

std::string esc(const std::string& text);

}  // namespace detail

}  // namespace paper_export
