// The rules that the driver data file attaches to settings items, the
// paper-fit checks some of them carry, the helpers between the resolver
// and the property sheets, and the fixed checks the sheets run for single
// edits.
#pragma once

#include <cstdint>

#include "settings/cst/CST_Resolve.h"
#include "settings/ddd/DDD_Record.h"
#include "settings/host/TXT_Host.h"

// cst_CompareValue results.
constexpr uint16_t kCstTrue = 9;
constexpr uint16_t kCstFalse = 10;
constexpr uint16_t kCstBadOperator = 11;
constexpr uint16_t kCstNoValue = 6;
constexpr uint16_t kCstTypeMismatch = 7;
constexpr uint16_t kCstBadType = 8;

// Result codes of the helpers.
constexpr uint16_t kCstDone = 0;
constexpr uint16_t kCstError = 1;
constexpr uint16_t kCstNoChange = 3;
constexpr uint16_t kCstChanged = 4;
constexpr uint16_t kCstNotApplicable = 6;
constexpr uint16_t kCstAccept = 9;
constexpr uint16_t kCstStop = 10;

// Compares first OP second, both of their own types.  Numbers are given by
// the address of their bytes, texts (type 6) by the text's address.
uint16_t cst_CompareValue(uint8_t op, uint16_t type, const void* first, uint16_t secondType, const void* second);

// The operand i of a condition, or null when it does not lie inside the
// stored value (stride and count from the file) or is narrower than its
// type.
const void* cst_OperandAt(const DDD_MODEL* model, const DDD_ELEMENT* condition, uint16_t i);

// Adds to the state's rule list A (selector 0) or B (1).
uint16_t cst_AddChangedID(int listSelector, CST_STATE* state, DDMID id);

uint16_t cst_EvalRule(int mode, int collect, int listSelector, HANDLE printer, const CST_CONTEXT* context,
                      const CST_CHANGE* change, CST_STATE* state, const DDD_RECORD* item, uint16_t** applied,
                      uint16_t* appliedCount, uint16_t** outList, uint16_t* outCount);
uint16_t cst_EvalRuleForTargets(int mode, HANDLE printer, const CST_CONTEXT* context, const CST_CHANGE* change,
                                const uint16_t* filter, const CST_STATE* previous, CST_STATE* state,
                                uint16_t** outList, uint16_t* outCount, int ruleSelector);
// 1 holds (mask bits in *mask), 0 does not, 2 failure.
uint16_t cst_EvalFeatureRule(const CST_CONTEXT* context, const CST_CHANGE* change, DDD_ELEMENT* condition,
                             const DDD_RECORD* item, uint16_t* mask);
uint16_t cst_EvalRangeRule(const CST_CONTEXT* context, DDD_ELEMENT* rule);
int cst_EvalCondition(const CST_CONTEXT* context, uint16_t paper, uint16_t size[2]);
int cst_EvalIndexedCondition(const CST_CONTEXT* context, uint16_t paper, uint32_t* width, uint32_t* height);
uint16_t cst_EvalPaperCondition(DDD_MODEL* model, uint16_t kind, uint16_t key, uint16_t* minWidth,
                                uint16_t* minHeight, uint16_t* maxWidth, uint16_t* maxHeight);
uint16_t cst_PaperExtent(const CST_CONTEXT* context, uint16_t paper, int32_t* width, int32_t* height);

// The lists below grow with cst_AddID from an inline array of
// kCstInlineOut entries.
uint16_t cst_CollectRuleTargets(int selector, const CNFCONTEXT* context, uint16_t** list, uint16_t* count,
                                uint16_t keyCount, const uint16_t* keys);
uint16_t cst_MergeIDLists(const CNFCONTEXT* context, uint16_t** list, uint16_t* count, uint16_t recordCount,
                          const CNFVALUE* records);
uint16_t cst_GetConflictMessage(HWND owner, DDD_MODEL* model, void* settings, void* record);
// The conflict record starts with its 16-bit conflict type.
uint16_t cst_CheckRuleType(HWND owner, DDD_MODEL* model, void* data, const char16_t* text1, const char16_t* text2,
                           uint32_t, uint32_t, void* record);

// The watermark-name collision: the two texts of the message (GlobalAlloc'ed,
// freed with cst_FreeValueTexts) and the records that clear the name.
struct CST_VALUE_TEXTS {
  char16_t* text1;
  char16_t* text2;
  CNFVALUE clear[3];
};
// 0 done (texts built only when the name collides), 1 not one of the
// watermark's neighbours or a failed read, 2 out of memory.
uint16_t cst_EvalValueRule(const CST_CONTEXT* context, const CST_CHANGE* change, CST_VALUE_TEXTS* out);
void cst_FreeValueTexts(CST_VALUE_TEXTS* texts);

// The layout-fit check: 0 fits, 13 too small, 14 too large (with the
// 0-terminated list of settings involved in out, GlobalAlloc'ed), 1 failure.
uint16_t cst_EvalItemRules(const CST_CONTEXT* context, const CST_CHANGE* change, uint16_t** out);
uint16_t cst_ApplyRuleResult(const CST_CONTEXT* context, const CST_CHANGE* change, void* sheet, void* item,
                             void* control);
// Derives setting 266 from the finishing settings; record receives 266
// and the code.  1 when 266 holds it afterwards, 0 otherwise.
int cst_FixItemValue(const CST_CONTEXT* context, CNFVALUE* record, uint16_t* code);
