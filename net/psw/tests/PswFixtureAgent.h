// The fixture printer agent: a private snmpd on 127.0.0.1 at the
// process's agent port, whose Host Resources, Printer MIB and enterprise
// tables come from a table file through the pass_persist helper, which
// also records every SET it is given.  Reads with "public" and the SNMPv3
// test users; SETs with "tusklar" (the default write community) on the
// cancel column only.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "net/snmp/PmcGetData.h"
#include "net/tests/doubles/PmsSnmpdV3.h"

namespace psw_test {

// One agent port per test process, given to the library through its
// configuration file before the library first reads it.
inline uint16_t process_port() {
  static const uint16_t port = [] {
    const uint16_t p = pmc::test::free_port();
    char tmpl[] = "/tmp/psw_conf_XXXXXX";
    const int fd = mkstemp(tmpl);
    const std::string text = "AgentPort=" + std::to_string(p) + "\n";
    if (fd >= 0) {
      (void)!write(fd, text.data(), text.size());
      fchmod(fd, 0600);
      close(fd);
      setenv("VOR_NET_CONFIG", tmpl, 1);
      static std::string path = tmpl;
      std::atexit([] { unlink(path.c_str()); });
    }
    return p;
  }();
  return port;
}

constexpr const char* kModelN = "1.3.6.1.4.1.63517.1.2.1.9.81.90.45.84.50.50.54.48.78";
constexpr const char* kModelW = "1.3.6.1.4.1.63517.1.2.1.9.81.90.45.84.50.50.54.48.87";

class FixtureAgent {
 public:
  // Starts snmpd answering SYS_OBJECT_ID and the rows of TABLE (a file in
  // the fixtures folder); false when it did not answer within five seconds.
  bool start(const std::string& sys_object_id, const std::string& table) {
    char tmpl[] = "/tmp/psw_agent_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return false;
    dir_ = tmpl;
    port_ = process_port();
    const std::string rows = std::string(PSW_FIXTURES) + "/" + table;
    const std::string helper = std::string(PSW_AGENT_HELPER) + " " + rows + " " + set_log();
    std::ofstream conf(dir_ + "/snmpd.conf");
    conf << "rocommunity public 127.0.0.1\n"
         << "rwcommunity tusklar 127.0.0.1 .1.3.6.1.4.1.61619.8.76.3.2.1.1\n"
         << "override .1.3.6.1.2.1.1.2.0 object_id ." << sys_object_id << "\n"
         << "sysName fixture-printer\n"
         << "sysLocation Lab 2, first floor\n";
    for (const pmc::test::User& u : pmc::test::kUsers) {
      conf << "createUser " << u.name;
      if (u.level >= 1) conf << (u.auth == 1 ? " MD5 " : " SHA ") << u.auth_pass;
      if (u.level == 2) conf << (u.priv == 1 ? " DES " : " AES ") << u.priv_pass;
      static const char* const kRouser[] = {"noauth", "auth", "priv"};
      conf << "\nrouser " << u.name << " " << kRouser[u.level] << "\n";
    }
    // The agent's own Host Resources tables are switched off (see the
    // command line); the helper's registrations replace them.
    for (const char* root : {"1.3.6.1.2.1.25.2.2", "1.3.6.1.2.1.25.2.3", "1.3.6.1.2.1.25.3.2", "1.3.6.1.2.1.25.3.5",
                             "1.3.6.1.2.1.43", "1.3.6.1.4.1.61619"})
      conf << "pass_persist -p 1 ." << root << " " << helper << " " << root << "\n";
    conf.close();
    // The persistent store apart: snmpd writes its own snmpd.conf there.
    const std::string store = dir_ + "/store";
    mkdir(store.c_str(), 0700);
    pid_ = pmc::test::start_snmpd(
        dir_ + "/snmpd.conf", store,
        {"-Lf", dir_ + "/snmpd.log", "-I",
         "-hrh_storage,hr_device,hr_print,hrh_filesys,hr_disk,hr_partition,hr_proc,hr_network,hr_other",
         "udp:127.0.0.1:" + std::to_string(port_)});
    for (int i = 0; i < 50; ++i) {
      pmc::IPmcGetData* g = pmc::pmc_create_get_data(nullptr);
      g->set_community("public");
      g->init("127.0.0.1", 1, port_, 0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, 100, 0, 0);
      g->add_oid("1.3.6.1.2.1.25.2.2", true);
      int32_t memory = 0;
      const bool ready = g->get_integer(&memory) == 0 && memory != 0;
      g->release();
      if (ready) return true;
    }
    return false;
  }
  void stop() {
    pmc::test::stop_snmpd(pid_);
    pid_ = -1;
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
    dir_.clear();
  }
  ~FixtureAgent() { stop(); }

  std::string set_log() const { return dir_ + "/sets.log"; }
  std::string sets() const {
    std::ifstream in(set_log());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  uint16_t port() const { return port_; }

 private:
  std::string dir_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

inline bool have_snmpd() { return pmc::test::has_tool("/usr/sbin/snmpd"); }

}  // namespace psw_test
