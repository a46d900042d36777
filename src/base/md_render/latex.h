#pragma once
// Formula rendering: a small subset of LaTeX turned into Qt rich text.

#include <QString>

namespace md_render::detail {

// What a nested rendering inherits from the formula around it.
struct LatexContext {
    QString colour;        // fraction pictures are drawn in it
    int depth = 0;         // nesting of arguments, bounded so no input can exhaust the stack
    bool in_frac = false;  // inside a fraction's parts, fractions stay inline
    int* pictures_left = nullptr;  // fraction pictures still allowed in the whole text; null: none
};

// latex_to_html with an explicit context (to_html passes its own colour, so
// renderings on different threads never mix colours).
QString render_latex(const QString& src, bool display, const LatexContext& ctx);

}  // namespace md_render::detail
