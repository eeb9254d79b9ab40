// The value-access binding and the driver's own string table.
#include "gfx/ddi/DMA_Binding.h"

#include <cstring>
#include <string>

#include "gfx/ddi/DDI_Trace.h"
#include "platform/codepage/CodePage.h"
#include "settings/lib/SYS_Lib.h"

namespace {

// Keeps one process-wide record of the value-access library, its reference count and its two entry
// points, and sends setting reads and writes through it. dma_LoadLibrary and dma_FreeLibrary
// change the record under lock 4; the bound calls copy a function pointer out under the same lock
// and call it after leaving. A caller must therefore hold its own reference across a read or
// write, because the last release unloads the code behind the copied pointer. Two pseudo settings
// are answered before the binding is looked at.
DMA_BINDING g_binding{0, nullptr, nullptr, nullptr};

// The paths the driver builds stay within the platform's 260 characters.
constexpr size_t kMaxPathChars = 260;

struct OwnString {
  unsigned id;
  const char16_t* text;
};
constexpr OwnString kOwnStrings[] = {
    {kValueAccessNameString, u"libvordm.so"},
};

}  // namespace

// The length answered leaves out the terminator: "libvordm.so" has 11 characters, so it needs room
// for 12 and answers 11. A buffer that is too small is left untouched, while an unknown id empties
// it.
int ddi_LoadOwnString(HMODULE module, unsigned id, char16_t* buffer, int chars) {
  if (module == nullptr || buffer == nullptr || chars <= 0) return 0;
  for (const OwnString& s : kOwnStrings) {
    if (s.id != id) continue;
    const size_t n = CP_WideLength(s.text);
    if (n + 1 > static_cast<size_t>(chars)) return 0;
    std::memcpy(buffer, s.text, (n + 1) * sizeof(char16_t));
    return static_cast<int>(n);
  }
  buffer[0] = 0;
  return 0;
}

BOOL dma_LoadLibrary(HMODULE module) {
  sys_EnterLock(kLockValueAccess);
  const uint16_t before = g_binding.loadCount;
  ++g_binding.loadCount;
  // Only the reference that lifts the count from 0 tries to load. If it fails or has no module
  // handle, later references stay unbound until the count has fallen back to 0.
  if (before == 0 && module != nullptr) {
    char16_t dir[kModuleDirectoryBytes / 2];
    char16_t name[kMaxPathChars + 1];
    std::string path;
    if (sys_GetModuleDirectory(dir, sizeof dir) != 0 &&
        ddi_LoadOwnString(module, kValueAccessNameString, name, static_cast<int>(kMaxPathChars + 1)) > 0) {
      // The two parts are joined without a separator, so the directory has to end in one.
      const std::u16string wide = std::u16string(dir) + name;
      HMODULE lib = nullptr;
      // A path beyond the platform's limit is refused, not cut.
      if (wide.size() <= kMaxPathChars && CP_Utf16ToUtf8(wide, &path)) lib = LoadLibraryA(path.c_str());
      if (lib != nullptr) {
        // The handle is kept even when an entry point is missing, so that the last release can
        // still free the library.
        g_binding.module = lib;
        g_binding.getValue = reinterpret_cast<DMA_GetValueFn>(GetProcAddress(lib, "dma_GetValue"));
        g_binding.setValue = reinterpret_cast<DMA_SetValueFn>(GetProcAddress(lib, "dma_SetValue"));
      }
    }
  }
  // A later reference after a failed first load does not pretend the
  // library is there: every reference answers whether both entries are bound.
  const BOOL result = g_binding.getValue != nullptr && g_binding.setValue != nullptr;
  sys_LeaveLock(kLockValueAccess);
  return result;
}

void dma_FreeLibrary() {
  sys_EnterLock(kLockValueAccess);
  // The check keeps a surplus release from wrapping the 16-bit count from 0 to 65535.
  if (g_binding.loadCount > 0) {
    --g_binding.loadCount;
    if (g_binding.loadCount == 0 && g_binding.module != nullptr) {
      FreeLibrary(g_binding.module);
      g_binding.module = nullptr;
      g_binding.getValue = nullptr;
      g_binding.setValue = nullptr;
    }
  }
  sys_LeaveLock(kLockValueAccess);
}

DMA_BINDING dma_GetBinding() {
  sys_EnterLock(kLockValueAccess);
  const DMA_BINDING b = g_binding;
  sys_LeaveLock(kLockValueAccess);
  return b;
}

uint16_t dma_GetValueExBound(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                             uint16_t* type, uint32_t* size, void* value) {
  if (id == kDmaBoundPseudoFlag || id == kDmaBoundPseudoThree) {
    if (type == nullptr || size == nullptr || value == nullptr) return DMA_ERR_PARAM;
    const bool flag = id == kDmaBoundPseudoFlag;
    *type = flag ? DMA_TYPE_FLAG : DMA_TYPE_USHORT;
    *size = flag ? 4 : 2;
    if (flag) {
      const uint32_t zero = 0;
      std::memcpy(value, &zero, sizeof zero);
    } else {
      const uint16_t three = 3;
      std::memcpy(value, &three, sizeof three);
    }
    return DMA_OK;
  }
  sys_EnterLock(kLockValueAccess);
  const DMA_GetValueFn get = g_binding.getValue;
  sys_LeaveLock(kLockValueAccess);
  if (get == nullptr) return DMA_ERR_PARAM;
  // The library writes a 32-bit number (or a text's offset); the caller's
  // buffer is pointer-sized, so it is read whole into a local first.
  uint64_t raw = 0;
  uint16_t location = 0;
  uint16_t localType = 0;
  uint32_t localSize = 0;
  const uint16_t code = get(id, devmode, settings, &localType, &localSize, &raw, &location);
  if (code != DMA_OK) {
    // Failures are reported by their code; the line keeps the name the
    // trace readers search for.
    ddi_TracePrint("An exception occurred in dma_GetValue. wFuncID[0x%04x]", id);
    if (type != nullptr) *type = DMA_TYPE_FLAG;
    return code;
  }
  // For library settings each output may be null and is then skipped; the pseudo settings above
  // insist on all three.
  if (type != nullptr) *type = localType;
  if (size != nullptr) *size = localSize;
  if (value == nullptr) return code;
  if (localType == DMA_TYPE_STRING || localType == DMA_TYPE_LOGFONT) {
    uint8_t* base = nullptr;
    if (location == DMA_BLOCK_DEVMODE && devmode != nullptr) base = devmode->bytes;
    else if (location == DMA_BLOCK_PRIVATE_B && devmode != nullptr) base = devmode->bytes + kDevmodePartBOffset;
    else if (location == DMA_BLOCK_SETTINGS && settings != nullptr) base = settings->bytes;
    const uint32_t offset = static_cast<uint32_t>(raw);
    // An unknown location, or one whose block was not passed, yields a null address while the code
    // stays DMA_OK. Offset 100 in private part B becomes devmode->bytes + kDevmodePartBOffset +
    // 100.
    void* address = base == nullptr ? nullptr : base + offset;
    std::memcpy(value, &address, sizeof address);
  } else {
    // Numbers fill just four bytes, so the upper half of a pointer-sized buffer keeps what the
    // caller had there.
    std::memcpy(value, &raw, sizeof(uint32_t));
  }
  return code;
}

uint16_t dma_SetValueExBound(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                             uint16_t type, uint32_t size, const void* value) {
  sys_EnterLock(kLockValueAccess);
  const DMA_SetValueFn set = g_binding.setValue;
  sys_LeaveLock(kLockValueAccess);
  if (set == nullptr) return DMA_ERR_PARAM;
  return set(id, devmode, settings, type, size, value);
}

uint16_t dma_SetValueBySize(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id,
                            uint16_t type, const void* value) {
  uint32_t size = 0;
  if (type >= 1 && type <= 3) size = 2;
  else if (type >= 4 && type <= 6) size = 4;
  else if (type == 8) size = 1;
  // Type 9 matches no range and goes out with size 0; nothing is refused here, the answer is the
  // library's own, or DMA_ERR_PARAM while unbound.
  return dma_SetValueExBound(id, devmode, settings, type, size, value);
}
