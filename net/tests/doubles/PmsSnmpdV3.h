// A private snmpd on 127.0.0.1 at a free port with SNMPv3 users of every
// security level, for the SNMPv3 tests and the stress run.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "net/snmp/PmcGetData.h"

namespace pmc {
namespace test {

inline uint16_t free_port() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

inline bool has_tool(const char* path) { return access(path, X_OK) == 0; }

// Starts snmpd in the foreground on CONF with ARGS after it (logging,
// modules, the listening address), its persistent files in STORE, its
// output to nowhere.  Everything the child needs is built before the fork.
// The child's pid, or -1.
inline pid_t start_snmpd(const std::string& conf, const std::string& store, const std::vector<std::string>& args) {
  std::vector<const char*> argv{"snmpd", "-f", "-C", "-c", conf.c_str()};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setenv("SNMP_PERSISTENT_DIR", store.c_str(), 1);
  setenv("MIBS", "", 1);
  const int null = ::open("/dev/null", O_WRONLY);
  dup2(null, 1);
  dup2(null, 2);
  execv("/usr/sbin/snmpd", const_cast<char* const*>(argv.data()));
  _exit(127);
}

// SIGTERM, at most three seconds for it to end, then SIGKILL; reaped.
inline void stop_snmpd(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int waited = 0; waited < 3000; waited += 20) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(20000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// The test users: name, level, protocols and pass phrases.
struct User {
  const char* name;
  int32_t level;
  int32_t auth;
  int32_t priv;
  const char* auth_pass;
  const char* priv_pass;
};
inline constexpr User kUsers[] = {
    {"md5des", 2, 1, 1, "md5des-auth-phrase", "md5des-priv-phrase"},
    {"shaaes", 2, 2, 2, "shaaes-auth-phrase", "shaaes-priv-phrase"},
    {"shaonly", 1, 2, 0, "shaonly-auth-phrase", ""},
    {"noauth", 0, 0, 0, "", ""},
};

inline std::string tool_args(const User& u) {
  static const char* const kLevels[] = {"noAuthNoPriv", "authNoPriv", "authPriv"};
  std::string a = std::string("-v3 -u ") + u.name + " -l " + kLevels[u.level];
  if (u.level >= 1) a += std::string(" -a ") + (u.auth == 1 ? "MD5" : "SHA") + " -A " + u.auth_pass;
  if (u.level == 2) a += std::string(" -x ") + (u.priv == 1 ? "DES" : "AES") + " -X " + u.priv_pass;
  return a;
}

inline std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[512];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) != 0) out.append(buf, n);
  pclose(p);
  return out;
}

class SnmpdV3 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!has_tool("/usr/sbin/snmpd") || !has_tool("/usr/bin/snmpget")) GTEST_SKIP() << "Net-SNMP tools missing";
    char tmpl[] = "/tmp/pms_v3_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    port_ = free_port();
    std::ofstream conf(dir_ + "/snmpd.conf");
    conf << "rocommunity public 127.0.0.1\n"
         << "sysDescr Test printer agent v3\n"
         << "sysLocation lab\n";
    for (const User& u : kUsers) {
      conf << "createUser " << u.name;
      if (u.level >= 1) conf << (u.auth == 1 ? " MD5 " : " SHA ") << u.auth_pass;
      if (u.level == 2) conf << (u.priv == 1 ? " DES " : " AES ") << u.priv_pass;
      static const char* const kRouser[] = {"noauth", "auth", "priv"};
      conf << "\nrouser " << u.name << " " << kRouser[u.level] << "\n";
    }
    conf.close();
    pid_ = start_snmpd(dir_ + "/snmpd.conf", dir_,
                       {"-Lf", dir_ + "/snmpd.log", "udp:127.0.0.1:" + std::to_string(port_)});
    // Ready when it answers a community GET; at most five seconds.
    for (int i = 0; i < 50 && !ready_; ++i) {
      IPmcGetData* g = pmc_create_get_data(nullptr);
      g->set_community("public");
      g->init("127.0.0.1", 1, port_, 0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, 100, 0, 0);
      g->add_oid("1.3.6.1.2.1.1.1", true);
      char text[256] = {};
      ready_ = g->get_text(text) == 0;
      g->release();
    }
    ASSERT_TRUE(ready_) << "snmpd did not answer";
  }
  void TearDown() override {
    stop_snmpd(pid_);
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string peer() const { return "127.0.0.1:" + std::to_string(port_); }
  // A request object for U on the private agent (PORT 0: the agent's).
  IPmcGetData* request(const User& u, int32_t timeout_ms = 1000, int32_t retries = 1, uint16_t port = 0) const {
    IPmcGetData* g = pmc_create_get_data(nullptr);
    EXPECT_EQ(g->init("127.0.0.1", 1, port != 0 ? port : port_, 2, u.name, u.level, u.auth, u.priv, u.auth_pass,
                      u.priv_pass, "", timeout_ms, retries, 0),
              0);
    return g;
  }

  std::string dir_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace test
}  // namespace pmc
