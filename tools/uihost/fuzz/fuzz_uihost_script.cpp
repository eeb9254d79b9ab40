// A sheet's script is outside text (a tester or a front end writes it):
// any text is parsed, and what parses is checked against a fixed outcome.
// Beyond the sanitizers: every refusal and every failed expectation names
// a line of the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/uihost/UH_Script.h"

namespace {

// "line N: ..." with N a line of a text of that many lines.
void NamesALine(const std::string& failure, size_t lines) {
  if (failure.compare(0, 5, "line ") != 0) std::abort();
  const unsigned long n = std::strtoul(failure.c_str() + 5, nullptr, 10);
  if (n < 1 || n > lines) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t lines = 1;
  for (char c : text) lines += c == '\n';
  UH_Script script;
  if (!script.Parse(text)) {
    NamesALine(script.failure(), lines);
    return 0;
  }
  const std::vector<UH_Setting> settings = {{12, 12, "3"}, {270, 270, "2"}, {259, 259, "\"Job\""}};
  for (long result : {0L, 1L}) {
    UH_ScriptRun run;
    script.Check(result, settings, &run);
    if (!run.ok) NamesALine(run.failure, lines);
  }
  return 0;
}
