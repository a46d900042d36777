#include "preview_frames.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>

#include "capture/capture.h"

namespace remote_server {

std::string PreviewFrame::data_url() const {
    const QByteArray b64 = QByteArray::fromRawData(jpeg.data(), static_cast<int>(jpeg.size())).toBase64();
    return "data:image/jpeg;base64," + b64.toStdString();
}

std::shared_ptr<const PreviewFrame> PreviewFrames::frame(long long target, const QImage& picture) {
    {
        std::lock_guard lock(mu_);
        for (const Entry& e : entries_)
            if (e.target == target && e.picture == picture) return e.frame;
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
    entries_.push_back({target, picture, made});
    return made;
}

void PreviewFrames::clear() {
    std::lock_guard lock(mu_);
    entries_.clear();
}

}  // namespace remote_server
