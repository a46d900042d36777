#pragma once
// The home page's texts and numbers, apart from its widgets: what the target
// label says, how a window is listed, the fractions of an area framed inside
// a window, and the overlay's footer for an answer.

#include <QString>

#include <optional>

#include "json/json.h"
#include "platform.h"
#include "scan/scan_worker.h"

namespace home {

struct TargetLabel {
    QString text, tooltip, style;
};

TargetLabel target_label(const Json& cfg);

// "title  ·  w×h", the title cut to 26 characters, "（最小化）" for a
// minimised window.
QString window_item_label(const platform::WindowInfo& w);

// {x, y, w, h} of the screen rectangle `r` inside the window rectangle `win`,
// clamped into the window and rounded to 4 decimals.
Json win_ratio(const platform::WindowRect& r, const platform::WindowRect& win);

// The overlay's footer for a final answer. Re-asked answers pass no origin.
QString answer_footer(const std::optional<scan::AnswerOrigin>& origin, double seconds);

// The hint line under the run log: each action with the key that runs it
// ("F1 框选 · F2 暂停 · …"), leaving out an action whose key does not
// work (missing, not F1 to F12, or taken by an action later in the record).
QString hotkey_hint(const Json& hotkeys);

// The overlay's footer when the question got no answer: the failure
// ("type: message") in short, and where the rest is.
QString failure_footer(const QString& failure);

}  // namespace home
