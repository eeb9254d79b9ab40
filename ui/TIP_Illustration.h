// The tooltip cells over the layout illustration: six invisible 32 x 32
// tools, one per group of settings the illustration shows, whose texts
// name those settings and their current options.  The texts are kept in a
// record the session owns.
#pragma once

#include <cstdint>

#include "platform/window/Window.h"
#include "settings/value/DMA_Value.h"

struct CTLCALLCTX;
struct DDD_MODEL;
struct UISESSION;

constexpr uint32_t kTipCells = 6;
constexpr uint32_t kTipCellChars = 256;
constexpr uintptr_t kTipFirstCell = 7000;
// The tooltip subclasses the dialog for these tools.
constexpr UINT kTipCellFlags = 16;
constexpr int kTipCellSide = 32;

struct ILLUSTRATIONTIP {
  uint32_t shown;  // 1 when the slot has text
  char16_t text[kTipCellChars];
};
struct ILLUSTRATIONTIPS {
  ILLUSTRATIONTIP slots[kTipCells];
};

int TIP_AddIllustrationTools(CTLCALLCTX* context);
int TIP_PlaceIllustrationTools(CTLCALLCTX* context, int32_t anchorId);
// 1 when every slot was built; on a failure every slot is left empty.
int TIP_FillIllustrationTips(HWND dialog, DRV_DEVMODE* devmode, ILLUSTRATIONTIPS* record);
void TIP_FreeIllustrationTips(UISESSION* session);
// Appends "name<5314>option" of a feature and a value: the feature's
// display name (or the resource string when stringId is not 0) and its
// first option of that value, cut at the option's last carriage return.
// 1 when an option matched.
int TIP_AppendFeatureValue(DDD_MODEL* model, DDMID id, uint32_t stringId, char16_t* text, uint32_t value);
int TIP_AppendSeparator(char16_t* text);
void TIP_ClearSlot(ILLUSTRATIONTIP* slot);
