// The device sheet's tables behind the option and tray lists: the 20 user
// paper sizes with their three settings, the custom-paper name settings of
// media codes 13-17, and the test whether a list of settings touches the
// printer-settings block.
#pragma once

#include <cstdint>

#include "settings/value/DMA_Value.h"

constexpr int32_t kPgUserPaperCount = 20;
// Settings of user paper size n (1-based): width, height (0.1 mm) and label.
constexpr DDMID kPgUserWidthBase = 5889, kPgUserHeightBase = 5909, kPgUserLabelBase = 5929;

// With *index 0 and every output null: the entry count (20) in *index and
// 1.  For *index 1-20: the entry's paper code, width and height (0.1 mm)
// and the label's address in the block (any output may be null) and 1.
// 0 for any other index, a null index or block, or a failed read.
int PG_UserPaperRecord(int32_t* index, DRV_PRINTER_SETTINGS* settings, uint16_t* paperCode, uint16_t* width,
                       uint16_t* height, const char16_t** label);
// The setting holding the custom paper name of media codes 13-17: 1, or 0
// for another code or a null output.
int PG_CustomPaperNameSetting(uint16_t mediaCode, DDMID* id);
// 1 when any setting of the zero-ended list lies in the printer-settings
// block's ranges, else 0 (also for a null list).
int PG_TouchesPrinterSettings(const DDMID* ids);
