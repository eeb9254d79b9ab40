// Port-kind classification.  Names longer than the name tests' 256
// characters match nothing, so no test reads or copies past that room.
#include "langmon/LM_PortKind.h"

#include <cstring>

#include "langmon/LM_Hooks.h"
#include "langmon/LM_Util.h"
#include "platform/store/Printers.h"
#include "platform/store/Registry.h"
#include "platform/store/StoreAdmin.h"
#include "platform/lasterror/LastError.h"

namespace {

// Turns a port name into a set of kind bits. LmPortKindOf tries the tests in a fixed order
// (TCP/IP, USB, serial, UNC) and the first match decides; a name that matches none becomes an
// other-local port. The TCP/IP test asks the system, through the spooler's port list or the
// registry, while the other three judge by spelling alone. LmClassifyPort stores the bits in the
// port and, for TCP/IP, then starts the network status session.
constexpr size_t kNameRoom = 256;
constexpr char16_t kTcpMonitor[] = u"TCPMON.DLL";
constexpr char16_t kTcpPortsKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports";

// A name of 255 characters passes and one of 256 fails; null fails before its length is taken.
bool Fits(const char16_t* name) { return name != nullptr && LmStrLenW(name) < kNameRoom; }

bool StartsWithI(const char16_t* name, const char16_t* prefix) {
  const size_t n = LmStrLenW(prefix);
  return LmStrLenW(name) >= n && LmStrEqualIW(name, prefix, n);
}

bool EqualExact(const char16_t* a, const char16_t* b) {
  const size_t n = LmStrLenW(a);
  return n == LmStrLenW(b) && std::memcmp(a, b, n * sizeof(char16_t)) == 0;
}

// Vista and later: the spooler's port list names the monitor of each port.
bool TcpIpByPortList(const char16_t* name) {
  DWORD needed = 0, returned = 0;
  // The call with no buffer is expected to fail with ERROR_INSUFFICIENT_BUFFER, which leaves the
  // wanted size in needed. Any other error gets one more try after 300 ms, then a fixed size is
  // used.
  if (!EnumPortsW(nullptr, 2, nullptr, 0, &needed, &returned) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    Sleep(300);
    if (!EnumPortsW(nullptr, 2, nullptr, 0, &needed, &returned) && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
      needed = 3072;
  }
  if (needed == 0) return false;  // no ports at all
  auto* buf = static_cast<BYTE*>(LmAlloc(needed));
  if (buf == nullptr) return false;
  BOOL ok = EnumPortsW(nullptr, 2, buf, needed, &needed, &returned);
  if (!ok) {
    Sleep(300);
    ok = EnumPortsW(nullptr, 2, buf, needed, &needed, &returned);
  }
  bool found = false;
  if (ok) {
    const auto* ports = reinterpret_cast<const PORT_INFO_2W*>(buf);
    for (DWORD i = 0; i < returned && !found; ++i) {
      // The monitor is compared by prefix without regard to case, but the port name must match
      // exactly, so "ip_1" does not find "IP_1".
      found = ports[i].pMonitorName != nullptr && StartsWithI(ports[i].pMonitorName, kTcpMonitor) &&
              ports[i].pPortName != nullptr && EqualExact(ports[i].pPortName, name);
    }
  }
  LmFree(buf);
  return found;
}

// Earlier systems: the TCP/IP port monitor's own keys, one per port.
bool TcpIpByRegistry(const char16_t* name) {
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTcpPortsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  char* want = LmWideToAnsi(name);
  bool found = false;
  if (want != nullptr) {
    char16_t sub[1025];
    for (DWORD i = 0; !found; ++i) {
      // The call overwrites chars with the length of the key name, so the full room must be set
      // again before each round.
      DWORD chars = 1025;
      if (RegEnumKeyExW(key, i, sub, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      char* have = LmWideToAnsi(sub);
      found = have != nullptr && std::strlen(have) == std::strlen(want) && std::strcmp(have, want) == 0;
      LmFreeA(have);
    }
  }
  LmFreeA(want);
  RegCloseKey(key);
  return found;
}

}  // namespace

DWORD LmParseDecimalW(const char16_t* text) {
  uint64_t v = 0;
  if (text == nullptr) return 0;
  for (; *text >= u'0' && *text <= u'9'; ++text) {
    v = v * 10 + static_cast<uint64_t>(*text - u'0');
    // Clamping at each digit keeps v * 10 + 9 within 64 bits however long the text is:
    // "4294967296" gives 4294967295.
    if (v > 0xFFFFFFFFu) v = 0xFFFFFFFFu;
  }
  return static_cast<DWORD>(v);
}

bool LmIsTcpIpPort(const char16_t* name) {
  if (!Fits(name)) return false;
  return LmIsVistaOrLater() ? TcpIpByPortList(name) : TcpIpByRegistry(name);
}

bool LmIsUsbPort(const char16_t* name) {
  if (!Fits(name)) return false;
  if (StartsWithI(name, u"QZUSB")) return true;
  // Six characters are the minimum, so "USB001" passes with 1 while "USB1" is too short. "USB000"
  // and "USB129" fall outside 1 to 128.
  if (LmStrLenW(name) < 6 || !StartsWithI(name, u"USB")) return false;
  const DWORD n = LmParseDecimalW(name + 3);
  return n >= 1 && n <= 128;
}

bool LmIsSerialPort(const char16_t* name) {
  if (!Fits(name) || LmStrLenW(name) < 4 || !StartsWithI(name, u"COM")) return false;
  // Only the first digit is tested: "COM1:" and "COM10" pass, "COM0" does not.
  return name[3] >= u'1' && name[3] <= u'9';
}

bool LmIsUncName(const char16_t* name) {
  if (!Fits(name) || name[0] != u'\\' || name[1] != u'\\') return false;
  int more = 0;
  for (const char16_t* p = name + 2; *p != 0; ++p)
    if (*p == u'\\') ++more;
  // Exactly one backslash may follow the leading pair: \\server\printer passes, \\server and
  // \\server\a\b do not.
  return more == 1;
}

DWORD LmPortKindOf(const char16_t* name) {
  // TCP/IP goes first because such a port can bear any name; one called "COM1" must not be taken
  // for a serial port.
  if (LmIsTcpIpPort(name)) return LM_KIND_CLASSIFIED | LM_KIND_READBACK | LM_KIND_TCPIP;
  if (LmIsUsbPort(name)) return LM_KIND_CLASSIFIED | LM_KIND_DIRECT | LM_KIND_READBACK;
  if (LmIsSerialPort(name)) return LM_KIND_CLASSIFIED | LM_KIND_SERIAL;
  if (LmIsUncName(name)) return LM_KIND_CLASSIFIED | LM_KIND_SHARE;
  return LM_KIND_CLASSIFIED | LM_KIND_OTHER_LOCAL;
}

void LmClassifyPort(LmPort* port) {
  port->kind = LmPortKindOf(port->portName);
  if (port->kind & LM_KIND_TCPIP) LmHooks().openNetworkStatus(port);
}
