// Dialog base units, measured through the font layer.
#include "platform/gdi/GdiDialogUnits.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/gdi/GdiObjects.h"
#include "platform/gdifont/GdiFont.h"

namespace {

// Measures a font to get dialog base units: it opens the face in a temporary context, takes the
// width of these 52 letters and the cell height, then releases everything.
constexpr char16_t kLetters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

}  // namespace

bool GDI_DialogBaseUnits(const char16_t* face, int pointSize, LONG* cx, LONG* cy) {
  if (cx == nullptr || cy == nullptr || pointSize <= 0 || pointSize > 1000) return false;
  gdifont::LOGFONTW lf{};
  // A negative height asks for the em size: points at the screen's 96 dpi.
  lf.lfHeight = -static_cast<LONG>((static_cast<int64_t>(pointSize) * gdi_objects::kScreenDpi + 36) / 72);
  lf.lfWeight = 400;
  lf.lfCharSet = gdifont::DEFAULT_CHARSET;
  if (face != nullptr) {
    // Stops one short of the array, so the zeroed last element still ends a cut name.
    size_t n = 0;
    while (n < gdifont::LF_FACESIZE - 1 && face[n] != 0) ++n;
    std::copy(face, face + n, lf.lfFaceName);
  }
  const gdifont::HDC dc = gdifont::CreateCompatibleDC(nullptr);
  if (dc == nullptr) return false;
  const gdifont::HFONT font = gdifont::CreateFontIndirectW(&lf);
  bool ok = false;
  if (font != nullptr) {
    const gdifont::HGDIOBJ old = gdifont::SelectObject(dc, font);
    gdifont::SIZE extent{};
    gdifont::TEXTMETRICA tm{};
    // A width of 312 gives 312 / 26 = 12, then (12 + 1) / 2 = 6: the average of 52 letters,
    // rounded to nearest.
    if (gdifont::GetTextExtentPoint32W(dc, kLetters, 52, &extent) != 0 && gdifont::GetTextMetricsA(dc, &tm) != 0) {
      *cx = (extent.cx / 26 + 1) / 2;
      *cy = tm.tmHeight;
      ok = *cx > 0 && *cy > 0;
    }
    // The font is deselected before it is deleted.
    gdifont::SelectObject(dc, old);
    gdifont::DeleteObject(font);
  }
  gdifont::DeleteDC(dc);
  return ok;
}
