/*
 * Decodes pictures from a path or from memory into the layer's bitmaps and icons, and encodes a
 * bitmap as PNG. Each load puts a QImageReader on its source and goes through Read, which decodes
 * one picture, and FromQImage, which checks its size and copies its pixels. An empty Bitmap
 * carries a failure up to the caller.
 */
#include "gui/qt/image_file.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <cstring>

namespace gui {
namespace {

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

Bitmap FromQImage(const QImage& image, std::string* error) {
  // The product is taken in long long because two int sides can overflow it: 65536 by 65536 is
  // 2^32 pixels.
  if (static_cast<long long>(image.width()) * image.height() > Bitmap::kMaxPixels) {
    SetError(error, "picture too large");
    return Bitmap();
  }
  QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  Bitmap out(argb.width(), argb.height());
  for (int y = 0; y < out.Height(); ++y)
    std::memcpy(out.Row(y), argb.constScanLine(y), static_cast<size_t>(out.Width()) * sizeof(Pixel));
  return out;
}

Bitmap Read(QImageReader& reader, std::string* error) {
  QImage image;
  if (!reader.read(&image)) {
    SetError(error, reader.errorString().toStdString());
    return Bitmap();
  }
  return FromQImage(image, error);
}

}  // namespace

Bitmap LoadImageFile(const std::string& path, std::string* error) {
  QImageReader reader(QString::fromStdString(path));
  return Read(reader, error);
}

Bitmap LoadImageData(std::span<const std::uint8_t> bytes, std::string* error) {
  QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  return Read(reader, error);
}

Icon LoadIconFile(const std::string& path, std::string* error) {
  QImageReader reader(QString::fromStdString(path));
  Icon icon;
  do {
    // Only a failure on the first picture is reported; a later one ends the loop and keeps the
    // pictures already added.
    Bitmap picture = Read(reader, icon.IsEmpty() ? error : nullptr);
    if (picture.IsEmpty()) break;
    icon.AddImage(picture);
  } while (reader.jumpToNextImage());
  return icon;
}

bool SavePngFile(const Bitmap& bitmap, const std::string& path, std::string* error) {
  if (bitmap.IsEmpty()) {
    SetError(error, "empty bitmap");
    return false;
  }
  // The QImage wraps the bitmap's own memory without a copy, at 4 bytes a pixel.
  QImage image(reinterpret_cast<const uchar*>(bitmap.Data()), bitmap.Width(), bitmap.Height(),
               static_cast<qsizetype>(bitmap.Width()) * 4, QImage::Format_ARGB32);
  QImageWriter writer(QString::fromStdString(path), "png");
  if (!writer.write(image)) {
    SetError(error, writer.errorString().toStdString());
    return false;
  }
  return true;
}

}  // namespace gui
