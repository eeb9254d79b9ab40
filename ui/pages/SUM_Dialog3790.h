// The custom paper size dialog 3790 (group 55): the width and length of
// the custom paper (settings 1863 and 1864) with their spin controls and
// units, checked as a pair and against the user margins before OK.
#pragma once

#include <cstdint>

#include "ui/CTL_Engine.h"
#include "ui/DLG_Frame.h"

constexpr int32_t kSumSizeGroup = 55;
constexpr int32_t kSumWidthEdit = 3791, kSumLengthEdit = 3792, kSumSizeOk = 1092;
constexpr DDMID kSumCustomWidth = 1863, kSumCustomLength = 1864, kSumPaper = 8;
// The paper code of the custom size, whose margins the size must hold.
constexpr uint16_t kSumCustomPaper = 256;

INT_PTR DLG_Proc3790(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
const CTLGROUP* SUM_Dialog3790Group(uint32_t key);
// Value-check hook of edits 3791 and 3792 (the new value in lParam, in
// 0.1 mm): 1 lets it be written, 2 refuses it after a warning.
int SUM_CheckSizePair(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam, const CTLENTRY* entry,
                      const void* desc);
int SUM_G55Button1092(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
// A value (0.1 mm) brought into the setting's range.
int32_t SUM_ClampInchEntry(const CTLCALLCTX* context, const CTLENTRY* entry, int32_t value);
// 1 when setting 8 resolves without a conflict the user refuses.
int SUM_CheckPaperConstraints(CTLCALLCTX* context);
