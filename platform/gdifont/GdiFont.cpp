/*
 * Implements a small set of GDI-style font, bitmap and text calls on top of fontconfig, which
 * picks the font file, and FreeType, which scales and renders it. A context holds pointers to one
 * selected font and one selected bitmap; text calls take the face from the first and set pixels in
 * the second. The ANSI entry points convert their text to UTF-16 and then share the code of the
 * wide ones. FreeType faces carry a current size, transform and glyph slot, so code that loads
 * glyphs holds one module-wide lock and clears the transform before the next user sees the face.
 * Objects count their selections, and one that is still selected cannot be deleted.
 */
#include "platform/gdifont/GdiFont.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/lasterror/LastError.h"

namespace gdifont {

namespace {

// Decides which half of GDI_Object is in use and which slot of a context SelectObject fills.
enum class Kind { Font, Bitmap };

// FreeType faces are not safe to share between threads; one lock guards
// the library and every face, which is plenty for per-job font work.
std::mutex g_lock;
// Counts glyph loads asked for through GlyphBytes; text drawing and measuring do not add to it. It
// is atomic so that GDI_GlyphRequests can read it without the lock.
std::atomic<uint64_t> g_glyphRequests{0};

// FreeType's library, made with the first font and done when this module
// goes: at exit, or when the shared library that holds it is unloaded.
// Made before any stock face, it is done after them.
struct FontEngine {
  FT_Library library = nullptr;
  FontEngine() {
    // A failed start leaves a null library for the life of the module, which MakeFont reports as
    // ERROR_NOT_SUPPORTED.
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
  }
  ~FontEngine() {
    if (library != nullptr) FT_Done_FreeType(library);
  }
  FontEngine(const FontEngine&) = delete;
  FontEngine& operator=(const FontEngine&) = delete;
};

// Called with g_lock held.
FT_Library Library() {
  static FontEngine engine;
  return engine.library;
}

}  // namespace

// One struct serves both kinds of object, so a handle can be passed around before its kind is
// known; the fields of the other kind keep their defaults. While selections is above zero some
// context still points here, and DeleteObject refuses to free it.
struct GDI_Object {
  Kind kind = Kind::Font;
  bool stock = false;
  int selections = 0;
  // Font.
  FT_Face face = nullptr;
  // The request as the caller gave it. The escapement, weight and style flags are read from here
  // later, not from the face that was matched.
  LOGFONTW logFont{};
  std::string file;
  // Whole pixels, worked out once by SizeFace; height is the sum of the rounded ascent and
  // descent.
  LONG ascent = 0, descent = 0, height = 0, internalLeading = 0, maxWidth = 0, aveWidth = 0;
  // Bitmap.
  LONG width = 0, rows = 0, stride = 0;
  WORD bits = 1;
  bool bottomUp = false;
  // Used by one-bit bitmaps only: entry 0 is the colour of a clear bit, entry 1 of a set bit.
  RGBQUAD palette[2]{};
  std::vector<uint8_t> pixels;
};

// The context does not own its font or bitmap. Either pointer can be null: the font when the stock
// font could not be made, the bitmap in a display context.
struct GDI_Context {
  bool display = false;
  GDI_Object* font = nullptr;
  GDI_Object* bitmap = nullptr;
  COLORREF textColour = 0;
};

namespace {

GDI_Object* MakeObject(Kind kind) {
  auto* object = new GDI_Object;
  object->kind = kind;
  return object;
}

// Takes g_lock for the face, so it must not be called with the lock already held: the mutex is not
// recursive.
void FreeObject(GDI_Object* object) {
  if (object->face != nullptr) {
    std::lock_guard<std::mutex> hold(g_lock);
    FT_Done_Face(object->face);
  }
  delete object;
}

// Every new context starts with the stock objects, so they are made once
// and kept for as long as this module is loaded, from page to page and
// document to document.  They go with the module: a spooler process that
// loads and unloads the raster library for each document would otherwise
// lose a font face and a bitmap at every unload.
class StockObject {
 public:
  // The stock flag makes DeleteObject report success without freeing, so this holder stays the
  // sole owner.
  explicit StockObject(GDI_Object* object) : object_(object) {
    if (object_ != nullptr) object_->stock = true;
  }
  ~StockObject() {
    if (object_ != nullptr) FreeObject(object_);
  }
  StockObject(const StockObject&) = delete;
  StockObject& operator=(const StockObject&) = delete;
  GDI_Object* get() const { return object_; }

 private:
  GDI_Object* object_;
};

// Rounds a 26.6 value up to whole pixels: 65 (just over one pixel) gives 128 >> 6 = 2, while 64
// gives 127 >> 6 = 1.
LONG Ceil26(FT_Pos v) { return static_cast<LONG>((v + 63) >> 6); }

// Sizes the face the way the interface reads a height: negative is the em,
// positive the whole cell (ascent plus descent of the design).
bool SizeFace(GDI_Object* f) {
  // The caller holds g_lock. Example with an em of 2048 units and a cell of 2000 + 560 = 2560: a
  // height of 20 gives 20 * 2048 / 2560 = 16 pixels per em, while -20 gives 20. A height of 0 is
  // treated as a cell of 16.
  FT_Face face = f->face;
  const LONG request = f->logFont.lfHeight;
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  double units = face->units_per_EM > 0 ? face->units_per_EM : 2048;
  // The Windows ascent and descent of the OS/2 table are preferred; a font without them falls back
  // to its own ascender and descender, and then to the em, so the division below never sees zero.
  double cellUnits = os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0
                         ? double(os2->usWinAscent) + double(os2->usWinDescent)
                         : double(face->ascender - face->descender);
  if (cellUnits <= 0) cellUnits = units;
  double ppem;
  if (request < 0) ppem = -double(request);
  else if (request > 0) ppem = double(request) * units / cellUnits;
  else ppem = 16.0 * units / cellUnits;
  double xppem = ppem;
  // A requested width sets the horizontal scale alone, chosen so that the font's average character
  // becomes that wide; its sign does not matter.
  if (f->logFont.lfWidth != 0 && os2 != nullptr && os2->xAvgCharWidth > 0)
    xppem = std::fabs(double(f->logFont.lfWidth)) * units / os2->xAvgCharWidth;
  if (ppem < 1) ppem = 1;
  if (xppem < 1) xppem = 1;
  // At 72 dots per inch a point is a pixel, so the size in 1/64 point is the pixel size times 64.
  // A font with only fixed bitmaps takes its first size, whatever was asked for.
  if (FT_IS_SCALABLE(face)) {
    if (FT_Set_Char_Size(face, FT_F26Dot6(std::lround(xppem * 64)),
                         FT_F26Dot6(std::lround(ppem * 64)), 72, 72) != 0)
      return false;
  } else if (face->num_fixed_sizes > 0) {
    if (FT_Select_Size(face, 0) != 0) return false;
  }
  const double scale = ppem / units;
  if (os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
    // Both parts round up, so the cell can be taller than the request: at 16 pixels per em the
    // example's 15.625 and 4.375 become 16 and 5, a height of 21. The small subtraction keeps
    // floating-point noise on a whole number from adding a pixel.
    f->ascent = LONG(std::ceil(os2->usWinAscent * scale - 1e-6));
    f->descent = LONG(std::ceil(os2->usWinDescent * scale - 1e-6));
  } else {
    f->ascent = Ceil26(face->size->metrics.ascender);
    f->descent = Ceil26(-face->size->metrics.descender);
  }
  f->height = f->ascent + f->descent;
  // What the cell has beyond the em: 21 - 16 = 5 in the same example, and never negative.
  f->internalLeading = f->height - LONG(std::lround(ppem));
  if (f->internalLeading < 0) f->internalLeading = 0;
  f->maxWidth = Ceil26(face->size->metrics.max_advance);
  const double xscale = xppem / units;
  f->aveWidth = os2 != nullptr && os2->xAvgCharWidth > 0
                    ? LONG(std::lround(os2->xAvgCharWidth * xscale))
                    : f->maxWidth / 2;
  return true;
}

// Reads up to a terminating zero or LF_FACESIZE units, so a name that fills the array needs no
// terminator.
std::string Utf8(const WCHAR* name) {
  std::string out;
  for (int i = 0; i < LF_FACESIZE && name[i] != 0; ++i) {
    uint32_t c = name[i];
    // Joins a surrogate pair into one code point: D83D DE00 becomes 0x10000 + 0xF400 + 0x200 =
    // 0x1F600, written as four bytes. A surrogate without its partner falls through and is written
    // as three bytes like any other unit.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < LF_FACESIZE && name[i + 1] >= 0xDC00 &&
        name[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(name[i + 1]) - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Asks fontconfig for the file that best fits the name, weight and slant.
bool Resolve(const LOGFONTW& lf, std::string* file, int* index) {
  // The match is the nearest font, not necessarily the named one, so an unknown family normally
  // yields a substitute instead of a failure.
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return false;
  const std::string name = Utf8(lf.lfFaceName);
  FcPatternAddString(pattern, FC_FAMILY,
                     reinterpret_cast<const FcChar8*>(name.empty() ? "sans-serif" : name.c_str()));
  const int weight = lf.lfWeight <= 0 ? 400 : int(lf.lfWeight);
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern, FC_SLANT, lf.lfItalic != 0 ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // fontconfig expects both substitutions before a match: the first applies the configured aliases
  // and rules, the second fills in what the pattern leaves unset.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return false;
  FcChar8* path = nullptr;
  int faceIndex = 0;
  bool ok = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr;
  if (ok) {
    // If the pattern has no index, faceIndex stays 0, the first face of the file. The path belongs
    // to the match, so it is copied out before the match is destroyed.
    FcPatternGetInteger(match, FC_INDEX, 0, &faceIndex);
    *file = reinterpret_cast<const char*>(path);
    *index = faceIndex;
  }
  FcPatternDestroy(match);
  return ok;
}

GDI_Object* MakeFont(const LOGFONTW& lf) {
  // The lock covers everything from the first use of the library to the sizing of the new face.
  // Nothing called from here may take it again.
  std::lock_guard<std::mutex> hold(g_lock);
  if (!GDI_FontconfigReady() || Library() == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  std::string file;
  int index = 0;
  if (!Resolve(lf, &file, &index)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  auto* f = MakeObject(Kind::Font);
  f->logFont = lf;
  f->file = file;
  if (FT_New_Face(Library(), file.c_str(), index, &f->face) != 0 || !SizeFace(f)) {
    // The face is released directly and not through FreeObject, which would wait for the lock this
    // function already holds.
    if (f->face != nullptr) FT_Done_Face(f->face);
    delete f;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return f;
}

GDI_Object* StockFont() {
  // Runs once, with no face name and a height of 0, so the font is the default sans-serif in a
  // 16-pixel cell. The result is kept even when it is null; later contexts then start without a
  // font.
  static const StockObject font([] {
    LOGFONTW lf{};
    lf.lfWeight = 400;
    return MakeFont(lf);
  }());
  return font.get();
}

GDI_Object* StockBitmap() {
  // A single black one-bit pixel, so a new memory context has somewhere to draw before a real
  // bitmap is selected. Palette entry 0 stays black and entry 1 is white; the stride is the
  // four-byte minimum.
  static const StockObject bitmap([] {
    auto* b = MakeObject(Kind::Bitmap);
    b->width = b->rows = 1;
    b->stride = 4;
    b->pixels.assign(4, 0);
    b->palette[1] = RGBQUAD{255, 255, 255, 0};
    return b;
  }());
  return bitmap.get();
}

// The one or two ANSI bytes of a code as a UTF-16 unit.
uint32_t AnsiToUnicode(UINT code) {
  // A code above 0xFF is a double-byte character with its lead byte first: 0x8140 becomes the
  // bytes 81 40. If the conversion fails, the low byte itself serves as the character.
  char bytes[2];
  int n = 0;
  if (code > 0xFF) bytes[n++] = char((code >> 8) & 0xFF);
  bytes[n++] = char(code & 0xFF);
  WCHAR wide[2] = {0, 0};
  const int got = MultiByteToWideChar(GetACP(), 0, bytes, n, wide, 2);
  return got >= 1 ? wide[0] : (code & 0xFF);
}

FT_UInt GlyphIndex(FT_Face face, uint32_t ch) {
  // Returns 0, the font's missing-glyph entry, if neither lookup finds the character; callers load
  // that glyph like any other. For a symbol font 0x41 is tried again as 0xF041.
  FT_UInt g = FT_Get_Char_Index(face, ch);
  // Symbol fonts put their glyphs in the private area.
  if (g == 0 && ch < 0x100) g = FT_Get_Char_Index(face, 0xF000 + ch);
  return g;
}

// Joins the signed whole part and the unsigned fraction into 16.16. Minus one half is value -1
// with fraction 0x8000, which makes 0xFFFF8000, or -32768 / 65536.
FT_Fixed Fixed(FIXED f) { return FT_Fixed(int32_t(uint32_t(uint16_t(f.value)) << 16 | f.fract)); }

FIXED ToFixed(FT_Pos v26) {
  // Moving from 6 to 16 fraction bits is a factor of 1024: 1.5 pixels is 96, becomes 0x18000, and
  // splits into value 1 and fraction 0x8000. Negative values split the same way, with the fraction
  // counting up from the lower whole number.
  const int32_t v = int32_t(v26) * 1024;  // 26.6 -> 16.16
  FIXED f;
  f.fract = WORD(uint32_t(v) & 0xFFFF);
  f.value = int16_t(v >> 16);
  return f;
}

void PutPoint(std::vector<uint8_t>* out, FT_Vector p) {
  POINTFX fx{ToFixed(p.x), ToFixed(p.y)};
  const auto* b = reinterpret_cast<const uint8_t*>(&fx);
  out->insert(out->end(), b, b + sizeof fx);
}

// FreeType's contours as the interface's polygons: a start point, then runs
// of lines and of splines, each run ending on the curve.
bool NativeOutline(const FT_Outline& o, std::vector<uint8_t>* out) {
  // Contours are stored by their last point index, so each one begins just after the previous end.
  // An outline with no contours, such as a space, succeeds and adds no bytes.
  int first = 0;
  for (int c = 0; c < o.n_contours; ++c) {
    const int last = o.contours[c];
    const int n = last - first + 1;
    if (n <= 0 || last >= o.n_points) return false;
    // Indices wrap within the contour, so a walk can begin at any point and pass the end.
    auto tag = [&](int i) { return int(FT_CURVE_TAG(o.tags[first + (i % n)])); };
    auto pt = [&](int i) { return o.points[first + (i % n)]; };
    int start = -1;
    for (int i = 0; i < n && start < 0; ++i)
      if (tag(i) == FT_CURVE_TAG_ON) start = i;
    // The contour after its start point, ending on the start point again.
    std::vector<std::pair<FT_Vector, int>> seq;
    FT_Vector startPoint;
    if (start < 0) {
      // Only control points: begin between the first two.
      startPoint = FT_Vector{(pt(0).x + pt(n > 1 ? 1 : 0).x) / 2,
                             (pt(0).y + pt(n > 1 ? 1 : 0).y) / 2};
      // Runs from control point 1 round to control point 0, since index n wraps to it; the closing
      // midpoint of 0 and 1 then completes the curve.
      for (int i = 1; i <= n; ++i) seq.emplace_back(pt(i), tag(i));
    } else {
      startPoint = pt(start);
      for (int i = start + 1; i < start + n; ++i) seq.emplace_back(pt(i), tag(i));
    }
    seq.emplace_back(startPoint, FT_CURVE_TAG_ON);
    // Room for the header is reserved now and filled in last, once the polygon's size is known.
    // Its place is kept as an offset because growing the vector can move the data.
    const std::size_t headerAt = out->size();
    out->resize(out->size() + sizeof(TTPOLYGONHEADER));
    std::size_t i = 0;
    // Each pass writes one run. A square with four on-curve points yields a single line run of
    // four points, the last being the start point again.
    while (i < seq.size()) {
      const int kind = seq[i].second;
      std::vector<FT_Vector> points;
      WORD type = TT_PRIM_LINE;
      if (kind == FT_CURVE_TAG_ON) {
        while (i < seq.size() && seq[i].second == FT_CURVE_TAG_ON) points.push_back(seq[i++].first);
      } else {
        // Neighbouring quadratic control points stay in one run; the on-curve points halfway
        // between them are implied by the format and are not written.
        type = kind == FT_CURVE_TAG_CONIC ? TT_PRIM_QSPLINE : TT_PRIM_CSPLINE;
        while (i < seq.size() && seq[i].second == kind) points.push_back(seq[i++].first);
        // A spline run has to end on the curve. The added start point guarantees this for a
        // contour with one kind of control point; a quadratic run that meets a cubic point is
        // refused.
        if (i >= seq.size() || seq[i].second != FT_CURVE_TAG_ON) return false;
        points.push_back(seq[i++].first);
      }
      const WORD head[2] = {type, WORD(points.size())};
      const auto* hb = reinterpret_cast<const uint8_t*>(head);
      out->insert(out->end(), hb, hb + sizeof head);
      for (const FT_Vector& p : points) PutPoint(out, p);
    }
    TTPOLYGONHEADER header{DWORD(out->size() - headerAt), TT_POLYGON_TYPE,
                           POINTFX{ToFixed(startPoint.x), ToFixed(startPoint.y)}};
    std::memcpy(out->data() + headerAt, &header, sizeof header);
    first = last + 1;
  }
  return true;
}

// One glyph loaded (and rendered) once: its outline or bitmap into BYTES
// and its metrics; false, with the last error set, when it cannot be.
bool GlyphBytes(HDC dc, uint32_t ch, UINT format, GLYPHMETRICS* metrics, const MAT2* matrix,
                std::vector<uint8_t>& bytes) {
  if (dc == nullptr || dc->font == nullptr || metrics == nullptr || matrix == nullptr ||
      (format != GGO_BITMAP && format != GGO_NATIVE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::lock_guard<std::mutex> hold(g_lock);
  // Counted after the arguments are checked, so rejected calls do not show up, but a glyph that
  // then fails to load does.
  ++g_glyphRequests;
  FT_Face face = dc->font->face;
  const FT_UInt index = GlyphIndex(face, ch);
  bytes.clear();
  if (format == GGO_NATIVE) {
    // The native form ignores the caller's matrix. Clearing the transform gives the upright
    // outline, and leaving out hinting keeps the scaled design shape.
    FT_Set_Transform(face, nullptr, nullptr);
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    FT_Outline& o = face->glyph->outline;
    if (!NativeOutline(o, &bytes)) return false;
    FT_BBox box;
    FT_Outline_Get_CBox(&o, &box);
    // The box grows outwards to whole pixels: an outline from -10 to 70 in 1/64 pixel spans -1 to
    // 2, a width of 3. An empty glyph still reports 1 by 1.
    metrics->gmBlackBoxX = UINT(std::max<LONG>(1, Ceil26(box.xMax) - LONG(box.xMin >> 6)));
    metrics->gmBlackBoxY = UINT(std::max<LONG>(1, Ceil26(box.yMax) - LONG(box.yMin >> 6)));
    metrics->gmptGlyphOrigin = POINT{LONG(box.xMin >> 6), Ceil26(box.yMax)};
    metrics->gmCellIncX = int16_t((face->glyph->advance.x + 32) >> 6);
    metrics->gmCellIncY = 0;
  } else {
    // FreeType lists its matrix as xx, xy, yx, yy, which is why eM21 comes before eM12.
    FT_Matrix m{Fixed(matrix->eM11), Fixed(matrix->eM21), Fixed(matrix->eM12),
                Fixed(matrix->eM22)};
    FT_Set_Transform(face, &m, nullptr);
    const FT_Error e = FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP);
    // Cleared before the result is checked, so a failed load does not leave the shared face
    // transformed either.
    FT_Set_Transform(face, nullptr, nullptr);
    if (e != 0 || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    const FT_Bitmap& bm = face->glyph->bitmap;
    // Rows are padded to four bytes, as the interface expects: 33 pixels take 8 bytes. FreeType's
    // own row pitch can differ, so the rows are copied one at a time.
    const UINT stride = ((bm.width + 31) / 32) * 4;
    bytes.assign(std::size_t(stride) * bm.rows, 0);
    for (unsigned r = 0; r < bm.rows; ++r)
      std::memcpy(bytes.data() + std::size_t(r) * stride, bm.buffer + std::ptrdiff_t(r) * bm.pitch,
                  (bm.width + 7) / 8);
    metrics->gmBlackBoxX = bm.width == 0 ? 1 : bm.width;
    metrics->gmBlackBoxY = bm.rows == 0 ? 1 : bm.rows;
    metrics->gmptGlyphOrigin = POINT{face->glyph->bitmap_left, face->glyph->bitmap_top};
    metrics->gmCellIncX = int16_t((face->glyph->advance.x + 32) >> 6);
    metrics->gmCellIncY = int16_t((face->glyph->advance.y + 32) >> 6);
  }
  return true;
}

DWORD GlyphOutline(HDC dc, uint32_t ch, UINT format, GLYPHMETRICS* metrics, DWORD size,
                   void* buffer, const MAT2* matrix) {
  // With no buffer or a size of 0 the answer is the number of bytes needed, and the metrics are
  // filled in as well. A query followed by a fetch therefore loads the glyph twice; GetGlyphData
  // needs only one load. A blank glyph can return 0, which is not an error.
  std::vector<uint8_t> bytes;
  if (!GlyphBytes(dc, ch, format, metrics, matrix, bytes)) return GDI_ERROR;
  if (buffer == nullptr || size == 0) return DWORD(bytes.size());
  if (size < bytes.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return GDI_ERROR;
  }
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  return DWORD(bytes.size());
}

std::u16string AnsiText(LPCSTR text, int count) {
  std::u16string wide;
  // If the code page conversion fails, each byte becomes the unit of the same value (0xE9 becomes
  // U+00E9), so the text keeps one character per byte.
  if (count > 0 && !CP_ToWide(GetACP(), std::string_view(text, std::size_t(count)), &wide)) {
    wide.clear();
    for (int i = 0; i < count; ++i) wide += char16_t(uint8_t(text[i]));
  }
  return wide;
}

void PutInk(GDI_Object* b, LONG x, LONG y, COLORREF colour) {
  // Clipping happens here, pixel by pixel, so callers may pass positions outside the bitmap.
  if (x < 0 || y < 0 || x >= b->width || y >= b->rows) return;
  // A bottom-up bitmap stores its last row first: with 10 rows, y = 0 is stored row 9.
  const LONG stored = b->bottomUp ? b->rows - 1 - y : y;
  uint8_t* row = b->pixels.data() + std::size_t(stored) * std::size_t(b->stride);
  const int r = colour & 0xFF, g = (colour >> 8) & 0xFF, bl = (colour >> 16) & 0xFF;
  if (b->bits == 1) {
    auto distance = [&](const RGBQUAD& q) {
      return std::abs(q.rgbRed - r) + std::abs(q.rgbGreen - g) + std::abs(q.rgbBlue - bl);
    };
    // One-bit bitmaps take the nearer palette entry, and a tie goes to entry 0. Over black and
    // white, pure red is 255 from black and 510 from white, so it sets the black entry.
    const bool one = distance(b->palette[1]) < distance(b->palette[0]);
    // The leftmost pixel is the highest bit: x = 10 is byte 1, mask 0x20.
    const uint8_t mask = uint8_t(0x80 >> (x & 7));
    if (one) row[x >> 3] |= mask;
    else row[x >> 3] &= uint8_t(~mask);
  } else {
    // Pixels are stored blue first, while a COLORREF has red in its low byte.
    row[3 * x] = uint8_t(bl);
    row[3 * x + 1] = uint8_t(g);
    row[3 * x + 2] = uint8_t(r);
  }
}

BOOL DrawText(HDC dc, int x, int y, const std::u16string& text) {
  if (dc == nullptr || dc->font == nullptr || dc->bitmap == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  std::lock_guard<std::mutex> hold(g_lock);
  GDI_Object* f = dc->font;
  FT_Face face = f->face;
  // The escapement is in tenths of a degree, counter-clockwise. At 900 the sine is 1 and the
  // cosine 0, so the pen starts the ascent to the right of the reference point and the line
  // climbs.
  const double angle = f->logFont.lfEscapement / 10.0 * 3.14159265358979323846 / 180.0;
  const double cs = std::cos(angle), sn = std::sin(angle);
  FT_Matrix m{FT_Fixed(std::lround(cs * 65536)), FT_Fixed(std::lround(-sn * 65536)),
              FT_Fixed(std::lround(sn * 65536)), FT_Fixed(std::lround(cs * 65536))};
  // The baseline lies the ascent below the reference point, across the
  // turned direction.  FreeType works y upwards: device y is negated.
  double penX = x + f->ascent * sn, penY = y + f->ascent * cs;
  for (char16_t ch : text) {
    // The pen position is part of the transform, fractions included, so the rendered bitmap's left
    // and top are already device positions and need no further offset.
    FT_Vector delta{FT_Pos(std::lround(penX * 64)), FT_Pos(std::lround(-penY * 64))};
    FT_Set_Transform(face, &m, &delta);
    const FT_Error e = FT_Load_Glyph(face, GlyphIndex(face, ch), FT_LOAD_TARGET_MONO);
    if (e == 0 && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) == 0) {
      const FT_Bitmap& bm = face->glyph->bitmap;
      const LONG left = face->glyph->bitmap_left, top = -face->glyph->bitmap_top;
      // Only inked pixels are written; what lies between and behind the letters keeps its old
      // colour.
      for (unsigned r = 0; r < bm.rows; ++r)
        for (unsigned c = 0; c < bm.width; ++c)
          if (bm.buffer[std::ptrdiff_t(r) * bm.pitch + (c >> 3)] & (0x80 >> (c & 7)))
            PutInk(dc->bitmap, left + LONG(c), top + LONG(r), dc->textColour);
      // FreeType turns the advance along with the glyph, so adding both parts follows the slanted
      // baseline; y is subtracted because device y runs downwards. A glyph that cannot be drawn
      // does not move the pen.
      penX += face->glyph->advance.x / 64.0;
      penY -= face->glyph->advance.y / 64.0;
    }
  }
  // The face belongs to the font, which other contexts may have selected too, so the turn must not
  // outlast this call.
  FT_Set_Transform(face, nullptr, nullptr);
  return 1;
}

// Each character's unturned advance in 1/64 pixel (0 where its glyph does
// not load), under the lock.
void Advances(FT_Face face, const char16_t* text, std::size_t count, std::vector<long>* out) {
  // A transform would turn the advances too, and only their x part is kept. The load flags match
  // those of DrawText.
  FT_Set_Transform(face, nullptr, nullptr);
  out->assign(count, 0);
  for (std::size_t i = 0; i < count; ++i)
    if (FT_Load_Glyph(face, GlyphIndex(face, text[i]), FT_LOAD_TARGET_MONO) == 0) (*out)[i] = face->glyph->advance.x;
}

BOOL Extent(HDC dc, const std::u16string& text, SIZE* size) {
  if (dc == nullptr || dc->font == nullptr || size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::vector<long> advances;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    Advances(dc->font->face, text.data(), text.size(), &advances);
  }
  FT_Pos total = 0;
  for (long a : advances) total += a;
  // The sum is rounded once, not glyph by glyph: three advances of 410/64 total 1230 and give 19
  // pixels, where rounding each one first would give 18. The height is the font's cell, even for
  // empty text.
  size->cx = LONG((total + 32) >> 6);
  size->cy = dc->font->height;
  return 1;
}

}  // namespace

HDC CreateDCA(LPCSTR driver, LPCSTR, LPCSTR, const void*) {
  if (driver == nullptr || std::strcmp(driver, "DISPLAY") != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // This context gets no bitmap, so it can measure text and fetch glyphs, but DrawText refuses it
  // until a bitmap is selected.
  auto* dc = new GDI_Context;
  dc->display = true;
  dc->font = StockFont();
  return dc;
}

HDC CreateCompatibleDC(HDC) {
  auto* dc = new GDI_Context;
  dc->font = StockFont();
  dc->bitmap = StockBitmap();
  return dc;
}

// Selected objects are counted down but not freed; whoever created them still has to delete them.
BOOL DeleteDC(HDC dc) {
  if (dc == nullptr) return 0;
  if (dc->font != nullptr) --dc->font->selections;
  if (dc->bitmap != nullptr) --dc->bitmap->selections;
  delete dc;
  return 1;
}

// Only MM_TEXT, one unit per pixel, is accepted; 0 reports failure.
int SetMapMode(HDC dc, int mode) { return dc != nullptr && mode == MM_TEXT ? MM_TEXT : 0; }

HFONT CreateFontIndirectW(const LOGFONTW* font) {
  if (font == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return MakeFont(*font);
}

HFONT CreateFontIndirectA(const LOGFONTA* font) {
  if (font == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LOGFONTW w{};
  // The two structures agree in layout up to the face name, so that part is copied whole and only
  // the name needs converting.
  std::memcpy(&w, font, offsetof(LOGFONTA, lfFaceName));
  int len = 0;
  while (len < LF_FACESIZE - 1 && font->lfFaceName[len] != 0) ++len;
  const std::u16string name = AnsiText(font->lfFaceName, len);
  // The last unit is left at the zero that w was initialised with, so the name stays terminated.
  for (std::size_t i = 0; i < name.size() && i < LF_FACESIZE - 1; ++i) w.lfFaceName[i] = name[i];
  return MakeFont(w);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (dc == nullptr || object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  GDI_Object** slot = object->kind == Kind::Font ? &dc->font : &dc->bitmap;
  GDI_Object* previous = *slot;
  // Counting the old object down before the new one up leaves the count unchanged when an object
  // is selected again. The previous object is returned for the caller to put back; it is null if
  // the slot was empty.
  if (previous != nullptr) --previous->selections;
  *slot = object;
  ++object->selections;
  return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
  // A selected object is refused because a context would be left pointing at freed memory. Select
  // another object first, or delete the context.
  if (object == nullptr || object->selections > 0) return 0;
  if (object->stock) return 1;
  FreeObject(object);
  return 1;
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* tm) {
  if (dc == nullptr || dc->font == nullptr || tm == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const GDI_Object* f = dc->font;
  *tm = TEXTMETRICA{};
  tm->tmHeight = f->height;
  tm->tmAscent = f->ascent;
  tm->tmDescent = f->descent;
  tm->tmInternalLeading = f->internalLeading;
  tm->tmAveCharWidth = f->aveWidth;
  tm->tmMaxCharWidth = f->maxWidth;
  tm->tmWeight = f->logFont.lfWeight <= 0 ? 400 : f->logFont.lfWeight;
  tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFF;
  tm->tmDefaultChar = 0x1F;
  tm->tmBreakChar = 0x20;
  tm->tmItalic = f->logFont.lfItalic;
  tm->tmUnderlined = f->logFont.lfUnderline;
  tm->tmStruckOut = f->logFont.lfStrikeOut;
  // The low bit means variable pitch, despite what the field's name suggests, so it is set when
  // the face is not fixed-width.
  tm->tmPitchAndFamily = uint8_t((FT_IS_FIXED_WIDTH(f->face) ? 0 : 1) |
                                 (FT_IS_SCALABLE(f->face) ? 4 : 0));
  const bool symbol = f->face->charmap != nullptr && f->face->charmap->encoding == FT_ENCODING_MS_SYMBOL;
  tm->tmCharSet = symbol ? SYMBOL_CHARSET
                         : (f->logFont.lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET : f->logFont.lfCharSet);
  return 1;
}

UINT GetOutlineTextMetricsA(HDC dc, UINT size, OUTLINETEXTMETRICA* metrics) {
  if (dc == nullptr || dc->font == nullptr) return 0;
  FT_Face face = dc->font->face;
  if (!FT_IS_SCALABLE(face)) return 0;
  const std::string family = face->family_name != nullptr ? face->family_name : "";
  const std::string style = face->style_name != nullptr ? face->style_name : "";
  const std::string full = style.empty() ? family : family + " " + style;
  // The block is the structure followed by four zero-terminated strings, with the family name
  // stored twice. "DejaVu Sans" with style "Book" needs 12 + 12 + 5 + 17 = 46 bytes after the
  // structure.
  const UINT need = UINT(sizeof(OUTLINETEXTMETRICA) + family.size() + 1 + family.size() + 1 +
                         style.size() + 1 + full.size() + 1);
  if (metrics == nullptr) return need;
  if (size < need) return 0;
  OUTLINETEXTMETRICA otm{};
  otm.otmSize = need;
  GetTextMetricsA(dc, &otm.otmTextMetrics);
  otm.otmEMSquare = face->units_per_EM;
  otm.otmAscent = otm.otmTextMetrics.tmAscent;
  // The outline metrics give the descent as a negative number, unlike the text metrics it is taken
  // from.
  otm.otmDescent = -otm.otmTextMetrics.tmDescent;
  // In tenths of a degree; it follows the requested italic flag and is not measured from the face.
  otm.otmItalicAngle = dc->font->logFont.lfItalic != 0 ? -120 : 0;
  auto* base = reinterpret_cast<char*>(metrics);
  std::size_t at = sizeof otm;
  auto put = [&](const std::string& s) {
    const std::size_t here = at;
    std::memcpy(base + at, s.c_str(), s.size() + 1);
    at += s.size() + 1;
    // The name fields hold offsets from the start of the block, not pointers, so a caller adds the
    // block's address to reach a string.
    return uintptr_t(here);
  };
  otm.otmpFamilyName = put(family);
  otm.otmpFaceName = put(family);
  otm.otmpStyleName = put(style);
  otm.otmpFullName = put(full);
  // Copied last, when the four offsets are known; the strings already lie behind it.
  std::memcpy(metrics, &otm, sizeof otm);
  return need;
}

DWORD GetGlyphOutlineA(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD size,
                       void* buffer, const MAT2* matrix) {
  return GlyphOutline(dc, AnsiToUnicode(code), format, metrics, size, buffer, matrix);
}

DWORD GetGlyphOutlineW(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD size,
                       void* buffer, const MAT2* matrix) {
  return GlyphOutline(dc, code & 0xFFFF, format, metrics, size, buffer, matrix);
}

// Fetches the bytes and metrics with a single glyph load, without the size query that the
// buffer-based calls need.
bool GetGlyphData(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, const MAT2* matrix,
                  std::vector<uint8_t>* bytes) {
  return bytes != nullptr && GlyphBytes(dc, code & 0xFFFF, format, metrics, matrix, *bytes);
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE,
                         DWORD) {
  // Cleared first, so every failure below leaves the caller with a null pointer.
  if (bits != nullptr) *bits = nullptr;
  if (dc == nullptr || info == nullptr || bits == nullptr || usage != DIB_RGB_COLORS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // A negative height means the top row is stored first; the size itself is the absolute value.
  const LONG rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  if (h.biSize != sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || rows <= 0 || h.biPlanes != 1 ||
      (h.biBitCount != 1 && h.biBitCount != 24) || h.biCompression != BI_RGB ||
      h.biWidth > 65535 || rows > 65535) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* b = MakeObject(Kind::Bitmap);
  b->width = h.biWidth;
  b->rows = rows;
  b->bits = h.biBitCount;
  // Rows are padded to four bytes: 5 pixels at 24 bits are 120 bits and take 16 bytes.
  b->stride = ((h.biWidth * h.biBitCount + 31) / 32) * 4;
  if (h.biBitCount == 1) {
    b->palette[0] = info->bmiColors[0];
    b->palette[1] = info->bmiColors[1];
  }
  // The caller receives a pointer into this vector, so it must not be resized afterwards; the
  // pointer is valid until the bitmap is deleted. The pixels start at zero.
  b->pixels.assign(std::size_t(b->stride) * std::size_t(rows), 0);
  b->bottomUp = h.biHeight > 0;
  *bits = b->pixels.data();
  return b;
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
  // All bits set is not a valid colour, so it can stand for failure.
  if (dc == nullptr) return 0xFFFFFFFFu;
  const COLORREF previous = dc->textColour;
  dc->textColour = colour;
  return previous;
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
  if (text == nullptr || count < 0) return 0;
  return DrawText(dc, x, y, AnsiText(text, count));
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
  if (text == nullptr || count < 0) return 0;
  return DrawText(dc, x, y, std::u16string(text, std::size_t(count)));
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size) {
  if (text == nullptr || count < 0) return 0;
  return Extent(dc, AnsiText(text, count), size);
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size) {
  if (text == nullptr || count < 0) return 0;
  return Extent(dc, std::u16string(text, std::size_t(count)), size);
}

}  // namespace gdifont

// Fills in one unrounded advance per UTF-16 unit, in 1/64 pixel, for callers that place glyphs
// themselves. The vector must not be null and has count entries even on failure, all zero.
bool GDI_TextAdvances(gdifont::HDC dc, const char16_t* text, std::size_t count, std::vector<long>* advances) {
  advances->assign(count, 0);
  if (dc == nullptr || dc->font == nullptr || (text == nullptr && count != 0)) return false;
  std::lock_guard<std::mutex> hold(gdifont::g_lock);
  gdifont::Advances(dc->font->face, text, count, advances);
  return true;
}

uint64_t GDI_GlyphRequests() { return gdifont::g_glyphRequests.load(); }

bool GDI_FontconfigReady() {
  // fontconfig's process-wide caches go with the process; handing them
  // back at exit keeps leak checkers of every program that prints quiet.
  static const bool ready = [] {
    // Tried once; a failure is remembered and makes later MakeFont calls fail too. MakeFont calls
    // this with g_lock held, so it must not take that lock.
    const bool loaded = FcInit() != 0;
    if (loaded) std::atexit([] { FcFini(); });
    return loaded;
  }();
  return ready;
}

// The returned text belongs to the font and lasts until the font is deleted. A null handle or a
// bitmap gives an empty string.
const char* GDI_FontFile(gdifont::HFONT font) {
  return font != nullptr && font->kind == gdifont::Kind::Font ? font->file.c_str() : "";
}

// Tenths of a degree as requested at creation; 0 also covers a null handle or a bitmap.
LONG GDI_FontEscapement(gdifont::HFONT font) {
  return font != nullptr && font->kind == gdifont::Kind::Font ? font->logFont.lfEscapement : 0;
}
