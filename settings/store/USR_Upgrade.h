// The user-setting record "UserSettingInfo": its layouts, the settings it
// holds in the current one, and the upgrade of older records.  Kept apart
// from the per-user store, so that the value-access library can bring a
// caller's record to the current layout without the store.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/value/DMA_Value.h"

constexpr size_t kUserSettingInfoSize = 980;
constexpr size_t kUserSettingInfoLayout1Size = 484;
constexpr size_t kUserSettingInfoLayout2Size = 556;
constexpr uint16_t kUserSettingInfoLayout = 3;
// The user name at 8, wide, with its terminator.
constexpr size_t kUserSettingNameAt = 8, kUserSettingNameBytes = 64;

struct USR_SETTING_FIELD {
  size_t at;
  DDMID id;
  uint16_t type;
  uint32_t size;
};

// The settings of a current record, in their order: the header, then the
// two sections a write may keep from the stored record.
inline constexpr USR_SETTING_FIELD kUserSettingFields[] = {
    {2, 8203, DMA_TYPE_USHORT, 2},   {4, 8204, DMA_TYPE_USHORT, 2},   {6, 5137, DMA_TYPE_USHORT, 2},
    {74, 5129, DMA_TYPE_STRING, 50}, {124, 5130, DMA_TYPE_STRING, 10}, {134, 5146, DMA_TYPE_USHORT, 2},
    {136, 5147, DMA_TYPE_STRING, 258}, {394, 5159, DMA_TYPE_STRING, 34},
    {432, 5150, DMA_TYPE_STRING, 66}, {498, 5148, DMA_TYPE_STRING, 26}, {524, 5161, DMA_TYPE_STRING, 34},
    {558, 5167, DMA_TYPE_STRING, 66}, {624, 5165, DMA_TYPE_BYTE, 1},    {628, 5169, DMA_TYPE_FLAG, 4},
    {632, 5171, DMA_TYPE_FLAG, 4},    {636, 5173, DMA_TYPE_FLAG, 4},    {640, 5178, DMA_TYPE_USHORT, 2},
    {642, 5174, DMA_TYPE_STRING, 66}, {708, 5175, DMA_TYPE_STRING, 34}, {742, 5176, DMA_TYPE_STRING, 66},
    {808, 5180, DMA_TYPE_STRING, 50}, {858, 5182, DMA_TYPE_STRING, 34}, {892, 5183, DMA_TYPE_BYTE, 1},
    {894, 5184, DMA_TYPE_STRING, 50}, {944, 5185, DMA_TYPE_STRING, 34}};

// The bytes a record of that layout takes, 0 for a layout never written.
size_t usr_UserSettingInfoLayoutSize(uint16_t layout);
// stored: size bytes of a record of any layout.  Fields an older layout
// lacks keep what record held, except that with flag an older record sets
// item 5178 to 7.  0 when the layout is unknown or the record is cut short.
int usr_UpgradeUserSettingInfo(const uint8_t* stored, size_t size, uint8_t record[980], int flag);
