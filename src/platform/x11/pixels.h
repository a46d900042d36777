#pragma once
// XImage pixels into the plain RGB record of the platform interface.

#include <X11/Xlib.h>

#include "platform.h"

namespace x11 {

// The red, green and blue masks of a pixel value. XGetImage of a pixmap
// leaves the masks of its image empty, so they come from the visual of the
// window the pixels belong to.
struct ChannelMasks {
    unsigned long red, green, blue;
};
ChannelMasks masks_of(const Visual* visual);

// Copies `image` into `out` with its top-left corner at (x, y) of `out`;
// the part outside `out` is dropped.
void copy_pixels(const XImage& image, const ChannelMasks& masks, platform::RgbImage& out, int x, int y);

// A black image of the given size.
platform::RgbImage black_image(int width, int height);

}  // namespace x11
