// Fonts and text in memory contexts, device capabilities and icons: the
// glyphs come from the font layer (platform/gdifont), the pixels are the
// selected bitmap's.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/GdiPrinter.h"
#include "platform/gdifont/GdiFont.h"
#include "platform/lasterror/LastError.h"

using gdi_objects::Find;
using gdi_objects::FindContext;
using gdi_objects::Image;
using gdi_objects::Lock;

namespace {

// The font a context draws with (under the lock): its selected font, or
// the stock font, which the font layer keeps for the process.
gdifont::HDC Measure(const Image& context) {
  // The null test covers a context with no font selected as well as a handle that is not a font.
  // The stock font is built once, on first use; if its context could not be made, the null is kept
  // too, so callers test the result.
  if (const Image* f = Find(context.dc.font, Image::Font)) return f->font;
  static gdifont::HDC stock = [] {
    gdifont::LOGFONTW lf{};
    lf.lfHeight = -11;  // 8 points at the screen's 96 dpi
    lf.lfWeight = 400;
    const gdifont::HDC dc = gdifont::CreateCompatibleDC(nullptr);
    if (dc != nullptr) gdifont::SelectObject(dc, gdifont::CreateFontIndirectW(&lf));
    return dc;
  }();
  return stock;
}

// A line's width is its characters' advances (1/64 pixel) summed and
// rounded once, as the font layer's extent has it; keeping the advances
// measures every prefix of a line in one pass.
LONG Rounded(long sum) { return LONG((sum + 32) >> 6); }

// text and advances stay the same length: Paint and PaintTurned index advances by the character's
// place in text, so whoever cuts or extends one must do the same to the other.
struct Line {
  std::u16string text;
  std::vector<long> advances;  // one a character of text
  // An index into text as stored, after prefix characters are taken out; -1 means no mark.
  int underline = -1;          // the character a prefix marks
  LONG width = 0;
};

Line MeasuredLine(gdifont::HDC font, std::u16string text) {
  Line line;
  line.text = std::move(text);
  GDI_TextAdvances(font, line.text.data(), line.text.size(), &line.advances);
  long sum = 0;
  for (long a : line.advances) sum += a;
  line.width = Rounded(sum);
  return line;
}

// Draws one line at (x, y), the top left of its cell, clipped to clip.
void Paint(const gdi_objects::DcState& state, gdi_objects::Pixels* pixels, gdifont::HDC font, LONG x, LONG y,
           const Line& line, const RECT& clip) {
  gdifont::TEXTMETRICA tm{};
  gdifont::GetTextMetricsA(font, &tm);
  // The clip is cut down to the bitmap here, so every pixel that passes put lies inside both. An
  // empty clip leaves bounds empty and nothing is drawn.
  const RECT bounds{std::max<LONG>(clip.left, 0), std::max<LONG>(clip.top, 0),
                    std::min<LONG>(clip.right, pixels->width), std::min<LONG>(clip.bottom, pixels->height)};
  auto put = [&](LONG px, LONG py, COLORREF colour) {
    if (px >= bounds.left && px < bounds.right && py >= bounds.top && py < bounds.bottom)
      gdi_objects::SetPixelColour(pixels, int(px), int(py), colour);
  };
  // The cell is filled before the glyphs, which it would otherwise cover.
  if (state.bkMode == OPAQUE)
    for (LONG py = y; py < y + tm.tmHeight; ++py)
      for (LONG px = x; px < x + line.width; ++px) put(px, py, state.bkColour);
  // Each pair is fraction first, then whole part, so {0, 1} is 1.0.
  static constexpr gdifont::MAT2 kIdentity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  LONG pen = x;
  long sum = 0;
  std::vector<uint8_t> bits;
  for (size_t i = 0; i < line.text.size(); ++i) {
    gdifont::GLYPHMETRICS gm{};
    if (!gdifont::GetGlyphData(font, line.text[i], gdifont::GGO_BITMAP, &gm, &kIdentity, &bits)) continue;
    // A character without pixels, such as a space, draws nothing but still moves the pen below.
    if (!bits.empty()) {
      // Glyph rows are padded to whole 32-bit words: 9 pixels take 4 bytes, 33 take 8. The
      // leftmost pixel is the top bit of its byte.
      const size_t stride = (size_t(gm.gmBlackBoxX) + 31) / 32 * 4;
      // The glyph's origin is measured upwards from the baseline while rows run downwards, hence
      // the subtraction: with an ascent of 9 and an origin of 7, the glyph starts 2 rows below y.
      const LONG left = pen + gm.gmptGlyphOrigin.x, top = y + tm.tmAscent - gm.gmptGlyphOrigin.y;
      // The second test stops at the last full row the buffer holds.
      for (UINT r = 0; r < gm.gmBlackBoxY && (r + 1) * stride <= bits.size(); ++r)
        for (UINT c = 0; c < gm.gmBlackBoxX; ++c)
          if ((bits[r * stride + c / 8] >> (7 - c % 8)) & 1) put(left + LONG(c), top + LONG(r), state.textColour);
    }
    // An advance is the difference of two rounded prefix sums, so the steps add up to the line's
    // width. Advances of 416 each put the pen at 0, 7, 13 and 20: steps of 7, 6 and 7.
    const LONG before = Rounded(sum);
    sum += line.advances[i];
    const LONG advance = Rounded(sum) - before;
    // The mark is as wide as its character's advance and leaves one row free under glyphs that
    // stand on the baseline.
    if (int(i) == line.underline)
      for (LONG px = pen; px < pen + advance; ++px) put(px, y + tm.tmAscent + 1, state.textColour);
    pen = x + Rounded(sum);
  }
}

// One line turned counter-clockwise by the escapement (tenths of a
// degree) about (x, y), the top left of its cell: each glyph is rendered
// turned and placed along the turned baseline at its unturned advance, so
// that rounding does not add up along the line.  The cell is not filled.
void PaintTurned(const gdi_objects::DcState& state, gdi_objects::Pixels* pixels, gdifont::HDC font, LONG x, LONG y,
                 const Line& line, LONG escapement, const RECT& clip) {
  gdifont::TEXTMETRICA tm{};
  gdifont::GetTextMetricsA(font, &tm);
  const RECT bounds{std::max<LONG>(clip.left, 0), std::max<LONG>(clip.top, 0),
                    std::min<LONG>(clip.right, pixels->width), std::min<LONG>(clip.bottom, pixels->height)};
  // 900 tenths are 90 degrees, or half of pi.
  const double angle = escapement / 10.0 * 3.14159265358979323846 / 180.0;
  const double cs = std::cos(angle), sn = std::sin(angle);
  // Splits a number into 16.16 form with a signed whole part and an unsigned fraction: -0.5 is raw
  // -32768, which becomes whole part -1 and fraction 0x8000.
  const auto fixed = [](double v) {
    const auto raw = static_cast<int32_t>(std::lround(v * 65536));
    return gdifont::FIXED{WORD(raw & 0xFFFF), int16_t(raw >> 16)};
  };
  // Font units are y upwards: (cos, sin; -sin, cos) turns counter-clockwise.
  const gdifont::MAT2 turn{fixed(cs), fixed(sn), fixed(-sn), fixed(cs)};
  // The baseline lies the ascent below the reference point, across the
  // turned direction (device y runs downwards).
  const double baseX = x + tm.tmAscent * sn, baseY = y + tm.tmAscent * cs;
  std::vector<uint8_t> bits;
  long sum = 0;
  for (size_t i = 0; i < line.text.size(); ++i) {
    // The offset is read before this character's advance is added, and the sum grows before the
    // skip below, so blanks and characters without a glyph keep their room.
    const double advance = Rounded(sum);
    sum += line.advances[i];
    gdifont::GLYPHMETRICS gm{};
    if (!gdifont::GetGlyphData(font, line.text[i], gdifont::GGO_BITMAP, &gm, &turn, &bits) || bits.empty()) continue;
    const LONG penX = LONG(std::lround(baseX + advance * cs)), penY = LONG(std::lround(baseY - advance * sn));
    const size_t stride = (size_t(gm.gmBlackBoxX) + 31) / 32 * 4;
    const LONG left = penX + gm.gmptGlyphOrigin.x, top = penY - gm.gmptGlyphOrigin.y;
    for (UINT r = 0; r < gm.gmBlackBoxY && (r + 1) * stride <= bits.size(); ++r)
      for (UINT c = 0; c < gm.gmBlackBoxX; ++c) {
        const LONG px = left + LONG(c), py = top + LONG(r);
        if (((bits[r * stride + c / 8] >> (7 - c % 8)) & 1) != 0 && px >= bounds.left && px < bounds.right &&
            py >= bounds.top && py < bounds.bottom)
          gdi_objects::SetPixelColour(pixels, int(px), int(py), state.textColour);
      }
  }
}

// The text's lines as DrawTextW lays them out in a box width wide.
std::vector<Line> Layout(gdifont::HDC font, const std::u16string& text, UINT format, LONG width) {
  // Measured over the raw text, so advances[i] belongs to text[i] even where prefixes and line
  // breaks are later left out of the lines.
  std::vector<long> advances;
  GDI_TextAdvances(font, text.data(), text.size(), &advances);
  // There is at least one line, so empty text still counts as one line high.
  std::vector<Line> lines(1);
  long sum = 0;  // the last line's advances
  // Sets the width of the last line only, so it has to run before another line is appended.
  auto finish = [&] { lines.back().width = Rounded(sum); };
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A CR LF pair is one break: "a\r\n\r\nb" gives three lines, the middle one empty. With
    // DT_SINGLELINE both characters are laid out like any other.
    if ((format & DT_SINGLELINE) == 0 && (c == u'\n' || c == u'\r')) {
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      finish();
      lines.emplace_back();
      sum = 0;
      continue;
    }
    // "Save &As" becomes "Save As" with underline 5, "&&" becomes a single '&', and a lone '&' at
    // the end is dropped. A second mark in the same line replaces the first.
    if ((format & DT_NOPREFIX) == 0 && c == u'&') {
      if (i + 1 >= text.size()) continue;
      if (text[i + 1] != u'&') {
        lines.back().underline = int(lines.back().text.size());
        continue;
      }
      ++i;
    }
    lines.back().text += c;
    lines.back().advances.push_back(advances[i]);
    sum += advances[i];
    // Tested after each character, so at most the word being built has to move down.
    if ((format & DT_WORDBREAK) != 0 && Rounded(sum) > width) {
      // Back to the last space; a word longer than the box stays whole.
      Line& l = lines.back();
      const size_t space = l.text.find_last_of(u' ');
      // A space at index 0 is no place to break, as it would leave an empty line behind.
      if (space != std::u16string::npos && space > 0) {
        // If "the ca" is too wide, the space is at 3: "the" stays, "ca" starts the next line and
        // the space belongs to neither. Later characters are then added to "ca".
        Line next;
        next.text = l.text.substr(space + 1);
        next.advances.assign(l.advances.begin() + long(space) + 1, l.advances.end());
        // The mark moves with its character: index 5 with the space at 3 becomes 5 - 3 - 1 = 1.
        if (l.underline > int(space)) next.underline = l.underline - int(space) - 1, l.underline = -1;
        l.text.erase(space);
        l.advances.resize(space);
        // The shortened line must get its width before the push, which changes what lines.back()
        // is and may leave l dangling.
        sum = 0;
        for (long a : l.advances) sum += a;
        finish();
        lines.push_back(std::move(next));
        // The running sum restarts from the characters carried over, so the next width test counts
        // them.
        sum = 0;
        for (long a : lines.back().advances) sum += a;
      }
    }
  }
  finish();
  return lines;
}

}  // namespace

// Builds a font-layer font and a font-layer context of its own with that font selected. The image
// keeps both along with the caller's LOGFONTW, and Measure later hands out that context to measure
// and draw with.
HFONT CreateFontIndirectW(const LOGFONTW* font) {
  if (font == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  gdifont::LOGFONTW lf{};
  lf.lfHeight = font->lfHeight, lf.lfWidth = font->lfWidth, lf.lfEscapement = font->lfEscapement;
  lf.lfOrientation = font->lfOrientation, lf.lfWeight = font->lfWeight, lf.lfItalic = font->lfItalic;
  lf.lfUnderline = font->lfUnderline, lf.lfStrikeOut = font->lfStrikeOut, lf.lfCharSet = font->lfCharSet;
  lf.lfOutPrecision = font->lfOutPrecision, lf.lfClipPrecision = font->lfClipPrecision;
  lf.lfQuality = font->lfQuality, lf.lfPitchAndFamily = font->lfPitchAndFamily;
  std::copy(font->lfFaceName, font->lfFaceName + 32, lf.lfFaceName);
  const gdifont::HFONT f = gdifont::CreateFontIndirectW(&lf);
  const gdifont::HDC dc = f != nullptr ? gdifont::CreateCompatibleDC(nullptr) : nullptr;
  // No image owns the font yet, so it is released here when its context could not be made.
  if (dc == nullptr) {
    if (f != nullptr) gdifont::DeleteObject(f);
    return 0;
  }
  gdifont::SelectObject(dc, f);
  Image image{Image::Font, {}, {}, false, 0, 0, {}, {}, dc, f, *font};
  const HFONT h = gdi_objects::AddImage(std::move(image));
  // A handle of 0 means the table did not take the image, so the context and font are freed
  // through the local copies.
  if (h == 0) gdi_objects::FreeFont(dc, f);
  return h;
}

// The count is exact, with no search for a terminator. A count of 0 gives width 0 and the full
// line height.
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size) {
  if (text == nullptr || count < 0 || size == nullptr) return FALSE_;
  std::lock_guard<std::mutex> g(Lock());
  const Image* c = FindContext(dc);
  if (c == nullptr) return FALSE_;
  const gdifont::HDC font = Measure(*c);
  gdifont::TEXTMETRICA tm{};
  if (font == nullptr || gdifont::GetTextMetricsA(font, &tm) == 0) return FALSE_;
  *size = SIZE{MeasuredLine(font, std::u16string(text, size_t(count))).width, tm.tmHeight};
  return TRUE_;
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
  if (text == nullptr || count < 0 || !gdi_objects::InRange({x, y})) return FALSE_;
  GDI_PRINTERDRAW d{};
  d.kind = kGdiDrawText;
  d.x = x, d.y = y, d.text = text, d.length = count;
  // A negative result means the printer side did not take the call, and drawing goes on to the
  // bitmap; 0 is its failure and a positive value its success. It is asked before the lock is
  // taken, since a std::mutex cannot be locked twice by one thread.
  if (const int drawn = GDI_PrinterDraw(dc, &d); drawn >= 0) return drawn > 0 ? TRUE_ : FALSE_;
  std::lock_guard<std::mutex> g(Lock());
  Image* c = nullptr;
  gdi_objects::Pixels* pixels = gdi_objects::Surface(dc, &c);
  const gdifont::HDC font = c != nullptr ? Measure(*c) : nullptr;
  if (pixels == nullptr || font == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE_;
  }
  const Line line = MeasuredLine(font, std::u16string(text, size_t(count)));
  const gdi_objects::DeviceMap map = gdi_objects::MapOf(c->dc, *pixels);
  const Image* f = Find(c->dc.font, Image::Font);
  const LONG escapement = f != nullptr ? GDI_FontEscapement(f->fontObject) : 0;
  // Whole turns such as 3600 count as unturned text. The stock font has no image and so has
  // escapement 0.
  if (escapement % 3600 != 0) {
    // Turned text has only its reference point mapped; the line is then laid out from there in
    // device pixels.
    const LONG at = map.mirrored ? map.mirrorX - x : map.originX + x;
    PaintTurned(c->dc, pixels, font, at, map.originY + y, line, escapement, map.bounds);
    return TRUE_;
  }
  // The line's full width goes through the map so that at.left is its left edge on the device.
  // Only left and top are used, so one row of height is enough.
  const RECT at = map.Map(RECT{x, y, x + line.width, y + 1});
  Paint(c->dc, pixels, font, at.left, at.top, line, map.bounds);
  return TRUE_;
}

int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format) {
  if (text == nullptr || rect == nullptr || !gdi_objects::InRange({rect->left, rect->top, rect->right, rect->bottom}))
    return 0;
  std::lock_guard<std::mutex> g(Lock());
  Image* c = nullptr;
  gdi_objects::Pixels* pixels = gdi_objects::Surface(dc, &c);
  // A context without a surface can still measure with DT_CALCRECT; pixels are demanded only once
  // drawing starts.
  if (c == nullptr) c = Find(dc, Image::Dc);
  const gdifont::HDC font = c != nullptr ? Measure(*c) : nullptr;
  gdifont::TEXTMETRICA tm{};
  if (font == nullptr || gdifont::GetTextMetricsA(font, &tm) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  size_t n = 0;
  if (count < 0)
    while (text[n] != 0) ++n;
  else
    n = size_t(count);
  const std::vector<Line> lines = Layout(font, std::u16string(text, n), format, rect->right - rect->left);
  const LONG height = tm.tmHeight * LONG(lines.size());
  // Only right and bottom are changed, and nothing is drawn. The box's incoming width still
  // decides where DT_WORDBREAK breaks.
  if ((format & DT_CALCRECT) != 0) {
    LONG widest = 0;
    for (const Line& l : lines) widest = std::max(widest, l.width);
    rect->right = rect->left + widest;
    rect->bottom = rect->top + height;
    return height;
  }
  if (pixels == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  LONG y = rect->top;
  if ((format & DT_SINGLELINE) != 0 && (format & DT_VCENTER) != 0)
    y = rect->top + (rect->bottom - rect->top - height) / 2;
  else if ((format & DT_SINGLELINE) != 0 && (format & DT_BOTTOM) != 0)
    y = rect->bottom - height;
  const gdi_objects::DeviceMap map = gdi_objects::MapOf(c->dc, *pixels);
  RECT clip = map.bounds;
  // Clipping is to the mapped box within the context's bounds. An empty box without DT_NOCLIP gets
  // an empty clip, so nothing is painted though the height is still returned.
  if ((format & DT_NOCLIP) == 0 && rect->left < rect->right && rect->top < rect->bottom) {
    const RECT box = map.Map(*rect);
    clip = RECT{std::max(clip.left, box.left), std::max(clip.top, box.top), std::min(clip.right, box.right),
                std::min(clip.bottom, box.bottom)};
  } else if ((format & DT_NOCLIP) == 0) {
    clip = RECT{0, 0, 0, 0};
  }
  // Each line is aligned by its own width; DT_CENTER wins over DT_RIGHT when both are set.
  for (const Line& l : lines) {
    LONG x = rect->left;
    if ((format & DT_CENTER) != 0)
      x = rect->left + (rect->right - rect->left - l.width) / 2;
    else if ((format & DT_RIGHT) != 0)
      x = rect->right - l.width;
    const RECT at = map.Map(RECT{x, y, x + l.width, y + 1});
    Paint(c->dc, pixels, font, at.left, at.top, l, clip);
    y += tm.tmHeight;
  }
  // With DT_VCENTER or DT_BOTTOM the result runs from the box's top to the text's lower edge: 3 +
  // 13 = 16 in the example above, not 13.
  return (format & (DT_VCENTER | DT_BOTTOM)) != 0 ? y - rect->top : height;
}

int GetDeviceCaps(HDC dc, int index) {
  // Asked outside the lock: the receiver may call back into the table.
  int device = 0;
  // Only a result of 1 counts as the printer's answer; otherwise the values below describe the
  // screen or the memory bitmap.
  if (GDI_PrinterDeviceCaps(dc, index, &device) == 1) return device;
  std::lock_guard<std::mutex> g(Lock());
  Image* c = Find(dc, Image::Dc);
  if (c == nullptr) return 0;
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
      return gdi_objects::kScreenDpi;
    case BITSPIXEL: {
      // A memory context reports the depth of its own bitmap, and the display's depth if it has no
      // surface.
      const gdi_objects::Pixels* p = c->dc.memory ? gdi_objects::Surface(dc, nullptr) : nullptr;
      return p != nullptr ? p->bits : gdi_objects::DisplayBits();
    }
    case PLANES:
      return 1;
    default:
      return 0;
  }
}
