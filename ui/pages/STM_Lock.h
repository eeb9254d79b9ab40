// The stamp print settings child dialog 536 (group 25) on page 17: six
// stamp slots in a three-column list with their position, font and size,
// and the administrator lock that shows them disabled.
#pragma once

#include <cstdint>

#include "ui/CTL_Engine.h"
#include "ui/DLG_Frame.h"

constexpr int32_t kStmLockGroup = 25;
constexpr int32_t kStmSlotList = 1578, kStmSlotCheck = 1369, kStmSlotRadio = 1603, kStmSlotFont = 1581,
                  kStmSlotSize = 1583, kStmSlotDefaults = 1614;
// The setting that locks the stamp print settings.
constexpr DDMID kStmLockSetting = 5138;
// Lock states: not known or not locked for this user, not tested, locked.
constexpr int kStmLockUnknown = -1, kStmLockOpen = 0, kStmLocked = 1;

// The lock from what it depends on: the sheet kind's bit 0 (document
// sheet), the host classification, whether the machine store may be
// written, whether setting 5138 could be read and its value.
int PG_StampLockFrom(uint16_t sheetKind, int hostClass, int canWriteMachine, bool read, uint32_t value);
// The lock of the context's sheet; only a document sheet is tested, and
// the machine store is probed only when the host is not the shell's.
int PG_StampLockState(const CTLCALLCTX* context);
// The window shown disabled when locked: 1; 1 also when not tested; 0
// when not known.
int PG_ApplyStampLock(const CTLCALLCTX* context, HWND window);
// The rows of list 1578 (its fill procedure); 1 when the list was filled.
int PG_StampRowText(CTLCALLCTX* context, const CTLENTRY* entry, const LISTDESC* desc, int listIndex, LPARAM lParam);

const CTLGROUP* STM_LockGroup(uint32_t key);

int PG_G25Group(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G25ItemList1578(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G25Check1369(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G25Radio1603(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G25List1583(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G25List1581(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G25Button1614(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
