// Conversion of device modes and printer-settings blocks written by
// earlier versions of the driver, and the table that moves the user's own
// fields of the settings block to and from the per-user settings record.
//
// Old device modes come from documents, the spooler and favourites, so
// every read of old data is checked against the bytes really present:
// data too short for what its header claims is replaced by defaults.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "platform/store/Printers.h"
#include "settings/model/DDD_Model.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/DMD_PrinterDefaults.h"
#include "settings/store/PDB_Blob.h"
#include "settings/store/USR_Store.h"
#include "settings/sys/SYS_Printer.h"
#include "settings/value/DMA_Wrap.h"

namespace {

constexpr uint16_t kDmcSize = 220, kDmcSpec = 0x0401, kDmcExtra = 1356;
constexpr uint16_t kDmcLayout = 0x5238, kDmcContent = 0x1003;
// The old header must reach past the model name to be read at all.
constexpr uint16_t kDmcMinExtra = 69;
constexpr uint32_t kDmcNameChars = 32;
constexpr uint16_t kDmcUpgradedLayout = 0x5003;
constexpr uint16_t kPsUpgradedLayout = 0x5000;
constexpr uint32_t kPsUserPapersOld = 1608;
constexpr uint32_t kUserPaperRecord = 34;

uint16_t DmcU16(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t DmcU32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

bool DmcReadU(DDMID id, DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps, uint32_t* value) {
  alignas(8) BYTE raw[8] = {};
  uint16_t type = 0;
  uint32_t size = 0;
  if (dma_GetValueEx(id, dm, ps, &type, &size, raw) != DMA_OK) return false;
  *value = 0;
  std::memcpy(value, raw, size == 1 || size == 2 ? size : 4);
  return true;
}

// Writes a number with the item's own type and size.
bool DmcWrite(DDMID id, DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps, uint32_t value) {
  alignas(8) BYTE raw[8] = {};
  uint16_t type = 0;
  uint32_t size = 0;
  if (dma_GetValueEx(id, dm, ps, &type, &size, raw) != DMA_OK) return false;
  if (type == DMA_TYPE_STRING || type == DMA_TYPE_LOGFONT || type == DMA_TYPE_NONE) return false;
  return dma_SetValueEx(id, dm, ps, type, size, &value) == DMA_OK;
}

std::u16string DmcTextAt(const BYTE* p, uint32_t bytes);

// A text item's value, read without a device mode too.  Texts lie at any
// byte offset of their block, so they are read byte by byte.
bool DmcTextOf(DDMID id, DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps, std::u16string* out) {
  alignas(8) BYTE raw[8] = {};
  uint16_t type = 0, reported = 0, block = 0;
  uint32_t size = 0, typeSize = 0, maximum = 0, offset = 0;
  BYTE* address = nullptr;
  if (dma_GetValueEx(id, dm, ps, &type, &size, raw) != DMA_OK || type != DMA_TYPE_STRING) return false;
  if (dma_LookupItem(id, dm, ps, &type, &reported, &typeSize, &maximum, &offset, &address, &block) != 0 ||
      address == nullptr)
    return false;
  *out = DmcTextAt(address, maximum);
  return true;
}

bool DmcWriteText(DDMID id, DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps, const std::u16string& text) {
  const char16_t* p = text.c_str();
  return dma_SetValueEx(id, dm, ps, DMA_TYPE_STRING, static_cast<uint32_t>((text.size() + 1) * 2), &p) == DMA_OK;
}

bool DmcApplyDefault(DDD_MODEL* model, DDMID id, DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps) {
  uintptr_t value = 0;
  uint16_t type = 0;
  uint32_t size = 0;
  const int got = dmd_GetItemDefault(model, id, &type, &value, &size);
  if (got == 2) return true;
  if (got != 1) return false;
  const bool ok = dmd_WriteItemDefault(id, dm, ps, type, value) == 1;
  dmd_FreeItemValue(id, value, type);
  return ok;
}

uint32_t DmcDefaultNumber(DDD_MODEL* model, DDMID id) {
  uintptr_t value = 0;
  uint16_t type = 0;
  uint32_t size = 0;
  if (dmd_GetItemDefault(model, id, &type, &value, &size) != 1) return 0;
  if (type == DMA_TYPE_STRING || type == DMA_TYPE_LOGFONT) {
    dmd_FreeItemValue(id, value, type);
    return 0;
  }
  return static_cast<uint32_t>(value);
}

bool DmcHasCapability(DDD_MODEL* model, uint32_t bit) {
  return model != nullptr && ddd_HasCapability(model->mainDataFile, kDddCapabilityBit + bit) == 1;
}

std::u16string DmcTextAt(const BYTE* p, uint32_t bytes) {
  std::u16string s;
  for (uint32_t i = 0; i + 1 < bytes; i += 2) {
    const char16_t c = DmcU16(p + i);
    if (c == 0) break;
    s += c;
  }
  return s;
}

bool DmcSameName(const std::u16string& a, const std::u16string& b) {
  const size_t n = std::min<size_t>(kDmcNameChars, std::max(a.size(), b.size()));
  for (size_t i = 0; i < n; ++i) {
    char16_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
    if (x == 0) break;
  }
  return true;
}

// ---- version records -------------------------------------------------------

bool DmcReadOldVersion(const BYTE* old, uint32_t oldBytes, DMC_DM_VERSION* v) {
  if (old == nullptr || oldBytes < 72) return false;
  v->size = DmcU16(old + 68);
  v->specVersion = DmcU16(old + 64);
  v->driverExtra = DmcU16(old + 70);
  if (v->driverExtra < kDmcMinExtra || v->size < 72) return false;
  if (static_cast<uint32_t>(v->size) + v->driverExtra > oldBytes) return false;
  v->layout = DmcU16(old + v->size);
  v->content = DmcU16(old + v->size + 2);
  const std::u16string name = DmcTextAt(old + v->size + 4, 62);
  std::memset(v->modelName, 0, sizeof v->modelName);
  std::copy(name.begin(), name.end(), v->modelName);
  return true;
}

bool DmcCurrentVersion(DDD_MODEL* model, DMC_DM_VERSION* v) {
  *v = DMC_DM_VERSION{kDmcSize, kDmcSpec, kDmcExtra, kDmcLayout, kDmcContent, {}};
  uint16_t error = 0;
  char16_t* name = ddd_GetModelName(model, &error);
  if (name == nullptr) return false;
  for (uint32_t i = 0; i < 31 && name[i] != 0; ++i) v->modelName[i] = name[i];
  GlobalFree(name);
  return true;
}

// ---- old-layout field maps -------------------------------------------------

struct FieldRun {
  uint16_t from;  // the oldest layout the run applies to
  DDMID first, last;
  uint16_t offset;
  uint8_t step;
  uint8_t type;
  uint16_t bytes;  // texts and fonts
};

constexpr FieldRun kPublicRuns[] = {
    {0x100, 1, 1, 0, 0, 6, 64},     {0x100, 2, 5, 64, 2, 3, 0},    {0x100, 6, 6, 72, 0, 5, 0},
    {0x100, 7, 13, 76, 2, 2, 0},    {0x100, 14, 14, 90, 0, 5, 0},  {0x100, 15, 16, 92, 2, 2, 0},
    {0x100, 17, 18, 98, 2, 2, 0},   {0x100, 19, 19, 102, 0, 6, 64}, {0x100, 20, 20, 90, 0, 2, 0},
    {0x100, 21, 21, 96, 0, 2, 0},   {0x100, 22, 25, 188, 4, 5, 0},
};

constexpr FieldRun kOldRuns[] = {
    {0x100, 257, 258, 220, 2, 3, 0}, {0x100, 259, 259, 224, 0, 6, 64}, {0x100, 1323, 1323, 288, 0, 1, 0},
    {0x100, 262, 262, 292, 0, 3, 0}, {0x100, 1281, 1281, 296, 0, 1, 0}, {0x100, 263, 263, 300, 0, 3, 0},
    {0x100, 1282, 1282, 304, 0, 1, 0}, {0x100, 264, 266, 308, 2, 3, 0}, {0x100, 388, 388, 320, 0, 3, 0},
    {0x100, 267, 269, 322, 2, 3, 0}, {0x100, 1283, 1283, 328, 0, 1, 0}, {0x100, 1313, 1313, 336, 0, 1, 0},
    {0x100, 389, 389, 340, 0, 3, 0}, {0x100, 270, 271, 342, 2, 3, 0}, {0x100, 390, 390, 346, 0, 3, 0},
    {0x100, 1314, 1314, 348, 0, 1, 0}, {0x100, 272, 272, 352, 0, 3, 0}, {0x100, 273, 273, 356, 0, 5, 0},
    {0x100, 274, 285, 360, 2, 2, 0}, {0x100, 1315, 1315, 384, 0, 1, 0}, {0x100, 391, 391, 388, 0, 3, 0},
    {0x100, 392, 394, 392, 0, 5, 0}, {0x100, 395, 397, 396, 0, 5, 0}, {0x100, 398, 400, 400, 0, 5, 0},
    {0x100, 401, 403, 404, 0, 5, 0}, {0x100, 286, 288, 408, 2, 3, 0}, {0x100, 1832, 1832, 414, 0, 6, 258},
    {0x100, 1303, 1303, 672, 0, 1, 0}, {0x100, 1833, 1833, 676, 0, 6, 258}, {0x100, 1304, 1311, 936, 4, 1, 0},
    {0x100, 291, 291, 968, 0, 3, 0}, {0x100, 1316, 1320, 972, 4, 1, 0}, {0x100, 1324, 1324, 992, 0, 1, 0},
    {0x100, 292, 294, 996, 2, 3, 0}, {0x100, 1321, 1321, 1004, 0, 1, 0},
    {0x2000, 1284, 1284, 1008, 0, 5, 0}, {0x2000, 295, 296, 1012, 2, 3, 0}, {0x2000, 1285, 1285, 1016, 0, 1, 0},
    {0x2000, 297, 298, 1020, 0, 6, 66}, {0x2000, 1286, 1286, 1088, 0, 1, 0}, {0x2000, 299, 299, 1092, 0, 6, 130},
    {0x2000, 300, 300, 1222, 0, 3, 0}, {0x2000, 301, 301, 1224, 0, 5, 0}, {0x2000, 1287, 1287, 1228, 0, 1, 0},
    {0x2000, 302, 303, 1232, 2, 3, 0}, {0x2000, 304, 304, 1236, 0, 9, 92}, {0x2000, 1288, 1289, 1328, 4, 1, 0},
    {0x3000, 320, 322, 1340, 2, 3, 0}, {0x3000, 1290, 1290, 1348, 0, 1, 0}, {0x3000, 323, 323, 1352, 0, 3, 0},
    {0x3000, 1291, 1292, 1356, 4, 1, 0}, {0x3000, 324, 328, 1364, 2, 3, 0}, {0x3000, 329, 329, 1374, 0, 6, 49},
    {0x3000, 330, 330, 1424, 0, 3, 0}, {0x3000, 1293, 1295, 1428, 4, 1, 0},
    {0x3002, 1322, 1322, 1444, 0, 3, 0}, {0x3002, 331, 335, 1446, 2, 3, 0}, {0x3002, 336, 336, 1482, 0, 3, 0},
    {0x3002, 1829, 1829, 1484, 0, 6, 256}, {0x3002, 338, 338, 1740, 0, 6, 18}, {0x3002, 339, 339, 1758, 0, 3, 0},
    {0x3002, 340, 340, 1760, 0, 6, 18}, {0x3002, 341, 345, 1784, 2, 3, 0},
    {0x4000, 346, 346, 1800, 0, 8, 0}, {0x4000, 1831, 1831, 1802, 0, 6, 50}, {0x4000, 348, 348, 1852, 0, 3, 0},
    {0x4001, 349, 349, 1860, 0, 3, 0},
    {0x4002, 1302, 1302, 1868, 0, 8, 0}, {0x4002, 350, 350, 1870, 0, 3, 0},
    {0x4003, 404, 414, 1992, 2, 3, 0}, {0x4003, 1834, 1853, 2014, 2, 3, 0},
    {0x4004, 1296, 1301, 1876, 1, 8, 0}, {0x4004, 351, 356, 1882, 2, 3, 0}, {0x4004, 357, 357, 1896, 0, 9, 92},
    {0x4004, 373, 373, 1988, 0, 5, 0}, {0x4004, 1794, 1794, 2060, 0, 3, 0}, {0x4004, 1795, 1795, 2062, 0, 6, 258},
    {0x4004, 1796, 1796, 2320, 0, 3, 0}, {0x4004, 1797, 1797, 2322, 0, 6, 82}, {0x4004, 1798, 1798, 2404, 0, 6, 166},
    {0x4004, 1799, 1799, 2570, 0, 6, 522}, {0x4004, 1800, 1803, 3092, 2, 3, 0}, {0x4004, 376, 377, 3100, 2, 3, 0},
    {0x4004, 1830, 1830, 3104, 0, 6, 258}, {0x4004, 1804, 1804, 3362, 0, 3, 0}, {0x4004, 1805, 1805, 3364, 0, 6, 10},
    {0x4004, 379, 379, 3374, 0, 3, 0}, {0x4004, 1806, 1806, 3376, 0, 6, 58}, {0x4004, 1807, 1812, 3434, 2, 3, 0},
    {0x4004, 1813, 1813, 3446, 0, 6, 10}, {0x4004, 1814, 1815, 3456, 2, 3, 0}, {0x4004, 1816, 1816, 3460, 0, 6, 120},
    {0x4004, 1817, 1817, 3580, 0, 6, 42}, {0x4004, 1818, 1818, 3622, 0, 6, 42}, {0x4004, 1819, 1819, 3664, 0, 6, 82},
    {0x4004, 1820, 1820, 3746, 0, 6, 82}, {0x4004, 1821, 1821, 3828, 0, 6, 418}, {0x4004, 1822, 1822, 4246, 0, 6, 62},
    {0x4004, 1823, 1823, 4308, 0, 6, 62}, {0x4004, 374, 374, 4370, 0, 6, 258}, {0x4004, 375, 375, 4628, 0, 6, 258},
    {0x4004, 380, 383, 4886, 2, 3, 0}, {0x4004, 1824, 1824, 4894, 0, 3, 0}, {0x4004, 1825, 1828, 4896, 4, 4, 0},
    {0x4004, 384, 387, 4912, 2, 3, 0},
    {0x4005, 435, 435, 4924, 0, 6, 10}, {0x4005, 436, 436, 4934, 0, 6, 10},
};

constexpr FieldRun kRuns5000[] = {
    {0x5000, 257, 258, 220, 2, 3, 0}, {0x5000, 259, 259, 224, 0, 6, 64}, {0x5000, 260, 261, 288, 4, 5, 0},
    {0x5000, 262, 266, 296, 2, 3, 0}, {0x5000, 267, 269, 308, 2, 3, 0}, {0x5000, 270, 271, 316, 2, 3, 0},
    {0x5000, 272, 272, 321, 0, 3, 0}, {0x5000, 273, 273, 324, 0, 5, 0}, {0x5000, 274, 285, 328, 2, 2, 0},
    {0x5000, 286, 288, 372, 1, 3, 0}, {0x5000, 1832, 1832, 376, 0, 6, 258}, {0x5000, 1833, 1833, 634, 0, 6, 258},
    {0x5000, 291, 295, 892, 1, 3, 0}, {0x5000, 296, 296, 898, 0, 3, 0}, {0x5000, 297, 298, 900, 0, 6, 66},
    {0x5000, 299, 299, 966, 0, 6, 130}, {0x5000, 300, 300, 1096, 0, 3, 0}, {0x5000, 301, 301, 1100, 0, 5, 0},
    {0x5000, 302, 303, 1104, 2, 3, 0}, {0x5000, 304, 304, 1108, 0, 9, 92}, {0x5000, 320, 324, 1200, 1, 3, 0},
    {0x5000, 325, 328, 1206, 2, 3, 0}, {0x5000, 329, 329, 1213, 0, 6, 49}, {0x5000, 330, 332, 1262, 1, 3, 0},
    {0x5000, 333, 334, 1266, 2, 3, 0}, {0x5000, 335, 336, 1269, 1, 3, 0}, {0x5000, 1829, 1829, 1272, 0, 6, 256},
    {0x5000, 338, 338, 1528, 0, 6, 18}, {0x5000, 339, 339, 1546, 0, 3, 0}, {0x5000, 340, 340, 1548, 0, 6, 18},
    {0x5000, 341, 343, 1566, 1, 3, 0}, {0x5000, 344, 345, 1570, 2, 3, 0}, {0x5000, 346, 346, 1573, 0, 8, 0},
    {0x5000, 1831, 1831, 1574, 0, 6, 50}, {0x5000, 348, 356, 1624, 2, 3, 0}, {0x5000, 357, 357, 1644, 0, 9, 92},
    {0x5000, 373, 373, 1736, 0, 5, 0}, {0x5000, 374, 374, 1798, 0, 6, 258}, {0x5000, 375, 375, 2056, 0, 6, 258},
    {0x5000, 376, 377, 2314, 1, 3, 0}, {0x5000, 1830, 1830, 2316, 0, 6, 258}, {0x5000, 379, 381, 2574, 2, 3, 0},
    {0x5000, 382, 383, 2579, 1, 3, 0}, {0x5000, 384, 386, 2582, 2, 3, 0}, {0x5000, 387, 387, 2587, 0, 3, 0},
    {0x5000, 388, 388, 306, 0, 3, 0}, {0x5000, 389, 389, 314, 0, 3, 0}, {0x5000, 390, 390, 320, 0, 3, 0},
    {0x5000, 391, 391, 352, 0, 3, 0}, {0x5000, 392, 394, 356, 0, 5, 0}, {0x5000, 395, 397, 360, 0, 5, 0},
    {0x5000, 398, 400, 364, 0, 5, 0}, {0x5000, 401, 403, 368, 0, 5, 0}, {0x5000, 404, 406, 1740, 1, 3, 0},
    {0x5000, 407, 410, 1744, 2, 3, 0}, {0x5000, 411, 411, 1754, 0, 3, 0}, {0x5000, 412, 413, 1752, 1, 3, 0},
    {0x5000, 414, 414, 1756, 0, 3, 0}, {0x5000, 1834, 1853, 1758, 2, 3, 0}, {0x5000, 435, 435, 2588, 0, 6, 10},
    {0x5000, 436, 436, 2598, 0, 6, 10}, {0x5000, 437, 443, 2608, 1, 8, 0},
    {0x5002, 444, 450, 2620, 1, 8, 0},
};

uint32_t DmcReadWidth(uint8_t type) {
  switch (type) {
    case DMA_TYPE_SHORT:
    case DMA_TYPE_USHORT: return 2;
    case DMA_TYPE_BYTE: return 1;
    default: return 4;
  }
}

// One old field into the work device mode; the old bytes must be there.
bool DmcMoveField(const BYTE* old, uint32_t oldBytes, DDMID id, uint32_t offset, uint8_t type, uint16_t bytes,
                  DRV_DEVMODE* work) {
  if (type == DMA_TYPE_STRING || type == DMA_TYPE_LOGFONT) {
    if (offset + bytes > oldBytes) return false;
    if (type == DMA_TYPE_LOGFONT) {
      const BYTE* font = old + offset;
      return dma_SetValueEx(id, work, nullptr, DMA_TYPE_LOGFONT, bytes, &font) == DMA_OK;
    }
    // The item keeps at most its own field; a longer old text is cut there.
    uint16_t t = 0, reported = 0, block = 0;
    uint32_t typeSize = 0, maximum = 0, at = 0;
    BYTE* address = nullptr;
    if (dma_LookupItem(id, work, nullptr, &t, &reported, &typeSize, &maximum, &at, &address, &block) != 0)
      return false;
    std::u16string text = DmcTextAt(old + offset, bytes);
    if (maximum >= 2 && text.size() + 1 > maximum / 2) text.resize(maximum / 2 - 1);
    return DmcWriteText(id, work, nullptr, text);
  }
  const uint32_t width = DmcReadWidth(type);
  if (offset + width > oldBytes) return false;
  uint32_t v = width == 1 ? old[offset] : width == 2 ? DmcU16(old + offset) : DmcU32(old + offset);
  if (type == DMA_TYPE_SHORT) v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
  return DmcWrite(id, work, nullptr, v);
}

bool DmcApplyRuns(const FieldRun* runs, size_t n, uint16_t oldLayout, const BYTE* old, uint32_t oldBytes,
                  DRV_DEVMODE* work) {
  for (size_t i = 0; i < n; ++i) {
    const FieldRun& r = runs[i];
    if (r.from > oldLayout) continue;
    for (uint32_t id = r.first, k = 0; id <= r.last; ++id, ++k)
      if (!DmcMoveField(old, oldBytes, static_cast<DDMID>(id), r.offset + k * r.step, r.type, r.bytes, work))
        return false;
  }
  return true;
}

bool DmcOld16(const BYTE* old, uint32_t oldBytes, uint32_t at, uint32_t* v) {
  if (at + 2 > oldBytes) return false;
  *v = DmcU16(old + at);
  return true;
}
bool DmcOld32(const BYTE* old, uint32_t oldBytes, uint32_t at, uint32_t* v) {
  if (at + 4 > oldBytes) return false;
  *v = DmcU32(old + at);
  return true;
}

uint32_t DmcRoundTen(uint32_t v) { return (v + 5) / 10 * 10; }

uint16_t DmcModelCode(DDD_MODEL* model) { return static_cast<uint16_t>(DmcDefaultNumber(model, 5137)); }

// The rules of the oldest layouts, reading the old device mode.
bool DmcOldestRules(DDD_MODEL* model, HANDLE printer, uint16_t layout, uint16_t content, const BYTE* old,
                    uint32_t n, DRV_DEVMODE* w) {
  uint32_t v = 0;
  if (layout == 0x100) {
    if (!DmcOld16(old, n, 308, &v)) return false;
    if (!DmcWrite(295, w, nullptr, v == 0 || v > 6 ? 1 : v <= 2 ? 2 : 4)) return false;
    if (!DmcOld16(old, n, 342, &v)) return false;
    if (v == 2 && !DmcWrite(270, w, nullptr, 0)) return false;
  }
  if (layout == 0x2000) {
    if (!DmcOld16(old, n, 1014, &v)) return false;
    if (!DmcWrite(296, w, nullptr, v != 0 ? v : 514) || !DmcWrite(321, w, nullptr, v != 0 ? 1 : 0)) return false;
  }
  if (layout <= 0x3002) {
    uint32_t a = 0, b = 0;
    if (!DmcOld16(old, n, 324, &a) || !DmcOld16(old, n, 326, &b)) return false;
    if (!DmcWrite(268, w, nullptr, DmcRoundTen(a)) || !DmcWrite(269, w, nullptr, DmcRoundTen(b))) return false;
    if (layout >= 0x3000) {
      if (!DmcOld16(old, n, 1364, &a) || !DmcWrite(324, w, nullptr, DmcRoundTen(a))) return false;
    }
    if (!DmcOld32(old, n, 316, &v) || !DmcWrite(331, w, nullptr, v != 0 ? 1 : 0)) return false;
    if (!DmcWrite(291, w, nullptr, 0)) return false;
    if (!DmcOld16(old, n, 346, &v) || !DmcWrite(390, w, nullptr, v == 3 || v == 5 ? 0 : v)) return false;
    if (!DmcOld16(old, n, 344, &v)) return false;
    if (v != 1 && v != 8) return false;
    if (!DmcWrite(348, w, nullptr, v == 1 ? 150 : 200)) return false;
  }
  uint32_t source = 0;
  if (!DmcOld16(old, n, 88, &source)) return false;
  if (layout >= 0x4000 && layout <= 0x4003 && source == 263 && !DmcWrite(13, w, nullptr, 15)) return false;
  if (layout < 0x4005) {
    if (!DmcOld32(old, n, 304, &v) || !DmcWrite(18, w, nullptr, v != 0 ? 1 : 0)) return false;
  }
  if (layout >= 0x4000 && layout <= 0x4002) {
    if (!DmcOld16(old, n, 342, &v) || !DmcWrite(270, w, nullptr, v == 3 ? 0 : v)) return false;
    if (!DmcWrite(1289, w, nullptr, 0)) return false;
  }
  if ((layout == 0x4004 && content < 0x180A) || (layout < 0x4007 && layout != 0x4004)) {
    if (!DmcApplyDefault(model, 1324, w, nullptr)) return false;
  }
  if (layout < 0x4000 || layout == 0x4003) {
    if (!DmcApplyDefault(model, 13, w, nullptr)) return false;
    if (!DmcOld16(old, n, 310, &v)) return false;
    if (v == 258 && !DmcApplyDefault(model, 265, w, nullptr)) return false;
  }
  const uint16_t code = DmcModelCode(model);
  if ((code & 0xFFF0) == 0x10 && !DmcApplyDefault(model, 1302, w, nullptr)) return false;
  if ((code & 0xFFF0) == 0x30) {
    if (!DmcOld16(old, n, 344, &v)) return false;
    if (v == 257 && !DmcWrite(271, w, nullptr, 1)) return false;
  }
  // Two values now live in the printer's settings block.
  if (printer != 0) {
    std::vector<BYTE> ps(kPrinterSettingsSize, 0);
    auto* settings = reinterpret_cast<DRV_PRINTER_SETTINGS*>(ps.data());
    if (dmd_GetPrinterSettings(printer, settings, model) == 1) {
      uint32_t a = 0, b = 0;
      if (!DmcReadU(5135, nullptr, settings, &a) || !DmcReadU(5132, nullptr, settings, &b)) return false;
      if (!DmcWrite(440, w, nullptr, a & 0xFF) || !DmcWrite(438, w, nullptr, b & 0xFF)) return false;
    }
  }
  return true;
}

constexpr uint16_t kMediaMap[][2] = {{2, 3},  {3, 4},   {4, 5},   {5, 6},   {6, 7},   {7, 8},  {8, 9},  {9, 10},
                                     {10, 11}, {11, 12}, {12, 15}, {13, 16}, {15, 2}, {18, 17}, {19, 1}};

// Upgrades an old layout (below 0x5003) into the work device mode.
bool DmcUpgradeDevmode(DDD_MODEL* model, HANDLE printer, const char16_t* deviceName, const BYTE* old,
                       uint32_t n, const DMC_DM_VERSION& ov, DRV_DEVMODE* w) {
  if (dmd_BuildDefaults(model, w, nullptr, deviceName) != 1) return false;
  const uint16_t layout = ov.layout;
  const bool oldest = layout >= 0x100 && layout <= 0x4007;
  const bool early5 = layout >= 0x5000 && layout <= 0x5002;
  if (!oldest && !early5) return false;
  if (!DmcApplyRuns(kPublicRuns, sizeof kPublicRuns / sizeof kPublicRuns[0], 0xFFFF, old, n, w)) return false;
  if (oldest && !DmcApplyRuns(kOldRuns, sizeof kOldRuns / sizeof kOldRuns[0], layout, old, n, w)) return false;
  if (early5 && !DmcApplyRuns(kRuns5000, sizeof kRuns5000 / sizeof kRuns5000[0], layout, old, n, w)) return false;
  if (!DmcWrite(4, w, nullptr, kDmcSize) || !DmcWrite(5, w, nullptr, kDmcExtra)) return false;
  if (oldest && !DmcOldestRules(model, printer, layout, ov.content, old, n, w)) return false;
  if (layout == 0x5000) {
    // The old combined resolution field: 300 x 300 with these two old
    // settings meant the printer's 600 x 600.
    uint32_t resolution = 0, item271 = 0;
    if (!DmcOld32(old, n, 90, &resolution) || 2614 >= n || !DmcOld16(old, n, 318, &item271)) return false;
    if (resolution == 300u * 65536u + 300u && old[2614] == 0 && item271 == 776) {
      const uint32_t r600 = 600u * 65536u + 600u;
      if (dma_SetValueEx(14, w, nullptr, DMA_TYPE_ULONG, 4, &r600) != DMA_OK) return false;
    }
  }
  if (layout < 0x5001 && !DmcWrite(3, w, nullptr, kDmcUpgradedLayout)) return false;
  if (layout < 0x5002) {
    uint32_t flag = 0, limit = 0, media = 0;
    if (oldest) {
      if (!DmcOld32(old, n, 1348, &flag) || !DmcOld16(old, n, 1352, &limit) || !DmcOld16(old, n, 312, &media))
        return false;
    } else {
      if (!DmcOld32(old, n, 288, &flag) || 1203 >= n || !DmcOld16(old, n, 304, &media)) return false;
      flag &= 0x200;
      limit = old[1203];
    }
    if (!DmcWrite(446, w, nullptr, flag != 0 ? 2 : 0)) return false;
    if (limit > 20 && !DmcWrite(323, w, nullptr, 20)) return false;
    for (const auto& m : kMediaMap)
      if (m[0] == media && !DmcWrite(444, w, nullptr, m[1])) return false;
  }
  // The upgraded part B goes to the user's settings file with the fax list.
  if (printer != 0) {
    void* fax = nullptr;
    uint32_t faxLength = 0;
    pdb_ReadFaxSendList(printer, &fax, &faxLength);
    pdb_WriteSettingsFile(printer, model, nullptr, kStoreUser, fax, static_cast<uint16_t>(faxLength),
                          w->bytes + kDevmodePartBOffset, nullptr, 0);
    GlobalFree(fax);
  }
  return DmcWrite(257, w, nullptr, kDmcUpgradedLayout);
}

// ---- repair steps ----------------------------------------------------------

uint32_t DmcPairRule(uint32_t a, uint32_t b) { return a == 1 && b == 1 ? 3 : a == 1 ? 1 : b == 1 ? 2 : 0; }

bool DmcRepairDevmode(DDD_MODEL* model, HANDLE printer, uint16_t oldLayout, DRV_DEVMODE* w) {
  const uint16_t code = DmcModelCode(model);
  if ((code & 0xFFF0) == 0x20 && !DmcApplyDefault(model, 271, w, nullptr)) return false;
  uint32_t v = 0, a = 0, b = 0;
  if (!DmcReadU(350, w, nullptr, &v)) return false;
  if (v == 0 && !DmcApplyDefault(model, 350, w, nullptr)) return false;
  if (oldLayout <= 0x5004) {
    if (!DmcReadU(1308, w, nullptr, &a) || !DmcReadU(1311, w, nullptr, &b) ||
        !DmcWrite(454, w, nullptr, DmcPairRule(a, b)))
      return false;
    if (!DmcReadU(1306, w, nullptr, &a) || !DmcReadU(1309, w, nullptr, &b) ||
        !DmcWrite(455, w, nullptr, DmcPairRule(a, b)))
      return false;
  }
  if (oldLayout < 0x5040 && DmcHasCapability(model, 45)) {
    if (!DmcReadU(321, w, nullptr, &a) || !DmcReadU(1328, w, nullptr, &b)) return false;
    if (a != 2) {
      if (!DmcWrite(1328, w, nullptr, 0)) return false;
    } else if (b != 0) {
      if (!DmcWrite(1328, w, nullptr, 0) || !DmcWrite(320, w, nullptr, 11) || !DmcWrite(448, w, nullptr, 5) ||
          !DmcWrite(465, w, nullptr, 2))
        return false;
    }
  }
  // Values that moved from the printer's settings block into the device
  // mode; without the printer they keep their defaults.
  if (oldLayout < 0x5005 && printer != 0) {
    std::vector<BYTE> psBytes(kPrinterSettingsSize, 0);
    auto* ps = reinterpret_cast<DRV_PRINTER_SETTINGS*>(psBytes.data());
    if (dmd_GetPrinterSettings(printer, ps, model) != 1) return false;
    constexpr DDMID kMoves[][2] = {{5651, 456}, {5652, 457}, {5649, 1332}, {5648, 1333}, {5650, 1334}};
    for (const auto& m : kMoves)
      if (!DmcReadU(m[0], nullptr, ps, &v) || !DmcWrite(m[1], w, nullptr, v)) return false;
    std::vector<BYTE> partB(kDevmodeFullSize, 0);
    auto* holder = reinterpret_cast<DRV_DEVMODE*>(partB.data());
    void* fax = nullptr;
    void* watermark = nullptr;
    uint32_t watermarkLength = 0;
    if (pdb_ReadSettingsFile(printer, model, nullptr, kStoreUser, &fax, holder->bytes + kDevmodePartBOffset,
                             &watermark, &watermarkLength) == 1) {
      uint32_t x = 0, y = 0;
      const bool moved = DmcReadU(5653, nullptr, ps, &x) && DmcReadU(5654, nullptr, ps, &y) &&
                         DmcWrite(1859, holder, nullptr, x) && DmcWrite(1860, holder, nullptr, y);
      const uint32_t faxLength = fax != nullptr ? static_cast<uint32_t>(GlobalSize(fax)) : 0;
      const bool written = moved && pdb_WriteSettingsFile(printer, model, nullptr, kStoreUser, fax,
                                                          static_cast<uint16_t>(faxLength),
                                                          holder->bytes + kDevmodePartBOffset, watermark,
                                                          watermarkLength) == 1;
      GlobalFree(fax);
      GlobalFree(watermark);
      if (!written) return false;
    }
  }
  return true;
}

// Outcome 3: what still fits is copied over the defaults, then repaired.
int DmcConvertFrom(const BYTE* old, uint32_t n, const DMC_DM_VERSION& ov, DRV_DEVMODE* work,
                   const char16_t* deviceName, DDD_MODEL* model, HANDLE printer) {
  if (dmd_BuildDefaults(model, work, nullptr, deviceName) != 1) return -1;
  std::vector<BYTE> defaults(work->bytes, work->bytes + kDevmodeFullSize);
  const uint32_t publicBytes = std::min<uint32_t>(ov.size, kDmcSize);
  const uint32_t partABytes = std::min<uint32_t>(ov.driverExtra, kDmcExtra);
  if (static_cast<uint32_t>(ov.size) + partABytes > n) return -1;
  std::memcpy(work->bytes, old, publicBytes);
  std::memcpy(work->bytes + kDmcSize, old + ov.size, partABytes);
  bool ok = DmcWrite(3, work, nullptr, DmcDefaultNumber(model, 3)) && DmcWrite(4, work, nullptr, kDmcSize) &&
            DmcWrite(5, work, nullptr, kDmcExtra) && DmcWrite(257, work, nullptr, kDmcLayout) &&
            DmcWrite(258, work, nullptr, kDmcContent);
  if (ok && publicBytes + partABytes == static_cast<uint32_t>(ov.size) + ov.driverExtra &&
      DmcRepairDevmode(model, printer, ov.layout, work))
    return 0;
  std::memcpy(work->bytes, defaults.data(), kDevmodeFullSize);
  return 2;
}

// ---- settings block --------------------------------------------------------

bool DmcPsVersion(const DRV_PRINTER_SETTINGS* ps, DMC_PS_VERSION* v) {
  auto* p = const_cast<DRV_PRINTER_SETTINGS*>(ps);
  uint32_t a = 0, b = 0, c = 0, d = 0;
  if (!DmcReadU(8203, nullptr, p, &a) || !DmcReadU(8204, nullptr, p, &b) || !DmcReadU(8202, nullptr, p, &c) ||
      !DmcReadU(5137, nullptr, p, &d))
    return false;
  *v = DMC_PS_VERSION{static_cast<uint16_t>(a), static_cast<uint16_t>(b), static_cast<uint16_t>(c),
                      static_cast<uint16_t>(d)};
  return true;
}

bool DmcCurrentPsVersion(DDD_MODEL* model, DMC_PS_VERSION* v) {
  *v = DMC_PS_VERSION{static_cast<uint16_t>(DmcDefaultNumber(model, 8203)),
                      static_cast<uint16_t>(DmcDefaultNumber(model, 8204)),
                      static_cast<uint16_t>(DmcDefaultNumber(model, 8202)), DmcModelCode(model)};
  return v->layout != 0 && v->size != 0 && v->size <= kPrinterSettingsSize;
}

bool DmcBuildPsDefaults(DDD_MODEL* model, DRV_PRINTER_SETTINGS* out) {
  return dmd_BuildDefaults(model, nullptr, out, u"DummyName") == 1;
}

bool DmcRepairSettings(DDD_MODEL* model, uint16_t oldLayout, DRV_PRINTER_SETTINGS* ps) {
  const uint16_t code = DmcModelCode(model);
  const uint16_t group = code & 0xFFF0;
  uint32_t v = 0, f = 0;
  if (oldLayout == 0x5002) {
    if (!DmcReadU(4364, nullptr, ps, &v)) return false;
    if (v == 0 && !DmcApplyDefault(model, 4364, nullptr, ps)) return false;
  }
  if (oldLayout < 0x5011) {
    if (!DmcReadU(4101, nullptr, ps, &f)) return false;
    if (f != 0) {
      uint32_t x = 0;
      if (group == 0x20) x = 4;
      else if (group == 0x30 || group == 0x40 || group == 0xA0 || group == 0x110) x = 1;
      else if (group == 0x190) x = 2;
      else return false;
      if (!DmcWrite(4359, nullptr, ps, x)) return false;
    }
  }
  if (oldLayout <= 0x5004) {
    uint32_t f4104 = 0, f4117 = 0;
    if (!DmcReadU(4104, nullptr, ps, &f4104) || !DmcReadU(4117, nullptr, ps, &f4117)) return false;
    const uint16_t base = f4104 != 0 && code != 55 ? 2 : 1;
    const uint16_t number = static_cast<uint16_t>(base + (f4117 != 0 ? 1 : 0));
    uint32_t value = 0;
    char16_t* name = nullptr;
    void* optionValue = nullptr;
    uint8_t type = 0;
    if (ddd_GetOptionValueCopy(model->mainDataFile, model->linkedDataFile, 4355, number, &name, &optionValue,
                               &type) == 0 &&
        optionValue != nullptr) {
      std::memcpy(&value, optionValue, type == DMA_TYPE_BYTE ? 1 : type == 2 || type == 3 ? 2 : 4);
    }
    GlobalFree(name);
    GlobalFree(optionValue);
    if (!DmcWrite(4355, nullptr, ps, value)) return false;
  }
  if (oldLayout < 0x5010 && code >= 48 && code <= 63) {
    uint32_t a = 0, b = 0, c = 0;
    if (!DmcReadU(4107, nullptr, ps, &a) || !DmcReadU(4106, nullptr, ps, &b) || !DmcReadU(4105, nullptr, ps, &c))
      return false;
    if (!DmcWrite(4357, nullptr, ps, code == 55 ? 2 : a != 0 ? 3 : b != 0 ? 2 : c != 0 ? 1 : 0)) return false;
  }
  if (oldLayout < 0x5010) {
    if (!DmcReadU(5127, nullptr, ps, &v)) return false;
    if (!DmcWrite(5163, nullptr, ps, v == 5 || v == 6 ? 1 : 0)) return false;
    if (v == 1 && !DmcWrite(5127, nullptr, ps, 7)) return false;
    if (v == 5 && (!DmcApplyDefault(model, 5127, nullptr, ps) || !DmcWrite(5178, nullptr, ps, 7))) return false;
  }
  if (!DmcApplyDefault(model, 4129, nullptr, ps) || !DmcApplyDefault(model, 5153, nullptr, ps)) return false;
  if (oldLayout < 0x5040) {
    if (!DmcReadU(4097, nullptr, ps, &f) || !DmcWrite(4362, nullptr, ps, f != 0 ? 1 : 0)) return false;
  }
  if (oldLayout < 0x5140) {
    std::u16string text;
    if (!DmcTextOf(8209, nullptr, ps, &text) || !DmcWriteText(8213, nullptr, ps, text)) return false;
  }
  return true;
}

int DmcConvertSettingsFrom(const DRV_PRINTER_SETTINGS* old, const DMC_PS_VERSION& ov, const DMC_PS_VERSION& cv,
                           DRV_PRINTER_SETTINGS* out, DDD_MODEL* model) {
  if (!DmcBuildPsDefaults(model, out)) return -1;
  std::vector<BYTE> defaults(out->bytes, out->bytes + kPrinterSettingsSize);
  const uint32_t n = std::min<uint32_t>(ov.size, cv.size);
  std::memcpy(out->bytes, old->bytes, n);
  const bool ok = DmcWrite(8203, nullptr, out, cv.content) && DmcWrite(8204, nullptr, out, cv.layout) &&
                  DmcWrite(8202, nullptr, out, cv.size) && DmcWrite(5137, nullptr, out, cv.modelCode);
  if (ok && n == cv.size && DmcRepairSettings(model, ov.layout, out)) return 0;
  std::memcpy(out->bytes, defaults.data(), kPrinterSettingsSize);
  return 2;
}

bool DmcUserPaper(DRV_PRINTER_SETTINGS* w, uint32_t i, uint32_t width, uint32_t length, const BYTE* name) {
  return DmcWrite(static_cast<DDMID>(5889 + i), nullptr, w, width) &&
         DmcWrite(static_cast<DDMID>(5909 + i), nullptr, w, length) &&
         DmcWriteText(static_cast<DDMID>(5929 + i), nullptr, w, DmcTextAt(name, 30));
}

bool DmcUpgradeSettings(DDD_MODEL* model, const DRV_PRINTER_SETTINGS* old, const DMC_PS_VERSION& ov,
                        const DMC_PS_VERSION& cv, DRV_PRINTER_SETTINGS* w) {
  if (!DmcBuildPsDefaults(model, w)) return false;
  const BYTE* o = old->bytes;
  if (ov.layout < 0x4006) {
    std::memcpy(w->bytes, o, std::min<uint32_t>(ov.size, kPrinterSettingsSize));
  } else {
    std::memcpy(w->bytes, o, kPsUserPapersOld);
    for (uint32_t i = 0; i < 10; ++i) {
      const BYTE* r = o + kPsUserPapersOld + i * kUserPaperRecord;
      if (!DmcUserPaper(w, i, DmcU16(r), DmcU16(r + 2), r + 4)) return false;
    }
  }
  if (!DmcWrite(8202, nullptr, w, cv.size)) return false;
  if (ov.layout == 0x100) {
    uint32_t options = 0;
    uint16_t flags = 0, error = 0;
    const char16_t* name = nullptr;
    DDD_RECORD* record = nullptr;
    const bool has = ddd_GetFeature(model, 4103, &flags, &options, &name, &record, &error) == 1;
    if (record != nullptr) ddd_ReleaseRecord(record);
    if (has && !DmcWrite(4103, nullptr, w, 1)) return false;
  }
  if ((ov.layout == 0x4001 || ov.layout == 0x4002 || (ov.layout == 0x4005 && cv.modelCode == 115)) &&
      !DmcWrite(5137, nullptr, w, cv.modelCode))
    return false;
  if (ov.layout <= 0x3000 && (cv.modelCode & 0xFFF0) == 0x10) {
    uint32_t v = 0;
    if (!DmcReadU(4365, nullptr, w, &v)) return false;
    if ((v == 0 || v == 1) && !DmcWrite(8205, nullptr, w, v == 0 ? 0x1010501u : 0x1010702u)) return false;
  }
  if (ov.layout < 0x4005 && !DmcApplyDefault(model, 8206, nullptr, w)) return false;
  if (ov.layout < 0x4006) {
    for (uint32_t i = 0; i < 5; ++i)
      if (!DmcUserPaper(w, i, DmcU16(o + 896 + 2 * i), DmcU16(o + 906 + 2 * i), o + 916 + 30 * i)) return false;
  }
  return DmcWrite(8204, nullptr, w, kPsUpgradedLayout);
}

// ---- the user settings record ----------------------------------------------

// The record's settings as the store writes them: the header, then the two
// sections a selector may keep from the stored record.
struct UserFields {
  const USR_SETTING_FIELD* first;
  size_t count;
  const USR_SETTING_FIELD* begin() const { return first; }
  const USR_SETTING_FIELD* end() const { return first + count; }
};
constexpr size_t kUserHeaderCount = 3, kUserSectionACount = 5;
constexpr UserFields kUserHeader{kUserSettingFields, kUserHeaderCount};
constexpr UserFields kUserSectionA{kUserSettingFields + kUserHeaderCount, kUserSectionACount};
constexpr UserFields kUserSectionB{kUserSettingFields + kUserHeaderCount + kUserSectionACount,
                                   std::size(kUserSettingFields) - kUserHeaderCount - kUserSectionACount};

bool DmcRecordFromBlock(const UserFields& fields, DRV_PRINTER_SETTINGS* ps, uint8_t* record) {
  for (const USR_SETTING_FIELD& f : fields) {
    if (f.type == DMA_TYPE_STRING) {
      std::u16string text;
      if (!DmcTextOf(f.id, nullptr, ps, &text)) return false;
      for (uint32_t i = 0; i + 1 < f.size / 2u && i < text.size(); ++i) {
        record[f.at + 2 * i] = static_cast<uint8_t>(text[i]);
        record[f.at + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
      }
      continue;
    }
    if (f.type != DMA_TYPE_FLAG && f.type != DMA_TYPE_USHORT && f.type != DMA_TYPE_BYTE) return false;
    uint32_t v = 0;
    if (!DmcReadU(f.id, nullptr, ps, &v)) return false;
    for (uint32_t i = 0; i < f.size; ++i) record[f.at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  return true;
}

bool DmcBlockFromRecord(const UserFields& fields, DRV_PRINTER_SETTINGS* ps, const uint8_t* record) {
  for (const USR_SETTING_FIELD& f : fields) {
    if (f.type == DMA_TYPE_STRING) {
      // Through a bounded work buffer: the record's text may lack its end.
      char16_t work[260] = {};
      for (uint32_t i = 0; i + 1 < f.size / 2u; ++i) work[i] = DmcU16(record + f.at + 2 * i);
      const char16_t* p = work;
      uint32_t chars = 0;
      while (work[chars] != 0) ++chars;
      if (dma_SetValueEx(f.id, nullptr, ps, DMA_TYPE_STRING, (chars + 1) * 2, &p) != DMA_OK) return false;
      continue;
    }
    uint32_t v = 0;
    for (uint32_t i = 0; i < f.size; ++i) v |= static_cast<uint32_t>(record[f.at + i]) << (8 * i);
    if (dma_SetValueEx(f.id, nullptr, ps, f.type, f.size, &v) != DMA_OK) return false;
  }
  return true;
}

}  // namespace

int dmc_CompareDevmodeVersions(const DMC_DM_VERSION& old, const DMC_DM_VERSION& cur) {
  if (old.size != cur.size || old.specVersion != cur.specVersion ||
      !DmcSameName(old.modelName, cur.modelName) || old.content > cur.content ||
      (old.content == cur.content && old.layout != cur.layout))
    return kDmcRebuild;
  if (old.content == cur.content) return kDmcCopy;
  return old.layout >= 0x5003 ? kDmcConvert : kDmcTwoStage;
}

int dmc_ComparePrinterSettingsVersions(const DMC_PS_VERSION& old, const DMC_PS_VERSION& cur) {
  if (old.modelCode != cur.modelCode || old.content > cur.content ||
      (old.content == cur.content && old.layout != cur.layout))
    return kDmcRebuild;
  if (old.content == cur.content) return kDmcCopy;
  return old.layout >= 0x5000 ? kDmcConvert : kDmcTwoStage;
}

int dmc_ConvertDevmodeSized(const BYTE* old, uint32_t oldBytes, DRV_DEVMODE* output, const char16_t* deviceName,
                            DDD_MODEL* model, HANDLE printer) {
  if (output == nullptr || model == nullptr) return -1;
  DRV_DEVMODE* work = dmd_AllocDevmode(0);
  if (work == nullptr) return -1;
  DMC_DM_VERSION ov{}, cv{};
  int result = -1;
  if (DmcReadOldVersion(old, oldBytes, &ov) && DmcCurrentVersion(model, &cv)) {
    switch (dmc_CompareDevmodeVersions(ov, cv)) {
      case kDmcRebuild:
        if (dmd_BuildDefaults(model, work, nullptr, deviceName) == 1) {
          std::memcpy(output->bytes, work->bytes, kDevmodeShortSize);
          result = 2;
        }
        break;
      case kDmcCopy:
        if (oldBytes >= kDevmodeShortSize) {
          std::memcpy(output->bytes, old, kDevmodeShortSize);
          result = 1;
        }
        break;
      case kDmcConvert:
        result = DmcConvertFrom(old, oldBytes, ov, work, deviceName, model, printer);
        break;
      default: {
        DRV_DEVMODE* upgraded = dmd_AllocDevmode(0);
        if (upgraded != nullptr && DmcUpgradeDevmode(model, printer, deviceName, old, oldBytes, ov, upgraded)) {
          DMC_DM_VERSION uv{};
          if (DmcReadOldVersion(upgraded->bytes, kDevmodeFullSize, &uv))
            result = DmcConvertFrom(upgraded->bytes, kDevmodeFullSize, uv, work, deviceName, model, printer);
        }
        GlobalFree(upgraded);
        break;
      }
    }
    if (result == 0 || result == 2) std::memcpy(output->bytes, work->bytes, kDevmodeShortSize);
  }
  if (result == -1) {
    // Anything that could not be read or converted becomes the defaults.
    if (dmd_BuildDefaults(model, work, nullptr, deviceName) == 1) {
      std::memcpy(output->bytes, work->bytes, kDevmodeShortSize);
      result = 2;
    }
  }
  GlobalFree(work);
  return result;
}

int dmc_ConvertDevmode(const DRV_DEVMODE* old, DRV_DEVMODE* output, const char16_t* deviceName, DDD_MODEL* model) {
  if (old == nullptr) return dmc_ConvertDevmodeSized(nullptr, 0, output, deviceName, model, 0);
  // The caller vouches for what the header claims, within the full form.
  const uint32_t claimed = static_cast<uint32_t>(DmcU16(old->bytes + 68)) + DmcU16(old->bytes + 70);
  HANDLE printer = 0;
  if (deviceName != nullptr) OpenPrinterW(deviceName, &printer, nullptr);
  const int r = dmc_ConvertDevmodeSized(old->bytes, std::min<uint32_t>(claimed, kDevmodeFullSize), output, deviceName,
                                        model, printer);
  if (printer != 0) ClosePrinter(printer);
  return r;
}

int dmc_ConvertStoredDevmode(HANDLE printer, const BYTE* old, uint32_t oldBytes, DRV_DEVMODE* output) {
  if (printer == 0 || output == nullptr) return -1;
  BYTE* info = sys_GetPrinterInfo(printer, 1);
  if (info == nullptr) return -1;
  const char16_t* name = reinterpret_cast<PRINTER_INFO_1W*>(info)->pName;
  DDD_MODEL* model = ddd_OpenPrinterModel(printer);
  int r = -1;
  if (model != nullptr) {
    r = dmc_ConvertDevmodeSized(old, oldBytes, output, name, model, printer);
    if (r == 0 || r == 2) {
      DRV_DEVMODE* defaults = dmd_AllocDevmode(0);
      if (defaults != nullptr && dmd_BuildDefaults(model, defaults, nullptr, name) == 1) {
        std::memcpy(output->bytes + kDevmodePartBOffset, defaults->bytes + kDevmodePartBOffset, kPrivatePartBSize);
      } else {
        r = -1;
      }
      GlobalFree(defaults);
      if (r == 0) {
        const uint32_t head = static_cast<uint32_t>(DmcU16(old + 68)) + DmcU16(old + 70);
        const uint32_t rest = std::min<uint32_t>(oldBytes - head, kPrivatePartBSize);
        std::memcpy(output->bytes + kDevmodePartBOffset, old + head, rest);
        DmcApplyDefault(model, 1793, output, nullptr);
      }
    } else if (r == 1) {
      const uint32_t rest = oldBytes > kDevmodeShortSize ? oldBytes - kDevmodeShortSize : 0;
      std::memcpy(output->bytes + kDevmodePartBOffset, old + kDevmodeShortSize,
                  std::min<uint32_t>(rest, kPrivatePartBSize));
    }
    ddd_ClosePrinterModel(model);
  }
  GlobalFree(info);
  return r;
}

int dmc_ConvertPrinterSettings(const DRV_PRINTER_SETTINGS* old, DRV_PRINTER_SETTINGS* output, DDD_MODEL* model) {
  if (output == nullptr || model == nullptr) return -1;
  DMC_PS_VERSION ov{}, cv{};
  int result = -1;
  if (old != nullptr && DmcPsVersion(old, &ov) && DmcCurrentPsVersion(model, &cv)) {
    const uint16_t layout = ov.layout;
    if ((layout == 0x4005 && cv.modelCode == 115) || (layout == 0x5100 && cv.modelCode >= 0x350 &&
                                                      cv.modelCode <= 0x35F) || layout < 0x4003)
      ov.modelCode = cv.modelCode;
    // A size beyond the block cannot have been written by any version.
    if (ov.size <= kPrinterSettingsSize) {
      switch (dmc_ComparePrinterSettingsVersions(ov, cv)) {
        case kDmcRebuild:
          break;
        case kDmcCopy:
          std::memcpy(output->bytes, old->bytes, kPrinterSettingsSize);
          result = 1;
          break;
        case kDmcConvert:
          result = DmcConvertSettingsFrom(old, ov, cv, output, model);
          break;
        default: {
          std::vector<BYTE> work(kPrinterSettingsSize, 0);
          auto* w = reinterpret_cast<DRV_PRINTER_SETTINGS*>(work.data());
          DMC_PS_VERSION uv{};
          if (DmcUpgradeSettings(model, old, ov, cv, w) && DmcPsVersion(w, &uv)) {
            uv.modelCode = cv.modelCode;
            result = DmcConvertSettingsFrom(w, uv, cv, output, model);
          }
          break;
        }
      }
    }
  }
  if (result == -1) result = DmcBuildPsDefaults(model, output) ? 2 : -1;
  return result;
}

int dmd_SetModelDefaults(HANDLE, DDD_MODEL* model, DRV_PRINTER_SETTINGS* settings, uint8_t record[980]) {
  if (model == nullptr || settings == nullptr || record == nullptr) return 0;
  std::memset(record, 0, kUserSettingInfoSize);
  record[0] = kUserSettingInfoLayout;
  record[72] = 354 & 0xFF;
  record[73] = 354 >> 8;
  record[428] = 548 & 0xFF;
  record[429] = 548 >> 8;
  if (!DmcRecordFromBlock(kUserHeader, settings, record) || !DmcRecordFromBlock(kUserSectionA, settings, record) ||
      !DmcRecordFromBlock(kUserSectionB, settings, record))
    return 0;
  uint16_t error = 0;
  char16_t* name = ddd_GetModelName(model, &error);
  if (name == nullptr) return 0;
  for (uint32_t i = 0; i < 31 && name[i] != 0; ++i) {
    record[8 + 2 * i] = static_cast<uint8_t>(name[i]);
    record[9 + 2 * i] = static_cast<uint8_t>(name[i] >> 8);
  }
  GlobalFree(name);
  return 1;
}

int dmc_ApplyConversionTable(DRV_PRINTER_SETTINGS* settings, const uint8_t record[980], int selector) {
  if (settings == nullptr || record == nullptr) return 0;
  if (selector != 1 && !DmcBlockFromRecord(kUserSectionA, settings, record)) return 0;
  if (selector != 2 && selector != 3 && !DmcBlockFromRecord(kUserSectionB, settings, record)) return 0;
  return 1;
}
