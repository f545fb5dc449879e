#pragma once
// The toolkit's image: a windowless control that shows a picture (a banner, a logo). The
// picture's alpha is blended over the parent's pixels, so a PNG with transparent parts shows the
// form through them; with Transparent, pixels of the picture's bottom-left colour are left out
// as well. Stretch fills the control (Proportional: keeping the picture's shape), Center centres
// the picture, AutoSize makes the control the picture's size. Pictures come from files through
// the window system's image reader (gui/qt/image_file.h).

#include "gui/bitmap.h"
#include "gui/graphic_control.h"

namespace gui {

class Image : public GraphicControl {
 public:
  explicit Image(Component* owner = nullptr);
  ~Image() override;

  const Bitmap& Picture() const { return m_picture; }
  void SetPicture(const Bitmap& picture);
  bool Stretch() const { return m_stretch; }
  void SetStretch(bool value);
  bool Proportional() const { return m_proportional; }
  void SetProportional(bool value);
  bool Center() const { return m_center; }
  void SetCenter(bool value);
  bool Transparent() const { return m_transparent; }
  void SetTransparent(bool value);
  bool AutoSize() const { return m_autoSize; }
  void SetAutoSize(bool value);

  // Where the picture lands in the client area.
  Rect DestRect() const;

 protected:
  void Paint() override;

 private:
  void Changed();

  Bitmap m_picture;
  bool m_stretch = false;
  bool m_proportional = false;
  bool m_center = false;
  bool m_transparent = false;
  bool m_autoSize = false;
};

}  // namespace gui
