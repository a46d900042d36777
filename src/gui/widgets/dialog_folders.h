#pragma once
// Where file dialogs open: the folder last used for the same kind of file
// (remembered in the configuration), else the user's documents or home.

#include <QString>

namespace dialog_folders {

// Kinds of file with a folder of their own.
inline constexpr const char* kBankFiles = "bank";  // bank import and CSV export
inline constexpr const char* kPapers = "paper";    // Markdown and PDF output
inline constexpr const char* kPictures = "image";  // pictures put into questions

// The folder to open for `kind`; a remembered folder that is gone no longer counts.
QString start_folder(const char* kind);
// `name` inside start_folder(kind), for a save dialog's suggestion.
QString suggested_path(const char* kind, const QString& name);
// Notes the folder of `chosen` (a file the user picked) for `kind`; an empty
// path (a cancelled dialog) changes nothing.
void remember(const char* kind, const QString& chosen);

}  // namespace dialog_folders
