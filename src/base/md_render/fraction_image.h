#pragma once
// Fraction pictures: Qt rich text cannot stack a numerator over a
// denominator, so each fraction is drawn into a small transparent PNG and
// shown as an image. Pictures are drawn once per run for each numerator,
// denominator and colour; safe to call from any thread once a
// QGuiApplication exists.

#include <QString>

#include <optional>

namespace md_render::detail {

// The text colour fraction pictures are drawn in when a formula is rendered
// on its own; every to_html call sets it. Starts as "#e6e9ef".
QString current_fg();
void set_current_fg(const QString& colour);

// The img element showing numerator over denominator (both rendered HTML)
// in `colour`; nullopt when no picture can be made (no GUI application, no
// private folder to write to, the file cannot be written). A failure is
// remembered for the run like a success.
std::optional<QString> frac_image(const QString& num_html, const QString& den_html, const QString& colour);

}  // namespace md_render::detail
