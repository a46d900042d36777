#include "preview_frames.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <cstring>

#include "capture/capture.h"

namespace remote_server {

namespace {

// Byte for byte, line by line: QImage's own comparison masks every pixel of
// an RGB32 picture one at a time, several times slower on a full screen. A
// padding byte that differs only costs one needless encode.
bool same_pixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format()) return false;
    const auto bytes = static_cast<std::size_t>(a.width()) * static_cast<std::size_t>(a.depth()) / 8;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), bytes) != 0) return false;
    return true;
}

}  // namespace

std::string PreviewFrame::data_url() const {
    const QByteArray b64 = QByteArray::fromRawData(jpeg.data(), static_cast<int>(jpeg.size())).toBase64();
    return "data:image/jpeg;base64," + b64.toStdString();
}

std::shared_ptr<const PreviewFrame> PreviewFrames::frame(long long target, const QImage& picture) {
    {
        std::lock_guard lock(mu_);
        for (const Entry& e : entries_)
            if (e.target == target && same_pixels(e.picture, picture)) return e.frame;
    }
    auto made = std::make_shared<PreviewFrame>();
    made->jpeg = capture::detail::jpeg(picture, kQuality, kMaxWidth);
    if (made->jpeg.empty()) return nullptr;
    const QByteArray md5 = QCryptographicHash::hash(QByteArray::fromRawData(made->jpeg.data(), static_cast<int>(made->jpeg.size())),
                                                    QCryptographicHash::Md5);
    made->hash = md5.toHex().left(12).toStdString();

    std::lock_guard lock(mu_);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.target == target; }),
                   entries_.end());
    if (entries_.size() >= kTargets) entries_.erase(entries_.begin());
    // A copy of its own: the picture may lie in a capture buffer used again.
    entries_.push_back({target, picture.copy(), made});
    return made;
}

void PreviewFrames::clear() {
    std::lock_guard lock(mu_);
    entries_.clear();
}

}  // namespace remote_server
