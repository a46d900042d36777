#pragma once
// A file system of a few hundred kilobytes for the full-disk cases: a tmpfs
// mounted for one test under a temporary folder and gone with it. Mounting
// needs root (or CAP_SYS_ADMIN); elsewhere mounted() is false and why()
// says so, for GTEST_SKIP.

#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <string>

namespace test_support {

class SmallDisk {
public:
    explicit SmallDisk(std::size_t bytes = 256 * 1024);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    QString path() const { return dir_.path(); }

    // Takes the free space but `room` bytes with a filler file; release()
    // frees it again. Files' last blocks keep their unused ends.
    void fill(std::size_t room = 0);
    void release();

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace test_support
