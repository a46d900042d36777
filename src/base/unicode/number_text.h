#pragma once
// Numbers shown as text with a fixed count of decimals (seconds, scores).

#include <QString>

namespace unicode {

// `value` with `decimals` digits after a point, rounded as Python's "%.2f"
// rounds: on the exact binary value, ties to even (0.125 → "0.12"), never
// half-up on the decimal digits; the same in every locale.
QString fixed(double value, int decimals = 2);

}  // namespace unicode
