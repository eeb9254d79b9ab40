// The escapes' tests give their own deferred bands, imposition entry and
// sequencing counters: each call is logged and answers what the test set.
// The drawing state is gfx/drw's own, the page modes, the page's colour and
// the fax destinations the document lifecycle's.
#pragma once

#include <string>
#include <vector>

#include "gfx/imp/IMP_Impose.h"
#include "gfx/pdev/PDEV_Record.h"

struct EscDoubles {
  int flush = 0, offset = 0;
  IMPMATRIX offsetMatrix{1, 0, 0, 1, 0, 0};
  std::vector<std::string> calls;
};

// The doubles' state, reset by the test.
EscDoubles& escDoubles();

// A4 at 600 dots per inch with margins of 4.2, 4.4, 5.0 and 5.2 mm.
void escA4Layout(PAGELAYOUT& layout);
