#pragma once
// Typed reads of the configuration record, one function a key. A key that
// is missing or holds a value of another type reads as its value in
// DEFAULTS(), so no caller states a default of its own.
//
// Booleans read as Python's truth test does: 0, 0.0, "", null, [] and {}
// are false, any other stored value is true. Numbers are integers or
// floats, never booleans; whole-number keys truncate a float toward zero.

#include <string>
#include <vector>

#include "json/json.h"

namespace config_store::key {

// The model service.
std::string provider(const Json& cfg);
std::string base_url(const Json& cfg);
std::string api_key(const Json& cfg);
std::string model(const Json& cfg);
std::string vision_model(const Json& cfg);
std::string vision_mode(const Json& cfg);  // "auto", "always" or "off"
std::string prompt(const Json& cfg);
double temperature(const Json& cfg);
int max_tokens(const Json& cfg);

// The scan.
double scan_interval(const Json& cfg);  // seconds
bool dedupe(const Json& cfg);
bool bank_first(const Json& cfg);
bool auto_save_bank(const Json& cfg);
Json region(const Json& cfg);  // an object: left, top, width, height

// The program.
bool check_update(const Json& cfg);
bool animations(const Json& cfg);
std::string close_action(const Json& cfg);  // "tray", "exit" or "ask"
Json hotkeys(const Json& cfg);              // an object: action -> key name

// The companion web service every client of it talks to (papers,
// dashboards, sync, updates): the configuration's `service_base` when it is
// an http(s) URL with a host and no user name, query or fragment, without
// its trailing "/"; otherwise (absent, empty, unusable) the build's own.
std::string service_base(const Json& cfg);

// The answer overlay; sizes in px, opacity in percent.
int overlay_width(const Json& cfg);
int overlay_height(const Json& cfg);  // below 180: fit the content
int overlay_font(const Json& cfg);
// When not set it keeps the defaults' distance above overlay_font, so a
// larger analysis size carries the answer size along.
int overlay_answer_font(const Json& cfg);
std::string overlay_answer_color(const Json& cfg);
std::string overlay_text_color(const Json& cfg);
double overlay_opacity(const Json& cfg);

// The watched window. These keys stay out of DEFAULTS: choosing a region
// erases them, and a record that never chose a window must not gain them
// on its next save. Their defaults read "no window".
inline const std::string kNoSource;      // src: "region", "window" or unset
inline constexpr long long kNoWindow = 0;
inline const std::string kNoTitle;
std::string src(const Json& cfg);
long long win_hwnd(const Json& cfg);
std::string win_title(const Json& cfg);

// What the window remembers of the user's last visit. Outside DEFAULTS
// too: the keys appear once the user changed something, and their defaults
// leave the choice to the window.
inline constexpr int kNoWidth = 0;
int history_list_width(const Json& cfg);  // px of the history list; kNoWidth: the page's own
int bank_list_width(const Json& cfg);     // px of the bank list; kNoWidth: the page's own
Json dialog_dirs(const Json& cfg);        // an object: kind of file -> the folder last used

// Cloud sync and this computer's identity for it, outside DEFAULTS as well:
// the keys appear once a code is set or the first sync ran.
inline const std::string kNoSyncValue;
std::string sync_code(const Json& cfg);  // trimmed
std::string sync_key(const Json& cfg);   // trimmed
bool sync_auto(const Json& cfg);         // missing: true
std::string device_id(const Json& cfg);
std::string device_name(const Json& cfg);
Json papers(const Json& cfg);  // an object: paper code -> {key, title, t}
std::string sync_last(const Json& cfg);  // "MM-dd HH:mm 已同步" of the last success; empty before
Json sync_devices(const Json& cfg);      // the devices the last sync reported: objects only
std::vector<std::string> sync_mine(const Json& cfg);  // ids the user marked as own devices

// The phone remote, outside DEFAULTS: the keys appear once its settings
// were saved.
inline constexpr int kRemotePort = 18765;
bool remote_on(const Json& cfg);  // missing: false
int remote_port(const Json& cfg);  // missing, 0 or no port number: kRemotePort

}  // namespace config_store::key
