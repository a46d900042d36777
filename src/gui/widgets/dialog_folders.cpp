/*
 * Keeps one folder per kind of file in the configuration. start_folder loads it afresh on each
 * call and tests that it still exists; remember writes it after a choice.
 */
#include "widgets/dialog_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "config_store/configuration.h"
#include "config_store/settings.h"

namespace dialog_folders {

namespace {

constexpr const char* kKey = "dialog_dirs";

// The documents location may be unknown or name a folder that does not exist, so both are tested
// before home is used.
QString fallback_folder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

}  // namespace

QString start_folder(const char* kind) {
    const Json dirs = config_store::key::dialog_dirs(config_store::load());
    const std::string stored = json::str_of(dirs, kind, "");
    const QString folder = QString::fromStdString(stored);
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    return fallback_folder();
}

QString suggested_path(const char* kind, const QString& name) { return QDir(start_folder(kind)).filePath(name); }

void remember(const char* kind, const QString& chosen) {
    if (chosen.isEmpty()) return;
    // Drops the file name: "/data/exams/bank.csv" is kept as "/data/exams".
    const std::string folder = QFileInfo(chosen).absolutePath().toStdString();
    config_store::update([kind, &folder](Json& cfg) {
        // Starts from the stored table, so the other kinds keep their folders.
        Json dirs = config_store::key::dialog_dirs(cfg);
        dirs[kind] = folder;
        cfg[kKey] = std::move(dirs);
    });
}

}  // namespace dialog_folders
