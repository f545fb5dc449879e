#pragma once
// Picture files through Qt's image readers and writer: PNG, BMP, GIF, ICO and JPEG in, PNG out.
// Pixels come in with straight (not premultiplied) alpha; an image without alpha is opaque.
// Failures never throw: they give an empty result and, when asked, the reason. Needs a
// QGuiApplication only for the plugins of the formats other than PNG and BMP.

#include <cstdint>
#include <span>
#include <string>

#include "gui/bitmap.h"
#include "gui/icon.h"

namespace gui {

Bitmap LoadImageFile(const std::string& path, std::string* error = nullptr);
Bitmap LoadImageData(std::span<const std::uint8_t> bytes, std::string* error = nullptr);
// Every picture of the file (each size of an icon file) as one icon.
Icon LoadIconFile(const std::string& path, std::string* error = nullptr);
// Writes the bitmap as PNG with its alpha bytes (a monochrome bitmap as black and white).
bool SavePngFile(const Bitmap& bitmap, const std::string& path, std::string* error = nullptr);

}  // namespace gui
