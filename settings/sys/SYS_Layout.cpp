// Page-layout rules of the layout settings and their companions.
#include "settings/sys/SYS_Layout.h"

namespace {

constexpr int kRows = 12;
// Marks a row that has no value for identifier 341. The table holds int32_t so that -1 cannot
// equal a stored uint16_t, and a search passes over such rows.
constexpr int32_t kNone = -1;

// Layout value and companion value of each row, column 0 for identifier 320
// and column 1 for 341.
struct LayoutRow {
  int32_t layout[2];
  int32_t companion[2];
};
constexpr LayoutRow kLayoutTable[kRows] = {
    {{0, 0}, {0, 0}},
    {{3, 2}, {0x0101, 0x0101}},
    {{5, 3}, {0x0202, 0x0202}},
    {{7, 4}, {0x0303, 0x0303}},
    {{1, 1}, {0x0404, 0x0404}},
    {{4, kNone}, {0x0103, kNone}},
    {{2, kNone}, {0x0104, kNone}},
    {{6, kNone}, {0x0204, kNone}},
    {{8, kNone}, {0x0203, kNone}},
    {{9, 5}, {0x0606, 0x0606}},
    {{10, kNone}, {0x0707, kNone}},
    {{11, kNone}, {0x0808, kNone}},
};

// Each (orientation, kind) pair of a row's rules, with the row it leads to.
struct Step {
  uint16_t orientation, kind, row;
};
// Rules for one table row: toCompanion applies when the layout is known, toValue when the
// companion is. The two lists are inverses across the rows: row 1 leads to 3 for (1,2), and row 3
// leads back to 1 for (1,2). A change to one step needs the matching change in the other list.
struct RowRules {
  Step toCompanion[4];
  Step toValue[4];
};
// Rows 1-8.
constexpr RowRules kRowRules[8] = {
    {{{1, 1, 1}, {2, 2, 1}, {1, 2, 3}, {2, 1, 3}}, {{1, 1, 1}, {1, 2, 2}, {2, 1, 2}, {2, 2, 1}}},
    {{{1, 2, 1}, {2, 1, 1}, {1, 1, 4}, {2, 2, 4}}, {{1, 1, 3}, {1, 2, 4}, {2, 1, 4}, {2, 2, 3}}},
    {{{1, 1, 2}, {2, 2, 2}, {1, 2, 4}, {2, 1, 4}}, {{1, 1, 4}, {1, 2, 1}, {2, 1, 1}, {2, 2, 4}}},
    {{{1, 2, 2}, {2, 1, 2}, {1, 1, 3}, {2, 2, 3}}, {{1, 1, 2}, {1, 2, 3}, {2, 1, 3}, {2, 2, 2}}},
    {{{1, 2, 5}, {2, 1, 5}, {1, 1, 6}, {2, 2, 6}}, {{1, 1, 6}, {1, 2, 5}, {2, 1, 5}, {2, 2, 6}}},
    {{{1, 1, 5}, {2, 2, 5}, {1, 2, 8}, {2, 1, 8}}, {{1, 1, 5}, {1, 2, 7}, {2, 1, 7}, {2, 2, 5}}},
    {{{1, 2, 6}, {2, 1, 6}, {1, 1, 7}, {2, 2, 7}}, {{1, 1, 7}, {1, 2, 8}, {2, 1, 8}, {2, 2, 7}}},
    {{{1, 2, 7}, {2, 1, 7}, {1, 1, 8}, {2, 2, 8}}, {{1, 1, 8}, {1, 2, 6}, {2, 1, 6}, {2, 2, 8}}},
};

// The grid modes 1-4: results for (1,1), (1,2), (2,1), (2,2).
constexpr uint16_t kGrid[4][4] = {{6, 5, 5, 6}, {8, 4, 4, 8}, {1, 3, 3, 1}, {2, 7, 7, 2}};

// Any kind but 1 is taken as 2, so callers must reject other kinds first. A binding in neither
// group, such as 0, matches no rule.
bool KindMatches(uint16_t kind, uint16_t binding) {
  if (kind == 1) return binding == 1 || binding == 4 || binding == 16;
  return binding == 2 || binding == 8 || binding == 32;
}

int Column(uint16_t id) { return id == 320 ? 0 : id == 341 ? 1 : -1; }

// Builds the rule list of four steps: the result goes to row B for
// selector 1 and to row A for selector 2.
void MakeRules(const Step (&steps)[4], uint16_t self, bool toB, SYS_LAYOUT_RULE (&out)[4]) {
  // The row the search started from fills the field that the caller's selector does not pick.
  for (int i = 0; i < 4; ++i)
    out[i] = toB ? SYS_LAYOUT_RULE{steps[i].orientation, steps[i].kind, self, steps[i].row}
                 : SYS_LAYOUT_RULE{steps[i].orientation, steps[i].kind, steps[i].row, self};
}

}  // namespace

int sys_EvalLayoutRules(const SYS_LAYOUT_RULE* rules, int count, const SYS_LAYOUT_STATE* state,
                        int selector, uint16_t* row) {
  if (rules == nullptr || state == nullptr || row == nullptr) return 1;
  for (int i = 0; i < count; ++i) {
    const SYS_LAYOUT_RULE& r = rules[i];
    // Rules are checked in order, so a bad kind stops the search even if a later rule would match,
    // but goes unnoticed behind an earlier match.
    if (r.kind != 1 && r.kind != 2) return 1;
    if (r.orientation == state->orientation && KindMatches(r.kind, state->binding)) {
      *row = selector == 1 ? r.rowB : r.rowA;
      return 0;
    }
  }
  return 1;
}

int dmd_MapLayoutCode(uint16_t value, uint16_t* code) {
  // Indexed by layout value. The codes are also the modes of dmd_GetLayoutGrid: mode 1 yields 5 or
  // 6, and both have code 1 here.
  static constexpr uint16_t kCodes[] = {0, 3, 4, 3, 2, 1, 1, 4, 2};
  if (value >= sizeof kCodes / sizeof kCodes[0]) return 1;
  if (code != nullptr) *code = kCodes[value];
  return 0;
}

bool dmd_SameLayoutEdge(uint16_t a, uint16_t b) {
  uint16_t ca = 0, cb = 0;
  // Both values must have a code, so 9 does not even equal itself.
  return dmd_MapLayoutCode(a, &ca) == 0 && dmd_MapLayoutCode(b, &cb) == 0 && ca == cb;
}

// Finds the row of the stored layout, then lets orientation and binding choose the row whose
// companion is returned. For 320 with layout 3, orientation 1 and binding 2, row 1 matches, its
// (1,2) step leads to row 3, and the result is 0x0303.
int dmd_GetCompanionLayout(uint16_t id, const SYS_LAYOUT_STATE* state, uint16_t* companion) {
  const int col = Column(id);
  if (col < 0 || state == nullptr || companion == nullptr) return 1;
  for (int row = 0; row < kRows; ++row) {
    if (kLayoutTable[row].layout[col] != state->layout) continue;
    // Row 0 and rows 9 to 11 have no rules; their values hold for any orientation and binding.
    if (row < 1 || row > 8) {
      *companion = static_cast<uint16_t>(kLayoutTable[row].companion[col]);
      return 0;
    }
    SYS_LAYOUT_RULE rules[4];
    MakeRules(kRowRules[row - 1].toCompanion, static_cast<uint16_t>(row), true, rules);
    uint16_t to = 0;
    if (sys_EvalLayoutRules(rules, 4, state, 1, &to) != 0) return 1;
    const int32_t v = kLayoutTable[to].companion[col];
    if (v == kNone) return 1;
    *companion = static_cast<uint16_t>(v);
    return 0;
  }
  return 1;
}

// The way back from dmd_GetCompanionLayout: companion 0x0303 with orientation 1 and binding 2
// matches row 3, whose (1,2) step leads to row 1 and so to layout 3.
int dmd_GetLayoutCells(uint16_t id, const SYS_LAYOUT_STATE* state, uint16_t* value) {
  const int col = Column(id);
  if (col < 0 || state == nullptr || value == nullptr) return 1;
  for (int row = 0; row < kRows; ++row) {
    if (kLayoutTable[row].companion[col] != state->companion) continue;
    if (row < 1 || row > 8) {
      *value = static_cast<uint16_t>(kLayoutTable[row].layout[col]);
      return 0;
    }
    SYS_LAYOUT_RULE rules[4];
    MakeRules(kRowRules[row - 1].toValue, static_cast<uint16_t>(row), false, rules);
    uint16_t to = 0;
    if (sys_EvalLayoutRules(rules, 4, state, 2, &to) != 0) return 1;
    const int32_t v = kLayoutTable[to].layout[col];
    // As the table stands, rows 1 to 4 lead among themselves, so 341 does not reach an empty row;
    // this check matters once the steps are edited.
    if (v == kNone) return 1;
    *value = static_cast<uint16_t>(v);
    return 0;
  }
  return 1;
}

int dmd_GetLayoutGrid(const SYS_LAYOUT_STATE* state, uint16_t* value) {
  if (state == nullptr || value == nullptr) return 1;
  // Mode 0 needs no orientation or binding, and handling it here keeps the index below from going
  // under zero.
  if (state->companion == 0) {
    *value = 0;
    return 0;
  }
  if (state->companion > 4) return 1;
  const uint16_t* results = kGrid[state->companion - 1];
  // Results sit in row A because selector 2 reads that field. Mode 2 with orientation 2 and
  // binding 8 reaches the last rule and gives 8.
  const SYS_LAYOUT_RULE rules[4] = {{1, 1, results[0], 0}, {1, 2, results[1], 0},
                                    {2, 1, results[2], 0}, {2, 2, results[3], 0}};
  return sys_EvalLayoutRules(rules, 4, state, 2, value);
}
