// The sub-dialog buttons' actions, the child sheets they open, the reset to
// defaults and the file dialogs that fill text settings.
#include "ui/DLG_SubDialog.h"

#include <cstring>
#include <string>

#include "platform/dynload/DynLoad.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/launch/Launch.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/sysinfo/SysInfo.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/sys/SYS_Misc.h"
#include "settings/sys/SYS_Text.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CNF_Conflict.h"
#include "ui/UTL_Display.h"
#include "ui/UTL_Margins.h"
#include "ui/UTL_Text.h"

namespace {

// UTL_HasCap is asked for this once per tabbed child sheet; while the session has it, pages of
// group 39 are left out.
constexpr uint32_t kCapNoGroup39 = 0xFFFF0000u + 57;
constexpr uint32_t kSkippedGroup = 39;
// One page whose group key lies in 56 to 58 turns the whole property sheet into a wizard.
constexpr uint32_t kWizardFirst = 56, kWizardLast = 58;
// The setting with this id holds a path that ends in a file name, so DLG_PrepareFileDialog cuts
// the last part off before using it as a folder.
constexpr DDMID kCutFolder = 1829;
// Ids in this range, both ends included, are passed over when the reset applies item defaults,
// even if the defaulting reports them as changed.
constexpr DDMID kKeepFirst = 4097, kKeepLast = 4368;
constexpr uint32_t kDocSection = 29;
// 520 bytes are 260 UTF-16 units, which is room for 259 characters and a terminator.
constexpr int kSubTitleChars = 128, kDocChars = 259, kValueBytes = 520;
constexpr int32_t kFolderGroup = 17;

// Starts zeroed, so text copied into a fresh one without its terminator still ends in a zero.
struct SubValue {
  uint16_t type = 0;
  uint32_t size = 0;
  uint8_t bytes[kValueBytes] = {};
};
// A setting's value as bytes to compare: texts by their characters.
bool SubReadValue(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, SubValue* out) {
  // For a text setting the eight bytes receive a pointer to the characters; for other types they
  // receive the value itself.
  uint64_t raw = 0;
  uint32_t size = sizeof raw;
  if (dma_GetValueEx(id, devmode, settings, &out->type, &size, &raw) != 0) return false;
  if (out->type == DMA_TYPE_STRING) {
    const auto* text = reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(raw));
    // Counts at most 259 characters: at n = 258 the test is 518 < 520 and passes, at n = 259 it is
    // 520 < 520 and stops. The last two bytes therefore stay zero. A null text gives size 0, the
    // same as an empty one.
    uint32_t n = 0;
    while (text != nullptr && text[n] != 0 && (n + 1) * 2 < kValueBytes) ++n;
    if (text != nullptr) std::memcpy(out->bytes, text, n * 2);
    out->size = n * 2;
  } else {
    std::memcpy(out->bytes, &raw, sizeof raw);
    out->size = size;
  }
  return true;
}
// The type and size tests come first, so memcmp only runs over a length both sides share.
bool SubSameValue(const SubValue& a, const SubValue& b) {
  return a.type == b.type && a.size == b.size && std::memcmp(a.bytes, b.bytes, a.size) == 0;
}

// Gives an empty string for kUiNone, a negative id or a string that cannot be loaded, so callers
// test empty() to fall back. LoadStringW counts its terminator in the buffer size but not in its
// return value, hence chars + 1 going in and a resize to n coming out.
std::u16string SubString(int32_t id, int chars) {
  if (id == kUiNone || id < 0) return std::u16string();
  std::u16string text(static_cast<size_t>(chars) + 1, u'\0');
  const int n = LoadStringW(CTX_ResModule(), static_cast<UINT>(id), &text[0], chars + 1);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

// Cuts the text to fit and terminates it. chars must be at least 1, because chars - 1 would wrap
// round at 0.
void SubCopy(char16_t* out, size_t chars, const std::u16string& text) {
  const size_t n = std::min(text.size(), chars - 1);
  std::memcpy(out, text.data(), n * sizeof(char16_t));
  out[n] = 0;
}

// The call holder of the dialog's group, for the framework's page work.
DLGCALL SubHolder(CTLCALLCTX* context) {
  DLGCALL call{context, nullptr, 0, context->dlgKind};
  CTX_GroupEntries(context->dialog, context->groupKey, &call.entries, &call.count);
  return call;
}

// Hands the framework a made-up PSN_KILLACTIVE, so the page goes through its normal leave step
// although no property sheet sent one. A result of 1 means the page will not be left, and
// DLG_RunChildSheet then opens nothing.
int SubLeave(HWND dialog, CTLCALLCTX* context) {
  DLGCALL call = SubHolder(context);
  NMHDR header{dialog, 0, PSN_KILLACTIVE};
  return static_cast<int>(DLG_LeavePage(dialog, 0, &header, context->groupKey, &call));
}

// The counterpart of SubLeave: a made-up PSN_SETACTIVE that brings the page back after a child
// sheet has closed.
void SubActivate(HWND dialog, CTLCALLCTX* context) {
  DLGCALL call = SubHolder(context);
  NMHDR header{dialog, 0, PSN_SETACTIVE};
  DLG_ActivatePage(dialog, 0, &header, context->groupKey, &call);
}

void SubFocus(CTLCALLCTX* context, const CTLENTRY* entry) {
  if (const HWND button = CTL_Window(context, entry)) SetFocus(button);
}

using FILEPROC = BOOL (*)(OPENFILENAMEW*);
using ERRORPROC = DWORD (*)();

}  // namespace

// ---- common dialogs -----------------------------------------------------------------

void* DLG_Comdlg32Proc(const char* name) {
  // The library is loaded on the first call and the handle is kept for the life of the process. A
  // failed load is kept as well, so later calls return null without trying again.
  static HMODULE module = LoadLibraryA("Comdlg32.dll");
  if (module == 0 || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(module, name));
}

BOOL DLG_GetOpenFileName(OPENFILENAMEW* ofn) {
  // Looked up once. If the function cannot be found the result is 0, the same value the dialog
  // gives when it is cancelled.
  static const auto proc = reinterpret_cast<FILEPROC>(DLG_Comdlg32Proc("GetOpenFileNameW"));
  return proc != nullptr ? proc(ofn) : 0;
}

namespace {
BOOL SubGetSaveFileName(OPENFILENAMEW* ofn) {
  static const auto proc = reinterpret_cast<FILEPROC>(DLG_Comdlg32Proc("GetSaveFileNameW"));
  return proc != nullptr ? proc(ofn) : 0;
}
DWORD SubExtendedError() {
  static const auto proc = reinterpret_cast<ERRORPROC>(DLG_Comdlg32Proc("CommDlgExtendedError"));
  return proc != nullptr ? proc() : 0;
}
}  // namespace

// ---- actions ----------------------------------------------------------------------

int DLG_SubDialogAction(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam, const CTLENTRY* entry,
                        const SUBDLGREC* record) {
  // A null entry gives 1, while a missing record or dialog gives 0. Both leave before the sub
  // index is set, so neither has to put it back.
  if (entry == nullptr) return 1;
  const HWND dialog = CTX_GetDlg(context);
  if (record == nullptr || dialog == 0) return 0;
  // The action's number stands as the sub index while the action runs and goes back to -1 at the
  // end. Every case must therefore leave by break, not by return.
  CTX_SetSubIndex(context, static_cast<int32_t>(record->action));
  switch (record->action) {
    case kSubOk: DLG_SubDialogOk(context, dialog, wParam, lParam, record); break;
    case kSubCancel: DLG_SubDialogCancel(dialog, context, wParam, lParam, record); break;
    case kSubDefaults:
      SubFocus(context, entry);
      DLG_ResetToDefaults(context, entry);
      break;
    case kSubModal:
    case kSubTabbed:
      DLG_RunChildSheet(dialog, context, entry, record);
      SubFocus(context, entry);
      break;
    case kSubHelp: {
      DLGCALL call = SubHolder(context);
      DLG_ShowHelp(dialog, event, wParam, lParam, context->groupKey, &call);
      break;
    }
    case kSubOpenFile:
    case kSubSaveFile: {
      const int rc = DLG_RunFileDialog(dialog, context, entry, record);
      const auto* data = static_cast<const FILEDLGDATA*>(record->data);
      // Only rc 1 means that settings were written. The two keys are then queued so that controls
      // showing the folder and the name are refreshed.
      if (rc == 1 && data != nullptr) {
        const uint16_t keys[2] = {data->folderNameId, data->nameId};
        CTL_AddRefreshKeys(context, keys, 2);
        CTX_SetParam(context, 1);
      }
      SubFocus(context, entry);
      // The page flag takes the file dialog's own result: 1 for stored, 2 for cancelled or given
      // up, -1 for failed.
      CTX_SetPageFlag(context, rc);
      break;
    }
    case kSubDocument: {
      const auto* data = static_cast<const DOCDATA*>(record->data);
      std::u16string document;
      // With no string id in the record, the document's name comes from entry 0 of section 29 in
      // the model's main data file; otherwise it comes from the string resource.
      if (data == nullptr || data->stringId == kUiNone) {
        DDD_MODEL* model = CTX_GetModel(context);
        char16_t* entry0 = model != nullptr ? ddd_GetSectionStringAlloc(model->mainDataFile, kDocSection, 0) : nullptr;
        // The text is copied before the allocated string is freed. GlobalFree accepts the null
        // left by a missing model or entry.
        if (entry0 != nullptr) document = entry0;
        GlobalFree(entry0);
      } else {
        document = SubString(data->stringId, kDocChars);
      }
      // One argument, never a shell line: the document opens as it is named.
      char* target = document.empty() ? nullptr : sys_ToUtf8Alloc(document.c_str(), nullptr);
      if (target != nullptr) LNC_Open(target);
      GlobalFree(target);
      break;
    }
    default: break;
  }
  CTX_SetSubIndex(context, -1);
  return 0;
}

// Commits the group's controls first, and a nonzero answer from any stage of that keeps the dialog
// open with 0 returned. Otherwise the page is left, then applied, and only then is the dialog
// ended, so the framework's page work runs while the window still exists.
int DLG_SubDialogOk(CTLCALLCTX* context, HWND dialog, WPARAM, LPARAM, const SUBDLGREC* record) {
  DLGCALL call = SubHolder(context);
  if (CTL_DispatchGroup(context, kCtlCommit, 0, 0, call.entries, call.count, 0) != 0) {
    CTX_SetParam(context, 0);
    // The key list is used for the notification before it is freed, and the context's pointer is
    // cleared so that nobody reads or frees the old list again.
    CTL_NotifyChanged(context, CTX_GetKeyList(context));
    GlobalFree(CTX_GetKeyList(context));
    CTX_SetKeyList(context, nullptr);
    return 0;
  }
  NMHDR leave{dialog, 0, PSN_KILLACTIVE};
  DLG_LeavePage(dialog, 0, &leave, context->groupKey, &call);
  // An lParam of 1 in PSN_APPLY is how a property sheet says that OK was pressed, not Apply.
  PSHNOTIFY apply{{dialog, 0, PSN_APPLY}, 1};
  DLG_ApplyPage(dialog, 0, &apply, context->groupKey, &call);
  // The action's number becomes the result of DialogBoxParamW, which DLG_RunChildSheet can tell
  // apart from the -1 of a failure.
  EndDialog(dialog, static_cast<INT_PTR>(record->action));
  return 1;
}

// Mirrors DLG_SubDialogOk with discard and reset in place of commit and apply. The discard's
// answer is not looked at, so controls cannot hold the dialog open here.
int DLG_SubDialogCancel(HWND dialog, CTLCALLCTX* context, WPARAM, LPARAM, const SUBDLGREC* record) {
  DLGCALL call = SubHolder(context);
  CTL_DispatchGroup(context, kCtlDiscard, 0, 0, call.entries, call.count, 0);
  NMHDR leave{dialog, 0, PSN_KILLACTIVE};
  DLG_LeavePage(dialog, 0, &leave, context->groupKey, &call);
  NMHDR reset{dialog, 0, PSN_RESET};
  DLG_ResetPage(dialog, 0, &reset, context->groupKey, &call);
  EndDialog(dialog, static_cast<INT_PTR>(record->action));
  return 1;
}

// ---- defaults -------------------------------------------------------------------

int DLG_KeepChangedIds(uint16_t* ids, uint32_t* count, const uint16_t* ignored, const SETSNAPSHOT* a,
                       const SETSNAPSHOT* b) {
  // Ids that are not in the ignored list are kept unread; a listed id is kept only if its value
  // differs between the two snapshots. With ids 10, 20, 30, a list of 20 and an unchanged 20, the
  // result is 10, 30 and a count of 2.
  if (ids == nullptr || count == nullptr || a == nullptr || b == nullptr) return 0;
  uint32_t kept = 0;
  for (uint32_t n = 0; n < *count; ++n) {
    bool listed = false;
    for (const uint16_t* p = ignored; p != nullptr && *p != 0; ++p) listed = listed || *p == ids[n];
    bool keep = !listed;
    if (listed) {
      SubValue x, y;
      // An unreadable value ends the call with the count untouched, though ids may already have
      // been moved; on 0 the caller must not use the array.
      if (!SubReadValue(ids[n], a->devmode, a->settings, &x) || !SubReadValue(ids[n], b->devmode, b->settings, &y))
        return 0;
      keep = !SubSameValue(x, y);
    }
    // Packs in place. kept is at most n, so writes land at or before the id just examined. This
    // lets ids and ignored be the same buffer, as DLG_ResetToDefaults passes them: ids[n] is still
    // in the list when it is looked up.
    if (keep) ids[kept++] = ids[n];
  }
  *count = kept;
  return 1;
}

// Works straight on the sheet's settings and keeps a copy to go back to. The group's controls are
// reset, then the defaulting runs until it settles, then the user is asked about the settings that
// really changed. A failure on the way, or an answer other than 0 and 8, puts the copy back.
// context->devmode and context->settings are expected to be those of sheet->working, since restore
// writes only there.
int DLG_ResetToDefaults(CTLCALLCTX* context, const CTLENTRY* entry) {
  const HWND dialog = CTX_GetDlg(context);
  UISHEET* sheet = CTX_SheetOfDlg(dialog);
  UISESSION* session = sheet != nullptr ? sheet->session : nullptr;
  if (session == nullptr || context->devmode == nullptr) return 0;
  CTX_SetPageFlag(context, 0);
  CTX_ResetMeasure(session);
  SETSNAPSHOT copy{};
  if (!CTX_SnapshotNew(&copy) || !CTX_SnapshotCopy(&copy, &sheet->working)) {
    CTX_SnapshotFree(&copy);
    return 0;
  }
  auto restore = [&] { CTX_SnapshotCopy(&sheet->working, &copy); };
  DLGCALL call = SubHolder(context);
  // A zero-terminated list that this method frees at its end. Null counts as failure and leads to
  // the restore.
  uint16_t* groupKeys = CTL_ResetGroupDefaults(context, call.entries, call.count);
  std::basic_string<uint16_t> collected;
  bool ok = groupKeys != nullptr;
  if (ok) {
    // loop and last carry the state of dmd_SetDefaults from one run to the next, so they have to
    // live outside the loop.
    uint16_t loop[kDmdLoopEntries] = {};
    DDMID last = 0;
    int runs = 0;
    for (;;) {
      // A defaulting that never settles ends here, not in the user's lap.
      if (++runs > kDefaultsRuns) {
        ok = false;
        break;
      }
      uint16_t* changed = nullptr;
      const int rc = dmd_SetDefaults(CTX_ResModule(), session->printerName, context->model, context->devmode,
                                     context->settings, &changed, loop, &last);
      // 1 means the defaulting has settled, and the consistency check then decides whether the
      // outcome is accepted. 2 means that changed lists ids to put back to default before another
      // run. Other results count as failure.
      if (rc == 1) {
        GlobalFree(changed);
        ok = UTL_CheckSheetConsistency(context->model, context->devmode, context->settings) != 0;
        break;
      }
      if (rc != 2) {
        GlobalFree(changed);
        ok = false;
        break;
      }
      for (const uint16_t* p = changed; p != nullptr && *p != 0 && ok; ++p) {
        if (*p >= kKeepFirst && *p <= kKeepLast) continue;
        // Read on both sides of the default, because only an id whose value moved belongs in the
        // list for the user.
        SubValue before, after;
        if (!SubReadValue(*p, context->devmode, context->settings, &before)) {
          ok = false;
          break;
        }
        dmd_ApplyItemDefault(context->model, context->devmode, *p, context->settings);
        if (!SubReadValue(*p, context->devmode, context->settings, &after)) {
          ok = false;
          break;
        }
        // The same id can come back in a later run, so it is added once only.
        if (!SubSameValue(before, after) && collected.find(*p) == std::basic_string<uint16_t>::npos)
          collected.push_back(*p);
      }
      // Freed before the test of ok, so that a failed run releases its list too.
      GlobalFree(changed);
      if (!ok) break;
    }
  }
  if (ok && !collected.empty()) {
    // The count is taken before the terminator is added. The resize afterwards drops both the
    // terminator and the ids that were filtered out.
    uint32_t count = static_cast<uint32_t>(collected.size());
    collected.push_back(0);
    // The list is passed as its own ignored list, so each id is compared with the copy. A setting
    // that went from 5 to 7 in one run and back to 5 in a later one drops out here.
    ok = DLG_KeepChangedIds(&collected[0], &count, collected.c_str(), &copy, &sheet->working) != 0;
    collected.resize(count);
  }
  if (ok && !collected.empty()) {
    const CNFCONTEXT cnf{context->model, context->devmode, context->settings};
    const CNFCHANGEDLIST ask{dialog, &cnf, collected.c_str(), static_cast<uint32_t>(collected.size())};
    const int answer = TXT_ConfirmChangedListFor(&ask);
    // 8 puts the old settings back but still counts as success, so the result list is passed on
    // and the page flag is 2. 0 accepts the new settings with flag 1. Other answers fail.
    if (answer == 8) {
      restore();
      CTX_SetPageFlag(context, 2);
    } else if (answer == 0) {
      CTX_SetPageFlag(context, 1);
    } else {
      ok = false;
    }
  } else if (ok) {
    CTX_SetPageFlag(context, 1);
  }
  if (ok) {
    std::basic_string<uint16_t> keys;
    // groupKeys cannot be null here, since ok started as false in that case.
    for (const uint16_t* p = groupKeys; *p != 0; ++p) keys.push_back(*p);
    keys += collected;
    // The extra element is for the closing zero, which c_str() supplies to the copy. The list is
    // handed to CTX_SetResult and is not freed here.
    auto* list = static_cast<uint16_t*>(GlobalAlloc(GPTR, (keys.size() + 1) * sizeof(uint16_t)));
    if (list != nullptr) {
      std::memcpy(list, keys.c_str(), (keys.size() + 1) * sizeof(uint16_t));
      CTX_SetResult(context, 1, list, entry);
    }
  } else {
    restore();
  }
  GlobalFree(groupKeys);
  CTX_SnapshotFree(&copy);
  return ok ? 1 : 0;
}

// ---- child sheets -----------------------------------------------------------------

INT_PTR DLG_RunSubDialog(const SUBDLGREC* record, HWND dialog, UISHEET* child) {
  // A bad record gives -1, the value DialogBoxParamW itself uses for failure, so the caller has
  // one test. The child sheet reaches the dialog procedure as the lParam of WM_INITDIALOG.
  const auto* data = record != nullptr ? static_cast<const SUBDLGDATA*>(record->data) : nullptr;
  if (data == nullptr || data->dialog == nullptr) return -1;
  return DialogBoxParamW(CTX_ResModule(), MAKEINTRESOURCEW(data->dialog->templateId), dialog, data->dialog->proc,
                         reinterpret_cast<LPARAM>(child));
}

int DLG_RunTabbedSubDialog(HWND dialog, const SUBDLGREC* record, UISHEET* child) {
  const auto* data = record != nullptr ? static_cast<const TABSETDATA*>(record->data) : nullptr;
  if (data == nullptr || data->pages == nullptr || child == nullptr) return -1;
  std::u16string title;
  // The feature's name is preferred as the title, cut to 128 characters; the string resource is
  // used if that gives nothing. A sheet with no title at all is not opened.
  if (data->titleFeature != 0) {
    uint16_t flags = 0, error = 0;
    uint32_t options = 0;
    const char16_t* name = nullptr;
    DDD_RECORD* feature = nullptr;
    if (ddd_GetFeature(child->session->model, data->titleFeature, &flags, &options, &name, &feature, &error) != 0 &&
        name != nullptr)
      title.assign(name, std::min<size_t>(std::char_traits<char16_t>::length(name), kSubTitleChars));
    // Released after the name has been copied into title, and also when the lookup failed.
    ddd_ReleaseRecord(feature);
  }
  if (title.empty()) title = SubString(data->titleId, kSubTitleChars);
  if (title.empty()) return -1;
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof header;
  // PSH_PROPSHEETPAGE makes ppsp an array of page descriptions instead of page handles, and
  // PSH_NOAPPLYNOW removes the Apply button.
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
  header.hwndParent = dialog;
  header.hInstance = CTX_ResModule();
  header.pszCaption = title.c_str();
  PROPSHEETPAGEW pages[64] = {};
  UINT count = 0;
  const bool skip39 = UTL_HasCap(child->session, kCapNoGroup39) != 0;
  for (uint16_t n = 0; n < data->count && count < 64; ++n) {
    const TABPAGEDEF* def = CTX_TabPageDefAt(data->pages, n);
    if (def->groupKey >= kWizardFirst && def->groupKey <= kWizardLast) header.dwFlags |= PSH_WIZARD;
    // Skips without raising count, so pages stays free of gaps.
    if (def->groupKey == kSkippedGroup && skip39) continue;
    PROPSHEETPAGEW& page = pages[count];
    page.dwSize = sizeof page;
    page.dwFlags = PSP_HASHELP;
    page.hInstance = CTX_ResModule();
    page.pszTemplate = MAKEINTRESOURCEW(def->templateId);
    page.pfnDlgProc = def->proc;
    page.lParam = reinterpret_cast<LPARAM>(child);
    // A start template of -3 (or one no page has) starts at the first page.
    if (static_cast<int32_t>(def->templateId) == data->startTemplate) header.nStartPage = count;
    // The start page is taken from count, not n. If the second of three pages is skipped and the
    // third is the start page, nStartPage is 1, its place among the pages really shown.
    ++count;
  }
  header.nPages = count;
  header.ppsp = pages;
  const INT_PTR rc = PropertySheetW(&header);
  // A modal property sheet gives 0 when cancelled, which becomes 2 here. Anything other than 0 or
  // 1 is treated as failure.
  return rc == 1 ? 1 : rc == 0 ? 2 : -1;
}

// Runs an optional check of the setting, builds a child sheet from the current settings, leaves
// the page, runs the dialog and copies the child's settings back. Returns 0 if the dialog could
// not be run and 1 otherwise, including when the user cancelled it.
int DLG_RunChildSheet(HWND dialog, CTLCALLCTX* context, const CTLENTRY*, const SUBDLGREC* record) {
  UISHEET* sheet = CTX_SheetOfDlg(dialog);
  UISESSION* session = sheet != nullptr ? sheet->session : nullptr;
  if (session == nullptr || record->data == nullptr || context->devmode == nullptr) return 0;
  if (record->action == kSubModal) {
    const auto* data = static_cast<const SUBDLGDATA*>(record->data);
    SubValue value;
    // The buttons name pseudo settings (36868 and the like), which hold no
    // value to read: there is no availability to check, and the dialog opens.
    if (data->check == 1 && SubReadValue(data->id, context->devmode, context->settings, &value)) {
      CST_STATE* state = cst_AllocState();
      if (state == nullptr) return 0;
      uint32_t flag = 0;
      std::memcpy(&flag, value.bytes, sizeof flag);
      // A flag travels inside the pointer argument itself, while other types are passed by
      // address. That address lies in value, which must outlive both calls below.
      const void* v = value.type == DMA_TYPE_FLAG ? reinterpret_cast<const void*>(static_cast<uintptr_t>(flag))
                                                  : static_cast<const void*>(value.bytes);
      cst_Resolve(1, session->printer, context->model, context->devmode, context->settings, nullptr, data->id,
                  value.type, v, state, nullptr, 0);
      uint16_t* keys = nullptr;
      // The state filled by cst_Resolve is used here, so it is freed only afterwards. Of the
      // results, 10 ends the method with 1 and 1 ends it with 0, both without opening the dialog;
      // others go on.
      const uint16_t rc = CNF_OnValueChange(dialog, context, nullptr, context->model, context->devmode,
                                            context->settings, data->id, value.type, v, &keys, state);
      GlobalFree(keys);
      cst_FreeState(state);
      UTL_CheckSheetConsistency(context->model, context->devmode, context->settings);
      if (rc == 10) return 1;
      if (rc == 1) return 0;
    }
  }
  const SETSNAPSHOT start{context->devmode, context->settings, sheet->working.extraSize, sheet->working.extra};
  uint32_t firstFeature = 0;
  if (record->action == kSubModal) {
    const auto* data = static_cast<const SUBDLGDATA*>(record->data);
    if (data->dialog != nullptr) firstFeature = data->dialog->titleFeature;
  } else {
    const auto* data = static_cast<const TABSETDATA*>(record->data);
    if (data->pages != nullptr && data->count > 0) firstFeature = data->pages[0].titleFeature;
  }
  if (firstFeature != 0) CTX_SetPendingTitle(session, static_cast<uint16_t>(firstFeature));
  UISHEET* child = CTX_SheetNew(dialog, session, &start, nullptr);
  if (child == nullptr) return 0;
  // Done after the child exists, so a failed CTX_SheetNew returns without having left the page. If
  // the page will not be left, the unused child is freed and the button counts as handled.
  if (SubLeave(dialog, context) == 1) {
    CTX_SheetFree(&child);
    return 1;
  }
  const INT_PTR run = record->action == kSubModal ? DLG_RunSubDialog(record, dialog, child)
                                                  : DLG_RunTabbedSubDialog(dialog, record, child);
  CTX_SetApplyDone(session, 0);
  // run is not consulted: the child's working settings are copied back after a cancel or a failed
  // start as well.
  CTX_SnapshotCopy(&sheet->working, &child->working);
  // The child has applied settings only if something was applied in it. The parent's own applied
  // snapshot is created on first need, before the copy.
  if (CTX_SnapshotValid(&child->applied)) {
    if (!CTX_SnapshotValid(&sheet->applied)) CTX_SnapshotNew(&sheet->applied);
    CTX_SnapshotCopy(&sheet->applied, &child->applied);
  }
  CTX_SheetFree(&child);
  // The context's snapshot is the sheet's; the page shows it again.
  context->devmode = sheet->working.devmode;
  // Both pointers are taken again from the sheet before SubActivate, which works through the
  // context.
  context->settings = sheet->working.settings;
  SubActivate(dialog, context);
  return run == -1 ? 0 : 1;
}

// ---- file dialogs ---------------------------------------------------------------------

int DLG_ExpandPathTokens(const char16_t* text, char16_t** result) {
  // Text before the first % is copied as it stands, and the name after it must match one of three
  // tokens in exact case. With a system directory of C:/Sys, %ICM% gives
  // C:/Sys/spool/drivers/color. On success the caller owns the result and frees it with
  // GlobalFree; on failure past this line it is null.
  if (text == nullptr || result == nullptr) return 0;
  *result = nullptr;
  std::u16string out;
  const char16_t* p = text;
  for (; *p != 0 && *p != u'%'; ++p) out += *p;
  if (*p == u'%') {
    const char16_t* start = ++p;
    while (*p != 0 && *p != u'%') ++p;
    const std::u16string name(start, static_cast<size_t>(p - start));
    char16_t system[kFileChars] = {};
    const UINT n = GetSystemDirectoryW(system, kFileChars);
    // GetSystemDirectoryW returns 0 on failure and the needed size when the buffer is too small,
    // so both ends are tested. An empty token, as in %%, fails too.
    if (name.empty() || n == 0 || n >= kFileChars) return 0;
    if (name == u"SYSTEM") out += system;
    else if (name == u"ICM") out += std::u16string(system) + u"/spool/drivers/color";
    else if (name == u"DRIVER") out += std::u16string(system) + u"/spool/drivers/w32x86/3";
    else return 0;
  }
  auto* copy = static_cast<char16_t*>(GlobalAlloc(GPTR, (out.size() + 1) * sizeof(char16_t)));
  if (copy == nullptr) return 0;
  std::memcpy(copy, out.c_str(), (out.size() + 1) * sizeof(char16_t));
  *result = copy;
  return 1;
}

namespace {
// Id 0, an unreadable setting and one that is not text all give an empty string.
std::u16string SubTextSetting(CTLCALLCTX* context, DDMID id) {
  if (id == 0) return std::u16string();
  SubValue value;
  if (!SubReadValue(id, context->devmode, context->settings, &value) || value.type != DMA_TYPE_STRING)
    return std::u16string();
  return std::u16string(reinterpret_cast<const char16_t*>(value.bytes), value.size / 2);
}
// Id 0 means the record does not want this part stored, which counts as success. The setter
// receives the address of the text pointer, with a size in bytes that includes the terminator.
bool SubStoreText(CTLCALLCTX* context, DDMID id, const std::u16string& text, uint32_t maxChars) {
  if (id == 0) return true;
  const std::u16string stored = text.substr(0, maxChars);
  const char16_t* value = stored.c_str();
  return dma_SetValueEx(id, context->devmode, context->settings, DMA_TYPE_STRING,
                        static_cast<uint32_t>((stored.size() + 1) * sizeof(char16_t)), &value) == 0;
}
}  // namespace

// Fills work for one showing of the dialog. The start folder comes from the stored setting or the
// user data path; if that is empty or not an existing folder, a string resource is tried and then
// a text feature of the model. work->expanded may be allocated here and is left to the caller to
// free.
int DLG_PrepareFileDialog(const SUBDLGREC* record, FILEDLGWORK* work, HWND dialog, CTLCALLCTX* context) {
  const auto* data = record != nullptr ? static_cast<const FILEDLGDATA*>(record->data) : nullptr;
  if (data == nullptr || work == nullptr) return 0;
  std::u16string folder = SubTextSetting(context, data->folderNameId);
  if (data->folderFeature == kFileUserDataFolder) {
    char16_t path[kFileChars] = {};
    folder = sys_GetUserDataPath(kUserDataSettings, path, kFileChars) != 0 ? std::u16string(path) : std::u16string();
  }
  // Keeps what stands before the last separator of either kind: C:/a/b.txt becomes C:/a. A value
  // without a separator gives an empty folder and so the fallback below.
  if (data->folderNameId == kCutFolder) {
    const size_t cut = folder.find_last_of(u"/\\");
    folder = cut == std::u16string::npos ? std::u16string() : folder.substr(0, cut);
  }
  if (!folder.empty() && UTL_IsFolder(folder.c_str()) == 0) folder.clear();
  if (folder.empty()) {
    std::u16string start = SubString(data->folderStringId, kFileChars - 1);
    if (start.empty() && data->folderFeature != 0 && data->folderFeature != kFileUserDataFolder) {
      void* value = nullptr;
      uint8_t type = 0;
      uint16_t error = 0;
      if (ddd_GetFeatureValueInfo(context->model, data->folderFeature, &value, &type, &error) != 0 &&
          type == DDD_TYPE_TEXT && value != nullptr)
        start = static_cast<const char16_t*>(value);
      // start already holds its own copy of the text when the value is freed.
      ddd_FreeTextValue(value, type);
    }
    if (!start.empty() && DLG_ExpandPathTokens(start.c_str(), &work->expanded) != 0) folder = work->expanded;
  }
  SubCopy(work->folder, kFileChars, folder);
  SubCopy(work->name, kFileChars, SubTextSetting(context, data->nameSource));
  SubCopy(work->title, kFileTitleChars, SubString(data->titleId, kFileTitleChars - 1));
  SubCopy(work->defaultExt, kFileTitleChars, SubString(data->defaultExtId, kFileTitleChars - 1));
  const std::u16string filterText = SubString(data->filterTextId, kFileChars - 1);
  const std::u16string pattern = SubString(data->filterPatternId, kFileChars - 1);
  if (!filterText.empty()) {
    // The filter is a pair of strings closed by an extra zero. With a text of 4 characters and a
    // pattern of 5, the pattern starts at index 5, its terminator is at 10 and the closing zero at
    // 4 + 5 + 2 = 11. At full length both strings need 2 * kFileChars + 1 units.
    std::memcpy(work->filter, filterText.c_str(), (filterText.size() + 1) * 2);
    std::memcpy(work->filter + filterText.size() + 1, pattern.c_str(), (pattern.size() + 1) * 2);
    work->filter[filterText.size() + pattern.size() + 2] = 0;
  }
  // The structure points into work's own buffers, so work must stay where it is until the dialog's
  // result has been read.
  OPENFILENAMEW& ofn = work->ofn;
  ofn = OPENFILENAMEW{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = dialog;
  ofn.lpstrFilter = filterText.empty() ? nullptr : work->filter;
  ofn.nFilterIndex = data->filterIndex;
  // Used both ways: the current name goes in as the suggestion, and the full chosen path comes
  // back in its place.
  ofn.lpstrFile = work->name;
  ofn.nMaxFile = kFileChars;
  ofn.lpstrInitialDir = work->folder[0] != 0 ? work->folder : nullptr;
  ofn.lpstrTitle = work->title[0] != 0 ? work->title : nullptr;
  ofn.Flags = data->flags == -1 ? kFileDefaultFlags : static_cast<DWORD>(data->flags);
  ofn.lpstrDefExt = work->defaultExt[0] != 0 ? work->defaultExt : nullptr;
  return 1;
}

// Returns 1 if a box was shown, and 0 for kUiNone or a box that failed.
int DLG_FileNameWarning(const FILEDLGDATA* data, CTLCALLCTX* context, HWND dialog, int32_t messageId,
                        const char16_t* text) {
  if (data == nullptr || messageId == kUiNone) return 0;
  char16_t* message = nullptr;
  if (messageId == static_cast<int32_t>(kFileTooLong)) {
    const bool folderGroup = CTX_GetGroupIndex(context) == kFolderGroup;
    // The two numbers depend on the dialog's group. With folderMax 200 and nameMax 50, group 17
    // formats 200, 50, 200 and other groups 200, 100, 50.
    const int first = static_cast<int>(folderGroup ? data->nameMax : data->folderMax / 2);
    const int second = static_cast<int>(folderGroup ? data->folderMax : data->nameMax);
    UTL_FormatResString(nullptr, &message, 0, kFileTooLong, 1, static_cast<int>(data->folderMax), first, second);
  } else if (messageId == static_cast<int32_t>(kFileRefused)) {
    UTL_FormatResString(nullptr, &message, 0, kFileRefused, text != nullptr ? text : u"");
  }
  // Messages without arguments, and those whose formatting gave nothing, are shown straight from
  // their resource id.
  const int shown = message != nullptr
                        ? UTL_ResMessageBox(dialog, kFileWarningCaption, nullptr, MB_ICONWARNING, kUiNone, message)
                        : UTL_ResMessageBox(dialog, kFileWarningCaption, nullptr, MB_ICONWARNING, messageId, nullptr);
  GlobalFree(message);
  return shown != -1 ? 1 : 0;
}

// Splits the chosen path, checks the parts and stores them. 0 means stored, 1 means refused so
// that DLG_RunFileDialog asks again, and -1 ends the attempt.
int DLG_StoreFileDialogResult(HWND dialog, CTLCALLCTX* context, const SUBDLGREC* record, FILEDLGWORK* work) {
  const auto* data = record != nullptr ? static_cast<const FILEDLGDATA*>(record->data) : nullptr;
  if (data == nullptr || work == nullptr) return -1;
  const std::u16string path = work->name;
  // nFileOffset is where the file name begins, so the folder keeps its last separator:
  // C:/docs/a.txt has offset 8 and splits into C:/docs/ and a.txt. The clamp keeps substr from
  // throwing.
  const size_t offset = std::min<size_t>(work->ofn.nFileOffset, path.size());
  std::u16string name = path.substr(offset);
  std::u16string folder = path.substr(0, offset);
  // Only the last extension goes, so a.b.txt becomes a.b. path keeps the full name for the checks
  // and the store that use it.
  if ((data->options & kFileDropExtension) != 0) {
    const size_t dot = name.rfind(u'.');
    if (dot != std::u16string::npos) name.resize(dot);
  }
  auto refuse = [&](int32_t message, const char16_t* text) {
    DLG_FileNameWarning(data, context, dialog, message, text);
    return 1;
  };
  if ((data->options & kFileCheckNameLength) != 0 && UTL_ByteLength(name.c_str()) > data->nameMax)
    return refuse(data->failMessage, name.c_str());
  if ((data->options & kFileCheckFolderLength) != 0 && UTL_ByteLength(folder.c_str()) > data->folderMax)
    return refuse(data->failMessage, folder.c_str());
  if ((data->options & kFileCheckPathLength) != 0 && UTL_ByteLength(path.c_str()) > data->pathMax)
    return refuse(data->failMessage, path.c_str());
  const TEXTCHECK& n = data->nameText;
  if ((data->options & kFileCheckName) != 0 &&
      UTL_ValidateText(name.c_str(), n.classes[0], n.classes[1], n.classes[2], n.classes[3], 0, 0) == 0)
    return refuse(n.messageId, name.c_str());
  const TEXTCHECK& f = data->folderText;
  if ((data->folderCheck & 1u) != 0 &&
      UTL_ValidateText(folder.c_str(), f.classes[0], f.classes[1], f.classes[2], f.classes[3], 0, 0) == 0)
    return refuse(f.messageId, folder.c_str());
  // A refusal by the callback asks again only if there is a message to explain it; without one the
  // attempt ends.
  if (data->check != nullptr && data->check(context, path.c_str()) == 0) {
    if (data->refuseMessage == kUiNone) return -1;
    return refuse(data->refuseMessage, path.c_str());
  }
  // The folder setting receives folder and name together, while the path setting receives the
  // untouched path. The stores run in this order and the first failure skips the rest.
  if (!SubStoreText(context, data->nameId, name, data->nameMax) ||
      !SubStoreText(context, data->folderNameId, folder + name, data->folderMax + data->nameMax) ||
      !SubStoreText(context, data->pathId, path, data->pathMax))
    return -1;
  return 0;
}

// Shows the dialog until an answer is stored, the user cancels or something fails. Returns 1, 2 or
// -1 in that order.
int DLG_RunFileDialog(HWND dialog, CTLCALLCTX* context, const CTLENTRY*, const SUBDLGREC* record) {
  if (record == nullptr || record->data == nullptr || context == nullptr || context->devmode == nullptr) return -1;
  // Refused answers bring the dialog back, but not for ever.
  for (int run = 0; run < kFileDialogRuns; ++run) {
    // Built afresh for each run, so a refused name is not carried over and the suggestion comes
    // from the settings again. Each way out of a run frees work.expanded.
    FILEDLGWORK work{};
    if (DLG_PrepareFileDialog(record, &work, dialog, context) == 0) {
      GlobalFree(work.expanded);
      return -1;
    }
    const BOOL chosen =
        record->action == kSubOpenFile ? DLG_GetOpenFileName(&work.ofn) : SubGetSaveFileName(&work.ofn);
    if (chosen == 0) {
      GlobalFree(work.expanded);
      // Both a cancel and an error make the dialog return 0; CommDlgExtendedError tells them
      // apart, being 0 after a cancel.
      return SubExtendedError() != 0 ? -1 : 2;
    }
    const int rc = DLG_StoreFileDialogResult(dialog, context, record, &work);
    GlobalFree(work.expanded);
    if (rc == 0) return 1;
    if (rc == -1) return -1;
  }
  // Running out of tries is reported like a cancel, with nothing stored.
  return 2;
}

// Acts on refresh events only and sets how the button is shown from the state of the setting
// behind its current item.
int DLG_ApplyButtonState(CTLCALLCTX* context, UINT event, const CTLENTRY* entry, LPARAM lParam) {
  if (!CTL_IsRefresh(event, lParam) || context == nullptr || entry == nullptr || entry->itemCount == 0) return 0;
  const HWND button = CTL_Window(context, entry);
  UISESSION* session = CTX_SessionFromDlg(context->dialog);
  const DDMID id = CTX_CurItemValue(context->dialog, entry);
  CST_STATE* state = cst_AllocState();
  if (button == 0 || session == nullptr || state == nullptr) {
    cst_FreeState(state);
    return 0;
  }
  cst_Resolve(1, session->printer, context->model, context->devmode, context->settings, nullptr, id, 0, nullptr,
              state, nullptr, 0);
  // Copied out because the state is freed on the next line.
  uint16_t shown = state->outcome;
  cst_FreeState(state);
  // Without permission, outcomes 0 and 6 stay as they are and others become 1; an outcome of 3,
  // for example, is shown as 1.
  if (context->permission == 0 && shown != 0 && shown != 6) shown = 1;
  CTL_ShowByState(button, shown);
  return 0;
}
