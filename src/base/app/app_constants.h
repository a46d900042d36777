#pragma once
// Names and colours shared by every window of the program.

namespace app {

inline constexpr const char* APP_TITLE = "Solvara";
inline constexpr const char* SINGLE_NAME = "solvara-pc-single-instance";

// State report colours: a state everywhere is (text, one of these).
inline constexpr const char* COLOR_OK = "#3ddc84";      // done, hit, setting stored
inline constexpr const char* COLOR_WARN = "#ffb020";    // starting, loading, paused, missing setting
inline constexpr const char* COLOR_ERR = "#ff5c5c";     // a failed cycle or request
inline constexpr const char* COLOR_IDLE = "#8a8f98";    // idle, waiting, stopped, skipped
inline constexpr const char* COLOR_ACCENT = "#5b9dff";  // work under way; region frame

}  // namespace app
