// Page-layout rules: the tie between a layout setting (320 or 341) and its
// companion grid value, chosen by orientation and binding.
#pragma once

#include <cstdint>

struct SYS_LAYOUT_STATE {
  uint16_t orientation;  // 1 portrait, 2 landscape
  uint16_t binding;      // the value of identifier 295
  uint16_t layout;       // the stored value of 320 or 341
  uint16_t companion;
};

// {orientation key, kind, row A, row B}; kind 1 matches bindings 1, 4 and
// 16, kind 2 matches 2, 8 and 32.
struct SYS_LAYOUT_RULE {
  uint16_t orientation;
  uint16_t kind;
  uint16_t rowA;
  uint16_t rowB;
};

// 0 with row B (selector 1) or row A (selector 2) of the first rule that
// applies; 1 when none does or a rule has a kind other than 1 or 2.
int sys_EvalLayoutRules(const SYS_LAYOUT_RULE* rules, int count, const SYS_LAYOUT_STATE* state,
                        int selector, uint16_t* row);
// 0 with 0 -> 0, 1 and 3 -> 3, 2 and 7 -> 4, 4 and 8 -> 2, 5 and 6 -> 1;
// 1 for any other value (the output is left alone).
int dmd_MapLayoutCode(uint16_t value, uint16_t* code);
// True when two layout values name the same binding edge, which the two
// grid variants of an edge (1 and 3, 2 and 7, 4 and 8, 5 and 6) do: they
// print alike, so a list that offers one variant of each edge keeps it.
bool dmd_SameLayoutEdge(uint16_t a, uint16_t b);
// 0 with the companion of the state's layout value; 1 (nothing written)
// when none applies or id is neither 320 nor 341.
int dmd_GetCompanionLayout(uint16_t id, const SYS_LAYOUT_STATE* state, uint16_t* companion);
// 0 with the layout value that belongs to the state's companion value; 1
// when none applies.
int dmd_GetLayoutCells(uint16_t id, const SYS_LAYOUT_STATE* state, uint16_t* value);
// 0 with a value chosen by the state's companion field used as a mode
// (0-4); 1 for other modes or missing arguments.
int dmd_GetLayoutGrid(const SYS_LAYOUT_STATE* state, uint16_t* value);
