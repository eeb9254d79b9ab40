// The status-manager stand-in "DOBRIM.DLL": the entry points the language
// monitor calls, and the control interface that tests use in the suite's
// place.
//
// The library keeps one store of named values per printer, shared by every
// manager handle of the process (a handle is a printer's view, as
// OpenManagerExW gives it).  Opening a printer's manager makes its record
// with "PrinterName" (the printer's name, wide text), an empty "Port" and a
// zero "TerminateManager" unless the suite set them first.  A registered
// event (SetNotificationEventExA) is set whenever its name's value changes,
// by the suite or by UpdatePrinterStatusA.  Results: 0 success, -2 no such
// value or printer, -6 bad handle, -36 buffer missing or too small (the
// needed size is given), -1 a failure the test asked for.
//
// Events are the kernel's (platform/kernel): the library links the one
// kernel library of the process, so its handles are the host's.
//
// Tests reach the control calls through DobrimControl below, which loads
// the library by the same name the monitor uses; holding that reference
// keeps the values alive while bindings come and go.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dynload/DynLoad.h"
#include "platform/wintypes/WinTypes.h"

constexpr char kDobrimLibrary[] = "DOBRIM.DLL";

constexpr int DBM_OK = 0;
constexpr int DBM_FAILED = -1;
constexpr int DBM_NO_VALUE = -2;
constexpr int DBM_BAD_HANDLE = -6;
constexpr int DBM_MORE_DATA = -36;

// One call into the library, as logged.
struct DbmCall {
  char entry[32];       // "UpdatePrinterStatusA", ...
  char16_t printer[64]; // the manager's printer, cut to 63 characters
  char name[64];        // the value name, cut to 63 characters ("" when none)
  uint32_t size;        // the value's size for updates, the buffer's for reads
  int result;
};

extern "C" {
using DbmReset = void (*)();
// Stores a value as the suite would; a change sets the events registered
// for the name.  Wide-text values ("Port", "PrinterName") are passed as
// their UTF-16 bytes with the terminator.
using DbmSetValue = int (*)(const char16_t* printer, const char* name, const void* bytes, uint32_t size);
// The value's bytes: DBM_MORE_DATA with *needed when size is too small.
using DbmGetValue = int (*)(const char16_t* printer, const char* name, void* bytes, uint32_t size, uint32_t* needed);
// Sets every event registered for the name without changing the value.
using DbmSignal = void (*)(const char16_t* printer, const char* name);
using DbmCallCount = uint32_t (*)();
using DbmCallAt = int (*)(uint32_t index, DbmCall* call);
// The next count calls of entry fail with DBM_FAILED (and are logged).
using DbmFailCalls = void (*)(const char* entry, int count);
// Manager handles and event registrations now open.
using DbmOpenHandles = uint32_t (*)();
using DbmRegistrations = uint32_t (*)();
}

// The control calls, bound by name; ok is false when the library or one of
// them is missing.
struct DobrimControl {
  HMODULE module = nullptr;
  DbmReset reset = nullptr;
  DbmSetValue setValue = nullptr;
  DbmGetValue getValue = nullptr;
  DbmSignal signal = nullptr;
  DbmCallCount callCount = nullptr;
  DbmCallAt callAt = nullptr;
  DbmFailCalls failCalls = nullptr;
  DbmOpenHandles openHandles = nullptr;
  DbmRegistrations registrations = nullptr;
  bool ok = false;

  DobrimControl() {
    module = LoadLibraryA(kDobrimLibrary);
    if (module == nullptr) return;
    reset = reinterpret_cast<DbmReset>(GetProcAddress(module, "DBM_Reset"));
    setValue = reinterpret_cast<DbmSetValue>(GetProcAddress(module, "DBM_SetValue"));
    getValue = reinterpret_cast<DbmGetValue>(GetProcAddress(module, "DBM_GetValue"));
    signal = reinterpret_cast<DbmSignal>(GetProcAddress(module, "DBM_Signal"));
    callCount = reinterpret_cast<DbmCallCount>(GetProcAddress(module, "DBM_CallCount"));
    callAt = reinterpret_cast<DbmCallAt>(GetProcAddress(module, "DBM_CallAt"));
    failCalls = reinterpret_cast<DbmFailCalls>(GetProcAddress(module, "DBM_FailCalls"));
    openHandles = reinterpret_cast<DbmOpenHandles>(GetProcAddress(module, "DBM_OpenHandles"));
    registrations = reinterpret_cast<DbmRegistrations>(GetProcAddress(module, "DBM_Registrations"));
    ok = reset && setValue && getValue && signal && callCount && callAt && failCalls && openHandles && registrations;
  }
  ~DobrimControl() {
    if (module != nullptr) FreeLibrary(module);
  }
  DobrimControl(const DobrimControl&) = delete;
  DobrimControl& operator=(const DobrimControl&) = delete;

  std::vector<DbmCall> Calls() const {
    std::vector<DbmCall> out(callCount());
    for (uint32_t i = 0; i < out.size(); ++i) callAt(i, &out[i]);
    return out;
  }
  // Calls of entry, optionally only those naming value.
  size_t Count(const std::string& entry, const std::string& value = "") const {
    size_t n = 0;
    for (const DbmCall& c : Calls())
      if (entry == c.entry && (value.empty() || value == c.name)) ++n;
    return n;
  }
  int SetWide(const char16_t* printer, const char* name, const std::u16string& text) const {
    return setValue(printer, name, text.c_str(), static_cast<uint32_t>((text.size() + 1) * sizeof(char16_t)));
  }
  int SetWord(const char16_t* printer, const char* name, uint32_t word) const {
    return setValue(printer, name, &word, sizeof word);
  }
  std::vector<uint8_t> Get(const char16_t* printer, const char* name) const {
    uint32_t needed = 0;
    if (getValue(printer, name, nullptr, 0, &needed) != DBM_MORE_DATA && needed == 0) return {};
    std::vector<uint8_t> v(needed);
    if (getValue(printer, name, v.data(), needed, &needed) != DBM_OK) return {};
    return v;
  }
};
