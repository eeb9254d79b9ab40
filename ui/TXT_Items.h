// The texts of conflict messages: the display text of one value, the
// "name: value" line of a setting, numbers with the locale's separator,
// user paper sizes in the session's units, and the lists of settings that
// a rule names, changes or leaves in its group.  Texts are bounded: a line
// that does not fit its buffer is dropped whole, never cut or written past
// the end.
#pragma once

#include <cstdint>

#include "platform/wintypes/WinTypes.h"
#include "settings/cst/CST_Resolve.h"
#include "settings/host/TXT_Host.h"
#include "settings/value/DMA_Value.h"
#include "ui/UI_Session.h"

struct RSM_Module;

// Room of a formatted message, of a list of lines and of one item line.
constexpr int kTxtTextChars = 1024;
constexpr int kTxtListChars = 2048;
constexpr int kTxtItemLineChars = 128;
// Room of one name or value text.
constexpr int kTxtNameChars = 256;
// Most settings one list names.
constexpr int kTxtListMax = 20;
// The message id that asks TXT_ListText for the lines themselves.
constexpr int32_t kTxtLinesOnly = -3;

// Settings never listed: among the values a rule sets, among the settings a
// change alters (270 only while 5202 is 1), among the items a rule names.
extern const DDMID kTxtHiddenRuleValues[6];
extern const DDMID kTxtHiddenChanged[7];
extern const DDMID kTxtHiddenRuleItems[2];
// Bit n of a rule's 12-bit group mask names item n.
extern const DDMID kTxtGroupItems[12];

// The byte size of a number type (0 for texts and the others).
uint32_t TXT_TypeSize(uint16_t type);
// The number at value of its type widened to 64 bits (signed types sign
// extended); false for a null value or a type that is no number.
bool TXT_IntegerOf(const void* value, uint16_t type, int64_t* out);
// The constraint engine's change of a value record (no value: the setting
// as a whole).
CST_CHANGE TXT_ChangeOf(const CNFVALUE* value);

// A new kTxtTextChars-character text: resource string id filled with the
// arguments (const char16_t* texts) by the positional formatter; null when
// the string is missing, memory is short or the text would not fit.
char16_t* TXT_FormatResAlloc(UINT id, ...);

// A number of its value type (2 short, 3 unsigned short, 4 long, 5 unsigned
// long, 8 byte, 10 long; 6 the text itself) shown with divisor decimals
// (1, 10, 100 ...) and resource string 9241 as the separator, or only its
// whole part (whole != 0).  1 written, 0 a bad type or no room.
int TXT_NumberText(int whole, char16_t* out, int chars, const void* value, uint16_t type, uint32_t divisor);
// The same with "quotient.remainder" (no zero padding) for a divisor.
int TXT_FormatScaled(int whole, char16_t* out, int chars, uint32_t divisor, uint16_t type, const void* value);

// The size of user paper index (0-based) in the units: hundredths of an
// inch with two decimals (tenths with one when units->tenths), in message
// 9247, else whole millimetres in message 703.
int TXT_UserFormSize(const CNFCONTEXT* context, uint16_t index, const UNITSMODE* units, char16_t* out, int chars);
// The four values of paper record kind (5 or 6) key, converted alike, in
// message 704.
int TXT_PaperValues(const CNFCONTEXT* context, uint16_t kind, uint16_t key, const UNITSMODE* units, char16_t* out,
                    int chars);

// The display text of setting id: with value null its name, else the
// text of that value (numbers at value in the setting's width, type 6 the
// text itself); extras adds the paper values of source and media
// settings.  Cut at its first line feed or carriage return.  1 written, 0
// when there is no text (a paper without a form name, a missing record).
int TXT_ValueText(int extras, const RSM_Module* module, const CNFCONTEXT* context, char16_t* out, int chars,
                  DDMID id, const void* value, const UNITSMODE* units);
// The setting's name and value text joined by resource string 706 (value
// null: the setting's current value).  A name that starts with "!" gives
// an empty line.  1 (also for the empty line), 0 when it cannot be built.
int TXT_ItemLine(const RSM_Module* module, const CNFCONTEXT* context, DDMID id, const void* value,
                 const UNITSMODE* units, char16_t* out, int chars);

// A text being filled with lines, and the settings it names (at most
// kTxtListMax; a line of a setting already named is not added again).
struct TXTLINES {
  char16_t* text;
  int chars;
  int length;
  uint16_t count;
  DDMID named[kTxtListMax];
};
void TXT_LinesInit(TXTLINES* lines, char16_t* text, int chars);
// 1 when the setting may still be named (not named yet, room for it).
int TXT_LinesMayName(const TXTLINES* lines, DDMID id);
// Names setting id and adds its line when the line can be built and fits
// (whole or not at all); 0 only for a missing list.
int TXT_LinesAddItem(TXTLINES* lines, const RSM_Module* module, const CNFCONTEXT* context, DDMID id,
                     const void* value, const UNITSMODE* units);
// Appends a text as a line of its own when it fits.
void TXT_LinesAddText(TXTLINES* lines, const char16_t* text);

// The lines of the settings of a zero-ended list; message kTxtLinesOnly
// returns the lines themselves (kTxtListChars), any other message is
// formatted with them.  Null when the list gives no line or on failure.
char16_t* TXT_ListText(const RSM_Module* module, const CNFCONTEXT* context, const uint16_t* list, int32_t message,
                       const UNITSMODE* units);

// The settings whose conditions make the state's rules (kind 7) hold, each
// with its current value, skipping the changed setting, operator-9
// conditions and kTxtHiddenRuleItems.  1, or 0 when a condition cannot be
// evaluated.
int TXT_ListRuleItems(const CNFCONTEXT* context, const CNFVALUE* change, const CST_STATE* state, TXTLINES* lines,
                      const UNITSMODE* units);
// The values the state's rules set, each setting once (a rule of conflict
// type 4 replaces an earlier value of the same type), markers resolved.
// 1, or 0 when a record cannot be read or a marker resolved.
int TXT_ListRuleValues(const CNFCONTEXT* context, const CST_STATE* state, TXTLINES* lines, const UNITSMODE* units);

// What the boxes are told: the page's dialog, the settings being edited
// and the changed setting (value null: the setting as a whole).
struct CNFBOXDATA {
  HWND owner;
  CNFCONTEXT context;
  CNFVALUE change;
};

// The texts of the boxes (new kTxtTextChars-character texts, GlobalFree);
// null when the message cannot be built.  Notices and confirmations: the
// rule's items (and for a confirmation its values) with the caller's extra
// texts (may be null).
char16_t* TXT_ConflictText(const CNFBOXDATA* data, const CST_STATE* state, int confirm, const char16_t* extra1,
                           const char16_t* extra2, const UNITSMODE* units);
// Conflict types 10 to 13: 708 or 4733 with the name and the value.
char16_t* TXT_TwoValueText(const CNFBOXDATA* data, uint16_t type, const UNITSMODE* units);
// Type 5: 709 when a rule sets 267 or 320.
char16_t* TXT_OptionConflictText(const CNFBOXDATA* data, const CST_STATE* state, const UNITSMODE* units);
// Type 7: 710 with the rule's items.
char16_t* TXT_RangeConflictText(const CNFBOXDATA* data, const CST_STATE* state, const UNITSMODE* units);
// 712 over the settings of the list (count entries, 0 ends it early),
// each once, without kTxtHiddenChanged.  Null also for an empty list.
char16_t* TXT_ChangedListText(const CNFCONTEXT* context, const uint16_t* list, uint32_t count,
                              const UNITSMODE* units);
// A resolved dependency: flag bits 0-3 choose 716, 715, 714 or 713; with
// bit 1 no name is needed.  data may be null for 713 and 714.
char16_t* TXT_DependencyText(const CNFBOXDATA* data, const CNFCONTEXT* context, uint32_t flags, const uint16_t* list,
                             const UNITSMODE* units);
// Kind 9: 711 over the values the group's rules leave.
char16_t* TXT_GroupText(const CNFBOXDATA* data, const CST_STATE* state, const UNITSMODE* units);
