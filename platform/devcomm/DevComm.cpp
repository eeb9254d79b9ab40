// vordevcom.so: the device-communication library over the network
// library's PSW calls.  A device is a PSW handle with the attributes the
// caller set; selecting it binds the handle to the printer's address (the
// port monitor's address of the printer's port, or the caller's try
// address in mode 2) and reads the printer's options once, and every value
// afterwards comes from what that read gathered.
//
// Callers load the library for each call and free it again, while the
// device handle lives from the open to the close; so the library keeps
// itself loaded while any device is open and lets go with the last close.
#include "platform/devcomm/DevComm.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "net/psw/PSWApi.h"
#include "net/psw/PSWRecords.h"
#include "platform/portmon/PortMon.h"

#define QZTKC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kBadArgument = -2;
constexpr int32_t kNotSupported = -5;
constexpr int32_t kNoDevice = -8;
constexpr int32_t kTimeoutMs = 1000;
constexpr int32_t kRetries = 1;
// Tray dimension units of the Printer MIB.
constexpr int32_t kTenThousandthsOfInch = 3;
constexpr int32_t kMicrometres = 4;

struct Device {
  void* psw = nullptr;
  int32_t langId = 0, mode = 0, snmpVersion = 0;
  std::string tryAddress, community, address;
  bool selected = false;
};

// Handles the library gave out and has not closed, so that a stale or
// foreign handle is refused rather than followed.
struct Devices {
  std::mutex lock;
  std::set<Device*> live;
  void* self = nullptr;  // the library's own reference while devices are open
};
Devices& D() {
  static Devices d;
  return d;
}

Device* Find(uintptr_t handle) {
  Devices& d = D();
  std::lock_guard<std::mutex> g(d.lock);
  auto* device = reinterpret_cast<Device*>(handle);
  return d.live.count(device) != 0 ? device : nullptr;
}

void CopyText(const std::string& text, char* out) {
  const size_t n = text.size() < kQztkcTextBytes - 1 ? text.size() : kQztkcTextBytes - 1;
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

// One of the three numbers of "PrinterRomVersion" (0, 1, 2).
int32_t RomVersionPart(Device* d, int part, int32_t* out) {
  char text[kQztkcTextBytes] = {};
  if (PSWGetOptionValueString(d->psw, "PrinterRomVersion", 0, text) != 0) return kNotSupported;
  text[kQztkcTextBytes - 1] = 0;
  // The version is the first "v<a>.<b>.<c>" in the description.
  int a = 0, b = 0, c = 0;
  const char* at = text;
  for (; *at != 0; ++at)
    if (*at == 'v' && std::sscanf(at, "v%d.%d.%d", &a, &b, &c) == 3 && at[1] >= '0' && at[1] <= '9') break;
  if (*at == 0) return kNotSupported;
  const int parts[3] = {a, b, c};
  *out = parts[part];
  return kOk;
}

// A tray's dimension in hundredths of a millimetre, from the unit the
// tray reports its sizes in.
int32_t TrayDimension(Device* d, const char* name, int32_t tray, int32_t* out) {
  PSWInputTrayInfo info{};
  int32_t raw = 0;
  if (PSWGetInputTrayInfo(d->psw, tray, &info) != 0 || PSWGetOptionValueInteger(d->psw, name, static_cast<uint16_t>(tray), &raw) != 0)
    return kNotSupported;
  if (raw < 0) {
    *out = raw;
    return kOk;
  }
  if (info.dim_unit == kMicrometres) {
    *out = raw / 10;
  } else if (info.dim_unit == kTenThousandthsOfInch) {
    *out = static_cast<int32_t>(static_cast<int64_t>(raw) * 254 / 1000);
  } else {
    return kNotSupported;
  }
  return kOk;
}

std::u16string Widen(const char* text) {
  std::u16string out;
  for (const char* c = text; *c != 0; ++c) out += static_cast<char16_t>(static_cast<unsigned char>(*c));
  return out;
}

}  // namespace

QZTKC_EXPORT uintptr_t QZTKC_OpenDevice(const char*, const char*, int32_t) {
  auto* d = new Device;
  if (PSWInit(&d->psw) != 0) {
    delete d;
    return 0;
  }
  Devices& all = D();
  std::lock_guard<std::mutex> g(all.lock);
  if (all.live.empty()) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&QZTKC_OpenDevice), &info) != 0 && info.dli_fname != nullptr)
      all.self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  }
  all.live.insert(d);
  return reinterpret_cast<uintptr_t>(d);
}

QZTKC_EXPORT int32_t QZTKC_CloseDevice(uintptr_t handle) {
  Device* d = nullptr;
  {
    Devices& all = D();
    std::lock_guard<std::mutex> g(all.lock);
    auto* device = reinterpret_cast<Device*>(handle);
    if (all.live.erase(device) == 0) return kNoDevice;
    d = device;
  }
  PSWUnInit(d->psw);
  delete d;
  // The caller still holds the library for this call, so letting go of
  // the library's own reference here unloads it only when the call ends.
  Devices& all = D();
  void* self = nullptr;
  {
    std::lock_guard<std::mutex> g(all.lock);
    if (all.live.empty()) std::swap(self, all.self);
  }
  if (self != nullptr) dlclose(self);
  return kOk;
}

QZTKC_EXPORT int32_t QZTKC_SetAttribute(uintptr_t handle, const char* name, const void* value) {
  Device* d = Find(handle);
  if (d == nullptr) return kNoDevice;
  if (name == nullptr || value == nullptr) return kBadArgument;
  int32_t number = 0;
  std::memcpy(&number, value, 4);
  if (std::strcmp(name, "_QZTKC_LangId") == 0) {
    d->langId = number;
  } else if (std::strcmp(name, "_QZTKC_Mode") == 0) {
    d->mode = number;
  } else if (std::strcmp(name, "_QZTKC_SNMPVersion") == 0) {
    d->snmpVersion = number;
  } else if (std::strcmp(name, "_QZTKC_EWSTryAddress") == 0) {
    d->tryAddress.assign(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), kQztkcTextBytes - 1));
  } else if (std::strcmp(name, "_QZTKC_CommunityName") == 0) {
    d->community.assign(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), kQztkcTextBytes - 1));
  } else {
    return kNotSupported;
  }
  return kOk;
}

QZTKC_EXPORT int32_t QZTKC_SelectDevice(uintptr_t handle, uint32_t, const char* port, const char*, const char*) {
  Device* d = Find(handle);
  if (d == nullptr) return kNoDevice;
  std::string address;
  if (d->mode == kQztkcModeAddress && !d->tryAddress.empty()) {
    address = d->tryAddress;
  } else {
    char text[64] = {};
    if (port == nullptr || !PMN_PortAddress(Widen(port).c_str(), text, sizeof text)) return kNoDevice;
    address = text;
  }
  if (!d->community.empty() && PSWCommandString(d->psw, "CmdSetCommunityGetOption", d->community.c_str()) != 0)
    return kBadArgument;
  const int32_t protocol = address.find(':') != std::string::npos ? 5 : 1;
  const int32_t r = PSWInitDeviceEx(d->psw, address.c_str(), protocol, d->snmpVersion, PSWUsmParams{}, kTimeoutMs, kRetries);
  if (r != 0) return r;
  const int32_t refreshed = PSWRefreshOptions(d->psw);
  if (refreshed != 0) return refreshed;
  // The input-tray table gives the unit of each tray's sizes.
  int32_t trays = 0;
  const int32_t tabled = PSWGetNumberOfInputTrayInfo(d->psw, &trays);
  if (tabled != 0) return tabled;
  d->address = address;
  d->selected = true;
  return kOk;
}

QZTKC_EXPORT int32_t QZTKC_GetValueBoolean(uintptr_t handle, const char* name, int32_t tray, int32_t* out) {
  Device* d = Find(handle);
  if (d == nullptr || !d->selected) return kNoDevice;
  if (name == nullptr || out == nullptr || tray < 0) return kBadArgument;
  int16_t flag = 0;
  const int32_t r = PSWGetOptionValueBoolean(d->psw, name, static_cast<uint16_t>(tray), &flag);
  if (r == 0) *out = flag != 0 ? 1 : 0;
  return r;
}

QZTKC_EXPORT int32_t QZTKC_GetValueInteger(uintptr_t handle, const char* name, int32_t tray, int32_t* out) {
  Device* d = Find(handle);
  if (d == nullptr) return kNoDevice;
  if (name == nullptr || out == nullptr || tray < 0) return kBadArgument;
  if (std::strcmp(name, "_QZTKC_SNMPVersion") == 0) {
    *out = d->snmpVersion;
    return kOk;
  }
  if (!d->selected) return kNoDevice;
  static const char* const kRomParts[] = {"PrinterRomVersionMajor", "PrinterRomVersionMinor", "PrinterRomVersionBuild"};
  for (int i = 0; i < 3; ++i)
    if (std::strcmp(name, kRomParts[i]) == 0) return RomVersionPart(d, i, out);
  if (std::strcmp(name, "InputTrayMediaDimFeedDirChosen") == 0 || std::strcmp(name, "InputTrayMediaDimXFeedDirChosen") == 0)
    return TrayDimension(d, name, tray, out);
  return PSWGetOptionValueInteger(d->psw, name, static_cast<uint16_t>(tray), out);
}

QZTKC_EXPORT int32_t QZTKC_GetValueUInteger(uintptr_t handle, const char* name, int32_t tray, uint32_t* out) {
  Device* d = Find(handle);
  if (d == nullptr || !d->selected) return kNoDevice;
  if (name == nullptr || out == nullptr || tray < 0) return kBadArgument;
  return PSWGetOptionValueUInteger(d->psw, name, static_cast<uint16_t>(tray), out);
}

QZTKC_EXPORT int32_t QZTKC_GetValueString(uintptr_t handle, const char* name, int32_t tray, char* out) {
  Device* d = Find(handle);
  if (d == nullptr) return kNoDevice;
  if (name == nullptr || out == nullptr || tray < 0) return kBadArgument;
  if (std::strcmp(name, "_QZTKC_CommunityName") == 0) {
    CopyText(d->community, out);
    return kOk;
  }
  if (!d->selected) return kNoDevice;
  if (std::strcmp(name, "_QZTKC_NetworkAddress") == 0) {
    CopyText(d->address, out);
    return kOk;
  }
  char text[kQztkcTextBytes] = {};
  const int32_t r = PSWGetOptionValueString(d->psw, name, static_cast<uint16_t>(tray), text);
  text[kQztkcTextBytes - 1] = 0;
  if (r == 0) CopyText(text, out);
  return r;
}
