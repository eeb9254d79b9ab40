/*
 * Keeps the state behind an open settings sheet and answers questions about it. A dialog's
 * DWLP_USER word leads to its sheet; the sheet holds three snapshots of the settings, the state
 * lists and the auxiliary lists, and points to the session, whose registry holds the control
 * groups and the cache of option lists. Control states are keyed by control id and window, while
 * setting states and option lists go by setting id alone, so pages of a sheet share them. A call
 * context is filled from the sheet and borrows its working blocks, so it must not outlive the
 * sheet. When a link of this chain is missing, the lookups answer null, 0 or -1 rather than fail.
 */
#include "ui/CTX_Sheet.h"
#include "ui/SHT_Session.h"

#include <cstring>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/store/Printers.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/model/DMD_OptionList.h"
#include "settings/store/DMD_ValueAttrs.h"
#include "settings/sys/SYS_Misc.h"
#include "settings/sys/SYS_Printer.h"
#include "settings/sys/SYS_Text.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CTL_Engine.h"
#include "ui/UTL_Text.h"

namespace {

// The locale's measurement system counts only for a session with this capability, see
// CTX_InitMeasure.
constexpr uint32_t kCapLocaleMeasure = kDddCapabilityBit + 23;
// Room of the session's short text with its ending zero; CTX_SetShortText holds both the wide and
// the ANSI length to it.
constexpr uint32_t kShortTextChars = 128;
// Passed on as the room of the session's helpPath, so it has to agree with that buffer.
constexpr uint32_t kHelpPathChars = 260;
// Attribute flags of a setting the administrator fixed.
constexpr uint16_t kAttrHidden = 4, kAttrFixedOn = 8, kAttrFixedOff = 0x10;
// States CTX_GetState reports in place of a rule's outcome when an attribute decides; callers see
// both through the same word.
constexpr uint16_t kStateHidden = 6, kStateFixedOn = 1, kStateFixedOff = 0;

// Memory comes zero-filled and no constructor runs, so T must be usable with all its bytes zero.
// The failure paths below count on this: fields not reached yet read as null or 0. Blocks go back
// with GlobalFree.
template <typename T>
T* NewBlock(size_t count = 1) {
  return static_cast<T*>(GlobalAlloc(GPTR, sizeof(T) * count));
}

// Leads from window to sheet to session to registry, and gives null as soon as one of them is
// missing.
CTLREGISTRY* RegistryOf(HWND window) {
  UISESSION* s = CTX_SessionFromDlg(window);
  return s != nullptr ? s->registry : nullptr;
}

// The states block is tested as well as the sheet, because CTX_SheetNew allocates it in a later
// step.
LIST* ControlStates(HWND window) {
  UISHEET* sheet = CTX_SheetOfDlg(window);
  return sheet != nullptr && sheet->states != nullptr ? sheet->states->controls : nullptr;
}

LIST* SettingStates(HWND window) {
  UISHEET* sheet = CTX_SheetOfDlg(window);
  return sheet != nullptr && sheet->states != nullptr ? sheet->states->settings : nullptr;
}

// The item array belongs to the record; it stays null for an entry without items.
void FreeCtlStateRecord(CTLSTATE* state) {
  if (state == nullptr) return;
  GlobalFree(state->items);
  GlobalFree(state);
}

// The option states hang off the record, so they are released while it still exists.
void FreeSettingStateRecord(SETSTATE* state) {
  if (state == nullptr) return;
  CTX_FreeItemStates(state);
  cst_FreeState(state->state);
  GlobalFree(state);
}

// Frees every list's payload with its own release, then the list.
template <typename T>
void FreeListWith(LIST** list, void (*release)(T*)) {
  // The loop takes a null payload for the end of the list, so a list freed this way must hold
  // none. UTL_ListFree then gets the address of the caller's pointer.
  if (list == nullptr || *list == nullptr) return;
  LISTNODE* it = nullptr;
  for (void* p = UTL_ListFirst(*list, &it); p != nullptr; p = UTL_ListNext(it, &it)) release(static_cast<T*>(p));
  UTL_ListFree(list);
}

// The release CTX_AddAux gives to records of the kAuxEdit list that bring none; both texts belong
// to the record.
void ReleaseEditRecord(void* record) {
  auto* edit = static_cast<EDITRECORD*>(record);
  GlobalFree(edit->stored);
  GlobalFree(edit->shown);
  GlobalFree(edit);
}

// An auxiliary record with what it holds, and its node's payload.
void ReleaseAux(AUXRECORD* aux) {
  // A record without a release function goes to GlobalFree, so it must then be a single global
  // block that owns nothing further.
  if (aux == nullptr) return;
  if (aux->record != nullptr) {
    if (aux->release != nullptr) aux->release(aux->record);
    else GlobalFree(aux->record);
  }
  GlobalFree(aux);
}

// The cache record owns its option list, so pointers to the list or to its entries and names end
// here.
void FreeCacheRecord(OPTCACHEREC* record) {
  if (record == nullptr) return;
  ddd_ListFree(record->list);
  GlobalFree(record);
}

// The DC goes first: GDI does not delete a bitmap that is still selected into a DC.
void ReleaseBitmapNode(BITMAPNODE* node) {
  if (node->dc != 0) DeleteDC(node->dc);
  if (node->bitmap != 0) DeleteObject(node->bitmap);
  GlobalFree(node);
}

// The working value of a setting as the option lists hold values: numbers
// in the low bytes, texts as their address.
bool WorkingValue(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id, uintptr_t* value) {
  // Eight aligned bytes, enough for the largest thing read back out of it below, an address.
  alignas(8) uint8_t raw[8] = {};
  uint16_t type = 0;
  uint32_t size = 0;
  if (dma_GetValueEx(id, devmode, settings, &type, &size, raw) != DMA_OK) return false;
  *value = 0;
  // Texts and fonts arrive as an address, copied whole. A number fills at most four low bytes of
  // the word cleared before, so a two-byte 7 becomes exactly 7 and can be compared with an option
  // entry's value.
  if (type == DMA_TYPE_STRING || type == DMA_TYPE_LOGFONT) std::memcpy(value, raw, sizeof(uintptr_t));
  else std::memcpy(value, raw, size < 4 ? size : 4);
  return true;
}

// Checks n against the count of the state record, not of the entry; null also when the control was
// never registered for this window.
const CTLSTATEITEM* StateElement(HWND window, const CTLENTRY* entry, int32_t n) {
  CTLSTATE* state = CTX_CtlStateOf(window, entry);
  if (state == nullptr || n < 0 || static_cast<uint32_t>(n) >= state->count) return nullptr;
  return &state->items[n];
}

}  // namespace

// ---- window and sheet --------------------------------------------------------

UISHEET* CTX_SheetOfDlg(HWND window) {
  // The word is taken for a sheet pointer without further test, so a dialog passed here must keep
  // a UISHEET or 0 in DWLP_USER.
  if (window == 0) return nullptr;
  return reinterpret_cast<UISHEET*>(GetWindowLongPtrW(window, DWLP_USER));
}

UISESSION* CTX_SessionFromDlg(HWND window) {
  UISHEET* sheet = CTX_SheetOfDlg(window);
  return sheet != nullptr ? sheet->session : nullptr;
}

// Hands out the sheet's own working blocks, not copies: what is written through them is the
// sheet's current state, and the caller must not free them.
int CTX_DevmodesFromDlg(HWND window, DRV_DEVMODE** devmode, DRV_PRINTER_SETTINGS** settings) {
  UISHEET* sheet = CTX_SheetOfDlg(window);
  if (sheet == nullptr || devmode == nullptr || settings == nullptr) return 0;
  *devmode = sheet->working.devmode;
  *settings = sheet->working.settings;
  return 1;
}

// These blocks are what CTX_RestoreWorking falls back on, so writing to them would change what a
// reset returns to.
int CTX_InitialDevmodesFromDlg(HWND window, DRV_DEVMODE** devmode, DRV_PRINTER_SETTINGS** settings) {
  UISHEET* sheet = CTX_SheetOfDlg(window);
  if (sheet == nullptr || devmode == nullptr || settings == nullptr) return 0;
  *devmode = sheet->initial.devmode;
  *settings = sheet->initial.settings;
  return 1;
}

// Allocates both blocks or neither. The fields are overwritten without a look at their old
// content, so a filled snapshot has to go through CTX_SnapshotFree first.
int CTX_SnapshotNew(SETSNAPSHOT* snapshot) {
  if (snapshot == nullptr) return 0;
  *snapshot = SETSNAPSHOT{};
  snapshot->devmode = static_cast<DRV_DEVMODE*>(GlobalAlloc(GPTR, kDevmodeFullSize));
  if (snapshot->devmode == nullptr) return 0;
  snapshot->settings = static_cast<DRV_PRINTER_SETTINGS*>(GlobalAlloc(GPTR, kPrinterSettingsSize));
  if (snapshot->settings == nullptr) {
    GlobalFree(snapshot->devmode);
    snapshot->devmode = nullptr;
    return 0;
  }
  return 1;
}

// Clears the fields after freeing, so CTX_SnapshotValid answers false from then on.
int CTX_SnapshotFree(SETSNAPSHOT* snapshot) {
  if (snapshot == nullptr) return 1;
  GlobalFree(snapshot->devmode);
  GlobalFree(snapshot->settings);
  GlobalFree(snapshot->extra);
  *snapshot = SETSNAPSHOT{};
  return 1;
}

// The target must already have its two blocks from CTX_SnapshotNew; the copy fills them and does
// not create them.
int CTX_SnapshotCopy(SETSNAPSHOT* target, const SETSNAPSHOT* source) {
  if (target == nullptr || source == nullptr || !CTX_SnapshotValid(target) || !CTX_SnapshotValid(source)) return 0;
  // Copying a snapshot onto itself would give memcpy overlapping blocks.
  if (target == source) return 1;
  // The extra block is allocated before the target is touched, so a failed allocation leaves the
  // target as it was.
  void* extra = nullptr;
  // Only the low 16 bits count as the size: 0x10010 would copy 16 bytes.
  const uint32_t extraSize = source->extraSize & 0xFFFF;
  if (source->extra != nullptr && extraSize > 0) {
    extra = GlobalAlloc(GPTR, extraSize);
    if (extra == nullptr) return 0;
    std::memcpy(extra, source->extra, extraSize);
  }
  // The contents go into the existing blocks, so devmode and settings pointers handed out earlier,
  // as in a call context, stay good. The extra block is exchanged, so an earlier pointer to it
  // does not.
  std::memcpy(target->devmode, source->devmode, kDevmodeFullSize);
  std::memcpy(target->settings, source->settings, kPrinterSettingsSize);
  GlobalFree(target->extra);
  target->extra = extra;
  // A source without extra data leaves the target without any, and the size follows the pointer.
  target->extraSize = extra != nullptr ? extraSize : 0;
  return 1;
}

// The extra block is optional and does not count here.
bool CTX_SnapshotValid(const SETSNAPSHOT* snapshot) {
  return snapshot != nullptr && snapshot->devmode != nullptr && snapshot->settings != nullptr;
}

// The session is borrowed and must outlive the sheet. Nothing is stored in a window here:
// CTX_SheetOfDlg finds the sheet once a dialog's DWLP_USER holds it.
UISHEET* CTX_SheetNew(HWND sheetWindow, UISESSION* session, const SETSNAPSHOT* initial,
                      const SETSNAPSHOT* applied) {
  if (session == nullptr || !CTX_SnapshotValid(initial)) return nullptr;
  auto* sheet = NewBlock<UISHEET>();
  if (sheet == nullptr) return nullptr;
  sheet->session = session;
  sheet->sheetWindow = sheetWindow;
  // Working and initial start equal but in separate blocks, so edits to the first leave the second
  // untouched.
  bool ok = CTX_SnapshotNew(&sheet->working) && CTX_SnapshotCopy(&sheet->working, initial) &&
            CTX_SnapshotNew(&sheet->initial) && CTX_SnapshotCopy(&sheet->initial, initial);
  // The applied snapshot is optional. Without one it stays empty, and CTX_RestoreWorking goes back
  // to the initial values until CTX_CommitWorking makes one.
  if (ok && CTX_SnapshotValid(applied))
    ok = CTX_SnapshotNew(&sheet->applied) && CTX_SnapshotCopy(&sheet->applied, applied);
  // From here each step runs only if those before it succeeded, so the first failure ends the
  // building.
  for (LIST*& aux : sheet->aux)
    if (ok) ok = (aux = UTL_ListNew()) != nullptr;
  if (ok) ok = (sheet->states = NewBlock<CTXSTATELISTS>()) != nullptr;
  if (ok) ok = (sheet->states->controls = UTL_ListNew()) != nullptr && (sheet->states->settings = UTL_ListNew()) != nullptr;
  // A half-built sheet can be freed like a full one, as the parts not reached are still null. The
  // call also sets sheet to null, which becomes the return value.
  if (!ok) CTX_SheetFree(&sheet);
  return sheet;
}

// Takes the address of the pointer so that it can clear it. The session stays, and windows that
// still hold the sheet in DWLP_USER must not look it up afterwards.
int CTX_SheetFree(UISHEET** sheet) {
  if (sheet == nullptr || *sheet == nullptr) return 1;
  UISHEET* s = *sheet;
  CTX_FreeSnapshots(s);
  if (s->states != nullptr) {
    FreeListWith<CTLSTATE>(&s->states->controls, FreeCtlStateRecord);
    FreeListWith<SETSTATE>(&s->states->settings, FreeSettingStateRecord);
    GlobalFree(s->states);
  }
  // The lists give back only their own nodes: the records are freed here.
  for (LIST*& aux : s->aux) {
    // Releasing the payload leaves the node in place, so its next pointer can still be read;
    // CTX_FreeAuxOf removes nodes on the way and has to read it earlier.
    for (LISTNODE* node = aux != nullptr ? aux->head : nullptr; node != nullptr; node = node->next)
      ReleaseAux(static_cast<AUXRECORD*>(node->payload));
    UTL_ListFree(&aux);
  }
  GlobalFree(s);
  *sheet = nullptr;
  return 1;
}

// The sheet itself stays, with empty snapshots. Call contexts filled from it before hold dead
// pointers from here on.
void CTX_FreeSnapshots(UISHEET* sheet) {
  if (sheet == nullptr) return;
  CTX_SnapshotFree(&sheet->working);
  CTX_SnapshotFree(&sheet->initial);
  CTX_SnapshotFree(&sheet->applied);
}

int CTX_RestoreWorking(UISHEET* sheet, int toInitial) {
  if (sheet == nullptr) return 0;
  // A nonzero toInitial picks the initial values; 0 picks the last applied ones, or the initial
  // ones as long as nothing was applied.
  const SETSNAPSHOT* from = toInitial == 0 && CTX_SnapshotValid(&sheet->applied) ? &sheet->applied : &sheet->initial;
  return CTX_SnapshotCopy(&sheet->working, from);
}

// Makes the working values the ones that CTX_RestoreWorking with 0 returns to.
int CTX_CommitWorking(UISHEET* sheet) {
  if (sheet == nullptr || !CTX_SnapshotValid(&sheet->working)) return 0;
  if (!CTX_SnapshotValid(&sheet->applied)) {
    // An applied snapshot that is not valid may still own some block, and CTX_SnapshotNew would
    // overwrite the pointer to it.
    CTX_SnapshotFree(&sheet->applied);
    if (!CTX_SnapshotNew(&sheet->applied)) return 0;
  }
  return CTX_SnapshotCopy(&sheet->applied, &sheet->working);
}

// ---- control-group registry --------------------------------------------------

CTLREGISTRY* CTX_GroupRegistryNew(const PAGEDEF* const* pages, uint32_t count) {
  auto* registry = NewBlock<CTLREGISTRY>();
  if (registry == nullptr) return nullptr;
  registry->slots = NewBlock<CTLGROUP*>(kCtxGroupSlots);
  registry->defs = NewBlock<const PAGEDEF*>(kCtxGroupSlots);
  registry->cache = UTL_ListNew();
  // All three parts are required: one failure gives the others back and there is no registry at
  // all.
  if (registry->slots == nullptr || registry->defs == nullptr || registry->cache == nullptr) {
    GlobalFree(registry->slots);
    GlobalFree(registry->defs);
    UTL_ListFree(&registry->cache);
    GlobalFree(registry);
    return nullptr;
  }
  // The group key is the index into both arrays, and the first page with a key wins. Pages with
  // the keys 1, 4 and 1 fill slot 1 from the first and slot 4 from the second; the third is passed
  // over, as is a page whose key is kCtxGroupSlots or more.
  for (uint32_t key = 0; key < kCtxGroupSlots && pages != nullptr; ++key) {
    for (uint32_t i = 0; i < count; ++i) {
      const PAGEDEF* p = pages[i];
      if (p == nullptr || p->groupKey != key) continue;
      // The definition is kept even when the page has no control group, so CTX_GroupDefOfDlg can
      // answer where CTX_GroupOfDlg gives null.
      registry->defs[key] = p;
      if (p->group != nullptr) {
        // A failed copy leaves the slot empty.
        registry->slots[key] = NewBlock<CTLGROUP>();
        // Copies the group record alone; its entries pointer still leads to the definition's
        // table, which the registry never frees.
        if (registry->slots[key] != nullptr) *registry->slots[key] = *p->group;
      }
      break;
    }
  }
  return registry;
}

// The page definitions are left alone, only the array pointing to them goes. Option lists still in
// the cache are freed whatever their reference count, so no control may use one afterwards.
int CTX_GroupRegistryFree(CTLREGISTRY* registry) {
  if (registry == nullptr) return 1;
  if (registry->slots != nullptr)
    for (uint32_t i = 0; i < kCtxGroupSlots; ++i) GlobalFree(registry->slots[i]);
  GlobalFree(registry->slots);
  GlobalFree(registry->defs);
  FreeListWith<OPTCACHEREC>(&registry->cache, FreeCacheRecord);
  GlobalFree(registry);
  return 1;
}

// Null can mean a key out of range, a page without a group or a window without a session.
CTLGROUP* CTX_GroupOfDlg(HWND window, int32_t key) {
  if (key < 0 || key >= static_cast<int32_t>(kCtxGroupSlots)) return nullptr;
  CTLREGISTRY* registry = RegistryOf(window);
  return registry != nullptr && registry->slots != nullptr ? registry->slots[key] : nullptr;
}

const PAGEDEF* CTX_GroupDefOfDlg(HWND window, int32_t key) {
  if (key < 0 || key >= static_cast<int32_t>(kCtxGroupSlots)) return nullptr;
  CTLREGISTRY* registry = RegistryOf(window);
  return registry != nullptr && registry->defs != nullptr ? registry->defs[key] : nullptr;
}

// On failure the two out values are left untouched.
int CTX_GroupEntries(HWND window, int32_t key, const CTLENTRY** table, uint32_t* count) {
  const CTLGROUP* group = CTX_GroupOfDlg(window, key);
  if (group == nullptr || table == nullptr || count == nullptr) return 0;
  *table = group->entries;
  *count = group->count;
  return 1;
}

const CTLENTRY* CTX_GroupCtlTable(HWND window, int32_t key) {
  const CTLGROUP* group = CTX_GroupOfDlg(window, key);
  return group != nullptr ? group->entries : nullptr;
}

// -1 says there is no group, 0 that the group has no entries.
int32_t CTX_GroupCtlCount(HWND window, int32_t key) {
  const CTLGROUP* group = CTX_GroupOfDlg(window, key);
  return group != nullptr ? static_cast<int32_t>(group->count) : -1;
}

// ---- control entries and items -----------------------------------------------

int CTX_CtlId(const CTLENTRY* entry, int32_t* id) {
  if (entry == nullptr || id == nullptr) return 0;
  *id = entry->controlId;
  return 1;
}

int32_t CTX_CtlItemCount(const CTLENTRY* entry) {
  return entry != nullptr ? static_cast<int32_t>(entry->itemCount) : -1;
}

// Reads the entry's data as another entry. The data pointer means different things for different
// controls, so call this only for an entry whose data is a control entry.
const CTLENTRY* CTX_LinkedCtl(const CTLENTRY* entry) {
  return entry != nullptr ? static_cast<const CTLENTRY*>(entry->data) : nullptr;
}

int CTX_CtlKind(const CTLENTRY* entry, uint16_t* kind) {
  if (entry == nullptr || kind == nullptr) return 0;
  *kind = static_cast<uint16_t>(entry->kind);
  return 1;
}

// The table carries no count, so nothing stops an index past its end: the caller keeps n below the
// group's count. Only the low 16 bits are used, so 0x10002 gives entry 2.
const CTLENTRY* CTX_CtlAt(const CTLENTRY* table, uint32_t n) {
  return table != nullptr ? &table[n & 0xFFFF] : nullptr;
}

// Bounded by the entry's own count, unlike CTX_CtlAt, and reads the static table, not the run-time
// state.
const CTLITEM* CTX_CtlItemAt(const CTLENTRY* entry, int32_t n) {
  if (entry == nullptr || entry->items == nullptr || n < 0 || static_cast<uint32_t>(n) >= entry->itemCount)
    return nullptr;
  return &entry->items[n];
}

const CTLENTRY* CTX_FindCtl(HWND window, int32_t key, int32_t controlId) {
  const CTLGROUP* group = CTX_GroupOfDlg(window, key);
  if (group == nullptr || group->entries == nullptr) return nullptr;
  // If an id occurs twice in the group, the first entry is found.
  for (uint32_t i = 0; i < group->count; ++i)
    if (group->entries[i].controlId == controlId) return &group->entries[i];
  return nullptr;
}

int CTX_FindItemIndex(const CTLENTRY* entry, DDMID id, uint32_t* index) {
  // The index is 0 both for the first item and for no match, so the return value has to be tested.
  if (index != nullptr) *index = 0;
  if (entry == nullptr || entry->items == nullptr) return 0;
  for (uint32_t i = 0; i < entry->itemCount; ++i) {
    if (entry->items[i].id == id) {
      if (index != nullptr) *index = i;
      return 1;
    }
  }
  return 0;
}

const CTLENTRY* CTX_FindSiblingCtl(const CTLCALLCTX* context, HWND window, const CTLENTRY* entry, uint32_t kind) {
  if (context == nullptr || entry == nullptr) return nullptr;
  const CTLGROUP* group = CTX_GroupOfDlg(window, context->groupKey);
  if (group == nullptr || group->entries == nullptr) return nullptr;
  for (uint32_t i = 0; i < group->count; ++i) {
    const CTLENTRY& e = group->entries[i];
    // Siblings are recognised by sharing the very same item array; an equal copy of it does not
    // count. The entry itself is a candidate too and is returned if its kind fits and no earlier
    // one does.
    if (e.items == entry->items && e.kind == kind) return &e;
  }
  return nullptr;
}

// Static items and run-time records begin with the same two words, id and second id, so one
// function can read both.
int CTX_ItemFields(const void* item, DDMID* id, uint16_t* second, uint32_t* value, uint32_t** text) {
  if (item == nullptr) return 0;
  // A static item has only the two words: its callers pass no value or
  // text pointer, which are read from a run-time record alone.
  const auto* words = static_cast<const uint16_t*>(item);
  if (id != nullptr) *id = words[0];
  if (second != nullptr) *second = words[1];
  auto* record = const_cast<CTLITEMREC*>(static_cast<const CTLITEMREC*>(item));
  if (value != nullptr) *value = record->value;
  // This is the address of the field inside the record, so the caller can change the text there,
  // as long as the control's state lives.
  if (text != nullptr) *text = &record->text;
  return 1;
}

uint16_t CTX_ItemSecondId(const void* item) {
  return item != nullptr ? static_cast<const uint16_t*>(item)[1] : 0;
}

// Joins the two leading words into one number, the id in the low half: id 7 with second id 1 gives
// 0x00010007. The bytes are copied because an item need only be aligned for 16-bit words.
uint32_t CTX_ItemIdPair(const void* item) {
  if (item == nullptr) return 0;
  uint32_t pair = 0;
  std::memcpy(&pair, item, 4);
  return pair;
}

DDMID CTX_ItemValueId(const void* item) { return item != nullptr ? static_cast<const uint16_t*>(item)[0] : 0; }

// ---- control states ----------------------------------------------------------

int CTX_AddCtlState(HWND window, const CTLENTRY* entry, LIST* list) {
  // Returns 0 when the state was added, 2 when the control already has one for this window, and -1
  // on failure. The same control id may be registered once per window, as the window is the second
  // key.
  if (entry == nullptr || list == nullptr) return -1;
  const auto key = static_cast<uint32_t>(entry->controlId);
  if (UTL_ListFind(list, key, window) != nullptr) return 2;
  auto* state = NewBlock<CTLSTATE>();
  if (state == nullptr) return -1;
  state->controlId = entry->controlId;
  // No item is current until CTX_SetCurItem names one; only an entry of exactly one item does
  // without that.
  state->current = kUiNoItem;
  state->count = entry->itemCount;
  if (state->count > 0) {
    state->items = NewBlock<CTLSTATEITEM>(state->count);
    if (state->items == nullptr) {
      GlobalFree(state);
      return -1;
    }
    // Only the id comes from the static item; the record's other fields start at zero.
    for (uint32_t i = 0; i < state->count; ++i) state->items[i].item.id = entry->items[i].id;
  }
  // The list owns the record once the push succeeds; until then it must be freed here.
  if (!UTL_ListPush(list, key, window, state)) {
    FreeCtlStateRecord(state);
    return -1;
  }
  return 0;
}

CTLSTATE* CTX_CtlStateOf(HWND window, const CTLENTRY* entry) {
  if (entry == nullptr) return nullptr;
  return static_cast<CTLSTATE*>(UTL_ListFind(ControlStates(window), static_cast<uint32_t>(entry->controlId), window));
}

int32_t CTX_CurIndex(HWND window, const CTLENTRY* entry) {
  // With a single item the answer is 0 whether or not a state exists, so such a control need not
  // be registered.
  if (entry != nullptr && entry->itemCount == 1) return 0;
  CTLSTATE* state = CTX_CtlStateOf(window, entry);
  return state != nullptr ? state->current : -1;
}

int CTX_SetCurItem(HWND window, const CTLENTRY* entry, int32_t n) {
  CTLSTATE* state = CTX_CtlStateOf(window, entry);
  // The entry is not tested for null here: CTX_CtlStateOf gives no state for a null entry, and
  // that is checked first.
  if (state == nullptr || n < 0 || static_cast<uint32_t>(n) >= entry->itemCount) return 0;
  state->current = n;
  return 1;
}

// Returns the state word of item n, not the item; -1 when the control has no state or n is out of
// range.
int32_t CTX_ItemAt(HWND window, const CTLENTRY* entry, int32_t n) {
  const CTLSTATEITEM* e = StateElement(window, entry, n);
  return e != nullptr ? static_cast<int32_t>(e->state) : -1;
}

// Joins the two lookups, so -1 can mean no current item as well as no state.
int32_t CTX_CurItemState(HWND window, const CTLENTRY* entry) {
  const int32_t n = CTX_CurIndex(window, entry);
  return n < 0 ? -1 : CTX_ItemAt(window, entry, n);
}

// Points into the state's item array, so the record may be written to, and the pointer ends with
// CTX_FreeCtlState or the sheet.
CTLITEMREC* CTX_ItemAtIndex(const CTLCALLCTX* context, const CTLENTRY* entry, int32_t n) {
  if (context == nullptr) return nullptr;
  const CTLSTATEITEM* e = StateElement(context->dialog, entry, n);
  return e != nullptr ? const_cast<CTLITEMREC*>(&e->item) : nullptr;
}

CTLITEMREC* CTX_CurItemOfCtl(HWND window, const CTLENTRY* entry) {
  const int32_t n = CTX_CurIndex(window, entry);
  if (n < 0) return nullptr;
  const CTLSTATEITEM* e = StateElement(window, entry, n);
  return e != nullptr ? const_cast<CTLITEMREC*>(&e->item) : nullptr;
}

// 0 means no setting; CTX_CtlState and CTX_CtlConflictInfo rely on that.
DDMID CTX_CurItemValue(HWND window, const CTLENTRY* entry) {
  const CTLITEMREC* item = CTX_CurItemOfCtl(window, entry);
  if (item != nullptr) return item->id;
  // An entry of one item has no state of its own to hold its index.
  const int32_t n = CTX_CurIndex(window, entry);
  const CTLITEM* fixed = n >= 0 ? CTX_CtlItemAt(entry, n) : nullptr;
  return fixed != nullptr ? fixed->id : 0;
}

int CTX_FreeCtlState(HWND window, int32_t controlId, LIST* list) {
  const auto key = static_cast<uint32_t>(controlId);
  auto* state = static_cast<CTLSTATE*>(UTL_ListFind(list, key, window));
  if (state == nullptr) return 0;
  // Taken out of the list before it is freed, so the list never holds a dead payload.
  UTL_ListRemove(list, key, window);
  FreeCtlStateRecord(state);
  return 1;
}

// ---- option lists ------------------------------------------------------------

int CTX_AcquireOptionList(HWND window, const RSM_Module* module, DDD_MODEL* model, DDMID id,
                          const DMD_NAME_TABLE* names, DDD_OPTION_LIST** list) {
  // Returns 0 with a list, -2 when none could be built for the setting, and -1 for the other
  // failures. Each success counts as one reference, to be given back with CTX_ReleaseOptionList.
  if (list == nullptr) return -1;
  *list = nullptr;
  UISHEET* sheet = CTX_SheetOfDlg(window);
  CTLREGISTRY* registry = RegistryOf(window);
  if (sheet == nullptr || registry == nullptr || registry->cache == nullptr) return -1;
  // A cached list is returned as it was built: module, model, names and the present working values
  // matter only to the call that builds it. To see changed values it must first be released down
  // to nothing.
  if (OPTCACHEREC* cached = CTX_FindCachedOptionList(window, id)) {
    ++cached->references;
    *list = cached->list;
    return 0;
  }
  UNITSMODE units{};
  UTL_GetUnitsMode(sheet->session, &units);
  const DDD_LIST_CONTEXT context{sheet->working.devmode, sheet->working.settings, names, UTL_MeasureUnits(units)};
  DDD_OPTION_LIST* built = ddd_BuildOptionList(module, model, id, &context);
  if (built == nullptr) return -2;
  auto* record = NewBlock<OPTCACHEREC>();
  // Pushed with 0 as second key and looked up with any, because the cache belongs to the session's
  // registry and serves all its windows.
  if (record == nullptr || !UTL_ListPush(registry->cache, id, 0, record)) {
    GlobalFree(record);
    // A list that could not be cached has no owner, so it is freed rather than returned.
    ddd_ListFree(built);
    return -1;
  }
  *record = OPTCACHEREC{id, built, 1};
  *list = built;
  return 0;
}

int CTX_ReleaseOptionList(HWND window, DDMID id) {
  OPTCACHEREC* record = CTX_FindCachedOptionList(window, id);
  if (record == nullptr) return 0;
  // The test is for 0 or less because a list borrowed by CTX_CurOptionOfItem sits in the cache
  // with 0 references. A release straight after that reaches -1 and frees it; an acquire makes it
  // 1, and the matching release reaches 0 and frees it as well.
  if (--record->references <= 0) {
    UTL_ListRemove(RegistryOf(window)->cache, id, kUtlAnyKey);
    FreeCacheRecord(record);
  }
  return 1;
}

OPTCACHEREC* CTX_FindCachedOptionList(HWND window, DDMID id) {
  CTLREGISTRY* registry = RegistryOf(window);
  return registry != nullptr ? static_cast<OPTCACHEREC*>(UTL_ListFind(registry->cache, id, kUtlAnyKey)) : nullptr;
}

// Looks in the cache only: nothing is built and no reference is counted, so the list lasts as long
// as somebody else's reference.
DDD_OPTION_LIST* CTX_OptionListOfItem(const CTLCALLCTX* context, DDMID id) {
  if (context == nullptr) return nullptr;
  OPTCACHEREC* record = CTX_FindCachedOptionList(context->dialog, id);
  return record != nullptr ? record->list : nullptr;
}

// Goes by the static item's setting, so it needs no control state, but the list must have been
// acquired before.
DDD_OPTION_LIST* CTX_OptionListAt(HWND window, const CTLENTRY* entry, int32_t n) {
  const CTLITEM* item = CTX_CtlItemAt(entry, n);
  if (item == nullptr) return nullptr;
  OPTCACHEREC* record = CTX_FindCachedOptionList(window, item->id);
  return record != nullptr ? record->list : nullptr;
}

DDD_OPTION_LIST* CTX_CurOptionList(HWND window, const CTLENTRY* entry) {
  const int32_t n = CTX_CurIndex(window, entry);
  return n >= 0 ? CTX_OptionListAt(window, entry, n) : nullptr;
}

// This is the title of the whole option list of item n, not the name of one of its options.
const char16_t* CTX_OptionNameAt(HWND window, const CTLENTRY* entry, int32_t n) {
  return ddd_ListGetTitle(CTX_OptionListAt(window, entry, n));
}

// For texts value is the address of the characters, for numbers the address of the number. Returns
// the index of the first match, or kUiNoItem.
int32_t CTX_FindOption(const DDD_OPTION_LIST* list, const void* value, uint16_t type) {
  // A text is only ever an entry of a list of texts: a number list's
  // values are no addresses to read.
  if (list == nullptr || value == nullptr || (type == DMA_TYPE_STRING && list->valueType != DMA_TYPE_STRING))
    return kUiNoItem;
  for (uint32_t i = 0; i < list->count; ++i) {
    const DDD_OPTION_ENTRY& e = list->entries[i];
    // Texts compare as texts; numbers sit in the low bytes of the entry.
    const void* mine = type == DMA_TYPE_STRING ? e.value : static_cast<const void*>(&e.value);
    // Only a text entry can be null here, since the address of a number field never is.
    if (mine == nullptr) continue;
    if (ddd_CompareValues(type, mine, value) == 0) return static_cast<int32_t>(i);
  }
  return kUiNoItem;
}

int CTX_CurOptionOfItem(const CTLCALLCTX* context, DDMID id, DDD_OPTION_ENTRY** option) {
  if (context == nullptr || option == nullptr) return 0;
  *option = nullptr;
  // A list that a control already holds is used without touching its count; only a missing one is
  // built.
  DDD_OPTION_LIST* list = CTX_OptionListOfItem(context, id);
  if (list == nullptr) {
    if (CTX_AcquireOptionList(context->dialog, sys_GetResourceModule(), context->model, id, nullptr, &list) != 0)
      return 0;
    // Borrowed, not held: the list stays cached while the entry handed out is
    // in use, and the next release of the setting by a control frees it, so a
    // page that acquires and releases it again gets a fresh build.
    --CTX_FindCachedOptionList(context->dialog, id)->references;
  }
  uintptr_t value = 0;
  if (!WorkingValue(context->devmode, context->settings, id, &value)) return 0;
  // For a text list the word already is the address to compare with; for a number list the
  // comparison needs the address of the word itself.
  const void* sought = list->valueType == DMA_TYPE_STRING ? reinterpret_cast<const void*>(value)
                                                          : static_cast<const void*>(&value);
  const int32_t n = CTX_FindOption(list, sought, list->valueType);
  // The working value may be one the list does not offer. The list stays cached all the same.
  if (n < 0) return 0;
  *option = ddd_ListGetEntryPtr(list, n);
  return *option != nullptr ? 1 : 0;
}

// The name lies in the cached list, so it must be copied if it is to outlive the list's release.
int CTX_OptionNameOfItem(const CTLCALLCTX* context, DDMID id, const char16_t** name) {
  DDD_OPTION_ENTRY* option = nullptr;
  if (name == nullptr || !CTX_CurOptionOfItem(context, id, &option)) return 0;
  *name = option->name;
  return 1;
}

// Gives the title of the setting's list, where CTX_OptionNameOfItem gives the name of the chosen
// option, and it builds no list that is not cached.
int CTX_OptionName(const CTLCALLCTX* context, DDMID id, const char16_t** name) {
  if (name == nullptr) return 0;
  *name = ddd_ListGetTitle(CTX_OptionListOfItem(context, id));
  return *name != nullptr ? 1 : 0;
}

// ---- setting states ----------------------------------------------------------

int CTX_AllocItemStates(SETSTATE* state, uint32_t count) {
  if (state == nullptr) return 0;
  // Earlier option states go first, so the function also serves to change the number. A count of 0
  // leaves none and counts as success.
  CTX_FreeItemStates(state);
  if (count == 0) return 1;
  state->options = NewBlock<CST_STATE*>(count);
  if (state->options == nullptr) return 0;
  // Set before the slots are filled, so that CTX_FreeItemStates covers the whole array if a later
  // allocation fails; slots not reached are null and skipped.
  state->count = count;
  for (uint32_t i = 0; i < count; ++i) {
    if ((state->options[i] = cst_AllocState()) == nullptr) {
      CTX_FreeItemStates(state);
      return 0;
    }
  }
  return 1;
}

void CTX_FreeItemStates(SETSTATE* state) {
  if (state == nullptr || state->options == nullptr) return;
  for (uint32_t i = 0; i < state->count; ++i)
    if (state->options[i] != nullptr) cst_FreeState(state->options[i]);
  GlobalFree(state->options);
  state->options = nullptr;
  state->count = 0;
}

int CTX_AddSettingState(HWND window, DDMID id, uint32_t count) {
  LIST* list = SettingStates(window);
  if (list == nullptr) return -1;
  // The window is no part of the key: a second page asking for the same setting gets 2 and shares
  // the first page's state, with the number of options given then.
  if (UTL_ListFind(list, id, kUtlAnyKey) != nullptr) return 2;
  auto* state = NewBlock<SETSTATE>();
  if (state == nullptr) return -1;
  state->id = id;
  state->state = cst_AllocState();
  if (state->state == nullptr || !CTX_AllocItemStates(state, count) || !UTL_ListPush(list, id, 0, state)) {
    FreeSettingStateRecord(state);
    return -1;
  }
  return 0;
}

SETSTATE* CTX_SettingStateOf(HWND window, DDMID id) {
  return static_cast<SETSTATE*>(UTL_ListFind(SettingStates(window), id, kUtlAnyKey));
}

CST_STATE* CTX_SettingCstOfDlg(HWND window, DDMID id) {
  SETSTATE* state = CTX_SettingStateOf(window, id);
  return state != nullptr ? state->state : nullptr;
}

// The state of option n of the setting, bounded by the number CTX_AddSettingState was given.
CST_STATE* CTX_SettingItemCstOfDlg(HWND window, DDMID id, int32_t n) {
  SETSTATE* state = CTX_SettingStateOf(window, id);
  if (state == nullptr || state->options == nullptr || n < 0 || static_cast<uint32_t>(n) >= state->count)
    return nullptr;
  return state->options[n];
}

int CTX_GetState(HWND window, DDMID id, uint16_t* state, uint16_t* value) {
  if (state == nullptr) return 0;
  DDD_MODEL* model = CTX_ModelFromDlg(window);
  // Stays 0 when there is no model, so the rule's outcome decides then.
  uint16_t flags = 0;
  if (model != nullptr &&
      dmd_LookupValueAttr(id, static_cast<const DMD_VALUE_ATTRS*>(model->specialFiles), &flags) != 0) {
    // Attributes go before the rule's outcome, hidden before fixed, and fixed on before fixed off:
    // flags 0x0C give 6 and flags 0x18 give 1. On these paths value is not written, so the caller
    // has to preset it.
    if ((flags & kAttrHidden) != 0) {
      *state = kStateHidden;
      return 1;
    }
    if ((flags & (kAttrFixedOn | kAttrFixedOff)) != 0) {
      *state = (flags & kAttrFixedOn) != 0 ? kStateFixedOn : kStateFixedOff;
      return 1;
    }
  }
  const CST_STATE* cst = CTX_SettingCstOfDlg(window, id);
  if (cst == nullptr) return 0;
  *state = cst->outcome;
  if (value != nullptr) *value = cst->conflictMask;
  return 1;
}

// Writes only the rule's outcome. CTX_GetState goes on reporting the fixed state for a setting
// that an attribute decides.
int CTX_SetGroupValue(HWND window, DDMID id, uint16_t code) {
  CST_STATE* cst = CTX_SettingCstOfDlg(window, id);
  if (cst == nullptr) return 0;
  cst->outcome = code;
  return 1;
}

// Reads the option's own outcome; the attributes CTX_GetState honours are not consulted here.
int CTX_GroupItemState(HWND window, DDMID id, int32_t n, uint16_t* code, uint16_t* value) {
  const CST_STATE* cst = CTX_SettingItemCstOfDlg(window, id, n);
  if (cst == nullptr) return 0;
  if (code != nullptr) *code = cst->outcome;
  if (value != nullptr) *value = cst->conflictMask;
  return 1;
}

int CTX_SetGroupItemValue(HWND window, DDMID id, int32_t n, uint16_t code) {
  CST_STATE* cst = CTX_SettingItemCstOfDlg(window, id, n);
  if (cst == nullptr) return 0;
  cst->outcome = code;
  return 1;
}

// Answers for the setting of the control's current item, so it changes with CTX_SetCurItem; 0 when
// no item is current.
int CTX_CtlState(HWND window, const CTLENTRY* entry, uint16_t* state, uint16_t* value) {
  const DDMID id = CTX_CurItemValue(window, entry);
  return id != 0 ? CTX_GetState(window, id, state, value) : 0;
}

// The list handed out stays the property of the setting's state and must not be freed by the
// caller.
int CTX_CtlConflictInfo(HWND window, const CTLENTRY* entry, uint16_t** pointer, uint16_t* word) {
  const DDMID id = CTX_CurItemValue(window, entry);
  CST_STATE* cst = id != 0 ? CTX_SettingCstOfDlg(window, id) : nullptr;
  if (cst == nullptr) return 0;
  // The settings the conflict touched: the list and its count.
  if (pointer != nullptr) *pointer = cst->affectedList;
  if (word != nullptr) *word = cst->affectedCount;
  return 1;
}

// Succeeds also when the setting has no state, unlike CTX_FreeCtlState, which then returns 0.
int CTX_GroupStateFree(DDMID id, LIST* list) {
  auto* state = static_cast<SETSTATE*>(UTL_ListFind(list, id, kUtlAnyKey));
  if (state == nullptr) return 1;
  UTL_ListRemove(list, id, kUtlAnyKey);
  FreeSettingStateRecord(state);
  return 1;
}

int CTX_GetRange(const CTLCALLCTX* context, const CTLENTRY* entry, int32_t* low, int32_t* high) {
  if (context == nullptr || entry == nullptr || low == nullptr || high == nullptr) return 0;
  // Controls of kind 1 have their limits here and not in an option list.
  if (entry->kind == 1) {
    switch (CTX_CurItemValue(context->dialog, entry)) {
      case 306: *low = 7, *high = 600; break;
      case 359: *low = 5, *high = 24; break;
      case 385: *low = 50, *high = 240; break;
      // Another setting leaves low and high as they are while the result is still 1, so the caller
      // must preset both.
      default: break;
    }
    return 1;
  }
  const DDD_OPTION_LIST* list = CTX_CurOptionList(context->dialog, entry);
  if (list == nullptr) return 0;
  switch (list->kind) {
    // The range is that of a position counted from 1: a list of five options gives 1 to 5.
    case 2:
      *low = 1;
      *high = static_cast<int32_t>(list->count);
      return 1;
    case 4:
    case 6: {
      // In these lists the first two entries are not choices but the lower and the upper limit, so
      // fewer than two give no range.
      if (list->count < 2) return 0;
      // A list of kind 6 is read as short numbers whatever its own value type says.
      const uint16_t type = list->kind == 4 ? list->valueType : DMA_TYPE_SHORT;
      *low = ddd_VariantToInt(type, &list->entries[0].value);
      *high = ddd_VariantToInt(type, &list->entries[1].value);
      return 1;
    }
    default: return 0;
  }
}

// ---- auxiliary lists ---------------------------------------------------------

LIST** CTX_AuxListOf(int n, HWND window) {
  // Gives the address of the list pointer, not the list. The bound of 2 goes with the three rounds
  // of CTX_FreeAuxOf.
  UISHEET* sheet = CTX_SheetOfDlg(window);
  if (sheet == nullptr || n < 0 || n > 2) return nullptr;
  return &sheet->aux[n];
}

// Returns the caller's record without its holder. CTX_FreeAuxOf compares the key with the dialog
// handle, so a record meant to go with its dialog needs that handle as key.
void* CTX_FindAux(int n, HWND window, int32_t controlId, uint32_t key) {
  LIST** list = CTX_AuxListOf(n, window);
  if (list == nullptr) return nullptr;
  auto* record = static_cast<AUXRECORD*>(UTL_ListFind(*list, static_cast<uint32_t>(controlId), key));
  return record != nullptr ? record->record : nullptr;
}

// Only on 0 does the list take over the record; after 2, already there, or -1 it still belongs to
// the caller.
int CTX_AddAux(int n, HWND window, int32_t controlId, uint32_t key, void* record, void (*release)(void*)) {
  LIST** list = CTX_AuxListOf(n, window);
  if (list == nullptr || *list == nullptr) return -1;
  if (UTL_ListFind(*list, static_cast<uint32_t>(controlId), key) != nullptr) return 2;
  auto* aux = NewBlock<AUXRECORD>();
  if (aux == nullptr) return -1;
  *aux = AUXRECORD{controlId, record, n == kAuxEdit && release == nullptr ? ReleaseEditRecord : release};
  if (!UTL_ListPush(*list, static_cast<uint32_t>(controlId), key, aux)) {
    // Frees the holder alone, because the record goes back to the caller on failure.
    GlobalFree(aux);
    return -1;
  }
  return 0;
}

// Frees the node's holder but not the record inside, and does not call its release. A caller that
// still needs the record must fetch it with CTX_FindAux before.
int CTX_RemoveAux(int n, HWND window, int32_t controlId, uint32_t key) {
  LIST** list = CTX_AuxListOf(n, window);
  if (list == nullptr) return 0;
  void* aux = UTL_ListFind(*list, static_cast<uint32_t>(controlId), key);
  if (aux == nullptr) return 0;
  UTL_ListRemove(*list, static_cast<uint32_t>(controlId), key);
  GlobalFree(aux);
  return 1;
}

void CTX_FreeAuxOf(HWND dialog) {
  for (int n = 0; n < 3; ++n) {
    LIST** list = CTX_AuxListOf(n, dialog);
    if (list == nullptr || *list == nullptr) continue;
    for (LISTNODE* node = (*list)->head; node != nullptr;) {
      // Read first, because the node may be removed below.
      LISTNODE* next = node->next;
      if (node->key2 == static_cast<uint32_t>(dialog)) {
        auto* aux = static_cast<AUXRECORD*>(node->payload);
        // Removal goes by the two keys. CTX_AddAux refuses a second node with the same pair, so
        // the one removed is this one.
        UTL_ListRemove(*list, node->key, node->key2);
        ReleaseAux(aux);
      }
      node = next;
    }
  }
}

// ---- call context ------------------------------------------------------------

void CTX_InitCallCtx(CTLCALLCTX* context, HWND window, void* callerData, int32_t groupKey, UINT event,
                     uint16_t dlgKind) {
  // The context is overwritten as a whole, so a key list it still owns has to be taken out or
  // freed before it is used again.
  if (context == nullptr) return;
  *context = CTLCALLCTX{};
  context->event = event;
  context->dialog = window;
  context->callerData = callerData;
  context->groupKey = groupKey;
  context->dlgKind = dlgKind;
  UISHEET* sheet = CTX_SheetOfDlg(window);
  // Without a sheet the context keeps the event, dialog and group, but model, devmode and settings
  // stay null.
  if (sheet == nullptr) return;
  if (sheet->session != nullptr) {
    context->permission = sheet->session->permission;
    context->model = sheet->session->model;
  }
  context->devmode = sheet->working.devmode;
  context->settings = sheet->working.settings;
}

void CTX_SetEvent(CTLCALLCTX* context, UINT event) {
  if (context != nullptr) context->event = event;
}
int32_t CTX_GetPageFlag(const CTLCALLCTX* context) { return context != nullptr ? context->pageFlag : 0; }
void CTX_SetPageFlag(CTLCALLCTX* context, int32_t flag) {
  if (context != nullptr) context->pageFlag = flag;
}
HWND CTX_GetDlg(const CTLCALLCTX* context) { return context != nullptr ? context->dialog : 0; }
void* CTX_GetCallerData(const CTLCALLCTX* context) { return context != nullptr ? context->callerData : nullptr; }
uint32_t CTX_GetPermission(const CTLCALLCTX* context) { return context != nullptr ? context->permission : 0; }
int32_t CTX_GetGroupIndex(const CTLCALLCTX* context) { return context != nullptr ? context->groupKey : -1; }
LPARAM CTX_GetParam(const CTLCALLCTX* context) { return context != nullptr ? context->param : 0; }
void CTX_SetParam(CTLCALLCTX* context, LPARAM param) {
  if (context != nullptr) context->param = param;
}
uint16_t* CTX_GetKeyList(const CTLCALLCTX* context) { return context != nullptr ? context->keyList : nullptr; }
// Replaces the pointer and leaves the old list to the caller; CTX_SetResult is the one that frees
// it.
void CTX_SetKeyList(CTLCALLCTX* context, uint16_t* list) {
  if (context != nullptr) context->keyList = list;
}
// The list ends with a zero, so id 0 is never found.
int CTX_HasKey(const CTLCALLCTX* context, DDMID id) {
  if (context == nullptr || context->keyList == nullptr) return 0;
  for (const uint16_t* k = context->keyList; *k != 0; ++k)
    if (*k == id) return 1;
  return 0;
}
CTLPROC CTX_GetCtlHandler(const CTLCALLCTX* context) { return context != nullptr ? context->handler : nullptr; }
const CTLENTRY* CTX_GetCtlEntry(const CTLCALLCTX* context) { return context != nullptr ? context->entry : nullptr; }
int32_t CTX_GetSubIndex(const CTLCALLCTX* context) { return context != nullptr ? context->subIndex : -1; }
void CTX_SetSubIndex(CTLCALLCTX* context, int32_t n) {
  if (context != nullptr) context->subIndex = n;
}
DDD_MODEL* CTX_GetModel(const CTLCALLCTX* context) { return context != nullptr ? context->model : nullptr; }
DRV_DEVMODE* CTX_GetDevmode(const CTLCALLCTX* context) { return context != nullptr ? context->devmode : nullptr; }
DRV_PRINTER_SETTINGS* CTX_GetPrinterSettings(const CTLCALLCTX* context) {
  return context != nullptr ? context->settings : nullptr;
}
int CTX_GetDevmodes(const CTLCALLCTX* context, DRV_DEVMODE** devmode, DRV_PRINTER_SETTINGS** settings) {
  if (context == nullptr || devmode == nullptr || settings == nullptr) return 0;
  *devmode = context->devmode;
  *settings = context->settings;
  return 1;
}
uint16_t CTX_GetDlgKind(const CTLCALLCTX* context) { return context != nullptr ? context->dlgKind : 0; }

// The context takes over the key list, which must come from GlobalAlloc.
int CTX_SetResult(CTLCALLCTX* context, LPARAM param, uint16_t* keyList, const CTLENTRY* entry) {
  if (context == nullptr) return 0;
  context->param = param;
  // Passing the list the context already has keeps it; without this test it would be freed and
  // then stored again.
  if (context->keyList != keyList) GlobalFree(context->keyList);
  context->keyList = keyList;
  context->entry = entry;
  return 1;
}

// The words point into the working snapshot. The extra pointer is good only until the next copy
// into it, for example by CTX_RestoreWorking.
int CTX_GetSnapshot(const CTLCALLCTX* context, CTXSNAPSHOTWORDS* out) {
  UISHEET* sheet = context != nullptr ? CTX_SheetOfDlg(context->dialog) : nullptr;
  if (sheet == nullptr || out == nullptr) return 0;
  *out = CTXSNAPSHOTWORDS{sheet->working.devmode, sheet->working.settings, sheet->working.extraSize,
                          sheet->working.extra};
  return 1;
}

// ---- session words -----------------------------------------------------------

DDD_MODEL* CTX_ModelFromDlg(HWND window) {
  UISESSION* s = CTX_SessionFromDlg(window);
  return s != nullptr ? s->model : nullptr;
}

LIST* CTX_OptionCacheOfDlg(HWND window) {
  CTLREGISTRY* registry = RegistryOf(window);
  return registry != nullptr ? registry->cache : nullptr;
}

// The array is indexed by group key, has kCtxGroupSlots places and holds null where no page has a
// group.
CTLGROUP** CTX_RegistryGroupsOfDlg(HWND window) {
  CTLREGISTRY* registry = RegistryOf(window);
  return registry != nullptr ? registry->slots : nullptr;
}

const char16_t* CTX_HelpPathOfDlg(HWND window) {
  UISESSION* s = CTX_SessionFromDlg(window);
  return s != nullptr ? s->helpPath : nullptr;
}

int CTX_LoadHelpPath(UISESSION* session) {
  if (session == nullptr) return 0;
  return UTL_HelpFilePath(session->printer, session->helpPath, kHelpPathChars);
}

uint32_t CTX_GetApplyDone(const UISESSION* session) { return session != nullptr ? session->applyOnce : 0; }
void CTX_SetApplyDone(UISESSION* session, uint32_t done) {
  if (session != nullptr) session->applyOnce = done;
}
int32_t CTX_GetActiveGroup(const UISESSION* session) { return session != nullptr ? session->activeGroup : -1; }

int CTX_CopyPortName(UISESSION* session) {
  if (session == nullptr) return 0;
  // A name fetched once is kept until CTX_FreePortName, so the printer is not asked again.
  if (session->portName != nullptr) return 1;
  BYTE* info = sys_GetPrinterInfo(session->printer, 2);
  if (info == nullptr) return 0;
  const auto* p2 = reinterpret_cast<const PRINTER_INFO_2W*>(info);
  if (p2->pPortName != nullptr) {
    const size_t n = std::char_traits<char16_t>::length(p2->pPortName);
    // The ending zero comes from the zero-filled block: for "LPT1:" six characters are allocated
    // and five copied.
    session->portName = NewBlock<char16_t>(n + 1);
    if (session->portName != nullptr) std::memcpy(session->portName, p2->pPortName, n * sizeof(char16_t));
  }
  // The port name lies inside this block, so it may be freed only after the copy.
  GlobalFree(info);
  return 0;
}

void CTX_FreePortName(UISESSION* session) {
  if (session == nullptr) return;
  GlobalFree(session->portName);
  session->portName = nullptr;
}

void* CTX_GetTipRecord(const UISESSION* session) { return session != nullptr ? session->tipRecord : nullptr; }
// Stores the pointer only; a record set before is not freed.
void CTX_SetTipRecord(UISESSION* session, void* record) {
  if (session != nullptr) session->tipRecord = record;
}
void CTX_SetFavState(UISESSION* session, void* state) {
  if (session != nullptr) session->favState = state;
}
void* CTX_GetFavState(const UISESSION* session) { return session != nullptr ? session->favState : nullptr; }
// Returns the same pointer as CTX_GetFavState, reached from a window.
void* CTX_FavFileName(HWND window) { return CTX_GetFavState(CTX_SessionFromDlg(window)); }

// Sets the locale's word only. The measure shown follows with CTX_ResetMeasure, which must
// therefore come later.
void CTX_InitMeasure(UISESSION* session) {
  if (session == nullptr) return;
  // The user locale's measurement system: 2 is the U.S. one.
  session->localeMeasure = UTL_HasCap(session, kCapLocaleMeasure) && sys_GetMeasureSystem(1) == 2 ? 1 : 0;
}
uint16_t CTX_GetMeasure(const UISESSION* session) { return session != nullptr ? session->shownMeasure : 0; }
void CTX_ResetMeasure(UISESSION* session) {
  if (session != nullptr) session->shownMeasure = session->localeMeasure;
}
void CTX_SetMeasure(UISESSION* session, uint16_t measure) {
  if (session != nullptr) session->shownMeasure = measure;
}
uint16_t CTX_GetDeviceMode(const UISESSION* session) { return session != nullptr ? session->deviceWord : 0; }
void CTX_SetDeviceMode(UISESSION* session, uint16_t word) {
  if (session != nullptr) session->deviceWord = word;
}
uint16_t CTX_GetPendingTitle(const UISESSION* session) { return session != nullptr ? session->pendingTitle : 0; }
void CTX_SetPendingTitle(UISESSION* session, uint16_t feature) {
  if (session != nullptr) session->pendingTitle = feature;
}

int CTX_AllocPageTitles(UISESSION* session, size_t bytes) {
  // The size is in bytes, not in titles, and must hold at least one pointer.
  if (session == nullptr || bytes < sizeof(char16_t*)) return 0;
  CTX_FreePageTitles(session);
  session->pageTitles = static_cast<char16_t**>(GlobalAlloc(GPTR, bytes));
  return session->pageTitles != nullptr ? 1 : 0;
}

void CTX_FreePageTitles(UISESSION* session) {
  if (session == nullptr || session->pageTitles == nullptr) return;
  // The number of places comes from the block itself, whose size may have been rounded up; the
  // zero fill and the stop at the first null cover that. The titles must be stored without gaps,
  // as one behind an empty place would not be freed.
  const size_t slots = GlobalSize(session->pageTitles) / sizeof(char16_t*);
  for (size_t i = 0; i < slots && session->pageTitles[i] != nullptr; ++i) GlobalFree(session->pageTitles[i]);
  GlobalFree(session->pageTitles);
  session->pageTitles = nullptr;
}

uint32_t CTX_GetPageMode(const UISESSION* session) { return session != nullptr ? session->pageMode : 0; }
void CTX_SetPageMode(UISESSION* session, uint32_t mode) {
  if (session != nullptr) session->pageMode = mode;
}
HWND CTX_GetChildList(const UISESSION* session, uint16_t dlgKind) {
  // There are two places: the first for dialogs of kind kUiDlgPage, the second for every other
  // kind.
  return session != nullptr ? session->tipWindows[dlgKind == kUiDlgPage ? 0 : 1] : 0;
}
void CTX_SetChildList(UISESSION* session, uint16_t dlgKind, HWND window) {
  if (session != nullptr) session->tipWindows[dlgKind == kUiDlgPage ? 0 : 1] = window;
}
char16_t* CTX_ShortTextOf(UISESSION* session) { return session != nullptr ? session->shortText : nullptr; }

// A text that is too long is refused, not cut, and the old one stays.
int CTX_SetShortText(UISESSION* session, const char16_t* text) {
  if (session == nullptr || text == nullptr) return 0;
  const size_t n = sys_WcsLenMax(text, kShortTextChars);
  const int bytes = sys_ToAnsiChecked(CP_ACP, text, nullptr, 0);
  // Both forms must fit. One is taken off the ANSI count for the ending zero, so 64 double-byte
  // characters with a count of 129 leave 128 and are refused, though they are only 64 wide
  // characters.
  if (n >= kShortTextChars || bytes <= 0 || bytes - 1 >= static_cast<int>(kShortTextChars)) return 0;
  std::memcpy(session->shortText, text, n * sizeof(char16_t));
  session->shortText[n] = 0;
  return 1;
}

void* CTX_GetIllustrationTips(const UISESSION* session) {
  return session != nullptr ? session->illustrationTips : nullptr;
}
void CTX_SetIllustrationTips(UISESSION* session, void* tips) {
  if (session != nullptr) session->illustrationTips = tips;
}

int CTX_LoadCapabilities(UISESSION* session) {
  // The capability words are read from the model's main data file, so the model has to be set
  // before.
  if (session == nullptr || session->model == nullptr) return 0;
  return ddd_GetCapabilityWords(session->model->mainDataFile, session->capabilities);
}

const uint32_t* CTX_GetCapabilities(const UISESSION* session) {
  return session != nullptr ? session->capabilities : nullptr;
}
void CTX_ClearMarginChecked(UISESSION* session) {
  if (session != nullptr) session->marginChecked = 0;
}
uint32_t CTX_GetMarginChecked(const UISESSION* session) { return session != nullptr ? session->marginChecked : 0; }
void CTX_SetMarginChecked(UISESSION* session) {
  if (session != nullptr) session->marginChecked = 1;
}

int CTX_ProbeJobOwnerTool(UISESSION* session) {
  if (session == nullptr || session->model == nullptr) return 0;
  // Starts at 0, so a probe that does not set it clears the session's mark. The probe's own result
  // is returned separately.
  int flag = 0;
  const int r = sys_CreateComObject(session->model->mainDataFile, &flag);
  session->jobOwnerTool = flag == 1 ? 1 : 0;
  return r;
}

// Returns the mark CTX_ProbeJobOwnerTool left, 0 or 1, not an object.
uint32_t CTX_GetComObject(const UISESSION* session) { return session != nullptr ? session->jobOwnerTool : 0; }
const RSM_Module* CTX_ResModule() { return sys_GetResourceModule(); }
LISTNODE* CTX_ListHead(const LIST* list) { return list != nullptr ? list->head : nullptr; }

// The caller frees the array with GlobalFree but not the definitions in it. With no dialog to
// list, the result is null and the number 0.
const DLGDEF** CTX_CollectDlgDefs(const PAGEDEF* const* pages, uint32_t count, uint32_t* number) {
  if (number != nullptr) *number = 0;
  if (pages == nullptr || number == nullptr) return nullptr;
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) n += pages[i] != nullptr && pages[i]->dialog != nullptr ? 1 : 0;
  if (n == 0) return nullptr;
  auto** out = static_cast<const DLGDEF**>(GlobalAlloc(GPTR, n * sizeof(const DLGDEF*)));
  if (out == nullptr) return nullptr;
  // Uses the same test as the count above, so the array is filled exactly: of three pages where
  // the second has no dialog, the first and third land in places 0 and 1.
  for (uint32_t i = 0; i < count; ++i)
    if (pages[i] != nullptr && pages[i]->dialog != nullptr) out[(*number)++] = pages[i]->dialog;
  return out;
}

// ---- saved control backgrounds -----------------------------------------------

int CTX_AddBitmapNode(HWND control, HDC dc, HBITMAP bitmap, uint32_t value1, uint32_t value2) {
  // The session is found through the control's parent, so the control must sit directly on a
  // dialog that holds a sheet. On success the node owns the DC and the bitmap; on 0 they stay with
  // the caller.
  UISESSION* session = CTX_SessionFromDlg(GetParent(control));
  if (control == 0 || session == nullptr) return 0;
  auto* node = NewBlock<BITMAPNODE>();
  if (node == nullptr) return 0;
  *node = BITMAPNODE{GetDlgCtrlID(control), dc, bitmap, value1, value2, nullptr};
  // Walks to the end and appends there, so with two nodes for one control id the older one is
  // found first.
  BITMAPNODE** tail = &session->bitmapNodes;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = node;
  return 1;
}

BITMAPNODE* CTX_FindBitmapNode(HWND control) {
  UISESSION* session = CTX_SessionFromDlg(GetParent(control));
  if (control == 0 || session == nullptr) return nullptr;
  // Nodes are told apart by control id alone across the session, so equal ids in two dialogs meet
  // the same node.
  const int id = GetDlgCtrlID(control);
  for (BITMAPNODE* node = session->bitmapNodes; node != nullptr; node = node->next)
    if (node->controlId == id) return node;
  return nullptr;
}

int CTX_RemoveBitmapNode(UISESSION* session, int32_t controlId) {
  if (session == nullptr) return 0;
  // Walks the links instead of the nodes, so the first node is unlinked in the same way as a later
  // one.
  for (BITMAPNODE** at = &session->bitmapNodes; *at != nullptr; at = &(*at)->next) {
    if ((*at)->controlId != controlId) continue;
    BITMAPNODE* node = *at;
    *at = node->next;
    ReleaseBitmapNode(node);
    return 1;
  }
  return 0;
}

// Takes the first node by value and cannot clear the session's pointer to it; the caller has to.
void CTX_FreeBitmapNodes(BITMAPNODE* first) {
  while (first != nullptr) {
    // Read before the node is released, since it lies inside it.
    BITMAPNODE* next = first->next;
    ReleaseBitmapNode(first);
    first = next;
  }
}

// The array has no count here, so the caller must keep n within it.
const TABPAGEDEF* CTX_TabPageDefAt(const TABPAGEDEF* array, uint32_t n) {
  return array != nullptr ? &array[n] : nullptr;
}
