#pragma once
// The desktop's light or dark preference, read once at start, and the
// native window chrome that follows the chosen theme.

#include <optional>

class QWidget;
class QDBusConnection;

namespace theme {

// True when the desktop asks applications for a light theme, and whenever
// that cannot be found out. Asks the freedesktop settings portal first, then
// the GNOME and GTK settings.
bool system_is_light();

// The portal's answer on `bus`: true for light, false for dark, nullopt when
// there is no portal or it states no preference.
std::optional<bool> portal_prefers_light(const QDBusConnection& bus);

// Colours the native frame of `window` for the theme. The window manager
// draws the frame on X11, so there is nothing to set here.
void apply_backdrop(QWidget* window, bool dark = true);

}  // namespace theme
