#pragma once
// Where the program keeps its per-user data: the data folder (per user, or
// beside the program in portable mode) and the one-time carry-over of files
// from where older builds kept them.

#include <string>
#include <vector>

#include "build_settings.h"
#include "files/files.h"

namespace config_store {

inline constexpr const char* APP_VERSION = build_settings::kAppVersion;
inline constexpr const char* BRAND = "Solvara";          // per-user data folder name
inline constexpr const char* APP_NAME = "LanshanWenda";  // data folder of older builds
inline const std::vector<std::string> DATA_FILES = {"config.json", "bank.db", "history.jsonl"};

std::string exe_dir();
std::string appdata_dir();  // <roaming>/Solvara; creates nothing
bool is_portable();
std::string data_dir();     // created when missing (per-user mode), for the owner alone
std::string config_path();  // migrates old data once per process

// How the data folder's files are written: for the owner alone, except in
// portable mode, where the user chose the place and its rights.
files::Access data_file_access();

// Narrows the per-user data folder to its owner (0700), and the files and
// folders in it (0600 / 0700), as left by older builds. Nothing in portable
// mode.
void protect_data_folder();

}  // namespace config_store
