// The 37 exports: argument checks, the handle turned into its device
// object, and the forward to the object that does the work.  No exception
// leaves an export.
#include <cstddef>
#include <cstring>
#include <new>

#include "net/log/PmcLog.h"
#include "net/psw/CPSWDevice.h"
#include "net/psw/PSWApi.h"
#include "net/sys/PmcTransport.h"

using psw::CPSWDevice;
using psw::IPSWDeviceInfo;

namespace {

// "[name] enter." and "[name] exit." at level Trace, category "PSW".
class Trace {
 public:
  // The name is kept as a pointer, so it must outlive the object; the exports pass string
  // literals.
  explicit Trace(const char* name) : name_(name) { pmc::pmc_log("PSW", pmc::kLevelTrace, "[%s] enter.", name_); }
  // Runs when the export's body is done, also while an exception unwinds, so an entered call still
  // logs its exit.
  ~Trace() { pmc::pmc_log("PSW", pmc::kLevelTrace, "[%s] exit.", name_); }

 private:
  const char* name_;
};

// Runs FN between the two trace lines and turns an exception into ON_EXCEPTION, since C callers
// cannot handle a C++ exception. Each export picks its own value: -3 for most, 0 where the result
// is a flag or is thrown away.
template <typename R, typename Fn>
R Guarded(const char* name, R on_exception, Fn fn) {
  try {
    // The trace object is built inside the try block, so an exception from its first log call is
    // caught as well.
    Trace t(name);
    return fn();
  } catch (...) {
    return on_exception;
  }
}

// The cast is unchecked: the handle must be one that PSWInit stored and PSWUnInit has not yet
// deleted. Null stays null, so the exports test the handle first.
CPSWDevice* Device(void* handle) { return static_cast<CPSWDevice*>(handle); }

// Supplies the parameter block for the two exports without one; they pass it by value, so the
// shared copy does not change.
const PSWUsmParams& ZeroParams() {
  static const PSWUsmParams zero{};
  return zero;
}

// Common path of the exports that answer a row count. Bad arguments are reported before a missing
// device, so a null COUNT gives -2 even when nothing is bound.
int32_t Count(void* handle, IPSWDeviceInfo::Table table, int32_t kind, int32_t* count) {
  if (handle == nullptr || count == nullptr) return -2;
  IPSWDeviceInfo* info = Device(handle)->info();
  if (info == nullptr) return -8;
  return info->refresh(table, kind, count);
}

int32_t Record(void* handle, IPSWDeviceInfo::Table table, int32_t index, void* record) {
  if (handle == nullptr || record == nullptr) return -2;
  IPSWDeviceInfo* info = Device(handle)->info();
  if (info == nullptr) return -8;
  // Must come before the cast, which would turn -1 into 4294967295. The upper bound is left to
  // record().
  if (index < 0) return -11;
  return info->record(table, static_cast<uint32_t>(index), record);
}

}  // namespace

// The block crosses the C interface by value, so its layout must match on both sides. The size is
// 64 + 3 * 4 + 64 + 64 + 512 = 716, with no padding.
static_assert(sizeof(PSWUsmParams) == 716, "SNMPv3 parameter block");
static_assert(offsetof(PSWUsmParams, security_level) == 64, "security level");
// The user name and three 4-byte numbers come first: 64 + 12 = 76.
static_assert(offsetof(PSWUsmParams, auth_pass_phrase) == 76, "authentication pass phrase");
// Two pass phrases of 64 bytes follow offset 76: 76 + 128 = 204.
static_assert(offsetof(PSWUsmParams, context_name) == 204, "context name");

extern "C" {

int32_t PSWMapProtocol(int32_t code, int32_t* protocol) {
  // This export runs without Guarded, as nothing in it can throw, and so it leaves no trace lines.
  if (protocol == nullptr) return -2;
  switch (code) {
    case 1: *protocol = 1; return 0;
    case 2: *protocol = 2; return 0;
    case 3: *protocol = 3; return 0;
    // The one code that changes its number. The internal value 4 is itself no valid input and
    // gives -2.
    case 5: *protocol = 4; return 0;
    // The output keeps its old value when the code is refused.
    default: return -2;
  }
}

int32_t PSWInit(void** handle) {
  return Guarded<int32_t>("PSWInit", -3, [&]() -> int32_t {
    if (handle == nullptr) return -2;
    // With nothrow a failed allocation gives null and the answer 3, while an exception from the
    // factories or the constructor still ends as -3 through Guarded.
    auto* d = new (std::nothrow) CPSWDevice(psw::psw_default_factories());
    if (d == nullptr) return 3;
    if (d->create_parts() != 0) {
      // The device is deleted here because the caller's handle is written only after create_parts
      // has succeeded; on failure it keeps its old value.
      delete d;
      return -3;
    }
    *handle = d;
    return 0;
  });
}

void PSWUnInit(void* handle) {
  Guarded<int>("PSWUnInit", 0, [&] {
    // Deleting a null handle does nothing. After this call the handle must not be used again.
    delete Device(handle);
    return 0;
  });
}

int32_t PSWCommandString(void* handle, const char* command, const char* text) {
  return Guarded<int32_t>("PSWCommandString", -3, [&]() -> int32_t {
    if (handle == nullptr || command == nullptr || text == nullptr) return -2;
    return Device(handle)->command_string(command, text);
  });
}

int32_t PSWCommandInteger(void* handle, const char*, int32_t* value) {
  return Guarded<int32_t>("PSWCommandInteger", -3, [&]() -> int32_t {
    // No integer command is supported: valid pointers give -5 and VALUE is not written. The
    // command has no influence, not even when it is null.
    return handle != nullptr && value != nullptr ? -5 : -2;
  });
}

int32_t PSWFindDeviceSNMPEx(void* handle, const char* broadcast, int32_t protocol, int32_t version,
                            PSWUsmParams params, int32_t timeout_ms, int32_t retries,
                            int32_t* count) {
  return Guarded<int32_t>("PSWFindDeviceSNMPEx", -3, [&]() -> int32_t {
    // BROADCAST is not tested here; a null one is passed on to find().
    if (handle == nullptr || count == nullptr) return -2;
    return Device(handle)->find(broadcast, protocol, version, params, timeout_ms, retries, count);
  });
}

int32_t PSWFindDeviceSNMP(void* handle, const char* broadcast, int32_t protocol,
                          int32_t timeout_ms, int32_t retries, int32_t* count) {
  // Version 0 and the zero block stand in for the missing arguments. The trace lines carry the
  // name PSWFindDeviceSNMPEx, because the guard sits there.
  return PSWFindDeviceSNMPEx(handle, broadcast, protocol, 0, ZeroParams(), timeout_ms, retries,
                             count);
}

int32_t PSWFindAddFilter(void* handle, const char* prefix) {
  return Guarded<int32_t>("PSWFindAddFilter", -3, [&]() -> int32_t {
    if (handle == nullptr || prefix == nullptr) return -2;
    Device(handle)->add_filter(prefix);
    // The 0 says that the prefix was handed over; add_filter() gives no result that is looked at
    // here.
    return 0;
  });
}

void PSWFindClearFilter(void* handle) {
  Guarded<int>("PSWFindClearFilter", 0, [&] {
    // A null handle is ignored, as there is no result to report it with.
    if (handle != nullptr) Device(handle)->clear_filters();
    return 0;
  });
}

void PSWFindResetPosition(void* handle) {
  Guarded<int>("PSWFindResetPosition", 0, [&] {
    if (handle != nullptr) Device(handle)->reset_position();
    return 0;
  });
}

int32_t PSWGetDeviceNext(void* handle, char* address, char* model, char* unused, char* oid) {
  // Bad arguments and exceptions give 0 here, not -2 or -3.
  return Guarded<int32_t>("PSWGetDeviceNext", 0, [&]() -> int32_t {
    if (handle == nullptr || address == nullptr || model == nullptr || unused == nullptr ||
        oid == nullptr)
      return 0;
    // Cleared before the search, so the caller finds a terminated text in this buffer even if
    // next() leaves it alone.
    unused[0] = '\0';
    return Device(handle)->next(address, model, unused, oid);
  });
}

int32_t PSWInitDeviceEx(void* handle, const char* address, int32_t protocol, int32_t version,
                        PSWUsmParams params, int32_t timeout_ms, int32_t retries) {
  return Guarded<int32_t>("PSWInitDeviceEx", -3, [&]() -> int32_t {
    // Unlike the broadcast of a search, the address is required.
    if (handle == nullptr || address == nullptr) return -2;
    return Device(handle)->bind(address, protocol, version, params, timeout_ms, retries);
  });
}

int32_t PSWInitDevice(void* handle, const char* address, int32_t protocol, int32_t timeout_ms,
                      int32_t retries) {
  // Goes through the Ex form, so argument checks, exception handling and trace lines are the same
  // for both.
  return PSWInitDeviceEx(handle, address, protocol, 0, ZeroParams(), timeout_ms, retries);
}

int16_t PSWIsSupportedOID(void* handle, const char* oid) {
  return Guarded<int16_t>("PSWIsSupportedOID", 0, [&]() -> int16_t {
    if (handle == nullptr) return -2;
    psw::IPSWDevCommOption* option = Device(handle)->option();
    if (option == nullptr) return 0;
    // With a null or empty identifier the question is just whether an option object exists, and at
    // this point it does.
    if (oid == nullptr || oid[0] == '\0') return 1;
    return option->is_supported_OID(oid) ? 1 : 0;
  });
}

int32_t PSWRefreshOptions(void* handle) {
  return Guarded<int32_t>("PSWRefreshOptions", -3, [&]() -> int32_t {
    if (handle == nullptr) return -2;
    psw::IPSWDevCommOption* option = Device(handle)->option();
    // The option object is null as long as no device is bound, which gives -8 here and in the
    // getters below.
    return option == nullptr ? -8 : option->refresh_options();
  });
}

int32_t PSWGetOptionValueBoolean(void* handle, const char* key, uint16_t index, int16_t* flag) {
  return Guarded<int32_t>("PSWGetOptionValueBoolean", -3, [&]() -> int32_t {
    if (handle == nullptr || key == nullptr || flag == nullptr) return -2;
    psw::IPSWDevCommOption* option = Device(handle)->option();
    if (option == nullptr) return -8;
    // get_option is overloaded by the pointer type, so a local bool selects the boolean form; its
    // value is then widened to 16 bits.
    bool b = false;
    const int32_t r = option->get_option(key, &b, index);
    // On failure the caller's flag keeps its old value.
    if (r == 0) *flag = b ? 1 : 0;
    return r;
  });
}

int32_t PSWGetOptionValueInteger(void* handle, const char* key, uint16_t index, int32_t* value) {
  return Guarded<int32_t>("PSWGetOptionValueInteger", -3, [&]() -> int32_t {
    if (handle == nullptr || key == nullptr || value == nullptr) return -2;
    psw::IPSWDevCommOption* option = Device(handle)->option();
    return option == nullptr ? -8 : option->get_option(key, value, index);
  });
}

int32_t PSWGetOptionValueUInteger(void* handle, const char* key, uint16_t, uint32_t* value) {
  return Guarded<int32_t>("PSWGetOptionValueUInteger", -3, [&]() -> int32_t {
    if (handle == nullptr || key == nullptr || value == nullptr) return -2;
    // Unsigned reads are not supported, yet a missing device is still reported first, as -8. The
    // index is ignored and VALUE is not written.
    return Device(handle)->option() == nullptr ? -8 : -5;
  });
}

int32_t PSWGetOptionValueString(void* handle, const char* key, uint16_t index, char* buffer) {
  return Guarded<int32_t>("PSWGetOptionValueString", -3, [&]() -> int32_t {
    if (handle == nullptr || key == nullptr || buffer == nullptr) return -2;
    psw::IPSWDevCommOption* option = Device(handle)->option();
    if (option == nullptr) return -8;
    const char* text = nullptr;
    const int32_t r = option->get_option(key, &text, index);
    if (r != 0) return r;
    // At most 255 characters are copied, so the terminator stays within the 256 bytes the caller
    // provides: a text of 300 characters is cut, with the terminator in buffer[255]. A null text
    // gives an empty one.
    const size_t n = text == nullptr ? 0 : ::strnlen(text, 255);
    if (n != 0) std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return 0;
  });
}

int16_t PSWTransportAvailable(int32_t code) {
  return Guarded<int16_t>("PSWTransportAvailable", 0, [&]() -> int16_t {
    int32_t protocol = 0;
    // Code 3 maps without error but has no usable transport, so it is refused here together with
    // the unknown codes.
    if (PSWMapProtocol(code, &protocol) != 0 || protocol == 3) return 0;
    uint8_t flag = 0;
    // Both the call and the flag must agree: a failed query counts as not available.
    return pmc::pmc_transport_available(protocol, &flag) == 0 && flag != 0 ? 1 : 0;
  });
}

// The table exports from here on differ in the table they name; Count and Record hold the checks.
// Kind is 0 where a table has no variants.
int32_t PSWGetNumberOfStorageInfo(void* h, int32_t* count) {
  return Guarded<int32_t>("PSWGetNumberOfStorageInfo", -3,
                          [&] { return Count(h, IPSWDeviceInfo::kStorage, 0, count); });
}
int32_t PSWGetStorageInfo(void* h, int32_t index, void* record) {
  return Guarded<int32_t>("PSWGetStorageInfo", -3,
                          [&] { return Record(h, IPSWDeviceInfo::kStorage, index, record); });
}
int32_t PSWGetNumberOfDeviceInfo(void* h, int32_t* count) {
  return Guarded<int32_t>("PSWGetNumberOfDeviceInfo", -3,
                          [&] { return Count(h, IPSWDeviceInfo::kDevice, 0, count); });
}
int32_t PSWGetDeviceInfo(void* h, int32_t index, void* record) {
  return Guarded<int32_t>("PSWGetDeviceInfo", -3,
                          [&] { return Record(h, IPSWDeviceInfo::kDevice, index, record); });
}
int32_t PSWGetPrinterInfo(void* h, int32_t* pair) {
  return Guarded<int32_t>("PSWGetPrinterInfo", -3, [&]() -> int32_t {
    if (h == nullptr || pair == nullptr) return -2;
    IPSWDeviceInfo* info = Device(h)->info();
    // Printer status is no table, so there is neither a row count nor an index, and the caller's
    // pointer goes straight to printer_info().
    return info == nullptr ? -8 : info->printer_info(pair);
  });
}
int32_t PSWGetNumberOfInputTrayInfo(void* h, int32_t* count) {
  return Guarded<int32_t>("PSWGetNumberOfInputTrayInfo", -3,
                          [&] { return Count(h, IPSWDeviceInfo::kInputTray, 0, count); });
}
int32_t PSWGetInputTrayInfo(void* h, int32_t index, void* record) {
  return Guarded<int32_t>("PSWGetInputTrayInfo", -3,
                          [&] { return Record(h, IPSWDeviceInfo::kInputTray, index, record); });
}
int32_t PSWGetNumberOfOutputTrayInfo(void* h, int32_t* count) {
  return Guarded<int32_t>("PSWGetNumberOfOutputTrayInfo", -3,
                          [&] { return Count(h, IPSWDeviceInfo::kOutputTray, 0, count); });
}
int32_t PSWGetOutputTrayInfo(void* h, int32_t index, void* record) {
  return Guarded<int32_t>("PSWGetOutputTrayInfo", -3,
                          [&] { return Record(h, IPSWDeviceInfo::kOutputTray, index, record); });
}
int32_t PSWGetNumberOfTonerInfo(void* h, int32_t* count) {
  return Guarded<int32_t>("PSWGetNumberOfTonerInfo", -3,
                          [&] { return Count(h, IPSWDeviceInfo::kToner, 0, count); });
}
int32_t PSWGetTonerInfo(void* h, int32_t index, void* record) {
  return Guarded<int32_t>("PSWGetTonerInfo", -3,
                          [&] { return Record(h, IPSWDeviceInfo::kToner, index, record); });
}
int32_t PSWGetNumberOfAlertInfo(void* h, int32_t* count) {
  return Guarded<int32_t>("PSWGetNumberOfAlertInfo", -3,
                          [&] { return Count(h, IPSWDeviceInfo::kAlert, 0, count); });
}
int32_t PSWGetAlertInfo(void* h, int32_t index, void* record) {
  return Guarded<int32_t>("PSWGetAlertInfo", -3,
                          [&] { return Record(h, IPSWDeviceInfo::kAlert, index, record); });
}
int32_t PSWGetNumberOfJobInfo(void* h, int32_t kind, int32_t* count) {
  return Guarded<int32_t>("PSWGetNumberOfJobInfo", -3, [&]() -> int32_t {
    // The kind is checked before the device, so kind 3 gives -2 even when nothing is bound.
    if (h == nullptr || count == nullptr || kind < 0 || kind > 2) return -2;
    return Count(h, IPSWDeviceInfo::kJob, kind, count);
  });
}
// No job kind is passed here, so record() receives just the table and the index.
int32_t PSWGetJobInfo(void* h, int32_t index, void* record) {
  return Guarded<int32_t>("PSWGetJobInfo", -3,
                          [&] { return Record(h, IPSWDeviceInfo::kJob, index, record); });
}
int32_t PSWCancelJob(void* h, const char* job_id) {
  return Guarded<int32_t>("PSWCancelJob", -3, [&]() -> int32_t {
    // An empty job id passes this test and goes on to cancel_job().
    if (h == nullptr || job_id == nullptr) return -2;
    IPSWDeviceInfo* info = Device(h)->info();
    return info == nullptr ? -8 : info->cancel_job(job_id);
  });
}
int32_t PSWGetCharSet(void* h, int32_t kind, int32_t* value) {
  return Guarded<int32_t>("PSWGetCharSet", -3, [&]() -> int32_t {
    // Kinds other than 0 and 1 are refused before the device is looked at.
    if (h == nullptr || value == nullptr || (kind != 0 && kind != 1)) return -2;
    IPSWDeviceInfo* info = Device(h)->info();
    return info == nullptr ? -8 : info->char_set(kind, value);
  });
}

}  // extern "C"
