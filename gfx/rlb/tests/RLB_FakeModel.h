// The tests' settings model behind the set-up's model reads.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gfx/rlb/RLB_Model.h"

struct FakeModel {
  std::map<uint16_t, std::u16string> strings;
  std::u16string driverDirectory;
  std::u16string moduleDirectory;
  std::u16string systemDirectory = u"/sys32/";
  std::vector<std::vector<DCFPAIR>> pairTables;
  bool opens = true;
};

FakeModel& fakeModel();
