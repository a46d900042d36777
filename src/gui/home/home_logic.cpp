/*
 * Turns configuration records, window geometry and answer results into the short texts and
 * fractions that the home page and the overlay show. The functions here keep no changing state of
 * their own, only constant strings and a pattern. Missing or out-of-range input gets a fallback
 * text or a clamped number.
 */
#include "home/home_logic.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "config_store/settings.h"
#include "hotkeys/hotkey_map.h"
#include "unicode/code_points.h"
#include "unicode/number_text.h"
#include "unicode/unicode.h"

namespace home {

namespace key = config_store::key;

// Window mode wins over a saved region, and a region counts only with a width above 0; otherwise
// the label says that none is set. The label gets a trimmed title of at most 12 code points plus
// an ellipsis, while the tooltip keeps the title in full.
TargetLabel target_label(const Json& cfg) {
    static const QString base = QStringLiteral("border-radius:9px;padding:2px 8px;font-size:10.5px;");
    if (scan::window_mode(cfg)) {
        const QString title = QString::fromStdString(key::win_title(cfg));
        QString shown = unicode::strip(title.isEmpty() ? QStringLiteral("窗口") : title);
        if (unicode::cp_len(shown) > 12) shown = unicode::cp_left(shown, 12) + QStringLiteral("…");
        QString label = QStringLiteral("窗口：") + shown;
        const auto ratio = cfg.find("win_ratio");
        if (ratio != cfg.end() && ratio->is_object() && !ratio->empty()) label += QStringLiteral(" · 已框选区域");
        return {label, QStringLiteral("监控窗口：") + title, base + QStringLiteral("color:#b9a4ff;background:rgba(124,92,255,30);")};
    }
    const Json region = key::region(cfg);
    const long long width = json::int_of(region, "width", 0);
    if (width > 0) {
        return {QStringLiteral("%1×%2").arg(width).arg(json::int_of(region, "height", 0)),
                QStringLiteral("监控区域 @ (%1,%2)").arg(json::int_of(region, "left", 0)).arg(json::int_of(region, "top", 0)),
                base + QStringLiteral("color:#8fbcff;background:rgba(91,157,255,26);")};
    }
    return {QStringLiteral("未设置区域"), QString(), base + QStringLiteral("color:#8a93a3;background:rgba(255,255,255,10);")};
}

QString window_item_label(const platform::WindowInfo& w) {
    QString title = QString::fromStdString(w.title);
    if (title.isEmpty()) title = QStringLiteral("(无标题)");
    QString label = QStringLiteral("%1  ·  %2×%3").arg(unicode::cp_left(title, 26)).arg(w.w).arg(w.h);
    if (w.min) label += QStringLiteral("（最小化）");
    return label;
}

Json win_ratio(const platform::WindowRect& r, const platform::WindowRect& win) {
    const double ww = std::max(1, win.width), wh = std::max(1, win.height);
    const double x = std::clamp((r.left - win.left) / ww, 0.0, 0.99);
    const double y = std::clamp((r.top - win.top) / wh, 0.0, 0.99);
    const double w = std::max(std::min(r.width / ww, 1.0 - x), 0.02);
    const double h = std::max(std::min(r.height / wh, 1.0 - y), 0.02);
    return {{"x", json::round_to(x, 4)}, {"y", json::round_to(y, 4)}, {"w", json::round_to(w, 4)}, {"h", json::round_to(h, 4)}};
}

// A bank hit returns early with its similarity instead of a time. An answer without an origin is
// labelled AI, and token counts appear only when the total is above 0.
QString answer_footer(const std::optional<scan::AnswerOrigin>& origin, double seconds) {
    if (origin && origin->bank_used)
        return QStringLiteral("本地题库命中 · 相似度 %1 · 0 token（可点「纠错」改答案）").arg(unicode::fixed(origin->bank_score));
    const QString src = origin && origin->used_vision ? QStringLiteral("图片作答") : QStringLiteral("AI");
    const QString cost = unicode::fixed(seconds);
    // Counts are the server's word: no negative count is shown.
    if (origin && origin->last_usage && origin->last_usage->total > 0)
        return QStringLiteral("%1 %2s · 输入 %3 / 输出 %4 tokens")
            .arg(src, cost)
            .arg(std::max(0LL, origin->last_usage->in))
            .arg(std::max(0LL, origin->last_usage->out));
    return QStringLiteral("%1 %2s · 可拖动 / 可纠错").arg(src, cost);
}

QString failure_footer(const QString& failure) {
    constexpr int kShown = 48;
    // Line breaks become blanks first, because the dot in the pattern below does not match them.
    QString shown = unicode::strip(failure).simplified();
    // "HTTPError: 401 Unauthorized: …（what to check）": the kind, the status
    // and the advice say it in short; the server's own words are in the log.
    static const QRegularExpression advised(
        QStringLiteral("^(\\w+): (?:(\\d{3}) )?.*（([^（）]+)）$"), QRegularExpression::UseUnicodePropertiesOption);
    // "HTTPError: 401 Unauthorized: bad key（检查 Key）" becomes "HTTPError 401 · 检查 Key"; without a
    // status the kind stands alone before the advice.
    if (const auto m = advised.match(shown); m.hasMatch()) {
        const QString head = m.captured(2).isEmpty() ? m.captured(1) : m.captured(1) + QLatin1Char(' ') + m.captured(2);
        shown = head + QStringLiteral(" · ") + m.captured(3);
    } else if (unicode::cp_len(shown) > kShown) {
        shown = unicode::cp_left(shown, kShown) + QStringLiteral("…");
    }
    return QStringLiteral("没拿到答案：%1（详情见运行日志，可点「重问」再试）").arg(shown);
}

QString hotkey_hint(const Json& hotkeys) {
    static const std::pair<const char*, const char*> kShort[] = {
        {"region", "框选"}, {"pause", "暂停"}, {"shot", "立即识别"}, {"again", "重问"}, {"overlay", "答案窗"}};
    const auto keys = hotkeys::key_map(hotkeys);
    QStringList parts;
    // The outer loop fixes the order of the hints; the inner one searches by action, since the map
    // runs from key to action.
    for (const auto& [action, label] : kShort)
        for (const auto& [key, mapped] : keys)
            if (mapped == action) parts << QString::fromStdString(key).toUpper() + QLatin1Char(' ') + QString::fromUtf8(label);
    const QString tail = QStringLiteral("关窗后在托盘后台运行");
    return parts.isEmpty() ? tail : parts.join(QStringLiteral(" · ")) + QStringLiteral("\u3000|\u3000") + tail;
}

}  // namespace home
