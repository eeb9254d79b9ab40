// The stamp preview: a small sheet of paper with the stamp as it will be
// printed, painted off screen and copied in one piece so the picture never
// flickers while the user drags a slider.  The stamp is drawn into its own
// surface the paper area's size, which is what keeps a large or tiled
// stamp on the paper.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/globalmem/GlobalMem.h"
#include "platform/window/Paint.h"
#include "settings/model/DDD_Model.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Value.h"
#include "ui/UI_Services.h"
#include "ui/UTL_Display.h"
#include "ui/UTL_Text.h"
#include "ui/WMR_Stamp.h"
#include "ui/pages/PIC_Bitmaps.h"
#include "ui/pages/PRV_Preview.h"

namespace {

// This is the Windows palette flag PC_NOCOLLAPSE. It asks for each entry to get an unused slot in
// the system palette instead of being merged with a matching colour already there.
constexpr BYTE kNoCollapse = 0x04;
// Entries 0 to 6 come from the colour list and entry 7 is the stamp's own colour. The lightened
// form of entry n is entry n + 8, so the light stamp colour is entry 15 and the palette needs at
// least 16 entries.
constexpr uint32_t kStampColourEntry = 7, kLightOffset = 8;
constexpr DDMID kOrientation = 7, kResolution = 20, kName = 297, kText = 299, kColour = 301, kFrame = 302,
                kPosition = 303, kFont = 305, kSize = 306, kWeight = 307, kItalic = 308, kAngle = 311,
                kCharWidth = 319, kLight = 1287, kRepeat = 1288, kScale = 1856, kPath = 1857;
// Value 1 is the rectangular frame, tested as a plain number in DrawTextStamp.
constexpr uint16_t kFrameNone = 0, kFrameEllipse = 2;
// Pixels per metre a file may leave out: 96 dots per inch.
constexpr int32_t kDefaultPpm = 3780;
constexpr double kMaxStampPixels = 65535;
// Preview pixels per device dot are 106 over the paper's width in dots.
constexpr double kPaperInches = 7.952756;
// Both are proportions, so a frame scales with its text: the pen is 6 percent of the text height,
// and a rectangular frame is 1.2 times the text's width and height plus one pen width.
constexpr double kPenShare = 0.06, kFrameGrowth = 1.2;
constexpr int kMinTextHeight = 4;
constexpr int32_t kUnknownResolution = 600;

uint8_t Red(COLORREF c) { return static_cast<uint8_t>(c & 0xFF); }
uint8_t Green(COLORREF c) { return static_cast<uint8_t>(c >> 8 & 0xFF); }
uint8_t Blue(COLORREF c) { return static_cast<uint8_t>(c >> 16 & 0xFF); }

// A setting of the working settings as a number; false when unreadable.
bool Number(HWND dialog, DDMID id, int32_t* out) {
  uint32_t value = 0;
  uint16_t type = 0;
  // On failure *out is left untouched, so a caller can preset a default and ignore the result, as
  // Paint does with the orientation.
  if (!PIC_WorkingValue(dialog, id, &value, nullptr, &type)) return false;
  // A 16-bit setting arrives in the low half of the value. Without the sign extension 0xFFFF would
  // read as 65535 instead of -1, which would spoil negative angles.
  if (type == DMA_TYPE_SHORT) value = static_cast<uint32_t>(int32_t(int16_t(value)));
  *out = static_cast<int32_t>(value);
  return true;
}
// Null means the setting cannot be read. An empty string is a different result, and Paint tests
// for both when it decides whether there is a picture path.
const char16_t* Text(HWND dialog, DDMID id) {
  uint32_t number = 0;
  const char16_t* text = nullptr;
  return PIC_WorkingValue(dialog, id, &number, &text) ? text : nullptr;
}

// Everything one paint makes, released on every path.
struct PaintWork {
  // A zero handle means the object was not made, so Paint may return at any point. The order of
  // the destructor matters: GDI will not delete a bitmap, font, pen or palette properly while a
  // device context still has it selected, so the contexts are restored and deleted first. The font
  // and pen are released from stampDc only by its DeleteDC.
  HDC memory = 0, stampDc = 0;
  HBITMAP buffer = 0, stampBitmap = 0, paper = 0;
  HGDIOBJ oldBuffer = 0, oldStamp = 0;
  HPALETTE palette = 0, oldWindowPalette = 0, oldMemoryPalette = 0;
  HDC window = 0;
  void* dib = nullptr;
  HFONT font = 0;
  HPEN pen = 0;
  ~PaintWork() {
    if (dib != nullptr) GlobalFree(dib);
    if (stampDc != 0) {
      SelectObject(stampDc, oldStamp);
      DeleteDC(stampDc);
    }
    if (stampBitmap != 0) DeleteObject(stampBitmap);
    if (memory != 0) {
      if (oldMemoryPalette != 0) SelectPalette(memory, oldMemoryPalette, 0);
      SelectObject(memory, oldBuffer);
      DeleteDC(memory);
    }
    // The window's context belongs to BeginPaint and outlives this object. It is not deleted here,
    // but it must let go of the palette before the palette is destroyed below.
    if (window != 0 && oldWindowPalette != 0) SelectPalette(window, oldWindowPalette, 0);
    if (buffer != 0) DeleteObject(buffer);
    if (paper != 0) DeleteObject(paper);
    if (font != 0) DeleteObject(font);
    if (pen != 0) DeleteObject(pen);
    if (palette != 0) DeleteObject(palette);
  }
};

bool BitmapSize(HBITMAP bitmap, int* width, int* height) {
  BITMAP info{};
  if (bitmap == 0 || GetObjectW(bitmap, sizeof info, &info) == 0) return false;
  *width = info.bmWidth;
  *height = info.bmHeight;
  return true;
}

// The paper bitmap centred in the client area over the control's
// background; the paper area's origin and size, portrait or landscape.
bool DrawPaper(HWND control, HDC dc, const RECT& client, bool portrait, PaintWork* work, POINT* origin, SIZE* area,
               SIZE* paperBitmap) {
  const RSM_Module* module = CTX_ResModule();
  HPALETTE palette = work->palette;
  // The loader gets a local copy of the handle because it may put another palette there.
  // work->palette has to remain the stamp palette, so a different one coming back is deleted just
  // below.
  if (PIC_LoadResBitmap(module, control, portrait ? kPrvPaperPortrait : kPrvPaperLandscape, &palette,
                        &work->paper) != kPicOk)
    work->paper = 0;
  if (palette != work->palette && palette != 0) DeleteObject(palette);
  int width = 0, height = 0;
  // These offsets apply only when the paper bitmap cannot be measured. Otherwise the bitmap is
  // centred by its real size.
  POINT offset = portrait ? POINT{40, 5} : POINT{5, 40};
  if (BitmapSize(work->paper, &width, &height)) {
    offset = {(client.right - width) / 2, (client.bottom - height) / 2};
    *paperBitmap = {width, height};
  } else {
    *paperBitmap = portrait ? SIZE{kPrvPaperShort + 4, kPrvPaperLong + 4} : SIZE{kPrvPaperLong + 4, kPrvPaperShort + 4};
  }
  // The page control is painted over the background captured in its WM_ERASEBKGND, handled in
  // PRV_PreviewWndProc. The other controls get the button face.
  const uint32_t background = GetDlgCtrlID(control) == kPrvPageControl ? kPicCaptured : kPicButtonFace;
  BITMAPENTRY table[2] = {{work->paper, offset.x, offset.y}, {0, 0, 0}};
  if (PIC_DrawTable(module, control, dc, client, table, 0, 0, 1, background) != kPicOk) return false;
  *origin = {offset.x + 2, offset.y + 2};
  *area = portrait ? SIZE{kPrvPaperShort, kPrvPaperLong} : SIZE{kPrvPaperLong, kPrvPaperShort};
  return true;
}

// The position of a box of w x h on a paper of W x H by the position code.
POINT Placed(int32_t code, int W, int H, int w, int h) {
  // The high byte is the column and the low byte the row, each 1 to 3. Code 0x0203 with a 20 x 30
  // box on a 100 x 150 paper gives x = 80 / 2 - 1 = 39 and y = 150 - 30 - 2 = 118. A code outside
  // the range places the box at the top left, and a box larger than the paper may get negative
  // coordinates.
  const int horizontal = code >> 8 & 0xFF, vertical = code & 0xFF;
  if (horizontal < 1 || horizontal > 3 || vertical < 1 || vertical > 3) return {0, 0};
  const int xs[3] = {0, (W - w) / 2 - 1, W - w - 2}, ys[3] = {0, (H - h) / 2 - 1, H - h - 2};
  return {xs[horizontal - 1], ys[vertical - 1]};
}

bool DrawBitmapStamp(HWND dialog, HWND control, HDC dc, const SIZE& paperBitmap, bool portrait, const char16_t* path,
                     PaintWork* work) {
  work->dib = PRV_ReadBmpFile(path, control);
  BITMAPINFOHEADER header{};
  if (work->dib == nullptr || PRV_DibHeader(work->dib, &header) == 0) return false;
  int32_t scale = 0, position = 0, repeat = 0;
  if (!Number(dialog, kScale, &scale) || !Number(dialog, kPosition, &position) || !Number(dialog, kRepeat, &repeat))
    return false;
  // Number may have sign-extended a 16-bit scale. The mask brings it back to 0 to 65535.
  scale &= 0xFFFF;
  // Millimetres of A4 width per preview pixel. The sizes below divide by it, with the scale in
  // thousandths: 378 pixels at 3780 per metre are 100 mm, and at 2 mm per preview pixel a scale of
  // 1000 gives 378 * 1000 / (3780 * 2) = 50 pixels.
  const double mm = (portrait ? 210.0 : 297.0) / paperBitmap.cx;
  const int W = paperBitmap.cx - 4, H = paperBitmap.cy - 4;
  // A negative height marks a bitmap stored top row first. Only the number of rows matters here.
  const int32_t rows = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  const double ppmX = header.biXPelsPerMeter < 1 ? kDefaultPpm : header.biXPelsPerMeter;
  const double ppmY = header.biYPelsPerMeter < 1 ? kDefaultPpm : header.biYPelsPerMeter;
  double exact[2] = {header.biWidth * double(scale) / (ppmX * mm), rows * double(scale) / (ppmY * mm)};
  // A file that records a tiny resolution gives a size no integer holds;
  // bounded with its proportions kept, far beyond the paper.
  if (const double larger = std::max(exact[0], exact[1]); larger > kMaxStampPixels) {
    // Both sides shrink by the same factor: 131070 x 100 becomes 65535 x 50. This has to come
    // before the casts, since converting a double that does not fit an int is undefined.
    exact[0] = exact[0] * kMaxStampPixels / larger;
    exact[1] = exact[1] * kMaxStampPixels / larger;
  }
  const int w = static_cast<int>(exact[0]);
  const int h = static_cast<int>(exact[1]);
  const RECT source{0, 0, header.biWidth, rows};
  if (repeat != 0 && scale != 0) {
    // A small picture can truncate to zero pixels. Leaving here avoids dividing by zero, and
    // having nothing visible to draw counts as success.
    if (w <= 0 || h <= 0) return true;
    // The extra tile covers the remainder: W = 106 and w = 40 give 2 + 1 = 3 columns, 120 pixels
    // wide. Whatever passes the edge is cut by the stamp surface. A count of 1 both ways means the
    // tile is larger than the paper, so it is drawn directly.
    const int columns = W / w + 1, lines = H / h + 1;
    if (columns == 1 && lines == 1) return PRV_DrawDib(dc, RECT{0, 0, w, h}, work->dib, source, SRCCOPY) != 0;
    return PRV_DrawTiles(dc, work->dib, source, w, h, columns, lines) != 0;
  }
  const POINT p = Placed(position, W, H, w, h);
  return PRV_DrawDib(dc, RECT{p.x, p.y, p.x + w, p.y + h}, work->dib, source, SRCCOPY) != 0;
}

int Round(double v) { return static_cast<int>(std::lround(v)); }

bool StampFont(HWND dialog, double k, int32_t resolution, LOGFONTW* font, int* pen) {
  CTLCALLCTX context{};
  CTX_InitCallCtx(&context, dialog, nullptr, kUiNone, WM_PAINT, 0);
  FONTLIST* list = UTL_FontListBuild(CTX_GetModel(&context));
  int state = 0;
  uint8_t charSet = 0, pitch = 0;
  const FONTNODE* node = UTL_DrawPreviewText(&context, list, kFont, &state, &charSet, &pitch);
  const bool found = node != nullptr && node->font != nullptr;
  // The font is copied out of the node because the node belongs to the list, which is freed on the
  // next line.
  if (found) *font = *node->font;
  UTL_FontListFree(list);
  int32_t size = 0, width = 0, angle = 0, weight = 0, italic = 0;
  if (!found || !Number(dialog, kSize, &size) || !Number(dialog, kCharWidth, &width) ||
      !Number(dialog, kAngle, &angle) || !Number(dialog, kWeight, &weight) || !Number(dialog, kItalic, &italic))
    return false;
  if (state == kFontByRecord || state == kFontDefaultFailed) {
    font->lfCharSet = charSet;
    font->lfPitchAndFamily = pitch;
  }
  // Points become device dots at 72 to the inch, and k turns dots into preview pixels. With a
  // paper 106 pixels wide at 600 dots per inch, k is about 0.0222, so 48 points are 400 dots and
  // about 8.9 pixels.
  const double dots = MulDiv(size, resolution, 72) * k;
  // A negative height asks GDI for the character height without internal leading. The minimum
  // keeps tiny text visible: 10 points at 600 dots per inch come to about 1.8 pixels and are
  // raised to 4. The pen below still follows the unraised size.
  font->lfHeight = -std::max(kMinTextHeight, Round(dots));
  font->lfWidth = Round(MulDiv(width, resolution, 72) * k);
  // Both angles are in tenths of a degree and must be equal, because GDI's default graphics mode
  // does not turn characters separately from their baseline.
  font->lfEscapement = font->lfOrientation = angle;
  font->lfWeight = weight;
  font->lfItalic = italic != 0 ? 1 : 0;
  *pen = std::max(1, Round(dots * kPenShare));
  return true;
}

bool DrawTextStamp(HWND dialog, HDC dc, const SIZE& area, COLORREF colour, PaintWork* work) {
  const char16_t* text = Text(dialog, kText);
  int32_t resolution = 0, frame = 0, position = 0, repeat = 0, angle = 0;
  if (text == nullptr || !Number(dialog, kFrame, &frame) || !Number(dialog, kPosition, &position) ||
      !Number(dialog, kRepeat, &repeat) || !Number(dialog, kAngle, &angle))
    return false;
  // The stamp's size on the page does not depend on the resolution, which
  // only carries its points to dots and back: a mode without one (0) is
  // drawn at the resolution most of the models print at.
  if (!Number(dialog, kResolution, &resolution) || resolution <= 0) resolution = kUnknownResolution;
  // The resolution divides here and multiplies again in StampFont, so it cancels out except for
  // rounding to whole dots.
  const double k = kPrvPaperShort / (resolution * kPaperInches);
  LOGFONTW logfont{};
  int p = 1;
  if (!StampFont(dialog, k, resolution, &logfont, &p)) return false;
  work->font = CreateFontIndirectW(&logfont);
  work->pen = CreatePen(PS_SOLID, p, colour);
  if (work->font == 0 || work->pen == 0) return false;
  SelectObject(dc, work->font);
  SetTextColor(dc, colour);
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, sys_IsRtlLanguage() != 0 ? TA_RTLREADING : TA_LEFT);
  SIZE measured{};
  // The measurement uses the font selected into dc above, so that selection has to come first.
  if (WMR_MeasureText(&measured, dc, text, logfont.lfItalic) == 0) return false;
  const float w = float(measured.cx), h = float(measured.cy);
  float box[2] = {w, h};
  if (frame == 1) {
    box[0] = float(p + kFrameGrowth * w);
    box[1] = float(p + kFrameGrowth * h);
  } else if (frame == kFrameEllipse) {
    // The ellipse is a circle whose diameter is the text's diagonal plus two pen widths, so the
    // text fits at any angle: 40 x 30 text with a pen of 1 gives 50 + 2 = 52.
    box[0] = box[1] = float(std::sqrt(double(w) * w + double(h) * h) + 2 * p);
  }
  // Moves the text to the middle of its frame. Without a frame the box is the text itself and no
  // shift is needed.
  const float offset[2] = {frame == kFrameNone ? 0 : (box[0] - w) / 2, frame == kFrameNone ? 0 : (box[1] - h) / 2};
  const float paper[2] = {float(area.cx), float(area.cy)};
  SYS_TRANSFORM t{};
  // The rotation takes whole degrees, hence the division of the tenths by 10. A repeated stamp
  // passes position 0 in place of its setting. The result is the number of copies to draw, and a
  // negative one leaves the paper bare without counting as a failure.
  const int copies = sys_MakeRotation(paper, box, static_cast<int16_t>(angle / 10), static_cast<uint16_t>(frame),
                                      static_cast<uint16_t>(repeat != 0 ? 0 : position), &t);
  if (copies < 0) return true;
  SelectObject(dc, work->pen);
  // The frame is drawn after the text, so a filled shape would cover it. The hollow brush leaves
  // only the outline.
  SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
  const int length = static_cast<int>(std::char_traits<char16_t>::length(text));
  for (int n = 0; n < copies; ++n) {
    float at[2] = {};
    if (sys_TransformPoint(&t, offset, uint32_t(n), at) != 0) return false;
    TextOutW(dc, Round(at[0]), Round(at[1]), text, length);
    if (frame == 1) {
      // GDI centres a wide pen on the line. Moving the corners in by half the pen keeps the stroke
      // inside the box, and transforming each corner separately turns the frame together with the
      // text.
      const float half = p / 2.0f;
      const float corners[4][2] = {{half, half}, {box[0] - half, half}, {box[0] - half, box[1] - half},
                                   {half, box[1] - half}};
      POINT points[4] = {};
      for (int c = 0; c < 4; ++c) {
        float q[2] = {};
        if (sys_TransformPoint(&t, corners[c], uint32_t(n), q) != 0) return false;
        points[c] = {Round(q[0]), Round(q[1])};
      }
      Polygon(dc, points, 4);
    } else if (frame == kFrameEllipse) {
      // A circle looks the same at every angle, so only its centre is transformed and the radii
      // are used as they are.
      const float centre[2] = {box[0] / 2, box[1] / 2};
      float q[2] = {};
      if (sys_TransformPoint(&t, centre, uint32_t(n), q) != 0) return false;
      const float rx = (box[0] - p) / 2, ry = (box[1] - p) / 2;
      Ellipse(dc, Round(q[0] - rx), Round(q[1] - ry), Round(q[0] + rx), Round(q[1] + ry));
    }
  }
  return true;
}

// Builds the picture in layers: the paper goes into the memory buffer, its inner area is copied to
// the stamp surface, the stamp is drawn there and copied back, and the buffer goes to the window.
// If the stamp's settings or surface cannot be had, the paper alone is still shown.
void Paint(HWND control, HDC target) {
  const HWND dialog = GetParent(control);
  RECT client{};
  if (!GetClientRect(control, &client) || client.right <= 0 || client.bottom <= 0) return;
  PaintWork work;
  COLORREF colours[kPrvPaletteEntries] = {};
  work.window = target;
  work.memory = CreateCompatibleDC(target);
  work.buffer = work.memory != 0 ? CreateCompatibleBitmap(target, client.right, client.bottom) : 0;
  if (work.buffer == 0) return;
  work.oldBuffer = SelectObject(work.memory, work.buffer);
  // This comes before any drawing because it also sets the grey preview mode and the palette must
  // be realized first. It gives 0 when the stamp colour cannot be read, and then no stamp is
  // drawn.
  work.palette = PRV_CreateStampPalette(dialog, colours);
  if (work.palette != 0) {
    work.oldWindowPalette = SelectPalette(target, work.palette, 0);
    RealizePalette(target);
    work.oldMemoryPalette = SelectPalette(work.memory, work.palette, 0);
    RealizePalette(work.memory);
  }
  int32_t orientation = 1;
  Number(dialog, kOrientation, &orientation);
  // Odd values are portrait, and the preset 1 makes an unreadable setting portrait too.
  const bool portrait = (orientation & 1) != 0;
  POINT origin{};
  SIZE area{}, paperBitmap{};
  const bool paper = DrawPaper(control, work.memory, client, portrait, &work, &origin, &area, &paperBitmap);
  const char16_t* path = Text(dialog, kPath);
  int32_t light = 0;
  if (paper && work.palette != 0 && Text(dialog, kName) != nullptr && Number(dialog, kLight, &light)) {
    // The stamp surface holds the paper area: whatever falls outside it
    // never reaches the picture.
    work.stampDc = CreateCompatibleDC(work.memory);
    work.stampBitmap = work.stampDc != 0 ? CreateCompatibleBitmap(work.memory, area.cx, area.cy) : 0;
    if (work.stampBitmap != 0) {
      work.oldStamp = SelectObject(work.stampDc, work.stampBitmap);
      SelectPalette(work.stampDc, work.palette, 0);
      // Starting from a copy of the paper lets transparent text and uncovered areas show the paper
      // once the surface is copied back.
      BitBlt(work.stampDc, 0, 0, area.cx, area.cy, work.memory, origin.x, origin.y, SRCCOPY);
      const COLORREF colour = colours[light != 0 ? kStampColourEntry + kLightOffset : kStampColourEntry];
      const bool drawn = path != nullptr && path[0] != 0
                             ? DrawBitmapStamp(dialog, control, work.stampDc, paperBitmap, portrait, path, &work)
                             : DrawTextStamp(dialog, work.stampDc, area, colour, &work);
      // A failed stamp still shows what it drew so far.
      (void)drawn;
      BitBlt(work.memory, origin.x, origin.y, area.cx, area.cy, work.stampDc, 0, 0, SRCCOPY);
    }
  }
  BitBlt(target, 0, 0, client.right, client.bottom, work.memory, 0, 0, SRCCOPY);
}

const int32_t kPreviewControls[] = {kPrvPageControl, kPrvPageControl2, kPrvBitmapControl};

}  // namespace

// A tiled picture costs its tiles' pixels, not tiles x the picture's: the
// picture is drawn once into one tile (cut to what the paper shows), the
// tile repeated along a row, and the row down the paper.
int PRV_DrawTiles(HDC dc, const void* dib, const RECT& source, int w, int h, int columns, int lines) {
  if (w <= 0 || h <= 0 || columns <= 0 || lines <= 0) return 0;
  // The strip never needs to be wider or taller than the long side of the paper bitmap, which
  // bounds its memory however large the tiles are.
  const int rowWidth = std::min(columns * w, kPrvPaperLong + 4), tileH = std::min(h, kPrvPaperLong + 4);
  const HDC memory = CreateCompatibleDC(dc);
  if (memory == 0) return 0;
  const HBITMAP row = CreateCompatibleBitmap(dc, rowWidth, tileH);
  bool ok = false;
  if (row != 0) {
    const HGDIOBJ before = SelectObject(memory, row);
    ok = before != 0 && PRV_DrawDib(memory, RECT{0, 0, w, h}, dib, source, SRCCOPY) != 0;
    // With w = 40 and a strip of 106, the first tile is copied to 40 and 80, and the bitmap's edge
    // cuts the last one.
    for (int x = w; ok && x < rowWidth; x += w) ok = BitBlt(memory, x, 0, w, tileH, memory, 0, 0, SRCCOPY) != 0;
    for (int y = 0; ok && y < lines; ++y) ok = BitBlt(dc, 0, y * h, rowWidth, tileH, memory, 0, 0, SRCCOPY) != 0;
    // The strip must be out of the context before DeleteObject can free it.
    if (before != 0) SelectObject(memory, before);
    DeleteObject(row);
  }
  DeleteDC(memory);
  return ok ? 1 : 0;
}

void PRV_StampColours(COLORREF stampColour, bool grey, COLORREF out[kPrvPaletteEntries]) {
  for (uint32_t n = 0; n < kLightOffset; ++n) {
    // The fixed entries are the stamp colours the colour list offers.
    uint32_t c = stampColour & 0xFFFFFF;
    if (n < kStampColourEntry) dmd_MapColorKey(0, &c, static_cast<int>(n));
    out[n] = c;
    // Halves the distance to white: 0 becomes 128, 100 becomes 178 and 255 stays 255. This is done
    // before the grey conversion, which then covers both halves of the table.
    out[n + kLightOffset] = RGB(BYTE(128 + Red(c) / 2), BYTE(128 + Green(c) / 2), BYTE(128 + Blue(c) / 2));
  }
  if (!grey) return;
  for (uint32_t n = 0; n < kPrvPaletteEntries; ++n) {
    const uint8_t g = PRV_Grey(Red(out[n]), Green(out[n]), Blue(out[n]));
    out[n] = RGB(g, g, g);
  }
}

HPALETTE PRV_CreateStampPalette(HWND dialog, COLORREF out[kPrvPaletteEntries]) {
  int32_t colour = 0;
  // On failure out keeps its contents and the grey mode is unchanged. A palette that is returned
  // belongs to the caller, and Paint leaves it to PaintWork to delete.
  if (!Number(dialog, kColour, &colour)) return 0;
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  CTX_DevmodesFromDlg(dialog, &devmode, &settings);
  const bool grey = UTL_PreviewClass(devmode, CTX_ModelFromDlg(dialog)) == 1;
  PRV_SetGreyPreview(grey);
  PRV_StampColours(static_cast<COLORREF>(colour), grey, out);
  return PRV_CreatePalette(out);
}

HPALETTE PRV_CreatePalette(const COLORREF colours[kPrvPaletteEntries]) {
  // LOGPALETTE declares room for one entry only. The array behind it supplies the rest, so the
  // loop writes past the declared single entry into memory reserved for it.
  struct {
    LOGPALETTE head;
    PALETTEENTRY more[kPrvPaletteEntries - 1];
  } logical{};
  logical.head.palVersion = 0x300;
  logical.head.palNumEntries = kPrvPaletteEntries;
  PALETTEENTRY* entries = logical.head.palPalEntry;
  for (uint32_t n = 0; n < kPrvPaletteEntries; ++n)
    entries[n] = {Red(colours[n]), Green(colours[n]), Blue(colours[n]), kNoCollapse};
  return CreatePalette(&logical.head);
}

LRESULT PRV_PreviewWndProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  UISESSION* session = CTX_SessionFromDlg(GetParent(control));
  if (message == WM_ERASEBKGND && GetDlgCtrlID(control) == kPrvPageControl && session != nullptr) {
    // The old capture is dropped first so that a fresh one takes its place. BeginPaint sends this
    // message when the background needs erasing, so the capture is ready before DrawPaper uses it.
    // Returning 1 tells Windows that the background is done.
    CTX_RemoveBitmapNode(session, kPrvPageControl);
    return PIC_CaptureBackground(control, 0, 0) == 0 ? 1 : 0;
  }
  if (message != WM_PAINT) {
    // The stored procedure handles every message not taken here. Before one is stored, or without
    // a session, the Windows default does.
    const WNDPROC previous = session != nullptr ? session->previewProc : nullptr;
    return CallWindowProcW(previous != nullptr ? previous : DefWindowProcW, control, message, wParam, lParam);
  }
  PAINTSTRUCT ps{};
  const HDC dc = BeginPaint(control, &ps);
  if (dc != 0) Paint(control, dc);
  // BeginPaint and EndPaint run even when nothing can be drawn, because they validate the window.
  // Otherwise Windows would keep sending WM_PAINT.
  EndPaint(control, &ps);
  return 0;
}

int PG_G17Group1451(CTLCALLCTX* context, UINT event, WPARAM, LPARAM lParam) {
  const HWND dialog = CTX_GetDlg(context);
  UISESSION* session = CTX_SessionFromDlg(dialog);
  if (dialog == 0 || session == nullptr) return 0;
  if (event == WM_INITDIALOG) {
    for (const int32_t id : kPreviewControls) {
      const HWND control = GetDlgItem(dialog, id);
      if (control == 0) continue;
      const auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control, GWLP_WNDPROC));
      // One stored procedure serves all the preview controls, so they need to share a window
      // class. The second test prevents PRV_PreviewWndProc from being stored as its own
      // predecessor when a page is initialised again, which would make it call itself without end.
      if (session->previewProc == nullptr && previous != PRV_PreviewWndProc) session->previewProc = previous;
      SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PRV_PreviewWndProc));
      // A mirrored layout would flip the x coordinates and the copied bitmaps, so it is switched
      // off for the picture. Right-to-left text is handled by the text alignment in DrawTextStamp.
      SetWindowLongW(control, GWL_EXSTYLE, GetWindowLongW(control, GWL_EXSTYLE) & ~LONG(WS_EX_LAYOUTRTL));
    }
  } else if (CTL_NotifyCode(event, lParam) == int(PSN_SETACTIVE) || event == kCtlRefresh) {
    for (const int32_t id : kPreviewControls)
      if (GetDlgItem(dialog, id) != 0) PIC_RedrawCtl(dialog, id);
  } else if (event == WM_PAINT) {
    if (GetDlgItem(dialog, kPrvBitmapControl) != 0) PIC_RedrawCtl(dialog, kPrvBitmapControl);
  }
  return 0;
}
