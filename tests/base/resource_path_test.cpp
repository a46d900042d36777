/*
 * Checks the lookup of shipped files: the program's own folder is preferred, and the path in its
 * _internal folder is returned even when no such file exists.
 */
#include <gtest/gtest.h>

#include <QFileInfo>

#include "app/resource_path.h"
#include "config_store/data_folder.h"

TEST(ResourcePath, FindsShippedFilesBesideTheProgramElseNamesTheLastCandidate) {
    const std::string exe_dir = config_store::exe_dir();
    // The build copies shipped files next to the binaries.
    EXPECT_EQ(app::resource_path("app.png"), exe_dir + "/app.png");
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(app::resource_path("app.png"))));
    EXPECT_EQ(app::resource_path("no-such-file.png"), exe_dir + "/_internal/no-such-file.png");
}
