// Dialog base units, measured through the font layer.
#include "platform/gdi/GdiDialogUnits.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/gdifont/GdiFont.h"

namespace {

constexpr char16_t kLetters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kScreenDpi = 96;

}  // namespace

bool GDI_DialogBaseUnits(const char16_t* face, int pointSize, LONG* cx, LONG* cy) {
  if (cx == nullptr || cy == nullptr || pointSize <= 0 || pointSize > 1000) return false;
  LOGFONTW lf{};
  // A negative height asks for the em size: points at the screen's 96 dpi.
  lf.lfHeight = -static_cast<LONG>((static_cast<int64_t>(pointSize) * kScreenDpi + 36) / 72);
  lf.lfWeight = 400;
  lf.lfCharSet = DEFAULT_CHARSET;
  if (face != nullptr) {
    size_t n = 0;
    while (n < LF_FACESIZE - 1 && face[n] != 0) ++n;
    std::copy(face, face + n, lf.lfFaceName);
  }
  const HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return false;
  const HFONT font = CreateFontIndirectW(&lf);
  bool ok = false;
  if (font != nullptr) {
    const HGDIOBJ old = SelectObject(dc, font);
    SIZE extent{};
    TEXTMETRICA tm{};
    if (GetTextExtentPoint32W(dc, kLetters, 52, &extent) != 0 && GetTextMetricsA(dc, &tm) != 0) {
      *cx = (extent.cx / 26 + 1) / 2;
      *cy = tm.tmHeight;
      ok = *cx > 0 && *cy > 0;
    }
    SelectObject(dc, old);
    DeleteObject(font);
  }
  DeleteDC(dc);
  return ok;
}
