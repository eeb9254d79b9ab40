// Graphics object table.
#include "platform/gdi/Gdi.h"

#include <map>
#include <mutex>
#include <new>
#include <vector>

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
