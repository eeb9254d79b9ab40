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
#include <string_view>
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

// Every row's value bytes and dirty flag, each row led by its length, into
// one buffer the caller keeps: a million snapshots then cost no more than
// the readers they watch.
void Values(LmPort* port, std::vector<uint8_t>* s) {
  s->clear();
  for (auto* r = static_cast<LmValueRow*>(port->values); r->name != nullptr; ++r) {
    const uint32_t n = r->value != nullptr ? static_cast<uint32_t>(LmValueSize(r)) : 0;
    const auto* len = reinterpret_cast<const uint8_t*>(&n);
    s->insert(s->end(), len, len + sizeof n);
    if (n != 0) s->insert(s->end(), static_cast<uint8_t*>(r->value), static_cast<uint8_t*>(r->value) + n);
    s->push_back(static_cast<uint8_t>(r->dirty));
  }
}

// What a reader must reject untouched: a status field of another length
// than 82 (device IDs and fields), a device ID without any ";" and a
// reply text without "@" or form feed.
bool Rejected(const std::string& in) {
  const std::string_view text(in.c_str() + 1, std::strlen(in.c_str() + 1));
  switch (static_cast<uint8_t>(in[0]) % 3) {
    case 0: return text.find(';') == std::string_view::npos;
    case 1: {
      const size_t semi = text.find(';');
      return (semi == std::string_view::npos ? text.size() : semi) != kLmStatusFieldChars;
    }
    default: return text.find('@') == std::string_view::npos && text.find('\f') == std::string_view::npos;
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
  std::string in;
  std::vector<uint8_t> before, after;
  for (long i = 0; i < total; ++i) {
    in = seeds[rng() % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && in.size() > 1; ++e) {
      const size_t at = 1 + rng() % (in.size() - 1);
      switch (rng() % 4) {
        case 0: in[at] = static_cast<char>(rng()); break;
        case 1: in.erase(at, 1 + rng() % 8); break;
        case 2: in.insert(at, std::string(1 + rng() % 4, static_cast<char>(rng()))); break;
        default: in.resize(at); break;
      }
    }
    if (in.empty()) continue;
    // Replies held from an earlier input are not part of this one.
    LmFreeA(port.port->replyTail);
    port.port->replyTail = nullptr;
    LmResetPrintingJobInfo(port.port, LmReplyStateOf(port.port), 1);
    const bool reject = Rejected(in);
    if (reject) Values(port.port, &before);
    lmtest::RunStatusInput(port.port, reinterpret_cast<const uint8_t*>(in.data()), in.size());
    if (reject) {
      ++rejected;
      Values(port.port, &after);
      ASSERT_EQ(after, before) << i;
    }
  }
  std::printf("inputs %ld, rejected %ld\n", total, rejected);
  KRN_UseVirtualClock(false);
}

}  // namespace
