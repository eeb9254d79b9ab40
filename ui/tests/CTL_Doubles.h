// Stand-ins, for the engine's tests, of the conflict check and the margin
// check that their own modules provide: what they are told and what they
// answer is the test's to set.
#pragma once

#include <cstdint>
#include <vector>

#include "settings/value/DMA_Value.h"

struct CTLCALLCTX;

struct CnfDouble {
  // A change of this setting asks (a box with OK and Cancel) and, when
  // answered OK, also changes the dependent setting.
  DDMID asking = 0;
  DDMID dependent = 0;
  uint32_t dependentValue = 0;
  // What the check answers for every other change (4: the change stands).
  int answer = 4;
  // Called while the box is open, as a message pumped there would.
  void (*duringBox)(CTLCALLCTX* context) = nullptr;
  std::vector<DDMID> seen;
};
CnfDouble& CNF_Double();

struct MarginDouble {
  const char16_t* warning = nullptr;  // null: no warning
  int calls = 0;
};
MarginDouble& Margin_Double();
