// What a sub-dialog button (kind 6) does: close a sub-dialog with OK or
// Cancel, reset its group to the defaults with confirmation, open a modal
// or tabbed sub-dialog on a child sheet of its own, show help, fill text
// settings from a file open or save dialog, or open a document; and the
// common dialogs bound by name.
#pragma once

#include <cstdint>

#include "platform/comdlg/CommDlg.h"
#include "ui/DLG_Frame.h"

// Action kinds of a sub-dialog record.
constexpr uint32_t kSubOk = 1, kSubCancel = 2, kSubDefaults = 3, kSubModal = 4, kSubTabbed = 5, kSubHelp = 6,
                   kSubOpenFile = 8, kSubSaveFile = 9, kSubDocument = 10;

// The data word of a kind-6 entry.
struct SUBDLGREC {
  uint32_t action;
  const void* data;
  uint32_t reserved;
};
struct SUBDLGDATA {
  const DLGDEF* dialog;
  uint32_t check;  // 1: resolve the setting below before opening
  DDMID id;
};
struct TABSETDATA {
  const TABPAGEDEF* pages;
  uint16_t count;
  int32_t startTemplate;  // -3: the first page
  uint32_t reserved[2];
  int32_t titleId;        // -3: none
  uint16_t titleFeature;  // 0: none; takes precedence
};

// Option bits of a file dialog.
constexpr uint32_t kFileCheckName = 1u << 1, kFileCheckFolderLength = 1u << 2, kFileCheckNameLength = 1u << 3,
                   kFileCheckPathLength = 1u << 4, kFileDropExtension = 1u << 5;
constexpr uint32_t kFileDefaultFlags = 0x20805;
constexpr uint32_t kFileUserDataFolder = 36886;
// 1 accepts the chosen path.
using FILECHECKPROC = int (*)(CTLCALLCTX* context, const char16_t* path);
struct FILEDLGDATA {
  int32_t filterTextId;  // -3: none
  int32_t filterPatternId;
  uint32_t filterIndex;
  uint32_t nameMax;
  uint32_t folderMax;
  uint32_t pathMax;
  int32_t failMessage;
  int32_t refuseMessage;  // -3: a refusal shows nothing
  DDMID nameSource;       // the text setting that holds the file name
  int32_t folderStringId;  // -3: none
  uint32_t folderFeature;  // the feature whose value text is the folder
  int32_t titleId;
  int32_t flags;  // -1: kFileDefaultFlags
  int32_t defaultExtId;
  FILECHECKPROC check;
  DDMID folderNameId;  // receives folder and name (0: none)
  DDMID nameId;        // receives the name
  DDMID pathId;        // receives the whole path
  uint32_t options;
  uint32_t folderCheck;  // bit 0: the folder's text check
  TEXTCHECK nameText;
  TEXTCHECK folderText;
};
struct DOCDATA {
  int32_t stringId;  // -3: entry 0 of data-file section 29
};

constexpr uint32_t kFileChars = 261, kFileTitleChars = 127;
struct FILEDLGWORK {
  char16_t folder[kFileChars];
  char16_t name[kFileChars];
  char16_t title[kFileTitleChars];
  char16_t defaultExt[kFileTitleChars];
  char16_t filter[2 * kFileChars + 2];
  char16_t* expanded;  // GlobalAlloc'ed
  OPENFILENAMEW ofn;
};
// How often the dialog runs again after refused answers.
constexpr int kFileDialogRuns = 32;
// How often the model's defaulting runs before a reset gives up.
constexpr int kDefaultsRuns = 32;
// Messages of the file dialog.
constexpr UINT kFileWarningCaption = 265, kFileTooLong = 448, kFileRefused = 4716;

int DLG_SubDialogAction(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam, const CTLENTRY* entry,
                        const SUBDLGREC* record);
int DLG_SubDialogOk(CTLCALLCTX* context, HWND dialog, WPARAM wParam, LPARAM lParam, const SUBDLGREC* record);
int DLG_SubDialogCancel(HWND dialog, CTLCALLCTX* context, WPARAM wParam, LPARAM lParam, const SUBDLGREC* record);
int DLG_ResetToDefaults(CTLCALLCTX* context, const CTLENTRY* entry);
int DLG_RunChildSheet(HWND dialog, CTLCALLCTX* context, const CTLENTRY* entry, const SUBDLGREC* record);
INT_PTR DLG_RunSubDialog(const SUBDLGREC* record, HWND dialog, UISHEET* child);
int DLG_RunTabbedSubDialog(HWND dialog, const SUBDLGREC* record, UISHEET* child);
int DLG_RunFileDialog(HWND dialog, CTLCALLCTX* context, const CTLENTRY* entry, const SUBDLGREC* record);
int DLG_PrepareFileDialog(const SUBDLGREC* record, FILEDLGWORK* work, HWND dialog, CTLCALLCTX* context);
int DLG_StoreFileDialogResult(HWND dialog, CTLCALLCTX* context, const SUBDLGREC* record, FILEDLGWORK* work);
int DLG_FileNameWarning(const FILEDLGDATA* data, CTLCALLCTX* context, HWND dialog, int32_t messageId,
                        const char16_t* text);
int DLG_ExpandPathTokens(const char16_t* text, char16_t** result);
int DLG_KeepChangedIds(uint16_t* ids, uint32_t* count, const uint16_t* ignored, const SETSNAPSHOT* a,
                       const SETSNAPSHOT* b);
int DLG_ApplyButtonState(CTLCALLCTX* context, UINT event, const CTLENTRY* entry, LPARAM lParam);

// The common dialogs of "Comdlg32.dll", bound once by name.
void* DLG_Comdlg32Proc(const char* name);
BOOL DLG_GetOpenFileName(OPENFILENAMEW* ofn);

