#pragma once
// Pictures the rendered text points at (![...](path) in an answer, a bank
// entry or a history line), read for the rich-text views. The path comes
// from outside text, so only a regular local file of bounded size is read
// (never a terminal, device, FIFO or socket, which could block or never
// end), and only a raster picture of bounded size is decoded. Callable from
// any thread.

#include <QImage>
#include <QUrl>

#include <cstddef>
#include <optional>

namespace md_render {

constexpr std::size_t kMaxImageBytes = 20 * 1024 * 1024;
// 40 megapixels: 160 MB once decoded.
constexpr long long kMaxImagePixels = 40'000'000;

// The picture of the local file `url` ("file:" scheme); nullopt for any
// other scheme, a file that is not regular or holds more than
// kMaxImageBytes, bytes that are no PNG, JPEG, GIF, BMP or ICO picture, or
// one of more than kMaxImagePixels.
std::optional<QImage> read_local_image(const QUrl& url);

// What a view shows where a picture cannot be shown: a small framed cross.
QImage broken_image();

}  // namespace md_render
