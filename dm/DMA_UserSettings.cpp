// The user-setting record between the caller and the printer-settings
// block, which holds every setting of the record.
#include <cstring>
#include <string>

#include "dm/DMA_Access.h"
#include "dm/DMA_Bytes.h"
#include "platform/codepage/CodePage.h"
#include "settings/store/USR_Upgrade.h"
#include "settings/value/DMA_Value.h"

namespace {

// Item 5163 is 1 when the print-time prompt uses its second set of
// switches, which item 5178 belongs to: an older record, which lacks it,
// then gets the upgrade's choice for it.
constexpr DDMID kUsiSwitchSetItem = 5163;

struct UsiItem {
  uint16_t type = 0;
  uint32_t typeSize = 0, maximum = 0;
  BYTE* at = nullptr;
};

bool UsiLookup(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, const USR_SETTING_FIELD& f,
               UsiItem* item) {
  uint16_t reported = 0, block = 0;
  uint32_t offset = 0;
  return dma_LookupItem(f.id, devmode, settings, &item->type, &reported, &item->typeSize, &item->maximum,
                        &offset, &item->at, &block) == DMA_OK &&
         (item->type == DMA_TYPE_STRING) == (f.type == DMA_TYPE_STRING);
}

// The record's settings as the settings block holds them (texts in their
// stored form, the scrambled ones too); the rest of record is left alone.
bool UsiFill(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, uint8_t* record) {
  for (const USR_SETTING_FIELD& f : kUserSettingFields) {
    UsiItem item;
    if (!UsiLookup(devmode, settings, f, &item)) return false;
    uint8_t* p = record + f.at;
    if (f.type == DMA_TYPE_STRING) {
      // The field keeps room for its terminator.
      const uint32_t chars = (item.maximum < f.size ? item.maximum : f.size) / 2;
      dma_PutWide(p, f.size, dma_WideAt(item.at, chars > 0 ? chars - 1 : 0));
      continue;
    }
    uint16_t type = 0, location = 0;
    uint32_t size = 0, value = 0;
    if (dma_GetValue(f.id, devmode, settings, &type, &size, &value, &location) != DMA_OK) return false;
    dma_PutLe(p, f.size, value);
  }
  return true;
}

bool UsiStore(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, const uint8_t* record) {
  for (const USR_SETTING_FIELD& f : kUserSettingFields) {
    UsiItem item;
    if (!UsiLookup(devmode, settings, f, &item)) return false;
    const uint8_t* p = record + f.at;
    uint16_t rc = 0;
    if (f.type == DMA_TYPE_STRING) {
      const std::u16string text = dma_WideAt(p, f.size / 2 - 1);
      const char16_t* ptr = text.c_str();
      rc = dma_SetValue(f.id, devmode, settings, DMA_TYPE_STRING, static_cast<uint32_t>(2 * text.size() + 2),
                        &ptr);
    } else {
      const uint32_t value = dma_GetLe(p, f.size);
      rc = dma_SetValue(f.id, devmode, settings, item.type, item.typeSize, &value);
    }
    if (rc != DMA_OK) return false;
  }
  return true;
}

}  // namespace

extern "C" {

int32_t DMA_GetUserSettingInfo(const DMAINFO* info, void* buffer, uint32_t* size) {
  if (info == nullptr || info->settings == nullptr || size == nullptr) return DMA_R_FAILED;
  if (buffer == nullptr) {
    if (*size != 0) return DMA_R_FAILED;
    *size = kUserSettingInfoSize;
    return DMA_R_BUFFER;
  }
  if (*size < kUserSettingInfoSize) return DMA_R_BUFFER;
  static_assert(kUserSettingInfoSize == DMA_USER_SETTING_INFO_SIZE, "published record size");
  uint8_t record[kUserSettingInfoSize] = {};
  dma_PutLe(record, 2, kUserSettingInfoLayout);
  // A longer user name is cut to what the record holds.
  std::u16string user;
  if (!CP_ToWide(GetACP(), std::string_view(info->userName, strnlen(info->userName, sizeof info->userName)),
                 &user))
    return DMA_R_FAILED;
  if (user.size() > kUserSettingNameBytes / 2 - 1) user.resize(kUserSettingNameBytes / 2 - 1);
  dma_PutWide(record + kUserSettingNameAt, kUserSettingNameBytes, user);
  if (!UsiFill(info->devmode, info->settings, record)) return DMA_R_FAILED;
  std::memcpy(buffer, record, sizeof record);
  return DMA_R_OK;
}

int32_t DMA_SetUserSettingInfo(const DMAINFO* info, const void* record, uint32_t) {
  if (info == nullptr || info->settings == nullptr || record == nullptr) return DMA_R_FAILED;
  const auto* in = static_cast<const uint8_t*>(record);
  // The layout number says how many bytes the caller's record holds.
  const size_t bytes = usr_UserSettingInfoLayoutSize(static_cast<uint16_t>(dma_GetLe(in, 2)));
  if (bytes == 0) return DMA_R_FAILED;

  uint16_t type = 0, location = 0;
  uint32_t size = 0, switchSet = 0;
  if (dma_GetValue(kUsiSwitchSetItem, info->devmode, info->settings, &type, &size, &switchSet, &location) !=
      DMA_OK)
    return DMA_R_FAILED;
  // Settings an older layout lacks keep their current values rather than
  // being cleared.
  uint8_t current[kUserSettingInfoSize] = {};
  if (!UsiFill(info->devmode, info->settings, current) ||
      usr_UpgradeUserSettingInfo(in, bytes, current, switchSet == 1 ? 1 : 0) == 0 ||
      !UsiStore(info->devmode, info->settings, current))
    return DMA_R_FAILED;
  return DMA_R_OK;
}

}  // extern "C"
