// The settings model as the set-up tests want it: model strings, the
// driver's directory and the option records' pair tables from a table of
// the test's.
#include "gfx/rlb/tests/RLB_FakeModel.h"

#include <cstring>

#include "gfx/rlb/RLB_Model.h"
#include "platform/globalmem/GlobalMem.h"

// Answers the set-up's model reads from one in-memory table that the test fills through
// fakeModel() first. The printer handles are ignored, and the table lives until the process ends,
// so a test sees whatever an earlier one left there.
FakeModel& fakeModel() {
  static FakeModel m;
  return m;
}

namespace {
char16_t* FakeCopy(const std::u16string& s) {
  // GPTR zero-fills the block, so the one extra unit is already the terminator. The caller owns
  // the copy and releases it with GlobalFree.
  auto* out = static_cast<char16_t*>(GlobalAlloc(GPTR, (s.size() + 1) * sizeof(char16_t)));
  if (out != nullptr) std::memcpy(out, s.data(), s.size() * sizeof(char16_t));
  return out;
}
}  // namespace

char16_t* rlb_ModelText(HANDLE, uint16_t kind) {
  auto it = fakeModel().strings.find(kind);
  return it == fakeModel().strings.end() ? nullptr : FakeCopy(it->second);
}

char16_t* rlb_ModelDllName(HANDLE printer, uint16_t kind) {
  char16_t* text = rlb_ModelText(printer, kind);
  if (text == nullptr) return nullptr;
  // Joined with no separator, so driverDirectory has to end in one.
  char16_t* out = FakeCopy(fakeModel().driverDirectory + text);
  GlobalFree(text);
  return out;
}

int rlb_ModuleDirectory(char16_t* buffer, DWORD sizeBytes) {
  const std::u16string& d = fakeModel().moduleDirectory;
  // The size is in bytes: 520 bytes hold 260 units, so 259 characters and the terminator just fit.
  if (sizeBytes < 520 || d.size() >= sizeBytes / 2) return 0;
  std::memcpy(buffer, d.c_str(), (d.size() + 1) * sizeof(char16_t));
  return 1;
}

int rlb_SystemDirectory(char16_t* buffer, DWORD chars) {
  const std::u16string& d = fakeModel().systemDirectory;
  if (d.size() >= chars) return 0;
  std::memcpy(buffer, d.c_str(), (d.size() + 1) * sizeof(char16_t));
  return 1;
}

int rlb_ForEachPairTable(HANDLE, void (*fn)(void*, const DCFPAIR*, uint16_t), void* user) {
  if (!fakeModel().opens) return -1;
  for (const std::vector<DCFPAIR>& t : fakeModel().pairTables) fn(user, t.data(), static_cast<uint16_t>(t.size()));
  return 0;
}
