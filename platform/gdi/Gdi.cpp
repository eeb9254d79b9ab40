// Graphics object table, and the font enumeration over fontconfig.
#include "platform/gdi/Gdi.h"

#include <fontconfig/fontconfig.h>

#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/lasterror/LastError.h"

namespace {

constexpr uint16_t kPaletteVersion = 0x300;
constexpr uint16_t kMaxEntries = 256;
// Handles of their own range, so that they are never mistaken for the
// printer or file handles of the other platform tables.
constexpr uint32_t kFirstHandle = 0x60000001;

struct Object {
  enum Kind { Palette, Icon } kind;
  std::vector<PALETTEENTRY> entries;
};

std::mutex& Lock() {
  static std::mutex m;
  return m;
}
std::map<uint32_t, Object>& Table() {
  static std::map<uint32_t, Object> t;
  return t;
}
uint32_t next = kFirstHandle;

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
  if (palette == nullptr || palette->palVersion != kPaletteVersion || palette->palNumEntries == 0 ||
      palette->palNumEntries > kMaxEntries) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  try {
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
  if (entries == nullptr) return static_cast<UINT>(e.size());
  if (start >= e.size()) return 0;
  const UINT n = count < e.size() - start ? count : static_cast<UINT>(e.size() - start);
  for (UINT i = 0; i < n; ++i) entries[i] = e[start + i];
  return n;
}

BOOL DeleteObject(uint32_t object) { return Delete(object, Object::Palette); }
BOOL DestroyIcon(HICON icon) { return Delete(icon, Object::Icon); }

uint32_t GDI_LiveObjects() {
  std::lock_guard<std::mutex> g(Lock());
  return static_cast<uint32_t>(Table().size());
}

// ---- font enumeration -------------------------------------------------------

namespace {

struct Face {
  std::u16string family, style, fullName;
  bool trueType;
};

std::u16string Wide(const FcChar8* text) {
  std::u16string w;
  if (text != nullptr) CP_Utf8ToUtf16(reinterpret_cast<const char*>(text), &w);
  return w;
}

std::vector<Face> Faces() {
  std::vector<Face> out;
  // A configuration of its own, given back after each enumeration, so that
  // nothing of fontconfig's stays behind in the process.
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return out;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FULLNAME, FC_FONTFORMAT, nullptr);
  FcFontSet* set = pattern != nullptr && objects != nullptr ? FcFontList(config, pattern, objects) : nullptr;
  for (int i = 0; set != nullptr && i < set->nfont; ++i) {
    FcChar8* family = nullptr;
    FcChar8* style = nullptr;
    FcChar8* full = nullptr;
    FcChar8* format = nullptr;
    if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) continue;
    FcPatternGetString(set->fonts[i], FC_STYLE, 0, &style);
    FcPatternGetString(set->fonts[i], FC_FULLNAME, 0, &full);
    FcPatternGetString(set->fonts[i], FC_FONTFORMAT, 0, &format);
    Face f{Wide(family), Wide(style), Wide(full), false};
    if (f.fullName.empty()) f.fullName = f.style.empty() ? f.family : f.family + u" " + f.style;
    const std::string fmt = format != nullptr ? reinterpret_cast<const char*>(format) : "";
    f.trueType = fmt == "TrueType" || fmt == "CFF";
    out.push_back(std::move(f));
  }
  if (set != nullptr) FcFontSetDestroy(set);
  if (objects != nullptr) FcObjectSetDestroy(objects);
  if (pattern != nullptr) FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  return out;
}

void Copy(char16_t* to, size_t chars, const std::u16string& from) {
  const size_t n = from.size() < chars - 1 ? from.size() : chars - 1;
  std::memcpy(to, from.data(), n * 2);
  to[n] = 0;
}

}  // namespace

int EnumFontFamiliesW(HDC, const char16_t* family, FONTENUMPROCW proc, intptr_t data) {
  if (proc == nullptr) return 0;
  const std::vector<Face> faces = Faces();
  std::vector<std::u16string> seen;
  int last = 1;
  for (const Face& f : faces) {
    if (family != nullptr) {
      if (f.family != family) continue;
    } else {
      bool again = false;
      for (const auto& s : seen) again = again || s == f.family;
      if (again) continue;
      seen.push_back(f.family);
    }
    ENUMLOGFONTW e{};
    Copy(e.elfLogFont.lfFaceName, 32, f.family);
    Copy(e.elfFullName, 64, f.fullName);
    Copy(e.elfStyle, 32, f.style);
    e.elfLogFont.lfWeight = 400;
    last = proc(&e.elfLogFont, nullptr, f.trueType ? TRUETYPE_FONTTYPE : 0, data);
    if (last == 0) break;
  }
  return last;
}
