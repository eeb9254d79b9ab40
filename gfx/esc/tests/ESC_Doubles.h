// The escapes' tests give their own document lifecycle, drawing state,
// deferred bands, imposition entry and sequencing counters: each call is
// logged, answers what the test set, and the drawing calls go on to the
// command layer when the test gives one.
#pragma once

#include <string>
#include <vector>

#include "gfx/cmd/CMD_Context.h"
#include "gfx/imp/IMP_Impose.h"

struct EscDoubles {
  int ensurePage = 0, openPage = 0, setPageMode = 0, markColour = 0, buildDestinations = 0;
  int flush = 0, offset = 0, draw = 0;
  int inPageMode = 0;
  uint32_t sides = 0, pages = 0;
  IMPMATRIX offsetMatrix{1, 0, 0, 1, 0, 0};
  // Where drawing goes (null: only logged).
  CMDCTX* ctx = nullptr;
  std::vector<std::string> calls;
};

// The doubles' state, reset by the test.
EscDoubles& escDoubles();
