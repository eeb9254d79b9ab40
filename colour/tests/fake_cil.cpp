// An outside colour-correction library of the tests' own: the eleven cil_*
// entry points (cil_SetDAXMode left out when built with FAKE_CIL_NO_SETMODE),
// answers a test scripts by name, and a log of every call.  Its correction
// inverts each byte, so a test sees that the pixels went through it.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

// Each cil_ call turns its arguments into text and passes through fakeCall, which appends one line
// to the log and hands back the answer set for that name. The log and the answers are shared by
// the whole process, so a test resets them, sets the answers it wants, runs the code under test
// and then reads the log. C linkage keeps the names unmangled and default visibility exports them,
// so they can be looked up by name in the built library.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A local static is built on first use, so a call made while other statics are still being set up
// finds a valid string. fakeAnswers relies on the same rule.
std::string& fakeLog() {
  static std::string log;
  return log;
}

std::map<std::string, int>& fakeAnswers() {
  static std::map<std::string, int> answers;
  return answers;
}

// The line is logged before the answer is looked up, so a call scripted to fail shows up too, for
// instance as "cil_Delete_Handle(h)". Looking up with find leaves the map unchanged, and a name
// without an answer gives 0.
int fakeCall(const char* name, const std::string& args) {
  fakeLog() += std::string(name) + "(" + args + ")\n";
  const auto it = fakeAnswers().find(name);
  return it == fakeAnswers().end() ? 0 : it->second;
}

// Only the address matters: it is the one handle ever given out, and the bytes are not used.
char fakeHandleStore[4];

// Writes a name in place of the address, which would differ from run to run: "h" for the library's
// own handle, "0" for null, "?" for a foreign pointer.
std::string fakeHandleText(void* handle) { return handle == fakeHandleStore ? "h" : handle ? "?" : "0"; }

// Reads the first byte of data and no more, so data must point to at least one byte whatever count
// and value say.
int fakeParam(const char* name, void* h, const uint8_t* data, uint16_t count, uint16_t value) {
  return fakeCall(name, fakeHandleText(h) + "," + std::to_string(data[0]) + "," + std::to_string(count) + "," +
                            std::to_string(value));
}

// The bytes are inverted before the answer is looked up, so destination is overwritten even when
// the call is scripted to fail.
int fakeCorrect(const char* name, void* h, const uint8_t* source, uint8_t* destination, uint16_t count,
                uint16_t value) {
  // Three bytes for each of count * value pixels: 2 and 4 give 24 bytes. Widening count first
  // keeps the product out of int, which 65535 * 65535 would overflow. Source and destination may
  // be the same buffer, as each byte is read before it is written.
  for (size_t i = 0; i < size_t(count) * value * 3; ++i) destination[i] = static_cast<uint8_t>(255 - source[i]);
  return fakeCall(name, fakeHandleText(h) + "," + std::to_string(count) + "," + std::to_string(value));
}

}  // namespace

FAKE_EXPORT void* cil_Create_Handle() {
  // A nonzero answer stands for failure and becomes a null handle. Repeated calls return the same
  // address, and deleting it frees nothing.
  return fakeCall("cil_Create_Handle", "") == 0 ? fakeHandleStore : nullptr;
}
FAKE_EXPORT int cil_Delete_Handle(void* h) { return fakeCall("cil_Delete_Handle", fakeHandleText(h)); }
FAKE_EXPORT int cil_Create_DAX_YC_Param_Init(void* h) {
  return fakeCall("cil_Create_DAX_YC_Param_Init", fakeHandleText(h));
}
FAKE_EXPORT int cil_Create_DAX_CB_Param_Init(void* h) {
  return fakeCall("cil_Create_DAX_CB_Param_Init", fakeHandleText(h));
}
FAKE_EXPORT int cil_Create_DAX_YC_Param(void* h, const uint8_t* data, uint16_t count, uint16_t value) {
  return fakeParam("cil_Create_DAX_YC_Param", h, data, count, value);
}
FAKE_EXPORT int cil_Create_DAX_CB_Param(void* h, const uint8_t* data, uint16_t count, uint16_t value) {
  return fakeParam("cil_Create_DAX_CB_Param", h, data, count, value);
}
FAKE_EXPORT int cil_Create_DAX_YC_Param_Finish(void* h) {
  return fakeCall("cil_Create_DAX_YC_Param_Finish", fakeHandleText(h));
}
FAKE_EXPORT int cil_Create_DAX_CB_Param_Finish(void* h) {
  return fakeCall("cil_Create_DAX_CB_Param_Finish", fakeHandleText(h));
}
FAKE_EXPORT int cil_DAX_YC_Correct(void* h, const uint8_t* s, uint8_t* d, uint16_t count, uint16_t value) {
  return fakeCorrect("cil_DAX_YC_Correct", h, s, d, count, value);
}
FAKE_EXPORT int cil_DAX_CB_Correct(void* h, const uint8_t* s, uint8_t* d, uint16_t count, uint16_t value) {
  return fakeCorrect("cil_DAX_CB_Correct", h, s, d, count, value);
}
#ifndef FAKE_CIL_NO_SETMODE
FAKE_EXPORT int cil_SetDAXMode(void* h, int subMode) {
  return fakeCall("cil_SetDAXMode", fakeHandleText(h) + "," + std::to_string(subMode));
}
#endif

// The tests' controls.
FAKE_EXPORT void fake_cil_SetAnswer(const char* name, int answer) { fakeAnswers()[name] = answer; }
// The pointer goes into the live string: the next logged call or a reset may invalidate it, so
// copy the text before going on.
FAKE_EXPORT const char* fake_cil_Log() { return fakeLog().c_str(); }
FAKE_EXPORT void fake_cil_Reset() {
  fakeLog().clear();
  fakeAnswers().clear();
}
