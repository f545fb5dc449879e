#pragma once
// A list of same-sized images, each with an optional transparency mask, as buttons and lists
// keep their glyphs. Images are copied in; the list owns them.
//
// Masks are monochrome: a white mask pixel marks a transparent image pixel. Adding "masked" by
// a colour makes every pixel of that colour transparent. A list that is not masked ignores masks
// and draws every pixel, alpha bytes included, so a 32-bit image can be drawn into a temporary
// bitmap and blended from there.
//
// Listeners are told after every change (add, replace, delete, clear, new size). Indexes out of
// range are refused (false or -1) and draw nothing. GUI thread only.

#include <functional>
#include <vector>

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/color.h"
#include "gui/region.h"

namespace gui {

class ImageList {
 public:
  explicit ImageList(int width = 16, int height = 16, bool masked = true);

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  int Count() const { return static_cast<int>(m_images.size()); }
  bool Masked() const { return m_masked; }
  // A new image size empties the list.
  void SetSize(int width, int height);

  // Adds the images cut from `image` left to right: image.Width() / Width() of them, or one when
  // it is narrower (the rest of a cell is black and, in a masked list, transparent). With a mask
  // (monochrome or not: its white pixels are transparent) cut the same way. Answers the index of
  // the first image added, -1 when `image` is empty.
  int Add(const Bitmap& image, const Bitmap* mask = nullptr);
  int AddMasked(const Bitmap& image, Color maskColor);
  // Replaces one image with the first cell of `image`.
  bool Replace(int index, const Bitmap& image, const Bitmap* mask = nullptr);
  bool ReplaceMasked(int index, const Bitmap& image, Color maskColor);
  // Removes one image; the later ones move down by one.
  bool Delete(int index);
  void Clear();

  // Draws image `index` with its top-left at (x, y): transparent pixels keep the canvas. A
  // disabled image is drawn embossed: its visible pixels that are not white, in button highlight
  // one pixel right and down, then in button shadow in place.
  void Draw(Canvas& canvas, int x, int y, int index, bool enabled = true) const;
  // The same over `background`: the image's cell is first filled with it (clNone: no fill).
  void DrawEx(Canvas& canvas, int x, int y, int index, Color background, bool enabled = true) const;

  // The image and its mask (white = transparent); nullptr for a bad index.
  const Bitmap* Image(int index) const;
  const Bitmap* Mask(int index) const;

  // Calls `listener` after every change; answers an id for RemoveChangeListener.
  int AddChangeListener(std::function<void()> listener);
  void RemoveChangeListener(int id);

 private:
  struct Entry {
    Bitmap image;
    Bitmap mask;
    Region visible;  // the pixels that draw (all of the cell when the list is not masked)
  };

  Entry MakeEntry(const Bitmap& image, const Bitmap* mask, int cell) const;
  void Changed();

  int m_width;
  int m_height;
  bool m_masked;
  std::vector<Entry> m_images;
  int m_nextListener = 1;
  std::vector<std::pair<int, std::function<void()>>> m_listeners;
};

}  // namespace gui
