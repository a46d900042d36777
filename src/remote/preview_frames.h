#pragma once
// Preview frames of capture targets: the JPEG a phone is shown and its
// short hash. A picture equal to the one before for the same target reuses
// that frame, so a still screen costs a capture and a comparison, not a
// scale and an encode. Thread-safe.

#include <QImage>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace remote_server {

struct PreviewFrame {
    std::string jpeg;  // the bytes
    std::string hash;  // first 12 hex digits of the JPEG's MD5
    std::string data_url() const;
};

class PreviewFrames final {
public:
    static constexpr int kQuality = 70;
    static constexpr int kMaxWidth = 760;

    // The frame of `picture`, a capture of `target`; null when it cannot be
    // encoded. The picture is only read during the call.
    std::shared_ptr<const PreviewFrame> frame(long long target, const QImage& picture);
    void clear();

private:
    struct Entry {
        long long target = 0;
        QImage picture;
        std::shared_ptr<const PreviewFrame> frame;
    };
    static constexpr std::size_t kTargets = 4;

    std::mutex mu_;
    std::vector<Entry> entries_;  // most recent last
};

}  // namespace remote_server
