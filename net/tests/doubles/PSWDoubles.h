// Test doubles of the objects a device object forwards to: they record
// what they were given in one shared journal and answer what the test
// sets.
#pragma once

#include <string>
#include <vector>

#include "net/psw/PSWObjects.h"

namespace psw_doubles {

struct Journal {
  std::vector<std::string> events;  // "option.Init 1 10.0.0.1", ...
  int32_t option_init = 0;          // what the next option Init answers
  int32_t info_init = 0;
  int live_options = 0;
  int live_infos = 0;
  bool fail_usm = false;
  std::string last_filter;
  void reset() { *this = Journal{}; }
};

Journal& journal();
// Factories that make the recording doubles.
const psw::PSWFactories& factories();

}  // namespace psw_doubles
