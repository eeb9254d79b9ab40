// Constraint rules: comparisons of setting values with rule operands, the
// subject and condition chain of a rule, the paper-fit checks, and the
// actions of triggered rules.
#include "settings/cst/CST_Rules.h"

#include <cstring>

#include "platform/globalmem/GlobalMem.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/model/DDD_Model.h"
#include "settings/model/DDD_Paper.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// Rule flags also carry the outcome in their low byte and the fit kind in bits 10 to 13, so these
// mode filters must stay clear of 0xFF and 0x3C00.
constexpr uint16_t kRuleSkipMode2 = 0x100;
constexpr uint16_t kRuleSkipMode1 = 0x200;
constexpr uint16_t kRuleOnlyMode3 = 0x4000;
constexpr uint16_t kInlineGroup = 10;
constexpr uint16_t kInlineApplied = 5;

// Byte width of a numeric type. Zero stands for strings, font structures and unknown types, and
// callers read it as "not a plain number".
uint32_t CstRuleTypeSize(uint16_t type) {
  switch (type) {
    case DMA_TYPE_FLAG: case DMA_TYPE_LONG: case DMA_TYPE_ULONG: case DMA_TYPE_FONTLONG: return 4;
    case DMA_TYPE_SHORT: case DMA_TYPE_USHORT: return 2;
    case DMA_TYPE_BYTE: return 1;
    default: return 0;
  }
}

bool CstRuleInsideImage(const DDD_FILE* f, const uint8_t* p, uint64_t n) {
  // The subtraction is made only once p is known not to precede the image, and the sum is taken in
  // 64 bits so that a large n cannot wrap past the check.
  return f != nullptr && f->data != nullptr && p >= f->data && uint64_t(p - f->data) + n <= f->size;
}

// A setting's value as cst_CompareValue takes it: from the change when it
// names this setting, else read from the settings.
struct CstRuleValue {
  uint16_t type = 0;
  alignas(8) uint8_t bytes[8] = {};
  // Points at the change's own value, at bytes in this same object, or at text held elsewhere.
  // Because it may point into the object itself, a value is filled in place and not copied.
  const void* at = nullptr;
};

// The pending change takes precedence over the stored setting, so rules see the settings as they
// would be after the change. Without a change, or for another id, the value is read from the
// settings.
uint16_t CstRuleReadSetting(const CST_CONTEXT* c, const CST_CHANGE* change, DDMID id, CstRuleValue* v) {
  if (change != nullptr && change->has && change->id == id) {
    v->type = change->type;
    v->at = cst_ChangeValue(change);
    return DMA_OK;
  }
  uint32_t size = 0;
  const uint16_t rc = dma_GetValueEx(id, c->devmode, c->settings, &v->type, &size, v->bytes);
  if (rc != DMA_OK) return rc;
  // For these two types the bytes hold a pointer to the data, not the data, so the pointer is
  // taken out of the buffer.
  if (v->type == DMA_TYPE_STRING || v->type == DMA_TYPE_LOGFONT) {
    std::memcpy(&v->at, v->bytes, sizeof(void*));
  } else {
    v->at = v->bytes;
  }
  return DMA_OK;
}

bool CstRuleReadU32(const CST_CONTEXT* c, const CST_CHANGE* change, DDMID id, uint32_t* out) {
  CstRuleValue v;
  if (CstRuleReadSetting(c, change, id, &v) != DMA_OK || v.type == DMA_TYPE_STRING || v.type == DMA_TYPE_LOGFONT ||
      v.at == nullptr)
    return false;
  uint32_t n = 0;
  // A type without a known width is read as four bytes. Narrow values are widened without sign, so
  // a SHORT of -1 comes out as 65535.
  std::memcpy(&n, v.at, CstRuleTypeSize(v.type) != 0 ? CstRuleTypeSize(v.type) : 4);
  *out = CstRuleTypeSize(v.type) == 2 ? (n & 0xFFFF) : CstRuleTypeSize(v.type) == 1 ? (n & 0xFF) : n;
  return true;
}

// The id test sees only the low 16 bits, so the range test is needed too: 0x10105 would otherwise
// be judged as 0x0105.
bool CstRuleIsUserPaper(uint32_t code) { return dma_IsIndexedID(static_cast<uint16_t>(code)) != 0 && code <= 0xFFFF; }

// ---- page context ---------------------------------------------------------

struct CstRulePageContext {
  uint32_t outputPaper = 0, inputSource = 0, v389 = 0, v1313 = 0, v333 = 0, v332 = 0, v266 = 0, v410 = 0,
           v411 = 0;
  // One bit per setting that supplied a value: 0x01 for 8, 0x02 for 262, 0x04 for 13, 0x08 for
  // 265, 0x10 for 389, 0x20 for 266, 0x40 for 410, 0x80 for 411 and 0x800 for 333.
  // CstRuleFitPageContext uses 0x100 to 0x400 for three more settings.
  uint16_t bits = 0;
};

// Each bit is set only after its read succeeded. On failure the fields and bits gathered so far
// stay in place, which CstRuleFitConditionRange depends on because it ignores the result.
bool CstRuleGatherPageContext(const CST_CONTEXT* c, const CST_CHANGE* change, CstRulePageContext* p) {
  *p = CstRulePageContext{};
  if (!CstRuleReadU32(c, change, 262, &p->outputPaper)) return false;
  p->bits |= 0x02;
  // The value 267 sends the reader on to setting 8 for the real paper. Both bits are then set,
  // since either setting could be changed to resolve a conflict.
  if (p->outputPaper == 267) {
    if (!CstRuleReadU32(c, change, 8, &p->outputPaper)) return false;
    p->bits |= 0x01;
  }
  if (!CstRuleReadU32(c, change, 265, &p->inputSource)) return false;
  p->bits |= 0x08;
  // The value 258 is likewise replaced by setting 13, but only while bit 0x10 of the section value
  // is clear. With the bit set, 258 itself stays the key.
  if (p->inputSource == 258 && (ddd_GetSectionValue(c->model->mainDataFile, 26, 4, 0) & 0x10u) == 0) {
    if (!CstRuleReadU32(c, change, 13, &p->inputSource)) return false;
    p->bits |= 0x04;
  }
  struct Item {
    DDMID id;
    uint32_t* out;
    uint16_t bit;
  };
  // Settings 1313 and 332 carry no bit because they only decide whether a fit kind applies and are
  // not reported as part of a conflict.
  const Item items[] = {{389, &p->v389, 0x10}, {1313, &p->v1313, 0},  {333, &p->v333, 0x800},
                        {332, &p->v332, 0},    {266, &p->v266, 0x20}, {410, &p->v410, 0x40},
                        {411, &p->v411, 0x80}};
  for (const Item& it : items) {
    if (!CstRuleReadU32(c, change, it.id, it.out)) return false;
    p->bits |= it.bit;
  }
  return true;
}

// Mode 1 leaves out rules flagged 0x200, mode 2 those flagged 0x100, and both leave out 0x4000.
// Mode 3 runs only the 0x4000 rules, and other modes run every rule.
bool CstRuleSkippedInMode(int mode, uint16_t flags) {
  if (mode == 1) return (flags & (kRuleSkipMode1 | kRuleOnlyMode3)) != 0;
  if (mode == 2) return (flags & (kRuleSkipMode2 | kRuleOnlyMode3)) != 0;
  if (mode == 3) return (flags & kRuleOnlyMode3) == 0;
  return false;
}

// The limits are ordered least width, least height, greatest width, greatest height, and both ends
// count as inside.
bool CstRuleWithin(uint32_t w, uint32_t h, const uint16_t r[4]) { return r[0] <= w && w <= r[2] && r[1] <= h && h <= r[3]; }

// Returns 1 when the paper breaks the limits, 0 when it fits or the check does not apply, and 2
// when a value or record cannot be read. Kind 4 is not handled here; cst_EvalRule sends it to
// CstRuleFitPaperRecord.
uint16_t CstRuleFitPageContext(int kind, int mode, uint16_t flags, const CST_CONTEXT* c, const CST_CHANGE* change,
                        uint16_t* mask) {
  if (CstRuleSkippedInMode(mode, flags)) return 0;
  CstRulePageContext p;
  if (kind < 1 || kind > 9 || kind == 4) {
    *mask = 0;
    return 0;
  }
  if (!CstRuleGatherPageContext(c, change, &p)) return 2;
  uint32_t paper = p.outputPaper, key = 0;
  uint16_t recordKind = 5, kept = 0;
  bool applies = true;
  // Each kind picks the paper, the limits record and the settings that may be named in a conflict.
  // The kept bits must match the ids in CstRuleFitKindIds: kind 2 keeps 0x13, which is 0x10, 0x02
  // and 0x01 for settings 389, 262 and 8.
  switch (kind) {
    case 1: key = p.inputSource; kept = 0x0F; break;
    case 2: key = p.v389; kept = 0x13; applies = p.v1313 != 0; break;
    case 3: recordKind = 6; key = p.v266; kept = 0x23; break;
    case 5: paper = p.v410; key = 4; kept = 0x40; break;
    case 6: paper = p.v411; key = 264; kept = 0x80; break;
    case 7: paper = p.v411; recordKind = 6; key = p.v266; kept = 0xA0; break;
    case 8: paper = p.v410; recordKind = 6; key = p.v266; kept = 0x60; break;
    default: key = p.v333; kept = 0x803; applies = p.v332 != 0; break;
  }
  // Kinds 2 and 9 depend on a second setting, 1313 and 332. When that is zero there is nothing to
  // check.
  if (!applies) {
    *mask = 0;
    return 0;
  }
  uint16_t size[2] = {};
  // The two helpers report success differently: cst_EvalCondition gives 1 for success, while
  // cst_EvalPaperCondition below gives 1 for failure.
  if (cst_EvalCondition(c, static_cast<uint16_t>(paper), size) != 1) return 2;
  uint16_t r[4] = {};
  const uint16_t found =
      cst_EvalPaperCondition(c->model, recordKind, static_cast<uint16_t>(key), &r[0], &r[1], &r[2], &r[3]);
  if (found == 1) return 2;
  // A result of 7, a limits record that does not list value 262, skips this branch and counts as a
  // conflict whatever the paper's size.
  if (found == 0 && CstRuleWithin(size[0], size[1], r)) {
    *mask = 0;
    return 0;
  }
  // Only settings that were really consulted are named. For kind 1 with neither redirection taken,
  // the gathered bits masked with 0x0F leave 0x0A, that is settings 262 and 265.
  uint16_t bits = static_cast<uint16_t>(p.bits & kept);
  // These kinds use a fixed key, so each of the three settings that currently holds that key is
  // named as well. In kind 5, setting 408 holding 4 gives 0x40 | 0x200 = 0x240.
  if (kind == 5 || kind == 6) {
    const DDMID trays[] = {407, 408, 409};
    const uint16_t add[] = {256, 512, 1024};
    for (int i = 0; i < 3; ++i) {
      uint32_t v = 0;
      if (!CstRuleReadU32(c, change, trays[i], &v)) return 2;
      if (v == key) bits |= add[i];
    }
  }
  *mask |= bits;
  return 1;
}

// Accepts null. The pointer is passed by value, so the caller's own copy is not cleared and must
// not be used afterwards.
void CstRuleFreePaperRecord(DDD_RECORD* r) {
  if (r != nullptr) ddd_FreeRecord(&r, DDD_OWN_KIND);
}

// Looks first for a record linked to the matching value of feature 8 and accepts it only if it is
// of kind 10. The caller owns whatever is left in the output, and callers free it on a false
// result too.
bool CstRulePaperRecordOf(const CST_CONTEXT* c, uint16_t code, DDD_RECORD** out) {
  const uint32_t value = code;
  const DDD_SOUGHT sought = ddd_SoughtNumber(&value);
  uint16_t error = 0;
  *out = ddd_GetLinkedRecordForValue(8, &sought, &error, c->model);
  if (*out != nullptr && (*out)->kind == 10) return true;
  CstRuleFreePaperRecord(*out);
  *out = nullptr;
  // Papers that no option of the paper feature names are found by code.
  return ddd_GetRecord(1, c->model->mainDataFile, c->model->linkedDataFile, 10, code, 0, out) == DDD_OK &&
         *out != nullptr;
}

// The fit check for kind 4: 1 when the size lies outside the paper record's limits, 0 when it lies
// inside or there is nothing to check, 2 on failure.
uint16_t CstRuleFitPaperRecord(int mode, uint16_t flags, const CST_CONTEXT* c, const CST_CHANGE* change) {
  if (CstRuleSkippedInMode(mode, flags)) return 0;
  uint32_t source = 0, paper = 0;
  if (!CstRuleReadU32(c, change, 1887, &source)) return 2;
  // A nonzero 1887 means the paper comes straight from 1883. Otherwise it is the output paper of
  // the page context, with the redirection through setting 8 already applied.
  if (source != 0) {
    if (!CstRuleReadU32(c, change, 1883, &paper)) return 2;
  } else {
    CstRulePageContext p;
    if (!CstRuleGatherPageContext(c, change, &p)) return 2;
    paper = p.outputPaper;
  }
  // Papers of fixed size are not measured here; only indexed user papers and paper 256 can have a
  // size outside the limits.
  if (!CstRuleIsUserPaper(paper) && paper != 256) return 0;
  uint16_t size[2] = {};
  if (cst_EvalCondition(c, static_cast<uint16_t>(paper), size) != 1) return 2;
  DDD_RECORD* r = nullptr;
  // A paper without a record has no limits to break.
  if (!CstRulePaperRecordOf(c, static_cast<uint16_t>(paper), &r)) {
    CstRuleFreePaperRecord(r);
    return 0;
  }
  // The limits are copied out because the record is freed before the comparison. Both are
  // inclusive: with a least width of 100, a width of 100 passes and 99 gives 1.
  const DDD_EXTENT lo = r->sizeExtent, hi = r->printableExtent;
  CstRuleFreePaperRecord(r);
  return size[0] < lo.first || size[0] > hi.first || size[1] < lo.second || size[1] > hi.second ? 1 : 0;
}

// ---- conditions -------------------------------------------------------------

uint16_t CstRuleRangeKeyOf(const DDD_RECORD* r) {
  // Which field names the kind 17 range record depends on the record kind. Zero means that no
  // range is attached, and cst_EvalFeatureRule then treats the condition as not met.
  if (r == nullptr) return 0;
  if (r->kind == 3 || r->kind == 4) return r->imageKey;
  if (r->kind == 13 || r->kind == 14) return r->optionValue2.value;
  return 0;
}

// A lookup by id returns either a plain global block, for kind 1, or a record, and each needs its
// own release. The kind from that same lookup must be passed along.
void CstRuleFreeByKind(uint16_t kind, void* out) {
  if (out == nullptr) return;
  if (kind == 1) {
    GlobalFree(out);
  } else {
    auto* r = static_cast<DDD_RECORD*>(out);
    ddd_FreeRecord(&r, DDD_OWN_KIND);
  }
}

// Returns 1 when the user paper lies outside the kind 17 range, with the mask naming setting 262,
// 0 when it lies inside or is not a user paper, and 2 on failure.
uint16_t CstRuleCheckPaperRange(const CST_CONTEXT* c, const CST_CHANGE* change, uint16_t key, uint16_t* mask) {
  uint32_t paper = 0;
  if (!CstRuleReadU32(c, change, 262, &paper)) return 2;
  // Paper 256 is measured only when reached through setting 8. Found directly in setting 262 it
  // falls to the other branch, where only indexed papers go on.
  if (paper == 267) {
    if (!CstRuleReadU32(c, change, 8, &paper)) return 2;
    if (!CstRuleIsUserPaper(paper) && paper != 256) return 0;
  } else if (!CstRuleIsUserPaper(paper)) {
    return 0;
  }
  uint16_t size[2] = {};
  if (cst_EvalCondition(c, static_cast<uint16_t>(paper), size) != 1) return 2;
  DDD_RECORD* r = nullptr;
  if (ddd_GetRecord(0, c->model->mainDataFile, c->model->linkedDataFile, 17, key, 0, &r) != DDD_OK) return 2;
  // The first pair holds the least width and height, the second the greatest. They are copied in
  // the order CstRuleWithin expects before the record is released.
  const uint16_t range[4] = {r->pairA.first, r->pairA.second, r->pairB.first, r->pairB.second};
  ddd_FreeRecord(&r, DDD_OWN_KIND);
  if (CstRuleWithin(size[0], size[1], range)) return 0;
  *mask = 2;
  return 1;
}

// True means that the paper does not fit, which is what makes the condition hold. The caller takes
// results other than kCstTrue and kCstFalse as a failure.
uint16_t CstRuleFitConditionRange(const CST_CONTEXT* c, const CST_CHANGE* change, uint8_t op, uint16_t* mask) {
  CstRulePageContext p;
  // A failed read leaves the rest of the context at 0 here.
  (void)CstRuleGatherPageContext(c, change, &p);
  if (!CstRuleIsUserPaper(p.outputPaper) && p.outputPaper != 256) return kCstFalse;
  uint16_t size[2] = {};
  if (cst_EvalCondition(c, static_cast<uint16_t>(p.outputPaper), size) != 1) return 1;
  uint16_t r[4] = {};
  // Operator 8 checks against the limits chosen by setting 389; the others use the input source.
  // The mask set on a conflict follows the same split.
  const uint32_t key = op == 8 ? p.v389 : p.inputSource;
  const uint16_t found = cst_EvalPaperCondition(c->model, 5, static_cast<uint16_t>(key), &r[0], &r[1], &r[2], &r[3]);
  if (found == 1) return 1;
  bool fits = false;
  if (found == 0) {
    const bool straight = CstRuleWithin(size[0], size[1], r);
    const bool turned = CstRuleWithin(size[1], size[0], r);
    // Operator 11 accepts the paper only when turned, 12 either way, the rest only as it stands.
    // With limits 100 to 250 wide and 100 to 350 high, a 300 by 200 paper fails straight because
    // 300 exceeds 250, yet fits turned as 200 by 300.
    fits = op == 11 ? turned : op == 12 ? (straight || turned) : straight;
  }
  if (fits) {
    *mask = 0;
    return kCstFalse;
  }
  *mask = static_cast<uint16_t>(p.bits & (op == 8 ? 0x13 : 0x0F));
  return kCstTrue;
}

}  // namespace

// The rule's operand comes first and the setting second in the calls made here, so ordered
// operators read from the operand's side: operator 3 with operand 5 and setting 3 holds because 5
// > 3. Types must be identical; a SHORT and a USHORT of equal value are a mismatch, not equal.
uint16_t cst_CompareValue(uint8_t op, uint16_t type, const void* first, uint16_t secondType, const void* second) {
  if (op == 9 || op >= 13) return kCstBadOperator;
  if (first == nullptr || second == nullptr) return kCstNoValue;
  if (type != secondType) return kCstTypeMismatch;
  // Operators 3 to 6 need an order. Flags and strings have only equality here, so the cases below
  // refuse these operators for them.
  const bool ordered = op >= 3 && op <= 6;
  int sign = 0;
  switch (type) {
    case DMA_TYPE_FLAG: {
      if (ordered) return kCstBadOperator;
      uint32_t a = 0, b = 0;
      // Values are copied out byte by byte because an operand inside a file image need not be
      // aligned for its type.
      std::memcpy(&a, first, 4);
      std::memcpy(&b, second, 4);
      sign = a == b ? 0 : 1;
      break;
    }
    case DMA_TYPE_STRING: {
      if (ordered) return kCstBadOperator;
      const auto* a = static_cast<const char16_t*>(first);
      const auto* b = static_cast<const char16_t*>(second);
      while (*a != 0 && *a == *b) ++a, ++b;
      sign = *a == *b ? 0 : 1;
      break;
    }
    // Signed and unsigned types need separate cases since the same bytes order differently: FF FF
    // is -1 here but 65535 as a USHORT.
    case DMA_TYPE_SHORT: {
      int16_t a = 0, b = 0;
      std::memcpy(&a, first, 2);
      std::memcpy(&b, second, 2);
      sign = a < b ? -1 : a > b ? 1 : 0;
      break;
    }
    case DMA_TYPE_USHORT: {
      uint16_t a = 0, b = 0;
      std::memcpy(&a, first, 2);
      std::memcpy(&b, second, 2);
      sign = a < b ? -1 : a > b ? 1 : 0;
      break;
    }
    case DMA_TYPE_LONG: case DMA_TYPE_FONTLONG: {
      int32_t a = 0, b = 0;
      std::memcpy(&a, first, 4);
      std::memcpy(&b, second, 4);
      sign = a < b ? -1 : a > b ? 1 : 0;
      break;
    }
    case DMA_TYPE_ULONG: {
      uint32_t a = 0, b = 0;
      std::memcpy(&a, first, 4);
      std::memcpy(&b, second, 4);
      sign = a < b ? -1 : a > b ? 1 : 0;
      break;
    }
    case DMA_TYPE_BYTE: {
      const uint8_t a = *static_cast<const uint8_t*>(first), b = *static_cast<const uint8_t*>(second);
      sign = a < b ? -1 : a > b ? 1 : 0;
      break;
    }
    default:
      return kCstBadType;
  }
  bool holds = false;
  switch (op) {
    case 2: holds = sign != 0; break;
    case 3: holds = sign > 0; break;
    case 4: holds = sign >= 0; break;
    case 5: holds = sign < 0; break;
    case 6: holds = sign <= 0; break;
    // Operators 1, 7, 8 and 10 to 12 all test equality here. The paper check that the last five
    // also ask for is made by cst_EvalFeatureRule.
    default: holds = sign == 0; break;
  }
  return holds ? kCstTrue : kCstFalse;
}

// Returns the i-th operand, or null when the index is out of range or the stored array does not
// lie wholly inside its memory. Callers must handle null before reading.
const void* cst_OperandAt(const DDD_MODEL* model, const DDD_ELEMENT* e, uint16_t i) {
  if (e == nullptr || e->operand.data == nullptr || i >= e->operandCount) return nullptr;
  // A string element holds a single operand, the text itself, so only index 0 is valid.
  if (e->operand.type == DMA_TYPE_STRING) return i == 0 ? e->operand.data : nullptr;
  const uint32_t size = CstRuleTypeSize(e->operand.type);
  // The element's length is the distance between operands and may exceed the type's width, but not
  // fall below it. With a length of 4 and three operands the span is 12 bytes and index 2 starts
  // at offset 8.
  const uint32_t stride = e->operand.length;
  if (size == 0 || stride < size) return nullptr;
  const auto* base = static_cast<const uint8_t*>(e->operand.data);
  const uint64_t span = uint64_t{stride} * e->operandCount;
  if (e->operand.owned) {
    // An operand array the element owns is a global block, so its limit is the block's size and
    // not a file image.
    if (span > GlobalSize(e->operand.data)) return nullptr;
  } else {
    // Operands left in the image must lie inside one of the two files.
    const DDD_FILE* files[] = {e->file, e->file != nullptr ? e->file->mainFile : nullptr,
                               model != nullptr ? model->mainDataFile : nullptr,
                               model != nullptr ? model->linkedDataFile : nullptr};
    bool inside = false;
    for (const DDD_FILE* f : files) inside = inside || CstRuleInsideImage(f, base, span);
    if (!inside) return nullptr;
  }
  return base + uint64_t{i} * stride;
}

// Width and height of an indexed user paper lie in two runs of settings 20 ids apart: index 3
// reads 5892 and 5912. An index of 20 or more would read a height as a width. No change is passed,
// so the sizes come from the stored settings.
int cst_EvalIndexedCondition(const CST_CONTEXT* c, uint16_t paper, uint32_t* width, uint32_t* height) {
  if (!CstRuleIsUserPaper(paper)) return 0;
  const uint16_t i = dma_IndexedIDToIndex(paper);
  return CstRuleReadU32(c, nullptr, static_cast<DDMID>(5889 + i), width) &&
                 CstRuleReadU32(c, nullptr, static_cast<DDMID>(5909 + i), height)
             ? 1
             : 0;
}

// Returns 1 and fills width and height, or 0 with the output untouched. Indexed papers take their
// size from settings, 256 from the stored pair, and other codes from their paper record.
int cst_EvalCondition(const CST_CONTEXT* c, uint16_t paper, uint16_t size[2]) {
  if (c == nullptr || size == nullptr) return 0;
  uint32_t w = 0, h = 0;
  if (CstRuleIsUserPaper(paper)) {
    if (cst_EvalIndexedCondition(c, paper, &w, &h) != 1) return 0;
  } else if (paper == 256) {
    if (dma_GetValuePair1863(c->devmode, c->settings, &w, &h) != 1) return 0;
  } else {
    DDD_RECORD* r = nullptr;
    if (!CstRulePaperRecordOf(c, paper, &r)) {
      CstRuleFreePaperRecord(r);
      return 0;
    }
    w = r->sizeExtent.first;
    h = r->sizeExtent.second;
    CstRuleFreePaperRecord(r);
  }
  size[0] = static_cast<uint16_t>(w);
  size[1] = static_cast<uint16_t>(h);
  return 1;
}

// Returns 1 when there is no usable record, leaving the outputs untouched. Results 0 and 7 both
// fill the limits; 7 says that the record's value list lacks 262, so user papers are not among
// what it accepts.
uint16_t cst_EvalPaperCondition(DDD_MODEL* model, uint16_t kind, uint16_t key, uint16_t* minWidth,
                                uint16_t* minHeight, uint16_t* maxWidth, uint16_t* maxHeight) {
  if (model == nullptr || (kind != 5 && kind != 6) || key == 0) return 1;
  DDD_RECORD* r = nullptr;
  if (ddd_GetRecord(0, model->mainDataFile, model->linkedDataFile, kind, key, 0, &r) != DDD_OK) return 1;
  bool hasUser = false;
  for (uint16_t i = 0; i < r->entriesB.count; ++i) hasUser = hasUser || r->entriesB.items[i].value == 262;
  *minWidth = r->extentA.first;
  *minHeight = r->extentA.second;
  *maxWidth = r->extentB.first;
  *maxHeight = r->extentB.second;
  ddd_FreeRecord(&r, DDD_OWN_KIND);
  return hasUser ? 0 : 7;
}

// Returns 0 on success and 1 on failure. A fixed paper's area is read from its record, while a
// user paper's is worked out from its size, margins and limits.
uint16_t cst_PaperExtent(const CST_CONTEXT* c, uint16_t paper, int32_t* width, int32_t* height) {
  if (c == nullptr || width == nullptr || height == nullptr) return 1;
  const bool user = CstRuleIsUserPaper(paper) || paper == 256;
  DDD_RECORD* r = nullptr;
  // User sizes are limited by their own record or, without one, by the
  // custom paper's.
  if (!CstRulePaperRecordOf(c, paper, &r)) {
    CstRuleFreePaperRecord(r);
    r = nullptr;
    if (!user || !CstRulePaperRecordOf(c, 256, &r)) {
      CstRuleFreePaperRecord(r);
      return 1;
    }
  }
  // The same field has two uses: for fixed papers it is the answer itself, for user papers it is
  // the lower bound applied below.
  if (!user) {
    *width = r->imageableExtent.first;
    *height = r->imageableExtent.second;
    CstRuleFreePaperRecord(r);
    return 0;
  }
  uint16_t size[2] = {};
  if (cst_EvalCondition(c, paper, size) != 1) {
    CstRuleFreePaperRecord(r);
    return 1;
  }
  // Signed 32-bit arithmetic lets margins exceed the size: 30 less margins of 50 and 50 is -70,
  // which the lower bound then raises.
  int32_t w = int32_t{size[0]} - r->marginExtentA.first - r->marginExtentB.first;
  int32_t h = int32_t{size[1]} - r->marginExtentA.second - r->marginExtentB.second;
  // The upper bound is applied first, so the lower bound wins if the two contradict. A width of
  // 2100 with margins of 50 and 50 gives 2000, and an upper bound of 1900 cuts that to 1900.
  if (w > r->physicalExtent.first) w = r->physicalExtent.first;
  if (h > r->physicalExtent.second) h = r->physicalExtent.second;
  if (w < r->imageableExtent.first) w = r->imageableExtent.first;
  if (h < r->imageableExtent.second) h = r->imageableExtent.second;
  CstRuleFreePaperRecord(r);
  *width = w;
  *height = h;
  return 0;
}

// Returns 1 when the condition holds, 0 when it does not and 2 on failure. The mask is cleared on
// entry and filled only by the paper checks; callers without use for it may pass null.
uint16_t cst_EvalFeatureRule(const CST_CONTEXT* c, const CST_CHANGE* change, DDD_ELEMENT* cond,
                             const DDD_RECORD* item, uint16_t* mask) {
  if (c == nullptr || change == nullptr || cond == nullptr) return 2;
  uint16_t ownMask = 0;
  if (mask == nullptr) mask = &ownMask;
  *mask = 0;
  // Operator 9 does not compare the setting with its operands. It finds the range attached to an
  // option and holds when the user paper lies outside it.
  if (cond->op == 9) {
    uint16_t key = 0;
    const void* first = cst_OperandAt(c->model, cond, 0);
    bool fromItem = false;
    // If the condition concerns the changed setting, the caller's item may already be the record
    // needed, which saves a lookup. Kinds 3 and 4 qualify only without operands, kinds 13 and 14
    // only when the first operand equals the new value.
    if (change->id == cond->key && item != nullptr) {
      if ((item->kind == 3 || item->kind == 4) && cond->operandCount == 0) fromItem = true;
      if ((item->kind == 13 || item->kind == 14) && first != nullptr &&
          cst_CompareValue(1, cond->operand.type, first, change->type, cst_ChangeValue(change)) == kCstTrue)
        fromItem = true;
    }
    if (fromItem) {
      key = CstRuleRangeKeyOf(item);
    } else {
      uint16_t kind = 0;
      void* out = nullptr;
      uint32_t wide = 0;
      DDD_SOUGHT sought{};
      const DDD_SOUGHT* lookup = nullptr;
      if (first != nullptr && cond->operand.type == DMA_TYPE_STRING) {
        sought = ddd_SoughtText(static_cast<const char16_t*>(first));
        lookup = &sought;
      } else if (first != nullptr) {
        // cst_OperandAt returns a non-string operand only if its type is 1, 2 or 4 bytes wide, so
        // the copy always fits.
        std::memcpy(&wide, first, CstRuleTypeSize(cond->operand.type));
        sought = ddd_SoughtNumber(&wide);
        lookup = &sought;
      }
      // An option that cannot be found makes the condition not met; it is not reported as a
      // failure.
      if (ddd_GetRecordByID(0, c->model->mainDataFile, c->model->linkedDataFile, cond->key, lookup, &kind, &out) !=
          DDD_OK)
        return 0;
      const auto* r = static_cast<const DDD_RECORD*>(out);
      if (kind == 3 || kind == 4 || kind == 13 || kind == 14) key = CstRuleRangeKeyOf(r);
      CstRuleFreeByKind(kind, out);
    }
    if (key == 0) return 0;
    return CstRuleCheckPaperRange(c, change, key, mask);
  }

  CstRuleValue v;
  const uint16_t rc = CstRuleReadSetting(c, change, cond->key, &v);
  // A range error from the read means that the condition is not met, while other read errors fail
  // the whole rule.
  if (rc == DMA_ERR_RANGE) return 0;
  if (rc != DMA_OK) return 2;
  // The element is expanded before its operand count and data are used, which is why the condition
  // is not const.
  if (ddd_ExpandValueArray(cond->file, cond) != DDD_OK) return 2;
  // With no operands, "equals one of them" cannot hold and "differs from all of them" always does.
  // Other operators have no meaning here and fail.
  if (cond->operandCount == 0) {
    if (cond->op == 1) return 0;
    if (cond->op == 2) return 1;
    return 2;
  }
  // Operator 2 must hold against every operand, so it starts true and one miss ends it. The others
  // need a single match. With operands 3 and 5 and a setting of 5, operator 1 holds and operator 2
  // does not.
  bool holds = cond->op == 2;
  for (uint16_t i = 0; i < cond->operandCount; ++i) {
    const void* operand = cst_OperandAt(c->model, cond, i);
    // An operand outside the stored value is a failed comparison.
    if (operand == nullptr) return 2;
    const uint16_t cmp = cst_CompareValue(cond->op, cond->operand.type, operand, v.type, v.at);
    if (cmp != kCstTrue && cmp != kCstFalse) return 2;
    if (cond->op == 2) {
      if (cmp == kCstFalse) {
        holds = false;
        break;
      }
    } else if (cmp == kCstTrue) {
      holds = true;
      break;
    }
  }
  if (!holds) return 0;
  // These operators ask for two things: the setting matched an operand above, and the paper fails
  // the limits check now.
  if (cond->op == 7 || cond->op == 8 || cond->op == 10 || cond->op == 11 || cond->op == 12) {
    const uint16_t fit = CstRuleFitConditionRange(c, change, cond->op, mask);
    if (fit == kCstTrue) return 1;
    if (fit == kCstFalse) return 0;
    return 2;
  }
  return 1;
}

// Tests equality of the stored setting with the rule's first operand only; no pending change is
// considered. Read failures and comparison errors all come back as 1.
uint16_t cst_EvalRangeRule(const CST_CONTEXT* c, DDD_ELEMENT* rule) {
  if (c == nullptr || rule == nullptr) return 1;
  CstRuleValue v;
  if (CstRuleReadSetting(c, nullptr, rule->key, &v) != DMA_OK) return 1;
  const uint16_t cmp = cst_CompareValue(1, rule->operand.type, cst_OperandAt(c->model, rule, 0), v.type, v.at);
  return cmp == kCstTrue || cmp == kCstFalse ? cmp : 1;
}

namespace {

struct CstRuleGroupList {
  uint16_t inlineIds[kInlineGroup] = {};
  // Points at the inline array until cst_AddID puts a global block in its place, so ownership is
  // told by comparing the two. A plain copy would share that pointer and must not be made.
  uint16_t* ids = inlineIds;
  uint16_t count = 0;
  ~CstRuleGroupList() {
    if (ids != inlineIds) GlobalFree(ids);
  }
  void clear() {
    if (ids != inlineIds) GlobalFree(ids);
    // Going back to the inline array after the release keeps the destructor from freeing the same
    // block twice.
    ids = inlineIds;
    count = 0;
  }
};

// Connectors 3 and 4 end a group. Connector 2 makes the next condition an alternative, and other
// values require the next condition as well.
bool CstRuleCloses(uint8_t connector) { return connector == 3 || connector == 4; }

// The condition chain of list A: 1 a group was kept, 0 none, 2 failure.
uint16_t CstRuleEvalChain(int mode, HANDLE printer, const CST_CONTEXT* c, const CST_CHANGE* change, DDD_RECORD* rule,
                   const DDD_RECORD* item, uint16_t* resultMask, uint16_t** outList, uint16_t* outCount) {
  const bool collect = outList != nullptr && outCount != nullptr;
  const uint16_t n = rule->conditions.count;
  DDD_ELEMENT* conds = rule->conditions.items;
  CstRuleGroupList group;
  uint16_t groupMask = 0;
  bool kept = false;
  uint16_t i = 0;
  // Connectors 1, 2, 3 on conditions A, B, C read as A and (B or C). If A holds, B is tried; if B
  // holds, C is skipped and the group is complete. If B fails, C decides.
  while (i < n) {
    uint16_t mask = 0;
    const uint16_t r = cst_EvalFeatureRule(c, change, &conds[i], item, &mask);
    if (r == 2) return 2;
    if (r == 1) {
      if (cst_AddID(conds[i].key, kInlineGroup, &group.ids, &group.count) != 0) return 2;
      groupMask |= mask;
      bool complete = false;
      if (CstRuleCloses(conds[i].connector)) {
        complete = true;
        ++i;
      } else if (conds[i].connector == 2) {
        // One alternative has held, so the rest are passed over unevaluated. The last has a
        // connector other than 2, and that one tells whether the group ends: with 2, 2, 3 from
        // index 0, j stops at 2 and evaluation resumes at 3.
        uint16_t j = static_cast<uint16_t>(i + 1);
        while (j < n && conds[j].connector == 2) ++j;
        if (j >= n) break;  // the alternatives run out: the group stays open
        complete = CstRuleCloses(conds[j].connector);
        i = static_cast<uint16_t>(j + 1);
      } else {
        ++i;
      }
      if (!complete) continue;
      // In mode 1 a complete group must also pass cst_ResolveEach: a result of 1 drops the group
      // and the chain goes on, and 2 fails the rule.
      if (mode == 1) {
        const uint16_t each = cst_ResolveEach(c, printer, group.ids, group.count);
        if (each == 2) return 2;
        if (each == 1) {
          group.clear();
          continue;
        }
      }
      *resultMask |= groupMask;
      kept = true;
      // One kept group is enough to trigger the rule. Later groups are evaluated only when the
      // caller wants the ids of all of them.
      if (!collect) return 1;
      if (cst_AddIDs(group.ids, kCstInlineOut, outList, outCount, group.count) != 0) return 2;
      group.clear();
    } else {
      // A failed condition with connector 2 still has an alternative after it, so the group is not
      // lost yet.
      if (conds[i].connector == 2) {
        ++i;
        continue;
      }
      // The group has failed, so the scan moves past its closing connector to the next group. The
      // search starts at the failed condition itself, which may be the closing one.
      uint16_t k = i;
      while (k < n && !CstRuleCloses(conds[k].connector)) ++k;
      i = static_cast<uint16_t>(k < n ? k + 1 : i + 1);
      groupMask = 0;
      if (collect) group.clear();
    }
  }
  return kept ? 1 : 0;
}

// The settings a fit kind depends on, in step with the bits kept in CstRuleFitPageContext. Kind 4
// and unknown kinds give null with a count of 0.
const uint16_t* CstRuleFitKindIds(int kind, uint16_t* n) {
  static const uint16_t k1[] = {262, 8, 265, 13}, k2[] = {262, 8, 389}, k3[] = {262, 8, 266}, k5[] = {410},
                        k6[] = {411}, k7[] = {411, 266}, k8[] = {410, 266}, k9[] = {262, 8, 333};
  switch (kind) {
    case 1: *n = 4; return k1;
    case 2: *n = 3; return k2;
    case 3: *n = 3; return k3;
    case 5: *n = 1; return k5;
    case 6: *n = 1; return k6;
    case 7: *n = 2; return k7;
    case 8: *n = 2; return k8;
    case 9: *n = 3; return k9;
    default: *n = 0; return nullptr;
  }
}

// One pass over a rule: 1 or 3 triggered, 0 not, 2 failure.
uint16_t CstRuleEvalRuleSubject(int mode, int collect, int listB, HANDLE printer, const CST_CONTEXT* c,
                         const CST_CHANGE* change, DDD_RECORD* rule, const void* operand, CST_STATE* state,
                         const DDD_RECORD* item, uint16_t* maskWord, uint16_t** outList, uint16_t* outCount) {
  if (c == nullptr || change == nullptr || rule == nullptr || maskWord == nullptr) return 2;
  // A rule without conditions triggers at once, before its subject and mode are looked at. The
  // result 3 sets this apart from a trigger by conditions.
  if (rule->conditions.count == 0) return 3;
  const int fitKind = (rule->ruleFlags >> 10) & 0x0F;
  // Ids are recorded before anything is evaluated, so a rule that does not trigger now still
  // leaves its settings behind. cst_EvalRuleForTargets uses such a list from an earlier run to see
  // whether a filter is relevant.
  if (collect != 0 && state != nullptr) {
    uint16_t** list = &state->affectedList;
    uint16_t* count = &state->affectedCount;
    if (listB != 0) {
      if (cst_AddID(rule->subject.key, kCstInlineAffected, list, count) != 0) return 2;
    } else {
      for (uint16_t i = 0; i < rule->conditions.count; ++i)
        if (cst_AddID(rule->conditions.items[i].key, kCstInlineAffected, list, count) != 0) return 2;
      uint16_t n = 0;
      const uint16_t* ids = CstRuleFitKindIds(fitKind, &n);
      if (cst_AddIDs(ids, kCstInlineAffected, list, count, n) != 0) return 2;
    }
  }
  // The operand is the one chosen by cst_EvalRule for this pass. The subject must be the changed
  // setting itself; a different id is a failure, not a mismatch.
  if (rule->subject.operandCount > 0) {
    if (change->id != rule->subject.key) return 2;
    CstRuleValue v;
    if (CstRuleReadSetting(c, change, change->id, &v) != DMA_OK) return 2;
    const uint16_t cmp = cst_CompareValue(rule->subject.op, rule->subject.operand.type, operand, v.type, v.at);
    if (cmp == kCstFalse) return 0;
    if (cmp != kCstTrue) return 2;
  }
  if (CstRuleSkippedInMode(mode, rule->ruleFlags)) return 0;
  uint16_t resultMask = 0;
  uint16_t r = 0;
  if (listB != 0) {
    r = cst_EvalFeatureRule(c, change, &rule->subject, item, &resultMask);
    if (r == 2) return 2;
    if (outList != nullptr && outCount != nullptr &&
        cst_AddID(rule->subject.key, kCstInlineOut, outList, outCount) != 0)
      return 2;
    // A list B rule triggers when its subject is not satisfied, so the result is inverted. The
    // subject's id has been added to the output either way.
    r = r == 0 ? 1 : 0;
  } else {
    r = CstRuleEvalChain(mode, printer, c, change, rule, item, &resultMask, outList, outCount);
    if (r == 2) return 2;
  }
  if (r == 1) *maskWord |= resultMask;
  return r;
}

// Stores the rule's action values in the settings. A failure part way returns an error without
// undoing the values already stored.
uint16_t CstRuleApplyRuleActions(const CST_CONTEXT* c, const DDD_RECORD* rule, uint16_t** applied, uint16_t* count) {
  if (rule->actions.count == 0) return kCstNoChange;
  const CNFCONTEXT host{c->model, c->devmode, c->settings};
  for (uint16_t i = 0; i < rule->actions.count; ++i) {
    const DDD_ELEMENT& a = rule->actions.items[i];
    bool done = false;
    // A setting already set by an earlier action is left alone, so the first rule to set it wins.
    for (uint16_t k = 0; k < *count; ++k) done = done || (*applied)[k] == a.key;
    if (done) continue;
    // The value is handed on through an aligned local copy, so marker resolution works on a record
    // that does not point into the rule's own data.
    alignas(8) uint8_t copy[8] = {};
    CNFVALUE record{a.key, a.operand.type, nullptr};
    if (a.operand.type == DMA_TYPE_STRING) {
      record.value = a.operand.data;
    } else {
      const uint32_t size = CstRuleTypeSize(a.operand.type);
      // A value shorter than its type cannot be stored.
      if (size == 0 || a.operand.data == nullptr || a.operand.length < size) return kCstError;
      const void* at = cst_OperandAt(c->model, &a, 0);
      if (at == nullptr) return kCstError;
      std::memcpy(copy, at, size);
      record.value = copy;
      if (TXT_ResolveMarker(&host, &record) != 0) return kCstError;
    }
    if (TXT_StoreValueRecord(&host, &record) != 0) return kCstError;
    // The key is listed only after the store succeeded, so the list names settings that really
    // received a value.
    if (cst_AddID(a.key, kInlineApplied, applied, count) != 0) return kCstError;
  }
  return kCstChanged;
}

}  // namespace

uint16_t cst_AddChangedID(int listSelector, CST_STATE* state, DDMID id) {
  if (state == nullptr) return 1;
  return listSelector == 0 ? cst_AddID(id, kCstInlineRules, &state->ruleListA, &state->ruleCountA)
                           : cst_AddID(id, kCstInlineRules, &state->ruleListB, &state->ruleCountB);
}

// Runs the rules named by one of the item's lists. When collecting, triggered rules are noted in
// the state; otherwise their actions are applied to the settings. Returns 0 when the list was
// worked through and nonzero on failure.
uint16_t cst_EvalRule(int mode, int collect, int listSelector, HANDLE printer, const CST_CONTEXT* c,
                      const CST_CHANGE* change, CST_STATE* state, const DDD_RECORD* item, uint16_t** applied,
                      uint16_t* appliedCount, uint16_t** outList, uint16_t* outCount) {
  if (c == nullptr || change == nullptr || item == nullptr) return 1;
  // The two ways of working need different outputs: collecting writes to the state, applying needs
  // the list of settings already set.
  if (collect != 0 ? state == nullptr : (applied == nullptr || appliedCount == nullptr)) return 1;
  const DDD_LIST& keys = listSelector == 0 ? item->rulesA : item->rulesB;
  const uint16_t ruleKind = listSelector == 0 ? 7 : 8;
  uint16_t ownMask = 0;
  // Without a state the conflict bits go to a local word, so the checks below need no null test.
  uint16_t* maskWord = state != nullptr ? &state->conflictMask : &ownMask;
  for (uint16_t e = 0; e < keys.count; ++e) {
    const uint16_t key = keys.items[e].value;
    DDD_RECORD* rule = nullptr;
    // A rule that cannot be loaded ends the run with a failure, while one whose subject cannot be
    // expanded is merely passed over.
    if (ddd_GetRecord(1, c->model->mainDataFile, c->model->linkedDataFile, ruleKind, key, 0, &rule) != DDD_OK)
      return 1;
    if (ddd_ExpandValueArray(rule->subject.file, &rule->subject) != DDD_OK) {
      ddd_FreeRecord(&rule, DDD_OWN_KIND);
      continue;
    }
    const DDD_ELEMENT& s = rule->subject;
    // One pass is made per subject operand until one triggers. A subject without operands gets a
    // single pass with a null operand, or none for operator 1, since nothing can equal an empty
    // list.
    uint16_t first = 0, passes = s.operandCount;
    if (passes == 0) {
      passes = s.op == 1 ? 0 : 1;
    } else if (passes > 1 && s.operand.length == 2 && s.op == 1) {
      passes = 0;
      const uint16_t changed = static_cast<uint16_t>(change->number);
      for (uint16_t i = 0; i < s.operandCount && change->has; ++i) {
        const void* at = cst_OperandAt(c->model, &s, i);
        uint16_t v = 0;
        if (at != nullptr) std::memcpy(&v, at, 2);
        if (at != nullptr && v == changed) {
          first = i;
          passes = 1;
          break;
        }
      }
    }
    bool triggered = false;
    uint16_t failure = 0;
    for (uint16_t p = 0; p < passes && !triggered; ++p) {
      const void* operand = s.operandCount > 0 ? cst_OperandAt(c->model, &s, static_cast<uint16_t>(first + p)) : nullptr;
      // An operand that does not lie inside its value leaves the rule
      // untriggered.
      if (s.operandCount > 0 && operand == nullptr) break;
      uint16_t t = CstRuleEvalRuleSubject(mode, collect, listSelector, printer, c, change, rule, operand, state, item,
                                   maskWord, outList, outCount);
      if (t == 1 || t == 3) {
        // The fit check has the last word and replaces the result: a paper that fits cancels the
        // trigger. A result of 2 counts as untriggered as well and does not end the run.
        const int fitKind = (rule->ruleFlags >> 10) & 0x0F;
        if (fitKind == 4) {
          t = CstRuleFitPaperRecord(mode, rule->ruleFlags, c, change);
        } else if (fitKind >= 1 && fitKind <= 9) {
          t = CstRuleFitPageContext(fitKind, mode, rule->ruleFlags, c, change, maskWord);
        }
      }
      triggered = t == 1 || t == 3;
    }
    if (triggered) {
      if (collect != 0) {
        failure = cst_AddChangedID(listSelector, state, key);
        // The low byte of the flags is the rule's own outcome, merged into the state's outcome so
        // far.
        cst_RaiseOutcome(&state->outcome, static_cast<uint16_t>(rule->ruleFlags & 0xFF));
      } else if (CstRuleApplyRuleActions(c, rule, applied, appliedCount) == kCstError) {
        failure = 1;
      }
    }
    // The rule is released before a failure leaves the loop, so both ways out free it.
    ddd_FreeRecord(&rule, DDD_OWN_KIND);
    if (failure != 0) return failure;
  }
  return 0;
}

// Finds the record for the changed setting and collects its triggered rules in the state; no
// actions are applied here. kCstNotApplicable tells the caller that there was nothing to evaluate.
uint16_t cst_EvalRuleForTargets(int mode, HANDLE printer, const CST_CONTEXT* c, const CST_CHANGE* change,
                                const uint16_t* filter, const CST_STATE* previous, CST_STATE* state,
                                uint16_t** outList, uint16_t* outCount, int ruleSelector) {
  if (c == nullptr || c->model == nullptr || c->devmode == nullptr || c->settings == nullptr || change == nullptr ||
      state == nullptr || (outList != nullptr && outCount == nullptr))
    return 1;
  // The filter is a list of ids ended by 0, and an empty one filters nothing. Evaluation goes on
  // if the filter names the changed setting or a setting that the previous run recorded as
  // affected.
  if (filter != nullptr && filter[0] != 0) {
    auto listed = [filter](uint16_t id) {
      for (const uint16_t* f = filter; *f != 0; ++f)
        if (*f == id) return true;
      return false;
    };
    bool relevant = listed(change->id);
    for (uint16_t i = 0; previous != nullptr && !relevant && i < previous->affectedCount; ++i)
      relevant = listed(previous->affectedList[i]);
    if (!relevant) return kCstNotApplicable;
  }
  uint16_t kind = 0;
  void* out = nullptr;
  const uint32_t wide = change->number;
  DDD_SOUGHT sought{};
  const DDD_SOUGHT* value = nullptr;
  // With selector 1, or a change without a value, the lookup gets no value and is made by the
  // setting's id alone.
  if (ruleSelector != 1 && change->has) {
    sought = change->type == DMA_TYPE_STRING ? ddd_SoughtText(change->text) : ddd_SoughtNumber(&wide);
    value = &sought;
  }
  if (ddd_GetRecordByID(1, c->model->mainDataFile, c->model->linkedDataFile, change->id, value, &kind, &out) !=
      DDD_OK)
    return kCstNotApplicable;
  uint16_t result = 0;
  // Only these record kinds have their rule lists read. Other kinds give 0, as if no rule had
  // triggered.
  if (kind == 3 || kind == 4 || kind == 13 || kind == 14) {
    const auto* item = static_cast<const DDD_RECORD*>(out);
    if (item->rulesA.count == 0 && item->rulesB.count == 0) {
      result = kCstNotApplicable;
    } else {
      // List A runs first, and list B follows only if A finished without failure. Both add to the
      // same state and output list.
      result = cst_EvalRule(mode, 1, 0, printer, c, change, state, item, nullptr, nullptr, outList, outCount);
      if (result == 0)
        result = cst_EvalRule(mode, 1, 1, printer, c, change, state, item, nullptr, nullptr, outList, outCount);
    }
  }
  // The item is borrowed from this lookup result, so it is released only after both lists have
  // run.
  CstRuleFreeByKind(kind, out);
  return result;
}
