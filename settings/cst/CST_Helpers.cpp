// The helpers between the resolver and the property sheets: rule targets
// stored into the working settings, conflict types turned into the host's
// message boxes, and the fixed checks of single edits.
#include <cstring>

#include "platform/globalmem/GlobalMem.h"
#include "settings/cst/CST_Rules.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// Reads a setting as it would stand once the pending change is applied. If the change carries a
// value for this id, its number wins over the stored one, so the rule checks below judge the new
// state before anything is written. String and font settings have no number and give false.
bool HelperRead(const CST_CONTEXT* c, const CST_CHANGE* change, DDMID id, uint32_t* out) {
  if (change != nullptr && change->has && change->id == id && change->type != DMA_TYPE_STRING) {
    *out = change->number;
    return true;
  }
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) uint8_t v[8] = {};
  if (dma_GetValueEx(id, c->devmode, c->settings, &type, &size, v) != DMA_OK || type == DMA_TYPE_STRING ||
      type == DMA_TYPE_LOGFONT)
    return false;
  // Four bytes are taken whatever the type. The buffer starts zeroed, so a one- or two-byte
  // setting comes out with zero upper bytes.
  std::memcpy(out, v, 4);
  return true;
}

}  // namespace

// Runs cst_EvalRule once for each rule key, with the key's subject posing as a changed setting
// without a value, and lets it append to the caller's list. The first failure ends the loop with
// kCstError, and targets appended by earlier keys stay in the list. No keys at all gives
// kCstNoChange.
uint16_t cst_CollectRuleTargets(int selector, const CNFCONTEXT* context, uint16_t** list, uint16_t* count,
                                uint16_t keyCount, const uint16_t* keys) {
  if (context == nullptr || context->model == nullptr || list == nullptr || count == nullptr ||
      (keys == nullptr && keyCount > 0))
    return kCstError;
  const CST_CONTEXT c{context->model, context->devmode, context->settings};
  bool changed = false;
  for (uint16_t k = 0; k < keyCount; ++k) {
    // A one-entry item list lets the rule walk run over this single rule.
    DDD_RECORD item{};
    DDD_ELEMENT entry{};
    entry.kind = DDD_EL_VALUE;
    entry.value = keys[k];
    // The selector must pick matching parts in three places: the item's rule list here, the record
    // kind 7 or 8 below, and the third argument of cst_EvalRule.
    DDD_LIST& target = selector != 0 ? item.rulesA : item.rulesB;
    target.count = 1;
    target.items = &entry;
    item.kind = 3;
    DDD_RECORD* probe = nullptr;
    if (ddd_GetRecord(0, context->model->mainDataFile, context->model->linkedDataFile, selector != 0 ? 7 : 8,
                      keys[k], 0, &probe) != DDD_OK)
      return kCstError;
    // The change takes the key by value, so the probe record can be freed before the rule is
    // evaluated.
    const CST_CHANGE change = cst_MakeChange(probe->subject.key, 0, nullptr);
    ddd_FreeRecord(&probe, DDD_OWN_KIND);
    const uint16_t before = *count;
    const uint16_t rc = cst_EvalRule(0, 0, selector != 0 ? 0 : 1, 0, &c, &change, nullptr, &item, list, count,
                                     nullptr, nullptr);
    if (rc == kCstError) return kCstError;
    // A grown count is the sign of a hit. It is kept across keys, so a later key that adds nothing
    // does not undo it.
    changed = changed || *count != before;
  }
  return changed ? kCstChanged : kCstNoChange;
}

// Stores each record into the settings and notes its id in the list. There is no rollback: when
// record three fails, the first two remain stored and listed. The list must start with room for
// kCstInlineOut ids, and cst_AddID may replace *list by a heap block.
uint16_t cst_MergeIDLists(const CNFCONTEXT* context, uint16_t** list, uint16_t* count, uint16_t recordCount,
                          const CNFVALUE* records) {
  if (context == nullptr || list == nullptr || count == nullptr || (records == nullptr && recordCount > 0))
    return kCstError;
  for (uint16_t i = 0; i < recordCount; ++i) {
    const int rc = TXT_StoreValueRecord(context, &records[i]);
    // A failed store hands its own code to the caller, while a failed list insertion becomes
    // kCstError.
    if (rc != 0) return static_cast<uint16_t>(rc);
    if (cst_AddID(records[i].id, kCstInlineOut, list, count) != 0) return kCstError;
  }
  return recordCount > 0 ? kCstChanged : kCstNoChange;
}

uint16_t cst_GetConflictMessage(HWND owner, DDD_MODEL* model, void* settings, void* record) {
  TXT_ConflictGroupNotice(owner, model, settings, record);
  return kCstChanged;
}

// Maps the conflict type, held in the first two bytes of the record, to a message box and a
// verdict. Where a question is asked, an answer of 0 from the box means the change is accepted.
uint16_t cst_CheckRuleType(HWND owner, DDD_MODEL* model, void* data, const char16_t* text1, const char16_t* text2,
                           uint32_t, uint32_t, void* record) {
  if (model == nullptr || record == nullptr) return kCstError;
  uint16_t type = 0;
  std::memcpy(&type, record, 2);
  switch (type) {
    case 0: case 4: case 9:
      return kCstAccept;
    case 2:
      // The capability only silences the notice; the change is turned down in both cases.
      if (ddd_HasCapability(model->mainDataFile, kDddCapabilityBit + 48) == 0)
        TXT_ConflictNotice(owner, model, data, text1, 0, 0, record);
      return kCstNoChange;
    case 3:
      return TXT_ConflictConfirm(owner, model, data, text1, text2, 0, 0, record) == 0 ? kCstAccept : kCstNoChange;
    case 5:
      return TXT_ConflictConfirmOption(owner, model, data, record) == 0 ? kCstAccept : kCstNoChange;
    case 7:
      TXT_ConflictNoticeRange(owner, model, data, record);
      return kCstStop;
    // Asks the same question as type 3, but a refusal gives kCstStop instead of kCstNoChange.
    case 8:
      return TXT_ConflictConfirm(owner, model, data, text1, text2, 0, 0, record) == 0 ? kCstAccept : kCstStop;
    case 10: case 11: case 12: case 13:
      TXT_ConflictNoticeFixed(owner, model, data, record);
      return kCstNoChange;
    default:
      return kCstError;
  }
}

// Checks whether the scaled page fits the output sheet. Returns 0 for no conflict, 1 when a
// setting or extent cannot be read or memory runs out, and 13 or 14 for a conflict. Only with 13
// or 14 does *out receive a 0-terminated list of the other settings involved, which the caller
// must free.
uint16_t cst_EvalItemRules(const CST_CONTEXT* c, const CST_CHANGE* change, uint16_t** out) {
  if (c == nullptr || out == nullptr) return 1;
  *out = nullptr;
  uint32_t layout = 0, book = 0, fit = 0, doc = 0, output = 0, scale = 0;
  if (!HelperRead(c, change, 296, &layout) || !HelperRead(c, change, 321, &book)) return 1;
  if (book != 1) return 0;
  if (!HelperRead(c, change, 1281, &fit)) return 1;
  if (fit == 0) return 0;
  if (!HelperRead(c, change, 8, &doc) || !HelperRead(c, change, 262, &output) || !HelperRead(c, change, 263, &scale))
    return 1;
  // The value 267 means that the output uses the same size as the document.
  if (output == 267) output = doc;
  int32_t w = 0, h = 0, W = 0, Hh = 0;
  if (cst_PaperExtent(c, static_cast<uint16_t>(doc), &w, &h) != 0 ||
      cst_PaperExtent(c, static_cast<uint16_t>(output), &W, &Hh) != 0)
    return 1;
  // The low byte of layout and the byte above it are the two multipliers. Layout 258 is 0x102, so
  // A is 200 and B is 100.
  const int64_t A = 100 * int64_t{layout & 0xFF}, B = 100 * int64_t{(layout >> 8) & 0xFF};
  const int64_t s = int64_t{static_cast<int32_t>(scale)};
  // The checks are made in 32-bit arithmetic, as the stored results expect.
  const auto wrap = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); };
  int32_t X = 0, Y = 0;
  // X and Y are the space left over; layout 258 swaps the sheet's sides. With both sizes 2100 by
  // 2970 and scale 150, X is 2970*100 - 2100*150 = -18000, which gives 13. With scale 50, Y is
  // 2100*200 - 2970*50 = 271500, more than 210000, which gives 14.
  if (layout == 258) {
    X = wrap(Hh * B - w * s);
    Y = wrap(W * A - h * s);
  } else {
    X = wrap(W * B - w * s);
    Y = wrap(Hh * A - h * s);
  }
  uint16_t result = 0;
  if (X < 0 || Y < 0) result = 13;
  // Tested even after 13 was set, so 14 wins when both conditions hold.
  if ((layout == 258 && int64_t{Y} > 100 * int64_t{W}) ||
      (layout != 258 && int64_t{X} >= 100 * int64_t{W} && int64_t{Y} >= 100 * int64_t{Hh}))
    result = 14;
  if (result == 0) return 0;
  static const uint16_t kInvolved[] = {8, 262, 296, 1281, 263};
  // Six slots hold the five ids and the terminator. The changed setting itself is left out, so the
  // list may be shorter.
  auto* list = static_cast<uint16_t*>(GlobalAlloc(GPTR, 6 * 2));
  if (list == nullptr) return 1;
  uint16_t n = 0;
  for (uint16_t id : kInvolved)
    if (change == nullptr || id != change->id) list[n++] = id;
  list[n] = 0;
  *out = list;
  return result;
}

// Turns the verdict of cst_EvalItemRules into an answer for the sheet: no conflict accepts
// silently, a conflict asks the user, and a nonzero reply rejects the change. A failed evaluation
// returns 1 without a prompt.
uint16_t cst_ApplyRuleResult(const CST_CONTEXT* c, const CST_CHANGE* change, void* sheet, void* item,
                             void* control) {
  uint16_t* list = nullptr;
  const uint16_t rc = cst_EvalItemRules(c, change, &list);
  uint16_t result = 1;
  if (rc == 0) {
    result = kCstAccept;
  } else if (rc == 13 || rc == 14) {
    result = TXT_ConflictPrompt(rc == 13 ? 0x11 : 0x10, sheet, item, control, 0, 0, 0, list) != 0 ? kCstNoChange
                                                                                                 : kCstAccept;
  }
  CTX_FreeMem(list);
  return result;
}

namespace {

// Derives one code from nine settings. B decides first, and A is looked at only when B is 0.
uint16_t CstHlpFinishingCode(uint32_t A, uint32_t B, uint32_t F1, uint32_t C, uint32_t D, uint32_t E, bool G, uint32_t J,
                       uint32_t K) {
  if (B == 1) return 12;
  if (B == 2) return 15;
  // The codes run one below B here: 3 gives 2, and 12 gives 11.
  if (B >= 3 && B <= 12) return static_cast<uint16_t>(B - 1);
  if (B == 13) return A == 0 && K != 0 ? 25 : 1;
  if (B == 14) return 23;
  if (B != 0) return 1;
  // Keeps the proposed code unless D is something other than 0 or 11, or C is set while F1 is 0;
  // then the result is 12.
  const auto asOne = [&](uint16_t code) -> uint16_t {
    const bool plain = D == 0 || D == 11;
    return !plain || (C != 0 && F1 == 0) ? 12 : code;
  };
  const auto asThree = [&](uint16_t code) -> uint16_t {
    if (D == 11 || (D == 0 && ((E == 2 && G) || J == 4 || J == 5))) return 21;
    if (D != 0) return 12;
    return code;
  };
  switch (A) {
    case 0: return K != 0 ? 26 : 1;
    case 1: return asOne(1);
    case 2: return asOne(24);
    case 3: return asThree(23);
    // Passing 1 through asThree and getting 1 back shows that D is 0 and no override applied.
    // After that J can give 20, and otherwise only C and F1 can still turn the code into 12.
    case 4: {
      const uint16_t code = asThree(1);
      if (code != 1) return code;
      return J == 2 || J == 3 ? 20 : asOne(1);
    }
    default: return 1;
  }
}

}  // namespace

// Recomputes setting 266 from the settings it depends on and stores it if it differs. Returns 1
// when the setting is right afterwards, and 0 when an argument is null, a read fails or the store
// fails.
int cst_FixItemValue(const CST_CONTEXT* c, CNFVALUE* record, uint16_t* code) {
  if (c == nullptr || c->model == nullptr || record == nullptr || code == nullptr) return 0;
  uint32_t A = 0, B = 0, F1 = 0, C = 0, D = 0, E = 0, G = 0, J = 0, K = 0, current = 0;
  const bool cap45 = ddd_HasCapability(c->model->mainDataFile, kDddCapabilityBit + 45) != 0;
  if (!HelperRead(c, nullptr, 4359, &A) || !HelperRead(c, nullptr, 444, &B) || !HelperRead(c, nullptr, 4098, &F1) ||
      !HelperRead(c, nullptr, 331, &C) || !HelperRead(c, nullptr, 320, &D) || !HelperRead(c, nullptr, 321, &E) ||
      !HelperRead(c, nullptr, cap45 ? 465 : 1328, &G) || !HelperRead(c, nullptr, 448, &J) ||
      !HelperRead(c, nullptr, 4126, &K) || !HelperRead(c, nullptr, 266, &current))
    return 0;
  // The two source settings encode "on" differently: 465 counts only at the value 2, 1328 at any
  // nonzero value.
  const bool g = cap45 ? G == 2 : G != 0;
  *code = CstHlpFinishingCode(A, B, F1, C, D, E, g, J, K);
  record->id = 266;
  record->type = DMA_TYPE_USHORT;
  // The record points at the caller's code variable, so that variable must outlive the use of the
  // record.
  record->value = code;
  if ((current & 0xFFFF) == *code) return 1;
  const CNFCONTEXT host{c->model, c->devmode, c->settings};
  return TXT_StoreValueRecord(&host, record) == 0 ? 1 : 0;
}

namespace {

constexpr int kHlpTextChars = 512;
// Shared by the clearing records of cst_EvalValueRule. It is static storage and must not be freed.
char16_t g_hlpEmptyText[1] = {0};

// A resource message filled by the positional formatter, never by printf.
char16_t* HlpFormat(const char16_t* first, const char16_t* second) {
  char16_t format[kHlpTextChars] = {};
  if (sys_LoadString(706, format, kHlpTextChars) <= 0) return nullptr;
  auto* text = static_cast<char16_t*>(GlobalAlloc(GPTR, kHlpTextChars * sizeof(char16_t)));
  if (text == nullptr) return nullptr;
  sys_FormatTextArgs(text, kHlpTextChars, format, first, second);
  // Guarantees termination even when the formatted text fills the buffer. The caller owns the
  // returned block.
  text[kHlpTextChars - 1] = 0;
  return text;
}

}  // namespace

// Prepares two texts and three clearing records for a change that collides with the name in
// setting 297. Returns 1 when the change does not concern that name or the name cannot be read, 0
// with empty texts when no name is set, and 2 when a text could not be built. *out is overwritten
// unread, so texts from an earlier call must be freed first.
uint16_t cst_EvalValueRule(const CST_CONTEXT* c, const CST_CHANGE* change, CST_VALUE_TEXTS* out) {
  if (c == nullptr || change == nullptr || out == nullptr) return 1;
  *out = CST_VALUE_TEXTS{};
  const bool neighbour = (change->id == 8 && change->has && change->number >= 307 && change->number <= 310) ||
                         change->id == 296 || (change->id == 321 && change->has && change->number == 1);
  if (!neighbour) return 1;
  const auto* name = static_cast<const char16_t*>(dma_GetValuePointer(c->devmode, c->settings, 297));
  if (name == nullptr) return 1;
  if (name[0] == 0) return 0;
  char16_t watermark[128] = {}, none[128] = {};
  sys_LoadString(302, watermark, 128);
  sys_LoadString(426, none, 128);
  out->text1 = HlpFormat(watermark, name);
  out->text2 = HlpFormat(watermark, none);
  if (out->text1 == nullptr || out->text2 == nullptr) {
    // One of the two texts may already exist, so both go through the common release, which also
    // empties *out.
    cst_FreeValueTexts(out);
    return 2;
  }
  const DDMID cleared[] = {297, 299, 1857};
  for (int i = 0; i < 3; ++i) out->clear[i] = CNFVALUE{cleared[i], DMA_TYPE_STRING, g_hlpEmptyText};
  return 0;
}

// Releases only the two formatted texts; the clearing records hold no heap memory. The struct is
// emptied, so a second call finds no old pointers.
void cst_FreeValueTexts(CST_VALUE_TEXTS* texts) {
  if (texts == nullptr) return;
  GlobalFree(texts->text1);
  GlobalFree(texts->text2);
  *texts = CST_VALUE_TEXTS{};
}

// No ranking takes place here, unlike in cst_RaiseOutcome: a state of 7 is replaced by a resolved
// 0.
void cst_InitRuleState(uint16_t* state, uint16_t resolved) {
  if (state == nullptr || *state == 1 || *state == 6) return;
  *state = resolved;
}
