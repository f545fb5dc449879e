#include "frontend/tray_pictures.h"

namespace tessaly {

namespace {

struct Colors {
  gui::Pixel fill, rim, centre;
};

Colors ColorsOf(TrayPicture picture) {
  switch (picture) {
    case TrayPicture::Green: return {gui::MakePixel(0x2E, 0xB8, 0x3C), gui::MakePixel(0x13, 0x6B, 0x1D), 0};
    case TrayPicture::Yellow: return {gui::MakePixel(0xF2, 0xC8, 0x1E), gui::MakePixel(0x9C, 0x7A, 0x05), 0};
    case TrayPicture::Red: return {gui::MakePixel(0xDC, 0x2E, 0x2E), gui::MakePixel(0x86, 0x12, 0x12), 0};
    case TrayPicture::Application: break;
  }
  // The application's own: a blue disc with a white centre, a dish seen from the front.
  return {gui::MakePixel(0x2F, 0x6F, 0xD0), gui::MakePixel(0x17, 0x3B, 0x7A), gui::kPixelWhite};
}

}  // namespace

gui::Icon TrayPictureIcon(TrayPicture picture) {
  const Colors colors = ColorsOf(picture);
  gui::Icon icon;
  for (const int size : kTrayPictureSizes) {
    // Drawn for each size: the disc, its rim and its centre in the proportions of 16 pixels.
    const double scale = size / 16.0, middle = (size - 1) / 2.0;
    const double rim = middle - 1.3 * scale, centre = 2.5 * scale;
    gui::Bitmap image(size, size, 0);  // transparent
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const double dx = x - middle, dy = y - middle, d2 = dx * dx + dy * dy;
        if (d2 > middle * middle) continue;
        gui::Pixel p = d2 > rim * rim ? colors.rim : colors.fill;
        if (colors.centre && d2 <= centre * centre) p = colors.centre;
        image.Set(x, y, p);
      }
    }
    icon.AddImage(image);
  }
  return icon;
}

}  // namespace tessaly
