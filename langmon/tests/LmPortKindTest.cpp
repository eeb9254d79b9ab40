// Port kinds from port names, the spooler's port list (newer systems) and
// the TCP/IP port monitor's keys (older ones).
#include <gtest/gtest.h>

#include <string>

#include "langmon/tests/doubles/FreshStore.h"
#include "langmon/LM_Port.h"
#include "langmon/LM_PortKind.h"
#include "platform/store/Printers.h"
#include "platform/store/Registry.h"
#include "platform/store/StoreAdmin.h"
#include "platform/spoolhost/SpoolHost.h"

namespace {

// Checks which kind a port name gets from three sources: the spooler's port list, the TCP/IP
// monitor's registry keys and the form of the name. The fixture puts some names only in the list
// and one only in the registry, and the system version set by a test decides which of the two is
// asked. That version outlives a test, so it is put back to 6.1 afterwards.
constexpr DWORD kTcp = 0x105, kUsb = 0x7, kSerial = 0x11, kShare = 0x41, kOther = 0x21;

struct KindCase {
  const char16_t* name;
  DWORD kind;
};

class PortKind : public ::testing::Test {
 protected:
  void SetUp() override {
    SPH_Reset();
    lmtest::UseFreshStore();
    SPH_AddPort(u"IP_10.1.2.3", u"TCPMON.DLL", u"Standard TCP/IP Port");
    // This name would count as USB by its form, so the TCP/IP result expected for it proves that
    // the port list is asked first. Its monitor name also differs in case and has a suffix.
    SPH_AddPort(u"USB007", u"tcpmon.dll v2", u"a TCP/IP port named like USB");
    SPH_AddPort(u"IP_LOWER", u"TCPMON.DLL", nullptr);
    SPH_AddPort(u"USB001", u"USBMON.DLL", u"Virtual printer port for USB");
    HKEY key = 0;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\IP_OLD", 0,
                    nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegCloseKey(key);
  }
  void TearDown() override { LmSetOsVersion(6, 1); }
};

TEST_F(PortKind, NamesAndListsOnVista) {
  LmSetOsVersion(6, 0);
  // The numbers mark the limits: USB takes exactly three digits from 001 to 128, and COM starts at
  // 1. A share needs a server and one queue, with no further part.
  const KindCase cases[] = {
      {u"IP_10.1.2.3", kTcp}, {u"USB007", kTcp},   {u"ip_lower", kOther},  // the port list compares case
      {u"IP_OLD", kOther},    {u"USB001", kUsb},   {u"usb128", kUsb},      {u"USB000", kOther},
      {u"USB129", kOther},    {u"USB1", kOther},   {u"QZUSB", kUsb},       {u"qzusbanything", kUsb},
      {u"COM0", kOther},      {u"COM9", kSerial},  {u"COM12", kSerial},    {u"COM", kOther},
      {u"LPT1:", kOther},     {u"FILE:", kOther},  {u"\\\\srv\\queue", kShare},
      {u"\\\\srv\\queue\\x", kOther},              {u"\\\\srv", kOther},
  };
  for (const KindCase& c : cases)
    EXPECT_EQ(LmPortKindOf(c.name), c.kind) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
}

TEST_F(PortKind, OlderSystemsAskTheTcpMonitorsKeys) {
  LmSetOsVersion(5, 1);
  EXPECT_EQ(LmPortKindOf(u"IP_OLD"), kTcp);
  EXPECT_EQ(LmPortKindOf(u"ip_old"), kOther);
  EXPECT_EQ(LmPortKindOf(u"IP_10.1.2.3"), kOther);  // only in the port list
}

TEST_F(PortKind, OverlongNamesMatchNothing) {
  // The name has 306 characters and starts like a valid USB port, but that start must not earn it
  // a kind.
  std::u16string name = u"USB001";
  name += std::u16string(300, u'x');
  EXPECT_EQ(LmPortKindOf(name.c_str()), kOther);
  // A value beyond 32 bits stays at the maximum and doesn't wrap to a small number that could pass
  // a range check.
  EXPECT_EQ(LmParseDecimalW(u"99999999999999"), 0xFFFFFFFFu);
  EXPECT_EQ(LmParseDecimalW(u"x1"), 0u);
}

}  // namespace
