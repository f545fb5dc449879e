/*
 * Converts font heights between pixels and points and maps face names to installed families.
 * PointSize and SetPointSize are inverses up to rounding: 8 points give 8 * 96 / 72 = 10.67,
 * stored as -11, and 11 * 72 / 96 = 8.25 reads back as 8.
 */
#include "gui/font.h"

#include "gui/ascii_case.h"
#include "gui/mul_div.h"
#include "gui/system_metrics.h"

namespace gui {
namespace {

struct FamilyOf {
  const char16_t* name;
  const char* family;
};

constexpr const char* kSans = "DejaVu Sans";
constexpr const char* kMono = "DejaVu Sans Mono";
constexpr const char* kSerif = "DejaVu Serif";

constexpr FamilyOf kFamilies[] = {
    {u"MS Sans Serif", kSans},    {u"Microsoft Sans Serif", kSans}, {u"MS Shell Dlg", kSans},
    {u"MS Shell Dlg 2", kSans},   {u"Tahoma", kSans},               {u"Arial", kSans},
    {u"Verdana", kSans},          {u"Segoe UI", kSans},             {u"System", kSans},
    {u"DejaVu Sans", kSans},      {u"Courier New", kMono},          {u"Courier", kMono},
    {u"Lucida Console", kMono},   {u"Fixedsys", kMono},             {u"Terminal", kMono},
    {u"DejaVu Sans Mono", kMono}, {u"Times New Roman", kSerif},     {u"MS Serif", kSerif},
    {u"Georgia", kSerif},         {u"DejaVu Serif", kSerif},
};

}  // namespace

int Font::PointSize() const { return -MulDiv(height, 72, kPixelsPerInch); }

void Font::SetPointSize(int points) { height = -MulDiv(points, kPixelsPerInch, 72); }

// A positive height comes back unchanged, although it is a cell height, so callers must deal with
// that case themselves.
int EmHeightOf(int height) { return height == 0 ? 11 : height < 0 ? -height : height; }

std::string FontFamilyFor(std::u16string_view name) {
  // An unlisted name, the empty one included, falls through to the sans-serif family.
  for (const FamilyOf& f : kFamilies)
    if (EqualNoCase(name, f.name)) return f.family;
  return kSans;
}

}  // namespace gui
