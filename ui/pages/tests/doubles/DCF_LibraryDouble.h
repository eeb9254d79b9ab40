// A device-communication library inside the test's own process: the
// client's loader is pointed at it while an Installed lives, every value
// the client asks for is answered by the test's answer function, and the
// loads and frees the client makes are counted.  Opening, selecting and
// setting attributes always succeed.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

#include "platform/dynload/DynLoad.h"
#include "ui/pages/DCF_DevComm.h"

namespace dcf_double {

enum class Kind { Boolean, Integer, UInteger, Text };
// out: the 32-bit value, or the 256-byte text buffer the library fills.
// The answer is the library's result (0 for success).
using Answer = std::function<int32_t(Kind kind, const char* name, int32_t tray, void* out)>;

constexpr uintptr_t kDevice = 0xD0;
// The path the library-path test keeps as the first, so that either may
// run first in a process.
constexpr const char* kPath = "/opt/vor/first/vordevcom.so";

struct State {
  Answer answer;
  int loaded = 0;  // loads not yet freed
};
inline State& Current() {
  static State state;
  return state;
}

inline int32_t Ask(Kind kind, const char* name, int32_t tray, void* out) {
  return Current().answer ? Current().answer(kind, name, tray, out) : 1;
}
inline uintptr_t OpenDevice(const char*, const char*, int32_t) { return kDevice; }
inline int32_t CloseDevice(uintptr_t) { return 0; }
inline int32_t SelectDevice(uintptr_t, uint32_t, const char*, const char*, const char*) { return 0; }
inline int32_t SetAttribute(uintptr_t, const char*, const void*) { return 0; }
inline int32_t GetBoolean(uintptr_t, const char* name, int32_t tray, int32_t* out) {
  return Ask(Kind::Boolean, name, tray, out);
}
inline int32_t GetInteger(uintptr_t, const char* name, int32_t tray, int32_t* out) {
  return Ask(Kind::Integer, name, tray, out);
}
inline int32_t GetUInteger(uintptr_t, const char* name, int32_t tray, uint32_t* out) {
  return Ask(Kind::UInteger, name, tray, out);
}
inline int32_t GetString(uintptr_t, const char* name, int32_t tray, char* out) {
  return Ask(Kind::Text, name, tray, out);
}

inline HMODULE Load(const char*) {
  ++Current().loaded;
  return reinterpret_cast<HMODULE>(&Current());
}
inline BOOL Release(HMODULE) {
  --Current().loaded;
  return 1;
}
inline FARPROC Find(HMODULE, const char* name) {
  struct Export {
    const char* name;
    FARPROC fn;
  };
  static const Export exports[] = {
      {"QZTKC_OpenDevice", reinterpret_cast<FARPROC>(&OpenDevice)},
      {"QZTKC_CloseDevice", reinterpret_cast<FARPROC>(&CloseDevice)},
      {"QZTKC_SelectDevice", reinterpret_cast<FARPROC>(&SelectDevice)},
      {"QZTKC_SetAttribute", reinterpret_cast<FARPROC>(&SetAttribute)},
      {"QZTKC_GetValueBoolean", reinterpret_cast<FARPROC>(&GetBoolean)},
      {"QZTKC_GetValueInteger", reinterpret_cast<FARPROC>(&GetInteger)},
      {"QZTKC_GetValueUInteger", reinterpret_cast<FARPROC>(&GetUInteger)},
      {"QZTKC_GetValueString", reinterpret_cast<FARPROC>(&GetString)},
  };
  for (const Export& e : exports)
    if (std::strcmp(e.name, name) == 0) return e.fn;
  return nullptr;
}

// The double in the loader's place for the object's life.
class Installed {
 public:
  explicit Installed(Answer answer) {
    Current() = State{std::move(answer), 0};
    DCF_SetLibraryPath(kPath);
    const DCF_LOADER loader{Load, Release, Find};
    DCF_SetLoader(&loader);
  }
  ~Installed() {
    DCF_SetLoader(nullptr);
    Current().answer = nullptr;
  }
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;
};

}  // namespace dcf_double
