// One million mutated device IDs, status-block fields and PJL replies on
// one port: no crash, and every input the readers reject leaves the
// status values as they were.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "langmon/tests/doubles/StatusCorpus.h"
#include "platform/kernel/Kernel.h"

namespace {

std::vector<std::string> Seeds() {
  std::vector<std::string> seeds;
  const std::string dir = VOR_STATUS_CORPUS;
  DIR* d = opendir(dir.c_str());
  for (dirent* e = d != nullptr ? readdir(d) : nullptr; e != nullptr; e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    seeds.push_back(s.str());
  }
  if (d != nullptr) closedir(d);
  return seeds;
}

std::vector<std::vector<uint8_t>> Values(LmPort* port) {
  std::vector<std::vector<uint8_t>> s;
  for (auto* r = static_cast<LmValueRow*>(port->values); r->name != nullptr; ++r) {
    std::vector<uint8_t> v;
    if (r->value != nullptr) v.assign(static_cast<uint8_t*>(r->value), static_cast<uint8_t*>(r->value) + LmValueSize(r));
    v.push_back(static_cast<uint8_t>(r->dirty));
    s.push_back(v);
  }
  return s;
}

// What a reader must reject untouched: a status field of another length
// than 82 (device IDs and fields), a device ID without any ";" and a
// reply text without "@" or form feed.
bool Rejected(const std::string& in) {
  const std::string text = in.substr(1, std::strlen(in.c_str() + 1));
  switch (static_cast<uint8_t>(in[0]) % 3) {
    case 0: return text.find(';') == std::string::npos;
    case 1: {
      const size_t semi = text.find(';');
      return (semi == std::string::npos ? text.size() : semi) != kLmStatusFieldChars;
    }
    default: return text.find('@') == std::string::npos && text.find('\f') == std::string::npos;
  }
}

TEST(LmStatusStress, MillionMutatedInputs) {
  KRN_UseVirtualClock(true);
  const std::vector<std::string> seeds = Seeds();
  ASSERT_FALSE(seeds.empty());
  const char* env = std::getenv("VOR_LM_STRESS_INPUTS");
  const long total = env != nullptr ? std::atol(env) : 1000000;
  std::mt19937 rng(47);
  lmtest::BarePort port;
  long rejected = 0;
  for (long i = 0; i < total; ++i) {
    std::string in = seeds[rng() % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && in.size() > 1; ++e) {
      const size_t at = 1 + rng() % (in.size() - 1);
      switch (rng() % 4) {
        case 0: in[at] = static_cast<char>(rng()); break;
        case 1: in.erase(at, 1 + rng() % 8); break;
        case 2: in.insert(at, std::string(1 + rng() % 4, static_cast<char>(rng()))); break;
        default: in = in.substr(0, at); break;
      }
    }
    if (in.empty()) continue;
    // Replies held from an earlier input are not part of this one.
    LmFreeA(port.port->replyTail);
    port.port->replyTail = nullptr;
    LmResetPrintingJobInfo(port.port, LmReplyStateOf(port.port), 1);
    const bool reject = Rejected(in);
    const auto before = reject ? Values(port.port) : std::vector<std::vector<uint8_t>>{};
    lmtest::RunStatusInput(port.port, reinterpret_cast<const uint8_t*>(in.data()), in.size());
    if (reject) {
      ++rejected;
      ASSERT_EQ(Values(port.port), before) << i;
    }
  }
  std::printf("inputs %ld, rejected %ld\n", total, rejected);
  KRN_UseVirtualClock(false);
}

}  // namespace
