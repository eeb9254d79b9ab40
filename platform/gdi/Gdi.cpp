// Graphics object table, and the font enumeration over fontconfig.
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiPrinter.h"
#include "platform/gdi/GdiObjects.h"

#include <fontconfig/fontconfig.h>

#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/gdifont/GdiFont.h"
#include "platform/lasterror/LastError.h"

namespace {

// CreatePalette accepts this version and no other, and between 1 and kMaxEntries entries.
constexpr uint16_t kPaletteVersion = 0x300;
constexpr uint16_t kMaxEntries = 256;
// Handles of their own range, so that they are never mistaken for the
// printer or file handles of the other platform tables.
constexpr uint32_t kFirstHandle = 0x60000001;

// An entry of Table(). The kind is checked on lookup, so a handle of one kind is refused where
// another is expected.
struct Object {
  enum Kind { Palette, Icon } kind;
  std::vector<PALETTEENTRY> entries;
};

using gdi_objects::Lock;

// Callers hold Lock() for as long as they use the map or an iterator into it. The same mutex
// covers Images(), so a palette and a device context can be looked up together in one step.
std::map<uint32_t, Object>& Table() {
  static std::map<uint32_t, Object> t;
  return t;
}
uint32_t next = kFirstHandle;

// Frees the entry only if its kind matches; otherwise the table stays as it was and the last error
// is ERROR_INVALID_HANDLE. It takes Lock() itself, and std::mutex is not recursive, so a caller
// must not already hold it.
BOOL Delete(uint32_t handle, Object::Kind kind) {
  std::lock_guard<std::mutex> g(Lock());
  auto it = Table().find(handle);
  if (it == Table().end() || it->second.kind != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE_;
  }
  Table().erase(it);
  return TRUE_;
}

}  // namespace

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  // The null test comes first because the others read through the pointer. The caller vouches that
  // palNumEntries entries really follow the header, since the copy below reads that many although
  // the array is declared with one.
  if (palette == nullptr || palette->palVersion != kPaletteVersion || palette->palNumEntries == 0 ||
      palette->palNumEntries > kMaxEntries) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  try {
    // The entries are copied before the lock is taken, so other threads do not wait for it. The
    // palette keeps its own copy and the caller may free the LOGPALETTE afterwards.
    Object o{Object::Palette, std::vector<PALETTEENTRY>(palette->palPalEntry,
                                                        palette->palPalEntry + palette->palNumEntries)};
    std::lock_guard<std::mutex> g(Lock());
    while (next == 0 || Table().count(next) != 0) ++next;
    const uint32_t h = next++;
    Table().emplace(h, std::move(o));
    return h;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
  std::lock_guard<std::mutex> g(Lock());
  auto it = Table().find(palette);
  if (it == Table().end() || it->second.kind != Object::Palette) return 0;
  const auto& e = it->second.entries;
  // A null buffer asks for the size: start and count are ignored and the whole entry count is
  // returned.
  if (entries == nullptr) return static_cast<UINT>(e.size());
  if (start >= e.size()) return 0;
  // The test above guarantees start < size, so the subtraction cannot wrap. With 10 entries, start
  // 8 and count 5, the remainder is 2 and two entries are copied.
  const UINT n = count < e.size() - start ? count : static_cast<UINT>(e.size() - start);
  for (UINT i = 0; i < n; ++i) entries[i] = e[start + i];
  return n;
}

// Bitmaps and icons live in a table of their own (below).
static bool EraseImageOfKind(uint32_t handle, int kind);
static size_t ImageCountLocked();
// The image table is tried first and the palette table second. A handle neither will free,
// including a bitmap still selected into a context, ends in Delete, which sets
// ERROR_INVALID_HANDLE and answers FALSE_.
BOOL DeleteObject(uint32_t object) { return EraseImageOfKind(object, 0) ? TRUE_ : Delete(object, Object::Palette); }
BOOL DestroyIcon(HICON icon) { return EraseImageOfKind(icon, 1) ? TRUE_ : Delete(icon, Object::Icon); }

// Both tables are counted under one lock, so the sum belongs to a single moment. ImageCountLocked
// relies on this lock and must not take it again.
uint32_t GDI_LiveObjects() {
  std::lock_guard<std::mutex> g(Lock());
  return static_cast<uint32_t>(Table().size() + ImageCountLocked());
}

// ---- font enumeration -------------------------------------------------------

namespace {

struct Face {
  std::u16string family, style, fullName;
  bool trueType;
};

// Returns an owned UTF-16 copy, empty for null text. ListFaces depends on the copy because
// fontconfig's strings belong to the patterns it destroys before returning.
std::u16string Wide(const FcChar8* text) {
  std::u16string w;
  if (text != nullptr) CP_Utf8ToUtf16(reinterpret_cast<const char*>(text), &w);
  return w;
}

std::vector<Face> ListFaces() {
  std::vector<Face> out;
  // The configuration the fonts are realised from, so that it is loaded
  // once for the process and the listing names what the fonts resolve to.
  if (!GDI_FontconfigReady()) return out;
  FcPattern* pattern = FcPatternCreate();
  // Only the properties named here are filled in the listed patterns, so a property read in the
  // loop has to be added to this list as well.
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FULLNAME, FC_FONTFORMAT, nullptr);
  // An empty pattern matches every font, and the null configuration means fontconfig's current
  // one. If either allocation failed the set stays null, the loop does not run and the cleanup
  // below skips what was not made.
  FcFontSet* set = pattern != nullptr && objects != nullptr ? FcFontList(nullptr, pattern, objects) : nullptr;
  for (int i = 0; set != nullptr && i < set->nfont; ++i) {
    FcChar8* family = nullptr;
    FcChar8* style = nullptr;
    FcChar8* full = nullptr;
    FcChar8* format = nullptr;
    // A face without a family cannot be enumerated by family and is left out. The other properties
    // may be missing: their pointers stay null and Wide turns them into empty strings.
    if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) continue;
    FcPatternGetString(set->fonts[i], FC_STYLE, 0, &style);
    FcPatternGetString(set->fonts[i], FC_FULLNAME, 0, &full);
    FcPatternGetString(set->fonts[i], FC_FONTFORMAT, 0, &format);
    Face f{Wide(family), Wide(style), Wide(full), false};
    // Without a full name one is built from family and style: "Foo" and "Bold" give "Foo Bold",
    // and an empty style gives "Foo" with no trailing space.
    if (f.fullName.empty()) f.fullName = f.style.empty() ? f.family : f.family + u" " + f.style;
    const std::string fmt = format != nullptr ? reinterpret_cast<const char*>(format) : "";
    // CFF outlines count as TrueType here, so they too are reported with TRUETYPE_FONTTYPE. A
    // missing format becomes an empty string and gives false.
    f.trueType = fmt == "TrueType" || fmt == "CFF";
    out.push_back(std::move(f));
  }
  if (set != nullptr) FcFontSetDestroy(set);
  if (objects != nullptr) FcObjectSetDestroy(objects);
  if (pattern != nullptr) FcPatternDestroy(pattern);
  return out;
}

// The installed faces, listed once for the process as the engine keeps
// its font table: loading fontconfig's configuration and caches costs more
// than a page of text, and every device context enumerates the faces.
const std::vector<Face>& Faces() {
  // The language runs this initialiser once even when several threads arrive together. The result
  // is then fixed, an empty list included, so fonts installed later do not appear in this process.
  static const std::vector<Face> faces = ListFaces();
  return faces;
}

// Truncates to chars - 1 units and always writes the terminator: a 40-unit name going into 32
// units keeps 31. chars must be at least 1, or the subtraction wraps.
void Copy(char16_t* to, size_t chars, const std::u16string& from) {
  const size_t n = from.size() < chars - 1 ? from.size() : chars - 1;
  std::memcpy(to, from.data(), n * 2);
  to[n] = 0;
}

}  // namespace

// With a family name, the callback runs once for each face whose family matches exactly, case
// included. With null, it runs once per distinct family, in the order the list first names them.
// The graphics lock is not held here, so the callback may call other functions of this file.
int EnumFontFamiliesW(HDC, const char16_t* family, FONTENUMPROCW proc, intptr_t data) {
  if (proc == nullptr) return 0;
  const std::vector<Face>& faces = Faces();
  std::vector<std::u16string> seen;
  // This is the answer when no face matches and the callback is never called.
  int last = 1;
  for (const Face& face : faces) {
    const Face* shown = &face;
    if (family != nullptr) {
      if (face.family != family) continue;
    } else {
      bool again = false;
      // Compared by family name, so each family is shown once however many faces it has.
      for (const auto& s : seen) again = again || s == face.family;
      if (again) continue;
      seen.push_back(face.family);
      // A family installed in two formats (Type 1 faces beside CFF ones) is
      // shown by an outline face when it has one: a caller that lists the
      // faces of outline families only would otherwise miss all of them
      // whenever fontconfig happens to name the other format first.
      for (const Face& other : faces)
        if (other.family == face.family && other.trueType) {
          shown = &other;
          break;
        }
    }
    const Face& f = *shown;
    ENUMLOGFONTW e{};
    Copy(e.elfLogFont.lfFaceName, 32, f.family);
    Copy(e.elfFullName, 64, f.fullName);
    Copy(e.elfStyle, 32, f.style);
    // Every face is reported with this weight, bold ones included; a caller can tell them apart
    // only by style and full name.
    e.elfLogFont.lfWeight = 400;
    // elfLogFont is the first member of the record, so the callback can cast the pointer back to
    // ENUMLOGFONTW to reach the names. The record lives for one pass of the loop, and the callback
    // must copy what it wants to keep.
    last = proc(&e.elfLogFont, nullptr, f.trueType ? TRUETYPE_FONTTYPE : 0, data);
    if (last == 0) break;
  }
  return last;
}

namespace {

struct CharsetPage {
  UINT charset, codePage, csbBit;
};
// Each row holds a character set, its code page and its bit number in fsCsb[0]. No character set
// or code page occurs twice, so a lookup in either direction has at most one match.
constexpr CharsetPage kCharsetPages[] = {
    {0, 1252, 0},    {238, 1250, 1}, {204, 1251, 2}, {161, 1253, 3},  {162, 1254, 4},
    {177, 1255, 5},  {178, 1256, 6}, {186, 1257, 7}, {163, 1258, 8},  {222, 874, 16},
    {128, 932, 17},  {134, 936, 18}, {129, 949, 19}, {136, 950, 20},  {130, 1361, 21}};

}  // namespace

BOOL TranslateCharsetInfo(DWORD* src, CHARSETINFO* info, DWORD flags) {
  if (info == nullptr || (flags != TCI_SRCCHARSET && flags != TCI_SRCCODEPAGE)) return 0;
  // The pointer is never followed: its value is itself the number looked up.
  const auto value = static_cast<UINT>(reinterpret_cast<uintptr_t>(src));
  for (const CharsetPage& c : kCharsetPages) {
    if ((flags == TCI_SRCCHARSET ? c.charset : c.codePage) != value) continue;
    *info = CHARSETINFO{};
    info->ciCharset = c.charset;
    info->ciACP = c.codePage;
    // Character set 204 finds code page 1251 and bit 2, giving a mask of 4. The reset above leaves
    // the other signature words zero.
    info->fs.fsCsb[0] = DWORD{1} << c.csbBit;
    return 1;
  }
  return 0;
}

// ---- bitmaps, device contexts and icons -----------------------------------

namespace {

constexpr uint32_t kFirstImageHandle = 0x61000001;
constexpr char16_t kDisplayDriver[] = u"DISPLAY";
// Limits each side to 16384. At 32 bits a row is then at most 65536 bytes and the whole image 1
// GiB, which keeps the stride and size arithmetic in range.
constexpr int kMaxImageSide = 0x4000;

using gdi_objects::AddImage;
using gdi_objects::Image;
using gdi_objects::Images;
using gdi_objects::Pixels;
using gdi_objects::RowBytes;

// The list is positional, so it has to follow the order of Image's fields; GetIconInfo spells out
// the same list and must change with it.
Image OfKind(Image::Kind kind) {
  Image image{kind, {}, {}, false, 0, 0, {}, {}, nullptr, nullptr};
  return image;
}

// A bitmap still selected into a context stays: the context would draw
// into freed pixels.  (A context finds its brush by handle each time, so a
// brush deleted under it is refused there.)
bool EraseImage(uint32_t handle, Image::Kind kind) {
  std::lock_guard<std::mutex> g(Lock());
  auto it = Images().find(handle);
  if (it == Images().end() || it->second.kind != kind || it->second.selectedInto != 0) return false;
  if (kind == Image::Dc) {
    // The bitmap outlives the context that held it. Clearing its mark lets it be deleted or
    // selected again; otherwise it would count as selected into a context that is gone.
    if (Image* b = gdi_objects::Find(it->second.dc.bitmap, Image::Bitmap)) b->selectedInto = 0;
  }
  if (kind == Image::Font) gdi_objects::FreeFont(it->second.font, it->second.fontObject);
  Images().erase(it);
  return true;
}

// 16 bits is absent because CreateBitmap refuses it; CreateDIBitmap allows it with a test of its
// own.
bool KnownBitCount(uint32_t bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32; }


// A copy of one bitmap (under the lock).
bool FindPixels(uint32_t handle, Pixels* out) {
  auto it = Images().find(handle);
  if (it == Images().end() || it->second.kind != Image::Bitmap) return false;
  *out = it->second.pixels;
  return true;
}

}  // namespace

namespace gdi_objects {

// One mutex for both object tables. Being a function-local static, it is constructed on first use,
// whichever source file's code asks first.
std::mutex& Lock() {
  static std::mutex m;
  return m;
}

std::map<uint32_t, Image>& Images() {
  static std::map<uint32_t, Image> t;
  return t;
}

// Takes ownership of the image and returns its new handle, or 0 with ERROR_NOT_ENOUGH_MEMORY. It
// locks inside, so callers finish their own locked section first. The counter passes over 0 and
// handles still in use should it ever wrap.
uint32_t AddImage(Image&& image) {
  static uint32_t nextImage = kFirstImageHandle;
  try {
    std::lock_guard<std::mutex> g(Lock());
    while (nextImage == 0 || Images().count(nextImage) != 0) ++nextImage;
    const uint32_t h = nextImage++;
    Images().emplace(h, std::move(image));
    return h;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

// Rounds up twice: bits to whole bytes, then bytes to a multiple of align. A width of 3 at 24 bits
// gives 9 bytes, which becomes 12 with align 4 and 10 with align 2. The product is taken in 64
// bits so that it cannot overflow on the way.
uint32_t RowBytes(int width, uint32_t bits, uint32_t align) {
  const uint64_t raw = (static_cast<uint64_t>(width) * bits + 7) / 8;
  return static_cast<uint32_t>((raw + align - 1) / align * align);
}

// The caller must hold Lock() and use the pointer only while holding it. Adding or erasing other
// entries does not move this one, since std::map keeps its nodes in place.
Image* Find(uint32_t handle, Image::Kind kind) {
  auto it = Images().find(handle);
  return it == Images().end() || it->second.kind != kind ? nullptr : &it->second;
}

Image* FindContext(HDC dc) {
  Image* c = Find(dc, Image::Dc);
  if (c == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return c;
}

}  // namespace gdi_objects

HDC CreateDCW(const char16_t* driver, const char16_t* device, const char16_t*, const void* init) {
  if (driver == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The comparison is exact and case-sensitive: every other driver name goes to the printer side.
  if (std::u16string(driver) != kDisplayDriver) return GDI_CreatePrinterDC(driver, device, init);
  return AddImage(OfKind(Image::Dc));
}

BOOL DeleteDC(HDC dc) {
  // Printer contexts are tried first; a handle not deleted there is looked up among the image
  // table's contexts.
  if (GDI_DeletePrinterDC(dc)) return TRUE_;
  return EraseImage(dc, Image::Dc) ? TRUE_ : FALSE_;
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
  std::lock_guard<std::mutex> g(Lock());
  auto dcIt = Images().find(dc);
  auto palIt = Table().find(palette);
  if (dcIt == Images().end() || dcIt->second.kind != Image::Dc || palIt == Table().end() ||
      palIt->second.kind != Object::Palette)
    return 0;
  const HPALETTE before = dcIt->second.selected;
  // Only the handle is stored, and both handles are checked before anything changes. The palette
  // is not pinned: it can be deleted while selected, and RealizePalette then finds nothing and
  // answers GDI_ERROR.
  dcIt->second.selected = palette;
  return before;
}

UINT RealizePalette(HDC dc) {
  std::lock_guard<std::mutex> g(Lock());
  auto it = Images().find(dc);
  if (it == Images().end() || it->second.kind != Image::Dc) return GDI_ERROR;
  auto pal = Table().find(it->second.selected);
  if (pal == Table().end()) return GDI_ERROR;
  return static_cast<UINT>(pal->second.entries.size());
}

HBITMAP CreateDIBitmap(HDC, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage) {
  const bool fields = header != nullptr && header->biCompression == BI_BITFIELDS;
  // The height is bounded below as well as above before it is negated further down, so the most
  // negative integer never reaches the negation. Bit fields are accepted at 16 and 32 bits only.
  if (header == nullptr || header->biSize < sizeof(BITMAPINFOHEADER) || header->biWidth <= 0 ||
      header->biWidth > kMaxImageSide || header->biHeight == 0 || header->biHeight > kMaxImageSide ||
      header->biHeight < -kMaxImageSide || !(KnownBitCount(header->biBitCount) || header->biBitCount == 16) ||
      (header->biCompression != BI_RGB && !(fields && (header->biBitCount == 16 || header->biBitCount == 32))) ||
      usage != DIB_RGB_COLORS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Image image = OfKind(Image::Bitmap);
  Pixels& p = image.pixels;
  p.width = header->biWidth;
  p.height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  p.topDown = header->biHeight < 0;
  p.bits = header->biBitCount;
  // DIB rows are padded to 4 bytes, whereas CreateBitmap pads to 2; the stride is stored with the
  // pixels because GetBitmapBits hands out the rows in this layout.
  p.stride = RowBytes(p.width, p.bits, 4);
  // The masks of a bit-field image follow its header; without them (or
  // with none set) nothing says where a colour lies.
  if (fields) {
    if (info == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // The offset is the size the header states, not sizeof, so a longer header still leads to the
    // masks behind it. With a 40-byte header they start at byte 40.
    std::memcpy(p.masks, reinterpret_cast<const uint8_t*>(info) + info->bmiHeader.biSize, sizeof p.masks);
    if (p.masks[0] == 0 && p.masks[1] == 0 && p.masks[2] == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
  }
  try {
    // Without CBM_INIT the bitmap stays zeroed, and no colour table is stored for it.
    p.bytes.assign(static_cast<size_t>(p.stride) * p.height, 0);
    if ((init & CBM_INIT) != 0) {
      if (bits == nullptr || info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      // bits must hold stride times height bytes, padding included.
      std::memcpy(p.bytes.data(), bits, p.bytes.size());
      if (p.bits <= 8) {
        // A count of 0 means a full table, and a larger count than the depth can index is cut
        // down. At 4 bits, both 0 and 300 give 16 colours.
        uint32_t colours = info->bmiHeader.biClrUsed != 0 ? info->bmiHeader.biClrUsed : 1u << p.bits;
        if (colours > (1u << p.bits)) colours = 1u << p.bits;
        p.colours.assign(info->bmiColors, info->bmiColors + colours);
      }
    }
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  return AddImage(std::move(image));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits) {
  if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide || planes != 1 ||
      !KnownBitCount(bitCount)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Image image = OfKind(Image::Bitmap);
  Pixels& p = image.pixels;
  p.width = width;
  p.height = height;
  p.bits = static_cast<uint16_t>(bitCount);
  p.topDown = true;
  p.stride = RowBytes(width, bitCount, 2);
  try {
    p.bytes.assign(static_cast<size_t>(p.stride) * height, 0);
    // The caller's rows must already be padded to 2 bytes: a one-bit bitmap 10 wide and 3 high
    // reads 6 bytes.
    if (bits != nullptr) std::memcpy(p.bytes.data(), bits, p.bytes.size());
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  return AddImage(std::move(image));
}

// Answers for bitmaps only; any other handle gives 0. A null out asks for the size needed,
// whatever size says. bmBits is left null, so the pixels have to be fetched with GetBitmapBits.
int GetObjectW(uint32_t object, int size, void* out) {
  Pixels p;
  {
    std::lock_guard<std::mutex> g(Lock());
    if (!FindPixels(object, &p)) return 0;
  }
  if (out == nullptr) return static_cast<int>(sizeof(BITMAP));
  if (size < static_cast<int>(sizeof(BITMAP))) return 0;
  BITMAP b{0, p.width, p.height, static_cast<LONG>(p.stride), 1, p.bits, nullptr};
  std::memcpy(out, &b, sizeof b);
  return static_cast<int>(sizeof(BITMAP));
}

LONG GetBitmapBits(HBITMAP bitmap, LONG size, void* bits) {
  if (bits == nullptr || size <= 0) return 0;
  Pixels p;
  {
    std::lock_guard<std::mutex> g(Lock());
    if (!FindPixels(bitmap, &p)) return 0;
  }
  // Copies the smaller of the buffer and the image, so a short buffer receives the leading bytes,
  // possibly ending within a row.
  const size_t n = static_cast<size_t>(size) < p.bytes.size() ? static_cast<size_t>(size) : p.bytes.size();
  std::memcpy(bits, p.bytes.data(), n);
  return static_cast<LONG>(n);
}

HICON CreateIconIndirect(const ICONINFO* info) {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Image icon = OfKind(Image::Icon);
  {
    std::lock_guard<std::mutex> g(Lock());
    // Both bitmaps are copied under one lock, so neither can vanish between the two lookups. The
    // mask is required; a colour handle of 0 is allowed, but a nonzero one must name a bitmap.
    if (!FindPixels(info->hbmMask, &icon.mask) || icon.mask.bits != 1 ||
        (info->hbmColor != 0 && !FindPixels(info->hbmColor, &icon.pixels))) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
  }
  icon.hasImage = info->hbmColor != 0;
  if (icon.hasImage && (icon.pixels.width != icon.mask.width || icon.pixels.height != icon.mask.height)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return AddImage(std::move(icon));
}

BOOL GetIconInfo(HICON icon, ICONINFO* info) {
  if (info == nullptr) return FALSE_;
  Image copy = OfKind(Image::Icon);
  {
    std::lock_guard<std::mutex> g(Lock());
    auto it = Images().find(icon);
    if (it == Images().end() || it->second.kind != Image::Icon) return FALSE_;
    // The icon is copied whole because AddImage below takes the same lock, which must be released
    // by then.
    copy = it->second;
  }
  const HBITMAP mask = AddImage(Image{Image::Bitmap, copy.mask, {}, false, 0, 0, {}, {}, nullptr, nullptr});
  const HBITMAP image =
      copy.hasImage ? AddImage(Image{Image::Bitmap, copy.pixels, {}, false, 0, 0, {}, {}, nullptr, nullptr}) : 0;
  if (mask == 0 || (copy.hasImage && image == 0)) {
    // Either both bitmaps are handed out or neither: whichever was made is erased again, since the
    // caller gets no handle to free it with.
    if (mask != 0) EraseImage(mask, Image::Bitmap);
    if (image != 0) EraseImage(image, Image::Bitmap);
    return FALSE_;
  }
  *info = ICONINFO{TRUE_, static_cast<DWORD>(copy.mask.width / 2), static_cast<DWORD>(copy.mask.height / 2), mask,
                   image};
  return TRUE_;
}

// Under the lock: the icons GDI_ShareIcon marked.
static std::set<uint32_t>& SharedIcons() {
  static std::set<uint32_t> shared;
  return shared;
}

// Marking the same icon twice changes nothing, as the marks are a set and not a count; one
// GDI_FreeSharedIcon undoes them.
bool GDI_ShareIcon(HICON icon) {
  std::lock_guard<std::mutex> g(Lock());
  if (gdi_objects::Find(icon, Image::Icon) == nullptr) return false;
  SharedIcons().insert(icon);
  return true;
}

bool GDI_FreeSharedIcon(HICON icon) {
  {
    std::lock_guard<std::mutex> g(Lock());
    // The mark goes first, so an icon that was never shared, or is already freed, is refused here.
    // The block ends before EraseImage because that function locks again.
    if (SharedIcons().erase(icon) == 0) return false;
  }
  return EraseImage(icon, Image::Icon);
}

// Kind 1 means icons; any other value means what DeleteObject frees.
static bool EraseImageOfKind(uint32_t handle, int kind) {
  if (kind == 1) {
    {
      std::lock_guard<std::mutex> g(Lock());
      // Reports success without freeing, so DestroyIcon answers TRUE_ and the other holders keep a
      // valid icon.
      if (SharedIcons().count(handle) != 0) return true;
    }
    return EraseImage(handle, Image::Icon);
  }
  // A stock object also counts as success and stays alive, and the test ends the chain before any
  // erase. EraseImage checks the kind, so at most one of the calls frees something.
  return GDI_IsStockObject(handle) || EraseImage(handle, Image::Bitmap) || EraseImage(handle, Image::Brush) ||
         EraseImage(handle, Image::Font) || EraseImage(handle, Image::Pen);
}
static size_t ImageCountLocked() { return Images().size(); }
