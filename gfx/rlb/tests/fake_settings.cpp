// A value-access library for the command-layer tests: every setting the
// test put in its table, numbers and texts, and nothing else.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "settings/value/DMA_Value.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
struct FakeSetting {
  uint16_t type;
  uint32_t value;
  std::u16string text;
  uint32_t slot;
};
std::map<DDMID, FakeSetting>& FakeTable() {
  static std::map<DDMID, FakeSetting> t;
  return t;
}
}  // namespace

FAKE_EXPORT void FAKE_Clear() { FakeTable().clear(); }
FAKE_EXPORT void FAKE_SetNumber(DDMID id, uint16_t type, uint32_t value) { FakeTable()[id] = {type, value, {}, 0}; }
// Each text has a place of its own in the device mode (three places).
FAKE_EXPORT void FAKE_SetText(DDMID id, const char16_t* text) {
  uint32_t slot = 0;
  for (const auto& [other, s] : FakeTable())
    if (other != id && s.type == 6) ++slot;
  auto it = FakeTable().find(id);
  if (it != FakeTable().end() && it->second.type == 6) slot = it->second.slot;
  FakeTable()[id] = {6, 0, text, slot % 3};
}

// Texts are handed over as the value core does: copied into the device
// mode, their offset as the value.
constexpr uint32_t kFakeTextOffset = 2048;
constexpr size_t kFakeTextBytes = 1024;

FAKE_EXPORT uint16_t dma_GetValue(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS*, uint16_t* type,
                                  uint32_t* size, void* value, uint16_t* location) {
  auto it = FakeTable().find(id);
  if (it == FakeTable().end()) return 16;
  *type = it->second.type;
  *location = 0;
  if (it->second.type == 6) {
    const size_t bytes = (it->second.text.size() + 1) * 2;
    if (devmode == nullptr || bytes > kFakeTextBytes) return 16;
    const uint32_t offset = kFakeTextOffset + it->second.slot * static_cast<uint32_t>(kFakeTextBytes);
    std::memcpy(devmode->bytes + offset, it->second.text.c_str(), bytes);
    *size = static_cast<uint32_t>(bytes);
    std::memcpy(value, &offset, 4);
    return 0;
  }
  *size = it->second.type == 2 || it->second.type == 3 || it->second.type == 1 ? 2 : 4;
  std::memcpy(value, &it->second.value, 4);
  return 0;
}

FAKE_EXPORT uint16_t dma_SetValue(DDMID, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*, uint16_t, uint32_t, const void*) {
  return 16;
}
