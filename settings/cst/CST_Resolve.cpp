// The resolver: what follows from changing one setting.  The built-in
// dependencies between the paper, the watermark settings and an optional
// component come first; the rules the data file attaches to the changed
// item follow.
#include "settings/cst/CST_Resolve.h"

#include <cstring>

#include "platform/globalmem/GlobalMem.h"
#include "settings/cst/CST_Rules.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/USR_Stamp.h"
#include "settings/sys/SYS_Misc.h"
#include "settings/sys/SYS_Text.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// Ranks the outcome codes, since their numbers say nothing about strength: 7 outranks 8, and 2
// outranks 5. Code 0 has rank 100, which keeps it apart from unknown codes with rank 0.
struct CstRank {
  uint16_t code;
  int priority;
};
constexpr CstRank kCstRanks[] = {{6, 900},  {1, 800},  {7, 700},  {8, 600},  {15, 590}, {14, 580},
                                 {12, 555}, {10, 550}, {13, 545}, {11, 540}, {2, 500},  {5, 400},
                                 {3, 300},  {9, 270},  {4, 200},  {0, 100}};

// The list pointers refer to arrays inside the same struct. They have to be set again after the
// struct is cleared, and a plain struct assignment would leave the copy pointing into its source.
void CstResPointInline(CST_STATE* s) {
  s->ruleListA = s->ruleInlineA;
  s->ruleListB = s->ruleInlineB;
  s->affectedList = s->affectedInline;
}

// Leaves the pointers as they are, so the caller must repoint them or release the state right
// afterwards.
void CstResFreeHeapLists(CST_STATE* s) {
  // A list designates the heap only after it outgrew its inline array.
  if (s->ruleListA != nullptr && s->ruleListA != s->ruleInlineA) GlobalFree(s->ruleListA);
  if (s->ruleListB != nullptr && s->ruleListB != s->ruleInlineB) GlobalFree(s->ruleListB);
  if (s->affectedList != nullptr && s->affectedList != s->affectedInline) GlobalFree(s->affectedList);
}

uint16_t CstResCopyList(const uint16_t* from, uint16_t count, uint16_t* inlineArray, uint16_t inlineCapacity,
                  uint16_t** to) {
  if (count <= inlineCapacity) {
    *to = inlineArray;
    if (count > 0 && from != nullptr) std::memcpy(inlineArray, from, count * 2u);
    return 0;
  }
  auto* heap = static_cast<uint16_t*>(GlobalAlloc(GPTR, count * 2u));
  if (heap == nullptr) return 2;
  if (from != nullptr) std::memcpy(heap, from, count * 2u);
  *to = heap;
  return 0;
}

// A null list counts as empty.
bool CstResInList(const uint16_t* list, uint16_t count, DDMID id) {
  for (uint16_t i = 0; list != nullptr && i < count; ++i)
    if (list[i] == id) return true;
  return false;
}

// The value of a setting as a number, or false when it cannot be read.
bool CstResReadNumber(const CST_CONTEXT* c, DDMID id, uint32_t* out) {
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) uint8_t v[8] = {};
  if (dma_GetValueEx(id, c->devmode, c->settings, &type, &size, v) != DMA_OK) return false;
  if (type == DMA_TYPE_STRING || type == DMA_TYPE_LOGFONT) return false;
  std::memcpy(out, v, 4);
  return true;
}

// A text setting arrives in the buffer as an address, so the caller receives a pointer to the text
// and not a copy of it.
bool CstResReadText(const CST_CONTEXT* c, DDMID id, const char16_t** out) {
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) uint8_t v[8] = {};
  if (dma_GetValueEx(id, c->devmode, c->settings, &type, &size, v) != DMA_OK || type != DMA_TYPE_STRING)
    return false;
  std::memcpy(out, v, sizeof(*out));
  return true;
}

bool CstResIsEmptyText(const char16_t* t) { return t == nullptr || t[0] == 0; }

}  // namespace

// The zeroed block gives outcome 0 and empty counts, so only the list pointers need setting.
// Release it with cst_FreeState, which also frees lists that moved to the heap.
CST_STATE* cst_AllocState() {
  auto* s = static_cast<CST_STATE*>(GlobalAlloc(GPTR, sizeof(CST_STATE)));
  if (s != nullptr) CstResPointInline(s);
  return s;
}

int cst_FreeState(CST_STATE* state) {
  if (state == nullptr) return 0;
  CstResFreeHeapLists(state);
  GlobalFree(state);
  return 1;
}

// Brings a state back to what cst_AllocState delivers. The heap lists go first, because the memset
// wipes the only pointers to them.
void cst_ResetState(CST_STATE* state) {
  if (state == nullptr) return;
  CstResFreeHeapLists(state);
  std::memset(state, 0, sizeof(*state));
  CstResPointInline(state);
}

// Makes a deep copy, so both states can be reset independently. The target is reset before the
// source is read, so the two must not be the same state.
uint16_t cst_CopyState(CST_STATE* to, const CST_STATE* from) {
  if (to == nullptr || from == nullptr) return 1;
  cst_ResetState(to);
  to->outcome = from->outcome;
  to->conflictMask = from->conflictMask;
  uint16_t rc = CstResCopyList(from->ruleListA, from->ruleCountA, to->ruleInlineA, kCstInlineRules, &to->ruleListA);
  if (rc == 0) rc = CstResCopyList(from->ruleListB, from->ruleCountB, to->ruleInlineB, kCstInlineRules, &to->ruleListB);
  if (rc == 0)
    rc = CstResCopyList(from->affectedList, from->affectedCount, to->affectedInline, kCstInlineAffected,
                  &to->affectedList);
  // Lists not yet copied still point at their inline arrays, so the reset frees just the blocks
  // made so far. The counts are set only after all three copies succeeded.
  if (rc != 0) {
    cst_ResetState(to);
    return rc;
  }
  to->ruleCountA = from->ruleCountA;
  to->ruleCountB = from->ruleCountB;
  to->affectedCount = from->affectedCount;
  return 0;
}

uint16_t cst_AddID(DDMID id, uint16_t inlineCapacity, uint16_t** list, uint16_t* count) {
  if (list == nullptr || count == nullptr || *list == nullptr) return 1;
  const uint16_t n = *count;
  if (CstResInList(*list, n, id)) return 0;
  // The room is worked out from the count, in steps of five beyond the inline size. With an inline
  // capacity of 10, a count of 10 gives 10, so the next id moves the list to a block of 15. Counts
  // 11 to 15 give 15, and the sixteenth id leads to a block of 20.
  const uint32_t capacity =
      n <= inlineCapacity ? inlineCapacity : inlineCapacity + 5u * (((n - inlineCapacity - 1u) / 5u) + 1u);
  if (n < capacity) {
    (*list)[n] = id;
    *count = static_cast<uint16_t>(n + 1);
    return 0;
  }
  // Counts are 16 bits wide, so growth stops before the room could pass 65535.
  if (capacity + 5u > 0xFFFFu) return 2;
  auto* grown = static_cast<uint16_t*>(GlobalAlloc(GPTR, (capacity + 5u) * 2u));
  if (grown == nullptr) return 2;
  std::memcpy(grown, *list, n * 2u);
  // Only a list that already lives on the heap is released; the inline
  // array belongs to its owner.
  if (n > inlineCapacity) GlobalFree(*list);
  grown[n] = id;
  *list = grown;
  *count = static_cast<uint16_t>(n + 1);
  return 0;
}

// Stops at the first failure and leaves the ids added before it in place. A null array is fine
// with a count of 0, which cst_ResolveDependency relies on when nothing is affected.
uint16_t cst_AddIDs(const uint16_t* ids, uint16_t inlineCapacity, uint16_t** list, uint16_t* count, uint16_t n) {
  if (ids == nullptr && n > 0) return 1;
  for (uint16_t i = 0; i < n; ++i) {
    const uint16_t rc = cst_AddID(ids[i], inlineCapacity, list, count);
    if (rc != 0) return rc;
  }
  return 0;
}

int cst_OutcomePriority(uint16_t code) {
  for (const CstRank& r : kCstRanks)
    if (r.code == code) return r.priority;
  return 0;
}

// A code outside the rank table changes nothing, and a code of equal rank leaves the present one.
// An unknown present code has rank 0 and gives way to any known one.
void cst_RaiseOutcome(uint16_t* outcome, uint16_t code) {
  if (outcome == nullptr) return;
  const int p = cst_OutcomePriority(code);
  if (p != 0 && p > cst_OutcomePriority(*outcome)) *outcome = code;
}

// Normalises the loosely typed value pointer. With a null value, has is false for every type, and
// an unlisted type is treated as having no value. Text is not copied, so it must outlive the
// change.
CST_CHANGE cst_MakeChange(DDMID id, uint32_t type, const void* value) {
  CST_CHANGE c{};
  c.id = id;
  c.type = static_cast<uint16_t>(type);
  switch (type) {
    case DMA_TYPE_FLAG:
      // Flags travel as the value itself; null is a cleared flag.
      c.has = value != nullptr;
      c.number = value != nullptr ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value)) : 0;
      break;
    case DMA_TYPE_STRING:
      c.has = value != nullptr;
      c.text = static_cast<const char16_t*>(value);
      break;
    // Only the type's own bytes are copied into the zeroed number, without sign extension: a short
    // of -1 reads as 65535.
    case DMA_TYPE_SHORT: case DMA_TYPE_USHORT:
      if (value != nullptr) std::memcpy(&c.number, value, 2);
      c.has = value != nullptr;
      break;
    case DMA_TYPE_BYTE:
      if (value != nullptr) std::memcpy(&c.number, value, 1);
      c.has = value != nullptr;
      break;
    case DMA_TYPE_LONG: case DMA_TYPE_ULONG: case DMA_TYPE_FONTLONG:
      if (value != nullptr) std::memcpy(&c.number, value, 4);
      c.has = value != nullptr;
      break;
    default:
      c.has = false;
  }
  return c;
}

// The result points into the change itself for numbers, so the change must stay alive while it is
// used. Null stands for a change without a value.
const void* cst_ChangeValue(const CST_CHANGE* change) {
  if (change == nullptr || !change->has) return nullptr;
  return change->type == DMA_TYPE_STRING ? static_cast<const void*>(change->text) : &change->number;
}

// Fills the state's own affected list, apart from the caller's out list. It depends on the changed
// id alone, so 296 and 297 are noted for the stamp ids even when the outcome is 0.
uint16_t cst_AddRelatedIDs(CST_STATE* state, DDMID changed) {
  if (state == nullptr) return 1;
  static const uint16_t kStampIds[] = {296, 297};
  static const uint16_t kComponentIds[] = {5186};
  switch (changed) {
    case 1286: case kCstStampAdd: case kCstStampSelect: case kCstStampRemove:
      return cst_AddIDs(kStampIds, kCstInlineAffected, &state->affectedList, &state->affectedCount, 2);
    case 5163:
      return cst_AddIDs(kComponentIds, kCstInlineAffected, &state->affectedList, &state->affectedCount, 1);
    default:
      return 0;
  }
}

// Applies the built-in dependencies in two passes: the first switch reads what the id needs, the
// second decides the outcome and the affected settings. An unreadable setting therefore fails with
// 1 before the state is touched. kCstNotApplicable also leaves the state alone and tells
// cst_Resolve that no built-in dependency decided.
uint16_t cst_ResolveDependency(HANDLE printer, const CST_CONTEXT* c, const CST_CHANGE* change,
                               const CST_STATE*, CST_STATE* state, uint16_t** outList, uint16_t* outCount) {
  if (c == nullptr || change == nullptr || state == nullptr) return 1;
  const DDMID id = change->id;
  uint32_t v321 = 0, v5186 = 0;
  const char16_t* name297 = nullptr;
  int stamps = 0;
  int component = 0;
  bool present = false;
  switch (id) {
    case 8: case 321:
      if (!CstResReadText(c, 297, &name297)) return 1;
      break;
    // The value is not used; the read only makes sure that the companion setting exists in
    // readable form.
    case 301: case 303: {
      uint32_t ignored = 0;
      if (!CstResReadNumber(c, id == 301 ? 300 : 1288, &ignored)) return 1;
      break;
    }
    case 298: case 1286: case kCstStampSelect: case kCstStampRemove:
      if (!CstResReadNumber(c, 321, &v321) || !CstResReadText(c, 297, &name297)) return 1;
      break;
    case kCstStampAdd:
      if (usr_CountStamps(printer, &stamps, c->model) != 1) return 1;
      if (!CstResReadNumber(c, 321, &v321) || !CstResReadText(c, 297, &name297)) return 1;
      break;
    // Needs both the current 5186 and the component check, hence the fall through into the next
    // case.
    case 5163:
      if (!CstResReadNumber(c, 5186, &v5186)) return 1;
      [[fallthrough]];
    case 5186:
      present = sys_CreateComObject(c->model->mainDataFile, &component) != 0 && component != 0;
      break;
    case 293: case 1284: case 1321: case 1333: case 5138:
      break;
    default:
      return kCstNotApplicable;
  }

  uint16_t g = 0;
  const uint16_t* affected = nullptr;
  uint16_t affectedCount = 0;
  static const uint16_t k297[] = {297};
  static const uint16_t k296[] = {296};
  static const uint16_t k296_297[] = {296, 297};
  static const uint16_t k5186[] = {5186};
  switch (id) {
    case 8:
      // Only the sizes 307 to 310 collide with a name in 297. A change without a value has no
      // conflict here.
      if (change->has && change->number >= 307 && change->number <= 310 && !CstResIsEmptyText(name297)) {
        g = 3;
        affected = k297;
        affectedCount = 1;
      }
      break;
    case 321:
      if (change->has && change->number == 1 && !CstResIsEmptyText(name297)) {
        g = 3;
        affected = k297;
        affectedCount = 1;
      }
      break;
    case 293: {
      if (change->has) {
        const uint16_t three = 3;
        const uint16_t given = static_cast<uint16_t>(change->number);
        const uint16_t cmp = cst_CompareValue(1, DMA_TYPE_USHORT, &three, DMA_TYPE_USHORT, &given);
        if (cmp != kCstTrue && cmp != kCstFalse) return 1;
        // Outcome 1 needs two things: the comparison holds and the system check returns 0. A
        // negative check result is an error and not a "no".
        if (cmp == kCstTrue) {
          uint16_t level = 0;
          const int os = sys_CheckOSLevel(&level);
          if (os < 0) return 1;
          if (os == 0) g = 1;
        }
      }
      break;
    }
    case 1284:
      g = 6;
      break;
    case 1286: case kCstStampSelect:
      // No value and the value 0 are treated alike. Both are blocked while 321 is 1 or no name is
      // set.
      if (!change->has || change->number == 0) {
        if (v321 == 1 || CstResIsEmptyText(name297)) {
          g = 1;
          affected = k296_297;
          affectedCount = 2;
        }
      }
      break;
    case kCstStampAdd:
      // This test comes before the limit. With 32 stamps, 321 at 1 and no value, the outcome is 1
      // and not 8.
      if (v321 == 1 && !change->has) {
        g = 1;
        affected = k296;
        affectedCount = 1;
      } else if (stamps >= kCstStampLimit) {
        g = 8;
        affected = k297;
        affectedCount = 1;
      }
      break;
    case kCstStampRemove:
      // The stamp lookup stands last, so it runs only when the two cheaper tests have not settled
      // the matter.
      if (!change->has &&
          (v321 == 1 || CstResIsEmptyText(name297) || usr_FindStampValue(printer, name297, c->model) != kStampOk)) {
        g = 1;
        affected = k296_297;
        affectedCount = 2;
      }
      break;
    // These ids end with outcome 0 but still count as handled, so cst_Resolve does not bring the
    // previous state back for them.
    case 1333: case 5138:
      break;
    case 5163:
      // Only clearing the setting while 5186 is on and the component is present is decided here;
      // any other change goes to the data file's rules.
      if (!change->has && v5186 != 0 && present) {
        g = 1;
        affected = k5186;
        affectedCount = 1;
        break;
      }
      return kCstNotApplicable;
    case 5186:
      // Without the component, a cleared or zero 5186 gets outcome 6. In all other cases the rules
      // decide.
      if ((!change->has || change->number == 0) && !present) {
        g = 6;
        break;
      }
      return kCstNotApplicable;
    default:  // 298, 301, 303, 1321: read, then left to the rules
      return kCstNotApplicable;
  }
  // The outcome is assigned outright, without ranking, which suits the emptied state that
  // cst_Resolve passes in.
  state->outcome = g;
  // The out list is optional, and both pointers must be given for it to be filled.
  if (outList != nullptr && outCount != nullptr) {
    const uint16_t rc = cst_AddIDs(affected, kCstInlineOut, outList, outCount, affectedCount);
    if (rc != 0) return rc;
  }
  return cst_AddRelatedIDs(state, id);
}

// Resolves each id without a value and stops at the first one with outcome 1. Returns 1 in that
// case, 0 when none has it, and 2 when a resolution fails or memory runs out.
uint16_t cst_ResolveEach(const CST_CONTEXT* c, HANDLE printer, const uint16_t* ids, uint16_t count) {
  if (c == nullptr || (ids == nullptr && count > 0)) return 2;
  CST_STATE* s = cst_AllocState();
  if (s == nullptr) return 2;
  uint16_t result = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const uint16_t rc =
        cst_Resolve(0, printer, c->model, c->devmode, c->settings, nullptr, ids[i], 0, nullptr, s, nullptr, 0);
    if (rc != 0) {
      result = 2;
      break;
    }
    const bool one = s->outcome == 1;
    // cst_Resolve takes the incoming state as the previous one, so without this reset an id could
    // inherit the result of the id before it. The outcome is saved first because the reset clears
    // it.
    cst_ResetState(s);
    if (one) {
      result = 1;
      break;
    }
  }
  cst_FreeState(s);
  return result;
}

// Answers for two ids only: 272 is accepted at once, and kCstStampAdd is measured against the
// stamp limit. Other ids, a missing printer or a failed count return 1.
uint16_t cst_CheckStampRule(HANDLE printer, DDD_MODEL** model, const uint16_t* idRecord, void*, uint16_t* out) {
  if (idRecord == nullptr) return 1;
  if (idRecord[0] == 272) return kCstAccept;
  if (idRecord[0] != kCstStampAdd || printer == 0) return 1;
  int count = 0;
  if (usr_CountStamps(printer, &count, model != nullptr ? *model : nullptr) != 1) return 1;
  // With 31 stamps one more still fits and the result is kCstNoChange. From 32 on the result is
  // 11, and *out is set if it was given.
  if (count < kCstStampLimit) return kCstNoChange;
  if (out != nullptr) *out = kCstNoChange;
  return 11;
}

// Rebuilds the state for one changed setting: built-in dependencies first, then the data file's
// rules, both working from a copy of the previous state. On success *outList may receive a heap
// list that the caller must free; otherwise it stays null.
uint16_t cst_Resolve(int mode, HANDLE printer, DDD_MODEL* model, DRV_DEVMODE* devmode,
                     DRV_PRINTER_SETTINGS* settings, const uint16_t* filter, DDMID changed, uint32_t valueType,
                     const void* value, CST_STATE* state, uint16_t** outList, int ruleSelector) {
  if (outList != nullptr) *outList = nullptr;
  if (model == nullptr || devmode == nullptr || settings == nullptr || state == nullptr) return 1;
  const CST_CONTEXT context{model, devmode, settings};

  CST_STATE trial{};
  CstResPointInline(&trial);
  // In mode 1 a change with a value is first tried as the same change without one. The inner call
  // passes a null value, so the recursion goes one level deep.
  if (mode == 1 && value != nullptr) {
    uint16_t rc = cst_CopyState(&trial, state);
    if (rc != 0) return rc;
    uint16_t* trialList = nullptr;
    rc = cst_Resolve(1, printer, model, devmode, settings, filter, changed, valueType, nullptr, &trial,
                     outList != nullptr ? &trialList : nullptr, 0);
    GlobalFree(trialList);
    // These four outcomes of the trial end the resolution: the caller gets the trial's lists with
    // the outcome set to 0, and no refresh list.
    if (rc == 0 && (trial.outcome == 1 || trial.outcome == 6 || trial.outcome == 7 || trial.outcome == 8)) {
      rc = cst_CopyState(state, &trial);
      state->outcome = 0;
      cst_ResetState(&trial);
      return rc;
    }
    cst_ResetState(&trial);
  }

  uint16_t local[kCstInlineOut] = {};
  uint16_t* list = local;
  uint16_t count = 0;
  uint16_t** listArg = outList != nullptr ? &list : nullptr;
  uint16_t* countArg = outList != nullptr ? &count : nullptr;

  // The previous state moves into trial so that state can be filled from empty. If this copy
  // fails, state is still untouched.
  uint16_t rc = cst_CopyState(&trial, state);
  if (rc != 0) return rc;
  cst_ResetState(state);
  const CST_CHANGE change = cst_MakeChange(changed, valueType, value);

  // Every exit from here on goes through this, so that a refresh list on the heap and the lists in
  // trial are released.
  auto finish = [&](uint16_t result) {
    if (list != local) GlobalFree(list);
    cst_ResetState(&trial);
    return result;
  };
  if (printer == 0) return finish(1);

  rc = cst_ResolveDependency(printer, &context, &change, &trial, state, listArg, countArg);
  if (rc != 0 && rc != kCstNotApplicable) return finish(rc);
  // Remembered because rc is reused by the rule pass, and the two answers are needed together
  // below.
  const bool dependencyNotMine = rc == kCstNotApplicable;

  rc = cst_EvalRuleForTargets(mode, printer, &context, &change, filter, &trial, state, listArg, countArg,
                              ruleSelector);
  // No matching rule is not an error. If the dependencies did not apply either, the change has no
  // effect, and the emptied state gets its previous contents back. Otherwise the dependency's
  // result stands.
  if (rc == kCstNotApplicable) {
    rc = 0;
    if (dependencyNotMine) {
      const uint16_t copied = cst_CopyState(state, &trial);
      if (copied != 0) return finish(copied);
    }
  }

  // The changed setting joins its targets, but only when there are targets and no error; an empty
  // list stays null.
  if (outList != nullptr && count > 0 && rc == 0) {
    const uint16_t added = cst_AddID(changed, kCstInlineOut, &list, &count);
    if (added != 0) return finish(added);
    // The terminator needs a slot of its own. Nine targets plus the changed id fill the ten local
    // slots, so the list then moves to a block of eleven.
    const size_t room = list == local ? kCstInlineOut : GlobalSize(list) / 2;
    if (count < room) {
      list[count++] = 0;
    } else {
      auto* grown = static_cast<uint16_t*>(GlobalAlloc(GPTR, (count + 1u) * 2u));
      if (grown == nullptr) return finish(2);
      std::memcpy(grown, list, count * 2u);
      grown[count++] = 0;
      if (list != local) GlobalFree(list);
      list = grown;
    }
    // The local array ends with this call, so a list still inside it is copied to the heap before
    // it is handed out.
    if (list == local) {
      auto* copy = static_cast<uint16_t*>(GlobalAlloc(GMEM_FIXED, count * 2u));
      if (copy == nullptr) return finish(2);
      std::memcpy(copy, local, count * 2u);
      *outList = copy;
    } else {
      *outList = list;
    }
    // The caller now owns the heap list; pointing back at the local array keeps finish from
    // freeing it.
    list = local;
  }
  return finish(rc);
}
