// The text box of a stamp: measured as the text would be drawn, without
// clipping, from an empty box.
#include "ui/WMR_Stamp.h"

int WMR_MeasureText(SIZE* size, HDC dc, const char16_t* text, int italic) {
  if (size == nullptr) return 0;
  *size = SIZE{0, 0};
  if (dc == 0 || text == nullptr) return 0;
  RECT box{0, 0, 0, 0};
  if (DrawTextW(dc, text, -1, &box, DT_CALCRECT | DT_NOCLIP) == 0 && text[0] != u'\0') return 0;
  const int32_t width = box.right - box.left, height = box.bottom - box.top;
  size->cx = width;
  size->cy = height;
  // Geometry is single precision and truncates toward zero into device units.
  if (italic != 0) size->cx = static_cast<int32_t>(static_cast<float>(width) + static_cast<float>(height) * kWmrItalicSlant);
  return 1;
}
