/*
 * Cuts source bitmaps into fixed-size cells and draws them through a region worked out once, when
 * the cell is stored. Add and Replace build their entries with MakeEntry, and the colour-keyed
 * forms first make a mask and then call them. Each successful change ends in Changed, which calls
 * the listeners after the list is already in its new state.
 */
#include "gui/image_list.h"

#include <algorithm>

namespace gui {
namespace {

// A monochrome mask with white where `image` has the colour `key`.
Bitmap MaskOf(const Bitmap& image, Color key) {
  Bitmap mask = image;
  mask.SetMonochrome(true, ToPixel(key));
  return mask;
}

}  // namespace

ImageList::ImageList(int width, int height, bool masked)
    : m_width(std::max(width, 0)), m_height(std::max(height, 0)), m_masked(masked) {}

void ImageList::SetSize(int width, int height) {
  m_width = std::max(width, 0);
  m_height = std::max(height, 0);
  // Stored entries were cut to the old size, which drawing no longer uses.
  m_images.clear();
  Changed();
}

ImageList::Entry ImageList::MakeEntry(const Bitmap& image, const Bitmap* mask, int cell) const {
  Entry e;
  e.image = Bitmap(m_width, m_height);
  // The mask starts white, so the part of a cell that the source does not reach stays transparent.
  e.mask = Bitmap(m_width, m_height, kPixelWhite);
  e.mask.SetMonochrome(true);
  // With 16-pixel cells, cell 2 starts at source column 32.
  const int left = cell * m_width;
  for (int y = 0; y < std::min(m_height, image.Height()); ++y) {
    for (int x = 0; x < m_width && left + x < image.Width(); ++x) {
      e.image.Row(y)[x] = image.Row(y)[left + x];
      bool transparent = mask && SameRgb(mask->At(left + x, y), kPixelWhite);
      e.mask.Row(y)[x] = transparent ? kPixelWhite : kPixelBlack;
    }
  }
  e.visible = m_masked ? Region::FromBitmap(e.mask, kPixelWhite) : Region(e.image.Bounds());
  return e;
}

int ImageList::Add(const Bitmap& image, const Bitmap* mask) {
  // A zero width must be refused here, before the division below.
  if (image.IsEmpty() || m_width == 0 || m_height == 0) return -1;
  const int first = Count();
  // A strip 40 pixels wide with 16-pixel cells gives two images and its last 8 columns are
  // dropped; one 10 pixels wide still gives one.
  const int cells = std::max(1, image.Width() / m_width);
  for (int cell = 0; cell < cells; ++cell) m_images.push_back(MakeEntry(image, mask, cell));
  Changed();
  return first;
}

int ImageList::AddMasked(const Bitmap& image, Color maskColor) {
  Bitmap mask = MaskOf(image, maskColor);
  return Add(image, &mask);
}

bool ImageList::Replace(int index, const Bitmap& image, const Bitmap* mask) {
  if (index < 0 || index >= Count()) return false;
  m_images[index] = MakeEntry(image, mask, 0);
  Changed();
  return true;
}

bool ImageList::ReplaceMasked(int index, const Bitmap& image, Color maskColor) {
  Bitmap mask = MaskOf(image, maskColor);
  return Replace(index, image, &mask);
}

bool ImageList::Delete(int index) {
  if (index < 0 || index >= Count()) return false;
  m_images.erase(m_images.begin() + index);
  Changed();
  return true;
}

void ImageList::Clear() {
  m_images.clear();
  Changed();
}

void ImageList::Draw(Canvas& canvas, int x, int y, int index, bool enabled) const {
  DrawEx(canvas, x, y, index, clNone, enabled);
}

void ImageList::DrawEx(Canvas& canvas, int x, int y, int index, Color background, bool enabled) const {
  if (index < 0 || index >= Count()) return;
  const Entry& e = m_images[index];
  // Puts the caller's clip back on every return path below.
  Canvas::StateSaver saved(canvas);
  if (background != clNone) canvas.FillRect(Rect::FromSize(x, y, m_width, m_height), background);
  if (enabled) {
    canvas.IntersectClipRegion(e.visible.Translated(x, y));
    canvas.BitBlt(x, y, m_width, m_height, e.image, 0, 0, SRCCOPY);
    return;
  }
  // White pixels are taken out of the shape, so only the darker or coloured parts are embossed.
  const Region shape = e.visible.Intersected(Region::FromBitmap(e.image, kPixelWhite));
  {
    // This inner saver ends before the shadow is drawn; otherwise the shadow would be clipped to
    // the highlight's shifted shape as well.
    Canvas::StateSaver highlight(canvas);
    canvas.IntersectClipRegion(shape.Translated(x + 1, y + 1));
    canvas.FillRect(Rect::FromSize(x + 1, y + 1, m_width, m_height), clBtnHighlight);
  }
  canvas.IntersectClipRegion(shape.Translated(x, y));
  canvas.FillRect(Rect::FromSize(x, y, m_width, m_height), clBtnShadow);
}

const Bitmap* ImageList::Image(int index) const {
  return index >= 0 && index < Count() ? &m_images[index].image : nullptr;
}

const Bitmap* ImageList::Mask(int index) const { return index >= 0 && index < Count() ? &m_images[index].mask : nullptr; }

int ImageList::AddChangeListener(std::function<void()> listener) {
  m_listeners.emplace_back(m_nextListener, std::move(listener));
  return m_nextListener++;
}

void ImageList::RemoveChangeListener(int id) {
  std::erase_if(m_listeners, [id](const auto& l) { return l.first == id; });
}

// Because the round runs over a copy, a listener added during it is first called at the next
// change, and one removed during it may still be called once.
void ImageList::Changed() {
  // A listener may remove itself: call a copy.
  auto listeners = m_listeners;
  for (auto& l : listeners) l.second();
}

}  // namespace gui
