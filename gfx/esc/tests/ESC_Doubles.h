// The escapes' tests give their own document lifecycle, deferred bands,
// imposition entry and sequencing counters: each call is logged and
// answers what the test set.  The drawing state is gfx/drw's own.
#pragma once

#include <string>
#include <vector>

#include "gfx/imp/IMP_Impose.h"

struct EscDoubles {
  int ensurePage = 0, openPage = 0, setPageMode = 0, markColour = 0, buildDestinations = 0;
  int flush = 0, offset = 0;
  int inPageMode = 0;
  uint32_t sides = 0, pages = 0;
  IMPMATRIX offsetMatrix{1, 0, 0, 1, 0, 0};
  std::vector<std::string> calls;
};

// The doubles' state, reset by the test.
EscDoubles& escDoubles();
