// The SNMP status session against snmpd on the printer's own loopback
// address, through the SNMP library loaded from the driver directory.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "langmon/LM_JobRecords.h"
#include "langmon/LM_Refresh.h"
#include "langmon/LM_Reply.h"
#include "langmon/LM_Snmp.h"
#include "langmon/tests/doubles/BarePort.h"
#include "langmon/tests/doubles/FreshStore.h"
#include "net/tests/doubles/PmsSnmpdV3.h"
#include "platform/lasterror/LastError.h"
#include "platform/spoolhost/SpoolHost.h"
#include "platform/store/Registry.h"

namespace {

uint16_t FreePort(const char* host) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, host, &a.sin_addr);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

// snmpd that knows only the monitor's SNMPv3 user (no community), serving
// the printer's objects by "override".
class SnmpPrinter : public ::testing::Test {
 protected:
  void Start(const char* host) {
    if (access("/usr/sbin/snmpd", X_OK) != 0) GTEST_SKIP() << "snmpd missing";
    host_ = host;
    char tmpl[] = "/tmp/lmsnmp_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    port_ = FreePort(host);
    std::ofstream conf(dir_ + "/snmpd.conf");
    conf << "createUser Kdrivers MD5 Kiv8wopLanseMirt5oqa DES Pobe7yuxNalqi2Wetrom\n"
         << "rouser Kdrivers priv\n"
         << "override " << kLmDeviceIdOid << " octet_str \"MFG:Koval;MDL:Lumitone K2260N;CMD:PJL;\"\n"
         << "override " << kLmJobNameColumn << ".1 octet_str \"03ABCDEF\"\n"
         << "override " << kLmJobNameColumn << ".2 octet_str \"03NOTOURS\"\n"
         << "override 1.3.6.1.4.1.61619.8.59.6.1.1.9.1 integer 14\n"
         << "override 1.3.6.1.4.1.61619.8.59.6.1.1.9.2 integer 3\n"
         << "override " << kLmLocalizationOid << " integer 14\n";
    conf.close();
    std::ofstream settings(dir_ + "/lm.conf");
    settings << "AgentPort=" << port_ << "\n";
    settings.close();
    chmod((dir_ + "/lm.conf").c_str(), 0600);
    setenv(kLmSnmpConfigEnv, (dir_ + "/lm.conf").c_str(), 1);
    SPH_SetDriverDirectory(std::getenv("VOR_BUILD_DIR"));
    // The network library keeps per-process state that its unloading
    // does not release: held loaded for the test's life, that state stays
    // reachable instead of showing as leaks of an unloaded module.
    static HMODULE held = LoadLibraryA((std::string(std::getenv("VOR_BUILD_DIR")) + "/" + kLmSnmpLibrary).c_str());
    (void)held;
    pid_ = pmc::test::start_snmpd(dir_ + "/snmpd.conf", dir_, {"-Ln", "udp:" + host_ + ":" + std::to_string(port_)});
    // Ready when the v3 user is answered; at most five seconds.
    LmSnmpProtocolChoice().store(2);
    LmSnmpSession* s = LmSnmpOpen(host_.c_str(), nullptr);
    ASSERT_NE(s, nullptr) << "libvorstat.so not found in the driver directory";
    char text[kLmSnmpText];
    bool ready = false;
    for (int i = 0; i < 50 && !ready; ++i) {
      ready = LmSnmpGet(s, text, nullptr, kLmDeviceIdOid) != 0;
      if (!ready) usleep(100000);
    }
    LmSnmpClose(s);
    ASSERT_TRUE(ready) << "snmpd did not answer";
    LmSnmpProtocolChoice().store(-1);
  }
  void TearDown() override {
    pmc::test::stop_snmpd(pid_);
    unsetenv(kLmSnmpConfigEnv);
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  void PortHost(const char16_t* portName) {
    std::u16string key = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";
    key += portName;
    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    std::u16string h(host_.begin(), host_.end());
    RegSetValueExW(k, u"IPAddress", 0, REG_SZ, reinterpret_cast<const BYTE*>(h.c_str()),
                   static_cast<DWORD>((h.size() + 1) * 2));
    RegCloseKey(k);
  }

  std::string host_, dir_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

TEST_F(SnmpPrinter, VersionOneFailsOnceThenVersionThreeStays) {
  Start("127.0.0.47");
  LmSnmpSession* s = LmSnmpOpen(host_.c_str(), nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->community, "gombel");
  char text[kLmSnmpText];
  ASSERT_EQ(LmSnmpGet(s, text, nullptr, kLmDeviceIdOid), 1);
  EXPECT_STREQ(text, "MFG:Koval;MDL:Lumitone K2260N;CMD:PJL;");
  EXPECT_EQ(LmSnmpProtocolChoice().load(), 2);
  int32_t lang = 0;
  ASSERT_EQ(LmSnmpGet(s, nullptr, &lang, kLmLocalizationOid), 1);
  EXPECT_EQ(lang, 14);
  EXPECT_EQ(LmSnmpProtocolChoice().load(), 2);
  // Both outputs, or neither: refused.
  EXPECT_EQ(LmSnmpGet(s, text, &lang, kLmLocalizationOid), 0);
  LmSnmpClose(s);

  // A name that cannot resolve stays as it is (a label over 63
  // characters never reaches a resolver).
  char name[kLmSnmpHost];
  const std::string bad = std::string(70, 'x') + ".test";
  std::strcpy(name, bad.c_str());
  EXPECT_EQ(LmSnmpResolveHost(name, sizeof name), 1);
  EXPECT_EQ(bad, name);

  // A settings file that others may read is not used.
  EXPECT_EQ(LmSnmpLoadSettings().agentPort, port_);
  chmod((dir_ + "/lm.conf").c_str(), 0644);
  EXPECT_EQ(LmSnmpLoadSettings().agentPort, 161);
}

TEST_F(SnmpPrinter, NetworkRefreshAndJobTable) {
  Start("127.0.0.48");
  lmtest::UseFreshStore();
  ASSERT_TRUE(SPH_SetPrinterDriverKey(u"P1", u"KOVAL QZ-T2260N"));
  lmtest::BarePort p(u"IP_127.0.0.48", LM_KIND_CLASSIFIED | LM_KIND_READBACK | LM_KIND_TCPIP);
  PortHost(u"IP_127.0.0.48");
  LmSnmpProtocolChoice().store(2);
  EXPECT_EQ(LmRefreshByNetwork(p.port), 1);
  EXPECT_TRUE(p.port->state & LM_RECOGNISED);
  EXPECT_EQ(p.port->version[1], 2u);
  EXPECT_STREQ(static_cast<const char*>(p.Row("PrinterModel")->value), "QZ-T2260N");

  LmJobRecordAdd(5, p.port);
  LmJobRecordSetText("03ABCDEF", 1, p.port);
  LmJobRecordAdd(6, p.port);
  LmJobRecordSetText("03LATER", 1, p.port);
  EXPECT_EQ(LmWalkJobTable(p.port), 1);
  // Job 5 finished by the printer: started, ended and delivered, its
  // record gone; job 6 has no row and the row of a job not in the list
  // left no trace.
  auto* head = static_cast<LmJobRecord*>(p.port->jobHead);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->jobId, 6u);
  EXPECT_STREQ(head->documentText, "03LATER");
  EXPECT_EQ(head->next, nullptr);

  p.port->statusRefreshFlag = 1;
  EXPECT_EQ(LmGetDisplayLangSnmp(p.port), 1);
  EXPECT_EQ(p.port->displayLang, 14);
  EXPECT_EQ(p.port->displayLangStatus, 0u);
  LmSnmpClose(static_cast<LmSnmpSession*>(p.port->snmpObject));
  p.port->snmpObject = nullptr;
}

}  // namespace
