// The consistency checks that run before a document sheet shows its
// pages: paper, rules, layout grid, required texts and custom-paper
// margins.
#include "ui/UTL_Margins.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "platform/store/Printers.h"
#include "settings/cst/CST_Rules.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/DMD_ValueAttrs.h"
#include "settings/store/USR_Margin.h"
#include "settings/store/VST_Store.h"
#include "settings/sys/SYS_Layout.h"
#include "settings/sys/SYS_Misc.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CTX_Sheet.h"
#include "ui/MUI_Host.h"
#include "ui/SHT_Session.h"
#include "ui/TXT_Items.h"

// Pairs of first and last setting id, both inclusive, ended by a zero pair. The paper table holds
// the same single ids as this one without the two leading ranges, so a pass over the wide table
// weighs those settings as well.
const uint16_t kUtlItemRulesWide[] = {4097, 4368, 5121, 5207, 8,   8,   16,  16, 13, 13, 7,    7,    12,
                                      12,   262,  262,  265,  265, 14,  14,  18, 18, 1321, 1321, 0,    0};
const uint16_t kUtlItemRulesPaper[] = {8,   8,   16, 16, 13, 13, 7,    7,    12, 12, 262,
                                       262, 265, 265, 14, 14, 18, 18, 1321, 1321, 0, 0};

namespace {

// One setting's value as read from the mode. Depending on type, raw holds a number in its leading
// bytes or a pointer to text, so type must be tested before raw is interpreted; the alignment
// suits a pointer.
struct UtlValue {
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) uint8_t raw[8] = {};
};

bool UtlRead(const CNFCONTEXT* c, DDMID id, UtlValue* v) {
  return dma_GetValueEx(id, c->devmode, c->settings, &v->type, &v->size, v->raw) == DMA_OK &&
         v->type != DMA_TYPE_LOGFONT;
}

bool UtlReadNumber(const CNFCONTEXT* c, DDMID id, uint32_t* out) {
  UtlValue v;
  if (!UtlRead(c, id, &v) || v.type == DMA_TYPE_STRING) return false;
  uint32_t n = 0;
  // The target is zeroed and one or two bytes go into its low end, so small values are not
  // sign-extended: a two-byte 0xFFFF reads as 65535, not as -1. Other sizes take four bytes.
  std::memcpy(&n, v.raw, v.size == 1 || v.size == 2 ? v.size : 4);
  *out = n;
  return true;
}

// Writes a number in the setting's own type.
bool UtlStore(const CNFCONTEXT* c, DDMID id, uint32_t value) {
  UtlValue v;
  // The current value is read for its type, which the record must carry. This also means that a
  // text setting, or one that cannot be read, is refused before anything is written.
  if (!UtlRead(c, id, &v) || v.type == DMA_TYPE_STRING) return false;
  const CNFVALUE record{id, v.type, &value};
  return TXT_StoreValueRecord(c, &record) == 0;
}

bool UtlAdd(DDMID id, uint16_t** list, uint16_t* count) { return cst_AddID(id, kCstInlineOut, list, count) == 0; }

// Finds the option record that belongs to a setting's value, looking it up by text or by number
// according to the value's type; id 12 is looked up without a value. A null result comes with the
// reason in *rc, and a record returned must go back through ddd_ReleaseRecord.
DDD_RECORD* UtlOptionRecord(const CNFCONTEXT* c, DDMID id, const UtlValue& v, uint16_t* rc) {
  uint32_t wide = 0;
  std::memcpy(&wide, v.raw, v.size == 1 || v.size == 2 ? v.size : 4);
  const char16_t* text = nullptr;
  if (v.type == DMA_TYPE_STRING) std::memcpy(&text, v.raw, sizeof text);
  const DDD_SOUGHT sought = v.type == DMA_TYPE_STRING ? ddd_SoughtText(text) : ddd_SoughtNumber(&wide);
  uint16_t kind = 0;
  void* out = nullptr;
  *rc = ddd_GetRecordByID(1, c->model->mainDataFile, c->model->linkedDataFile, id, id == 12 ? nullptr : &sought,
                          &kind, &out);
  if (*rc != DDD_OK) return nullptr;
  // A result of kind 1 is not a record the callers can use. It is freed here and reported as
  // DDD_NO_ENTRY, so callers handle it like a value without an option.
  if (kind == 1) {
    GlobalFree(out);
    *rc = DDD_NO_ENTRY;
    return nullptr;
  }
  return static_cast<DDD_RECORD*>(out);
}

CST_CHANGE UtlChange(DDMID id, const UtlValue& v, bool has) {
  CST_CHANGE change{};
  change.id = id;
  change.type = v.type;
  change.has = has;
  // Without a value the change still names the setting and its type, while number and text stay
  // zero from the initialisation.
  if (!has) return change;
  if (v.type == DMA_TYPE_STRING) std::memcpy(&change.text, v.raw, sizeof change.text);
  else std::memcpy(&change.number, v.raw, v.size == 1 || v.size == 2 ? v.size : 4);
  return change;
}

// Evaluates the record's rules for the change in mode: 1 a rule reported
// a conflict or the evaluation failed, 0 none.
int UtlEvalRules(HANDLE printer, const CNFCONTEXT* c, const CST_CHANGE& change, const DDD_RECORD* record, int mode) {
  CST_STATE* state = cst_AllocState();
  if (state == nullptr) return 1;
  const CST_CONTEXT context{c->model, c->devmode, c->settings};
  int result = 0;
  // Both selectors feed the same state, and the second is skipped once the first fails. A conflict
  // may also show up merely as a rule count in the state, even when both evaluations return 0, so
  // the counts are tested after the loop.
  for (int selector = 0; selector < 2 && result == 0; ++selector) {
    if (cst_EvalRule(mode, 1, selector, printer, &context, &change, state, record, nullptr, nullptr, nullptr,
                     nullptr) != 0)
      result = 1;
  }
  if (state->ruleCountA + state->ruleCountB > 0) result = 1;
  cst_FreeState(state);
  return result;
}

// The bytes of a mode and its settings block, to be put back as they were.
struct UtlModeCopy {
  std::vector<uint8_t> devmode, settings;
  void Take(const CNFCONTEXT* c) {
    size_t size = sys_GetBlockSize(c->devmode);
    if (size == 0) {
      uint16_t public_ = 0, extra = 0;
      // Not a block of ours: the sizes the mode gives (dmSize, dmDriverExtra).
      std::memcpy(&public_, c->devmode->bytes + kDevmodeSizeOffset, 2);
      std::memcpy(&extra, c->devmode->bytes + kDevmodeSizeOffset + 2, 2);
      size = static_cast<size_t>(public_) + extra;
    }
    const auto* d = reinterpret_cast<const uint8_t*>(c->devmode);
    const auto* p = reinterpret_cast<const uint8_t*>(c->settings);
    // The cap limits the copy to kDevmodeFullSize even if the sizes named in the block add up to
    // more. Put writes back exactly the number of bytes saved here, so it must be given the same
    // mode that Take read.
    devmode.assign(d, d + std::min<size_t>(size, kDevmodeFullSize));
    settings.assign(p, p + kPrinterSettingsSize);
  }
  void Put(const CNFCONTEXT* c) const {
    std::memcpy(c->devmode, devmode.data(), devmode.size());
    std::memcpy(c->settings, settings.data(), settings.size());
  }
};

// The layout settings must agree with their grid and cells.
bool UtlCheckLayout(const CNFCONTEXT* c, uint16_t** list, uint16_t* count) {
  uint32_t binding = 0, orientation = 0, grid = 0;
  if (!UtlReadNumber(c, 295, &binding) || !UtlReadNumber(c, 7, &orientation) || !UtlReadNumber(c, 325, &grid))
    return false;
  SYS_LAYOUT_STATE state{static_cast<uint16_t>(orientation), static_cast<uint16_t>(binding), 0,
                         static_cast<uint16_t>(grid)};
  // Brings one setting into line with the wanted value. Only the low 16 bits are compared, and a
  // differing setting is overwritten and its id added to the list. False means that reading,
  // storing or listing failed, not that the values differed.
  auto agree = [&](DDMID id, uint16_t want) {
    uint32_t have = 0;
    if (!UtlReadNumber(c, id, &have)) return false;
    if ((have & 0xFFFF) == want) return true;
    return UtlStore(c, id, want) && UtlAdd(id, list, count);
  };
  uint16_t want = 0;
  uint32_t edge = 0;
  // The other grid variant of the same edge agrees: it prints alike.
  if (dmd_GetLayoutGrid(&state, &want) == 0 && !(UtlReadNumber(c, 267, &edge) && dmd_SameLayoutEdge(static_cast<uint16_t>(edge), want)) &&
      !agree(267, want))
    return false;
  // In each pair the first setting is an input and the second is the one checked. state.companion
  // is replaced on every round before the cells are computed, and a nonzero result from
  // dmd_GetLayoutCells leaves that cell setting alone.
  static const DDMID kCells[2][2] = {{326, 320}, {344, 341}};
  for (const auto& pair : kCells) {
    uint32_t companion = 0;
    if (!UtlReadNumber(c, pair[0], &companion)) return false;
    state.companion = static_cast<uint16_t>(companion);
    if (dmd_GetLayoutCells(pair[1], &state, &want) == 0 && !agree(pair[1], want)) return false;
  }
  return true;
}

// Margin roles: with orientation 1 axis 0 takes the second and fourth
// margins, axis 1 the first and third; the other orientation swaps them.
void UtlAxisMargins(uint32_t orientation, int axis, int* a, int* b) {
  // For axis 0, orientation 1 selects margins[1] and margins[3], and orientation 2 selects
  // margins[0] and margins[2]. Any orientation other than 1 is treated like 2.
  const bool secondAndFourth = (axis == 0) == (orientation == 1);
  *a = secondAndFourth ? 1 : 0;
  *b = secondAndFourth ? 3 : 2;
}

bool UtlStoredMargins(const UTLMARGINCTX* m, uint16_t paper, uint32_t margins[4]) {
  return usr_GetPaperMargin(m->printer, m->context.model, paper, margins, nullptr,
                            static_cast<const USR_MARGIN_TABLE*>(m->table), m->store == kUtlMarginUser ? 1 : 0,
                            1) == kMarginOk;
}

uint32_t UtlOrientation(const CNFCONTEXT* c) {
  uint32_t o = 1;
  // An orientation that cannot be read counts as 1, so the margin code gets a usable value instead
  // of an error.
  if (!UtlReadNumber(c, 7, &o)) o = 1;
  return o;
}

std::u16string UtlString(UINT id) {
  char16_t text[kTxtItemLineChars + 1] = {};
  sys_LoadString(id, text, kTxtItemLineChars);
  return text;
}

std::u16string UtlDecimal(uint32_t v) {
  std::u16string s = v == 0 ? u"0" : u"";
  // Digits are put in front, lowest first: 250 grows as "0", "50", "250". Zero would never enter
  // the loop and is therefore set beforehand.
  for (; v != 0; v /= 10) s.insert(s.begin(), static_cast<char16_t>(u'0' + v % 10));
  return s;
}

// The paper text of one misfit: a user paper's name and size, or the
// model's name of paper 256.
// The model's paper record (kind 10) of a paper code: its name, or only
// whether it exists (name null).
bool UtlPaperRecord(DDD_MODEL* model, uint16_t paper, std::u16string* name) {
  // Records are numbered from 1 and no count is asked for: the first number that cannot be read
  // ends the search. The name is copied before the record is freed, and a paper found without a
  // name still returns true with *name unchanged.
  for (uint16_t number = 1;; ++number) {
    DDD_RECORD* r = nullptr;
    if (ddd_ReadIndexedRecord(0, model->mainDataFile, model->linkedDataFile, 10, number, &r) != DDD_OK || r == nullptr)
      return false;
    const bool found = r->value1 == paper;
    if (found && name != nullptr && r->name.text != nullptr) *name = r->name.text;
    ddd_FreeRecord(&r, DDD_OWN_KIND);
    if (found) return true;
  }
}

bool UtlPaperText(const CNFCONTEXT* c, uint16_t paper, std::u16string* out) {
  if (paper == 256) return UtlPaperRecord(c->model, 256, out) && !out->empty();
  const uint16_t n = dma_IndexedIDToIndex(paper);
  // Widths, heights and names are three runs of 20 ids, starting at 5889, 5909 and 5929. Index 3
  // uses 5892, 5912 and 5932, whereas index 20 would take the first height, 5909, for a width. The
  // sizes are divided by ten with the remainder dropped, so 2159 is shown as 215.
  if (n >= 20) return false;
  const auto* name = static_cast<const char16_t*>(dma_GetValuePointer(c->devmode, c->settings, static_cast<DDMID>(5929 + n)));
  uint32_t w = 0, h = 0;
  if (name == nullptr || !UtlReadNumber(c, static_cast<DDMID>(5889 + n), &w) ||
      !UtlReadNumber(c, static_cast<DDMID>(5909 + n), &h))
    return false;
  *out = std::u16string(name) + u" (" + UtlDecimal(w / 10) + UtlString(736) + UtlDecimal(h / 10) + UtlString(460) +
         u")";
  return true;
}

}  // namespace

// Makes sure that setting 8 names a paper the model knows. If it does not, the model's default is
// stored and id 8 goes on the list for the message. Returns 0 when the paper was known or has been
// replaced, and 1 when a step failed.
int UTL_CheckPaperForm(const CNFCONTEXT* c, int match, HANDLE printer, uint16_t** list, uint16_t* count) {
  if (c == nullptr || c->model == nullptr || list == nullptr || count == nullptr) return 1;
  uint32_t paper = 0;
  if (!UtlReadNumber(c, 8, &paper)) return 1;
  bool formToMatch = true;
  if (paper == 256) {
    uint32_t fields = 0;
    if (!UtlReadNumber(c, 6, &fields)) return 1;
    // Paper 256 with both its length and width flagged keeps its own size, so it is not matched to
    // a form below. With either flag missing it is matched like any other paper.
    if ((fields & DM_PAPERLENGTH) != 0 && (fields & DM_PAPERWIDTH) != 0) {
      formToMatch = false;
      uint32_t own = 0;
      if (UtlReadNumber(c, 5200, &own) && own != 0 && dma_CopyValue(1, c->devmode, c->settings) != 1) return 1;
    }
  }
  bool known = false;
  bool checked = false;
  // Matching works on the mode itself and may leave another paper in setting 8, which is why the
  // value is read again before the lookup. If matching fails, the lookup is skipped and known
  // stays false, which leads straight to the default.
  if (match != 0 && formToMatch) {
    if (SHT_MatchFormToPaper(printer, c->model, c->devmode, c->settings) != 0) {
      checked = true;  // no form gave a paper: the model's default replaces it
    } else if (!UtlReadNumber(c, 8, &paper)) {
      return 1;
    }
  }
  if (!checked) {
    // With a value store the code is looked up there; without one the model's paper records are
    // scanned.
    if (c->model->valueStore != nullptr) {
      const uint16_t code = static_cast<uint16_t>(paper);
      uint16_t found = 0;
      known = vst_FindEntry(c->model, kVstByCode, &code, kVstWhatCode, &found) == 1;
    } else {
      known = UtlPaperRecord(c->model, static_cast<uint16_t>(paper), nullptr);
    }
  }
  if (known) return 0;
  void* block = nullptr;
  uint8_t type = 0;
  if (ddd_GetAdjustedDefault(c->model->mainDataFile, c->model->linkedDataFile, 8, &block, &type) != DDD_OK ||
      block == nullptr) {
    GlobalFree(block);
    return 1;
  }
  uint32_t value = 0;
  // The copy is limited by the size of the block, because a default may be shorter than four
  // bytes. A block may also be larger than its value, so for the narrower types the upper 16 bits
  // are masked off before the value is stored.
  const size_t have = GlobalSize(block);
  std::memcpy(&value, block, have < 4 ? have : 4);
  GlobalFree(block);
  if (type != DMA_TYPE_LONG && type != DMA_TYPE_ULONG && type != 10) value &= 0xFFFF;
  return UtlStore(c, 8, value) && UtlAdd(8, list, count) ? 0 : 1;
}

// Weighs the rules of every setting in the ranges and, if none conflicts, corrects the layout
// settings. Returns 1 at the first conflict or failure, so later ids are not looked at and the
// layout is left as it is. Settings that cannot be read are passed over.
int UTL_CheckItemRules(HANDLE printer, const CNFCONTEXT* c, uint16_t** list, uint16_t* count, const uint16_t* ranges) {
  if (c == nullptr || c->model == nullptr || list == nullptr || count == nullptr || ranges == nullptr) return 1;
  for (const uint16_t* r = ranges; r[0] != 0; r += 2) {
    // The counter is wider than the 16-bit table entries, so a range ending at 65535 could not
    // wrap it round and loop forever.
    for (uint32_t id = r[0]; id <= r[1]; ++id) {
      UtlValue v;
      if (!UtlRead(c, static_cast<DDMID>(id), &v)) continue;
      uint32_t orientation = 0;
      const bool turn = id == 7;
      // The rules are weighed against the other orientation; on every way
      // out the mode is as it was before the turn, whatever the turn and
      // the rules weighed under it wrote, and nothing else is written.
      UtlModeCopy before;
      if (turn) {
        std::memcpy(&orientation, v.raw, v.size == 1 || v.size == 2 ? v.size : 4);
        before.Take(c);
        // v was read before the turn and keeps the old value. With orientation 1 the mode now says
        // 2, while the change given to the rules still says 1.
        if (!UtlStore(c, 7, orientation == 2 ? 1 : 2)) return 1;
      }
      // Every exit after the turn has to go through this helper, which puts the saved mode back
      // before passing the result on. For ids other than 7 nothing was saved and the result passes
      // straight through.
      auto finish = [&](int result) {
        if (turn) before.Put(c);
        return result;
      };
      uint16_t rc = 0;
      DDD_RECORD* record = UtlOptionRecord(c, static_cast<DDMID>(id), v, &rc);
      if (record == nullptr) {
        // A value without an option record has no rules to weigh, so the next id follows. Any
        // other lookup error ends the whole check.
        if (rc == DDD_NO_ENTRY) {
          if (finish(0) != 0) return 1;
          continue;
        }
        return finish(1);
      }
      // The value is first weighed as present in mode 2 and, if that finds nothing, as absent in
      // mode 3. Both evaluations use the same record, so it is released once after the second.
      int conflict = UtlEvalRules(printer, c, UtlChange(static_cast<DDMID>(id), v, true), record, 2);
      if (conflict == 0) conflict = UtlEvalRules(printer, c, UtlChange(static_cast<DDMID>(id), v, false), record, 3);
      ddd_ReleaseRecord(record);
      if (finish(conflict) != 0) return 1;
    }
  }
  return UtlCheckLayout(c, list, count) ? 0 : 1;
}

// Returns 1 when the sheet may go on and 0 on a conflict or a failed step. Two cases pass without
// weighing a rule: a model lacking the capability asked for, and setting 4359 with 15 in its low
// byte.
int UTL_CheckSheetConsistency(DDD_MODEL* model, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings) {
  if (model == nullptr) return 0;
  const CNFCONTEXT c{model, devmode, settings};
  uint32_t stacker = 0;
  if (ddd_HasCapability(model->mainDataFile, kDddCapabilityBit + 40) == 0) return 1;
  if (UtlReadNumber(&c, 4359, &stacker) && (stacker & 0xFF) == 15) return 1;
  const CST_CONTEXT context{model, devmode, settings};
  CNFVALUE record{};
  uint16_t code = 0;
  if (cst_FixItemValue(&context, &record, &code) == 0) return 0;
  UtlValue v;
  // cst_FixItemValue delivers a bare 16-bit code. It is wrapped as a two-byte value so that the
  // option lookup and the change treat it like one read from the mode.
  v.type = DMA_TYPE_USHORT;
  v.size = 2;
  std::memcpy(v.raw, &code, 2);
  uint16_t rc = 0;
  DDD_RECORD* option = UtlOptionRecord(&c, record.id, v, &rc);
  if (option == nullptr) return 0;
  const int conflict = UtlEvalRules(0, &c, UtlChange(record.id, v, true), option, 2);
  ddd_ReleaseRecord(option);
  return conflict == 0 ? 1 : 0;
}

// Runs the paper, rule, required-text and consistency checks in that order and describes the
// corrections they made. Returns 1 on failure, 0 when the sheet is inconsistent, 3 when there is
// nothing to tell, and 4 with *text set, which the caller then frees with GlobalFree.
int UTL_CheckPaperLayout(int, const RSM_Module* module, HANDLE printer, DDD_MODEL* model, DRV_DEVMODE* devmode, void*,
                         DRV_PRINTER_SETTINGS* settings, int32_t listMessage, const UNITSMODE* units, char16_t** text) {
  if (model == nullptr || devmode == nullptr || settings == nullptr || units == nullptr || text == nullptr) return 1;
  *text = nullptr;
  const CNFCONTEXT c{model, devmode, settings};
  uint16_t local[kCstInlineOut] = {};
  uint16_t* list = local;
  uint16_t count = 0;
  auto done = [&](int result) {
    // The list starts in the local array, and cst_AddID may replace it with an allocated one.
    // Comparing the pointers keeps the stack array from being passed to GlobalFree.
    if (list != local) GlobalFree(list);
    return result;
  };
  if (UTL_CheckPaperForm(&c, 1, printer, &list, &count) != 0) return done(1);
  // The result of the wide pass is not used, so a conflict within its two leading ranges does not
  // stop the sheet; the paper pass that follows decides. Layout corrections made by the wide pass
  // remain in the mode and in the list.
  UTL_CheckItemRules(printer, &c, &list, &count, kUtlItemRulesWide);
  if (UTL_CheckItemRules(printer, &c, &list, &count, kUtlItemRulesPaper) != 0) return done(1);
  if (ddd_HasCapability(model->mainDataFile, kDddCapabilityBit + 46) == 0) {
    const auto* needed = static_cast<const char16_t*>(dma_GetValuePointer(devmode, settings, 5129));
    uint32_t mode = 0;
    uint16_t flags = 0;
    const bool fixed = dmd_LookupValueAttr(334, static_cast<const DMD_VALUE_ATTRS*>(model->specialFiles), &flags) == 1 &&
                       (flags & kDmdAttrEnforced) != 0;
    // While text 5129 is missing or empty, setting 334 may not stay at 1 or 2 and goes back to 0.
    // It is left alone when the model's attributes mark it as enforced.
    if ((needed == nullptr || needed[0] == 0) && UtlReadNumber(&c, 334, &mode) && (mode == 1 || mode == 2) && !fixed) {
      if (!UtlStore(&c, 334, 0) || !UtlAdd(334, &list, &count)) return done(1);
    }
  }
  // This exit produces no text, although corrections made above are already written to the mode.
  // It also skips the value attributes applied at the end.
  if (UTL_CheckSheetConsistency(model, devmode, settings) == 0) return done(0);
  int result = 3;
  if (count > 0) {
    auto* lines = static_cast<char16_t*>(GlobalAlloc(GPTR, kTxtListChars * sizeof(char16_t)));
    if (lines == nullptr) return done(1);
    TXTLINES out;
    TXT_LinesInit(&out, lines, kTxtListChars);
    for (uint16_t i = 0; i < count; ++i) TXT_LinesAddItem(&out, module, &c, list[i], nullptr, units);
    // Listed ids may still produce no line. The buffer is then dropped and the result stays 3, so
    // 4 is returned only together with a text.
    if (out.length == 0) {
      GlobalFree(lines);
    } else if (listMessage == kTxtLinesOnly) {
      *text = lines;
      result = 4;
    } else {
      *text = TXT_FormatResAlloc(static_cast<UINT>(listMessage), lines);
      GlobalFree(lines);
      result = *text != nullptr ? 4 : 1;
    }
  }
  dmd_ApplyValueAttrs(static_cast<const DMD_VALUE_ATTRS*>(model->specialFiles), devmode, settings, 1);
  return done(result);
}

// Returns 12 when the item rules find no conflict, 11 with a text the caller must free, and 1 for
// any failure. Rule results 13 and 14 select different messages, 19 and 18.
int UTL_ConflictMessage(const RSM_Module*, HANDLE, DDD_MODEL* model, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                        const UNITSMODE* units, char16_t** text) {
  if (text == nullptr) return 1;
  *text = nullptr;
  if (model == nullptr || devmode == nullptr || settings == nullptr) return 1;
  const CST_CONTEXT context{model, devmode, settings};
  uint16_t* list = nullptr;
  const uint16_t rc = cst_EvalItemRules(&context, nullptr, &list);
  int result = 1;
  if (rc == 0) {
    result = 12;
  } else if ((rc == 13 || rc == 14) && list != nullptr) {
    const CNFCONTEXT c{model, devmode, settings};
    // The formatter holds the text within its 1024 characters.
    *text = TXT_DependencyText(nullptr, &c, rc == 13 ? 19 : 18, list, units);
    result = *text != nullptr ? 11 : 1;
  }
  GlobalFree(list);
  return result;
}

// Tells whether the two margins along one axis leave room on the paper: 1 they do, -1 they do not,
// 0 it could not be determined. Margins passed in take precedence over stored ones, a nonzero
// value replaces the paper's size as the limit, and mode 1 or 2 replaces the orientation of the
// mode.
int UTL_CheckMargins(const UTLMARGINCTX* m, const uint32_t* given, uint16_t paper, int axis, uint16_t value, int mode) {
  if (m == nullptr || m->context.model == nullptr || (axis != 0 && axis != 1)) return 0;
  uint32_t margins[4] = {};
  if (given != nullptr) std::memcpy(margins, given, sizeof margins);
  else if (!UtlStoredMargins(m, paper, margins)) return 0;
  uint32_t limit = value;
  if (limit == 0) {
    const CST_CONTEXT context{m->context.model, m->context.devmode, m->context.settings};
    uint16_t size[2] = {};
    if (cst_EvalCondition(&context, paper, size) != 1) return 0;
    limit = size[axis];
  }
  // Example: margins 50, 60, 50, 60 with orientation 1 and axis 0 add 60 and 60. A limit of 121
  // fits and 120 does not. The sum is taken in 64 bits, so two huge margins cannot wrap round to a
  // small total.
  const uint32_t orientation = mode == 1 || mode == 2 ? static_cast<uint32_t>(mode) : UtlOrientation(&m->context);
  int a = 0, b = 0;
  UtlAxisMargins(orientation, axis, &a, &b);
  // The sum must stay below the limit: equal is a misfit.
  return uint64_t{margins[a]} + margins[b] < limit ? 1 : -1;
}

// Returns 1 when all papers examined fit, -1 when at least one does not, and 0 on failure. It
// collects paper 256 and the indexed papers, up to kUtlMisfitSlots, then tests both axes of each
// against its stored margins.
int UTL_FindMisfitPapers(HANDLE printer, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDD_MODEL* model,
                         uint8_t store, uint16_t misfits[kUtlMisfitSlots]) {
  if (model == nullptr || misfits == nullptr) return 0;
  std::memset(misfits, 0, kUtlMisfitSlots * sizeof(uint16_t));
  uint16_t kept[kUtlMisfitSlots] = {};
  int n = 0;
  for (uint16_t number = 1; n < kUtlMisfitSlots; ++number) {
    DDD_RECORD* r = nullptr;
    if (ddd_ReadIndexedRecord(0, model->mainDataFile, model->linkedDataFile, 10, number, &r) != DDD_OK || r == nullptr)
      break;
    const uint16_t paper = r->value1;
    ddd_FreeRecord(&r, DDD_OWN_KIND);
    if (paper == 256 || dma_IsIndexedID(paper) != 0) kept[n++] = paper;
  }
  const CST_CONTEXT context{model, devmode, settings};
  for (int i = 0; i < n; ++i) {
    uint16_t size[2] = {};
    if (cst_EvalCondition(&context, kept[i], size) != 1) return 0;
    // A user size not yet given (0 x 0, as a model ships it) has no pages
    // for margins to misfit: resetting them would not make it fit, and
    // the sheet would say so at every open.
    if (kept[i] == 256 && size[0] == 0 && size[1] == 0) kept[i] = 0;
  }
  // The table is loaded once for all papers, and from here on the function has a single exit that
  // frees it. The size check above can return directly because nothing is held yet.
  USR_MARGIN_TABLE* table = usr_LoadPaperMarginTable(printer);
  if (table == nullptr) return 0;
  const UTLMARGINCTX m{printer, CNFCONTEXT{model, devmode, settings}, store, table};
  int result = 1;
  for (int i = 0; i < n && result != 0; ++i) {
    for (int axis = 0; axis < 2 && kept[i] != 0; ++axis) {
      const int fit = UTL_CheckMargins(&m, nullptr, kept[i], axis, 0, 0);
      if (fit == 0) {
        result = 0;
        break;
      }
      if (fit < 0) {
        // A misfit keeps the slot of its paper, so misfits can have zeros between entries and
        // readers must go through all slots. A result of -1 does not end the search, whereas 0
        // stops both loops.
        misfits[i] = kept[i];
        result = -1;
      }
    }
  }
  usr_FreePaperMarginTable(table);
  return result;
}

int UTL_ResetPaperMargins(HANDLE printer, const CNFCONTEXT* c, uint8_t selector, const uint16_t misfits[kUtlMisfitSlots]) {
  if (c == nullptr || c->model == nullptr || misfits == nullptr) return 0;
  const uint32_t orientation = UtlOrientation(c) == 2 ? 2 : 1;
  uint32_t record[4] = {};
  if (usr_DefaultMarginRecord(record, static_cast<int>(orientation)) != kMarginOk) return 0;
  // The user store is written paper by paper, so a failure midway leaves earlier papers already
  // reset. The other store collects the entries in a table that is written once, and only if every
  // entry was accepted.
  if (selector == kUtlMarginUser) {
    for (int i = 0; i < kUtlMisfitSlots; ++i)
      if (misfits[i] != 0 && usr_WriteMarginRecord(printer, c->model, nullptr, misfits[i], record,
                                                   static_cast<int>(orientation)) != kMarginOk)
        return 0;
  } else {
    USR_MARGIN_TABLE* table = usr_LoadPaperMarginTable(printer);
    if (table == nullptr) return 0;
    bool ok = true;
    for (int i = 0; i < kUtlMisfitSlots && ok; ++i)
      if (misfits[i] != 0)
        ok = usr_SetMarginEntry(printer, misfits[i], record, table, static_cast<int>(orientation)) == kMarginOk;
    ok = ok && usr_WriteIndexedData(printer, table) == kMarginOk;
    usr_FreePaperMarginTable(table);
    if (!ok) return 0;
  }
  // Setting 463 tells which store is in force. It is changed last, so it does not switch to a
  // store whose margins could not be written.
  return UtlStore(c, 463, selector) ? 1 : 0;
}

// Builds one line per misfit paper. With append set, the lines follow the existing *text, and the
// new buffer replaces the old one, which is freed. On failure *text is left as it was and still
// belongs to the caller. A return of 1 may also mean that there was nothing to add.
int UTL_MisfitPaperMessage(const RSM_Module*, const CNFCONTEXT* c, int32_t listMessage,
                           const uint16_t misfits[kUtlMisfitSlots], char16_t** text, int append) {
  if (c == nullptr || c->model == nullptr || misfits == nullptr || text == nullptr) return 0;
  bool any = false;
  for (int i = 0; i < kUtlMisfitSlots; ++i) any = any || misfits[i] != 0;
  if (!any) return 1;
  auto* lines = static_cast<char16_t*>(GlobalAlloc(GPTR, kTxtListChars * sizeof(char16_t)));
  if (lines == nullptr) return 0;
  TXTLINES out;
  TXT_LinesInit(&out, lines, kTxtListChars);
  if (append != 0 && *text != nullptr) TXT_LinesAddText(&out, *text);
  char16_t join[kTxtItemLineChars + 1] = {};
  if (sys_LoadString(706, join, kTxtItemLineChars) <= 0) {
    GlobalFree(lines);
    return 0;
  }
  // Every misfit paper gets the default margin back.
  char16_t number[32] = {};
  const int32_t margin = static_cast<int32_t>(kDefaultMargin);
  TXT_NumberText(0, number, 32, &margin, DMA_TYPE_LONG, 10);
  const std::u16string marginText = std::u16string(number) + u" " + UtlString(460);
  for (int i = 0; i < kUtlMisfitSlots; ++i) {
    std::u16string paper;
    if (misfits[i] == 0 || !UtlPaperText(c, misfits[i], &paper)) continue;
    // Measured first: a line that would not fit is left out whole.
    const int length = sys_FormatTextArgs(nullptr, 0, join, paper.c_str(), marginText.c_str());
    if (length < 0 || length >= kTxtListChars) continue;
    std::u16string line(static_cast<size_t>(length) + 1, u'\0');
    sys_FormatTextArgs(line.data(), length + 1, join, paper.c_str(), marginText.c_str());
    TXT_LinesAddText(&out, line.c_str());
  }
  if (out.length == 0) {
    GlobalFree(lines);
    return 1;
  }
  char16_t* result = lines;
  // Appended lines extend a text that is already complete, so they are returned without being
  // wrapped in listMessage.
  if (append == 0 && listMessage != kTxtLinesOnly) {
    result = TXT_FormatResAlloc(static_cast<UINT>(listMessage), lines);
    GlobalFree(lines);
    if (result == nullptr) return 0;
  }
  if (append != 0) GlobalFree(*text);
  *text = result;
  return 1;
}

// Gathers the messages to show for a sheet: corrections and reset margins share the first text,
// and a rule conflict takes the second, or the first if that is still free. Returns 0 on failure.
// Otherwise it returns 1, with *pairOut null when there is nothing to show; the pair belongs to
// the caller and is freed by UTL_PairFree.
int UTL_MarginCheckMessage(const RSM_Module* module, HANDLE printer, DDD_MODEL* model, DRV_DEVMODE* devmode, void*,
                           DRV_PRINTER_SETTINGS* settings, int, uint32_t flags, int marginCheck, int32_t listMessage,
                           const UNITSMODE* units, HWND window, TEXTPAIR** pairOut) {
  if (pairOut == nullptr) return 0;
  *pairOut = nullptr;
  if (model == nullptr || devmode == nullptr || settings == nullptr) return 0;
  auto* pair = static_cast<TEXTPAIR*>(GlobalAlloc(GPTR, sizeof(TEXTPAIR)));
  if (pair == nullptr) return 0;
  auto fail = [&]() {
    UTL_PairFree(&pair);
    return 0;
  };
  const CNFCONTEXT c{model, devmode, settings};
  if ((flags & kUtlCheckPaperLayout) != 0) {
    char16_t* text = nullptr;
    // Any result other than 4 just means no text here; a failed layout check does not stop the
    // margin and conflict checks.
    if (UTL_CheckPaperLayout(1, module, printer, model, devmode, nullptr, settings, listMessage, units, &text) == 4)
      pair->text[0] = text;
    else
      GlobalFree(text);
  }
  uint32_t inForce = 0;
  if (!UtlReadNumber(&c, 463, &inForce)) return fail();
  bool check = marginCheck != 0;
  uint8_t selector = kUtlMarginUser;
  // selector is the store that receives the reset margins, while inForce is the one they are
  // checked in. With a window the host decides the selector; without one the check runs only if
  // the user store is in force.
  if (window != 0) {
    const UISESSION* session = CTX_SessionFromDlg(window);
    const bool shell = session != nullptr && MUI_IsShellHost(window, session->printerName, session->modeWord) == 0;
    selector = shell ? kUtlMarginTable : kUtlMarginUser;
  } else {
    check = check && (inForce & 0xFF) == kUtlMarginUser;
  }
  if (check) {
    uint16_t misfits[kUtlMisfitSlots] = {};
    const int found = UTL_FindMisfitPapers(printer, devmode, settings, model, static_cast<uint8_t>(inForce), misfits);
    if (found == 0) return fail();
    if (found < 0) {
      if (UTL_ResetPaperMargins(printer, &c, selector, misfits) == 0) return fail();
      char16_t* text = pair->text[0];
      // An existing text is extended, and its old buffer is freed on success, so the pair must
      // take the new pointer afterwards. On failure text is unchanged and the pair still holds it,
      // so fail() frees it once.
      if (UTL_MisfitPaperMessage(module, &c, text != nullptr ? kTxtLinesOnly : listMessage, misfits, &text,
                                 text != nullptr ? 1 : 0) == 0)
        return fail();
      pair->text[0] = text;
    }
  }
  if ((flags & kUtlCheckConflicts) != 0) {
    char16_t* text = nullptr;
    if (UTL_ConflictMessage(module, printer, model, devmode, settings, units, &text) == 11) {
      if (pair->text[0] == nullptr) {
        pair->text[0] = text;
        *pairOut = pair;
        return 1;
      }
      pair->text[1] = text;
    }
  }
  if (pair->text[0] == nullptr && pair->text[1] == nullptr) {
    UTL_PairFree(&pair);
    return 1;
  }
  *pairOut = pair;
  return 1;
}
