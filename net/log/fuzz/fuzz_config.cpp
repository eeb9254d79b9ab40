// The configuration file as the library applies it: read from arbitrary
// file contents, its log settings given to a registry of the harness's own
// (a log path, when one is set, moved into the harness's folder, so that no
// input writes elsewhere) with a line logged at every level, and its SNMP
// values read.  Beyond the sanitizers: a line reaches the log file for
// exactly the levels of a mask written in decimal or 0x hexadecimal, none
// for a mask written any other way, and the SNMP values stay in their
// ranges.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include "net/log/PmcConfig.h"
#include "net/log/PmcRegistry.h"
#include "net/snmp/PmcGetData.h"

namespace {

char folder[] = "/tmp/vornet_fuzz_config_XXXXXX";

void RemoveFolder() {
  for (const char* name : {"/vornet.conf", "/fuzz.log", "/fuzz.log.bak"}) unlink((std::string(folder) + name).c_str());
  rmdir(folder);
}

std::string TempName(const char* what) {
  static const bool made = [] {
    if (mkdtemp(folder) == nullptr) std::abort();
    atexit(RemoveFolder);
    return true;
  }();
  (void)made;
  return std::string(folder) + "/" + what;
}

// The levels the documentation promises for a mask text.
uint32_t PromisedMask(const std::string& text) {
  static const std::regex decimal("[0-9]+"), hexadecimal("0[xX][0-9a-fA-F]+");
  const bool hex = std::regex_match(text, hexadecimal);
  if (!hex && !std::regex_match(text, decimal)) return 0;
  // Leading zeros aside, more digits than 32 bits hold is no mask.
  const std::string digits = text.substr(hex ? 2 : 0);
  const size_t first = digits.find_first_not_of('0');
  const std::string significant = first == std::string::npos ? "0" : digits.substr(first);
  if (significant.size() > (hex ? 8u : 10u)) return 0;
  const unsigned long long v = std::stoull(significant, nullptr, hex ? 16 : 10);
  return v > UINT32_MAX ? 0 : static_cast<uint32_t>(v) & pmc::kLevelAll;
}

size_t LinesOf(const std::string& path) {
  std::ifstream in(path);
  size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = TempName("vornet.conf");
  const std::string log = TempName("fuzz.log");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 0;
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  pmc::PmcConfig config;
  if (pmc::pmc_read_config(path, &config) != 0) return 0;
  unlink(log.c_str());
  const bool logs = !config.get("LogPath").empty();
  if (logs) config.values["LogPath"] = log;
  {
    pmc::CPmcComponentRegistry registry;
    pmc::pmc_apply_log_config(registry, config);
    int32_t code = 0;
    pmc::IPmcLogger* logger = registry.make_logger("fuzz", &code);
    for (uint32_t level = pmc::kLevelError; level <= pmc::kLevelTrace; level <<= 1) logger->log(level, "at %u", level);
  }
  if (logs) {
    const uint32_t promised = PromisedMask(config.get("LogMask"));
    if (LinesOf(log) != static_cast<size_t>(__builtin_popcount(promised))) __builtin_trap();
  }
  const pmc::PmsUsmDefaults usm = pmc::pms_usm_defaults(config);
  for (int32_t v : {usm.security_level, usm.auth_protocol, usm.priv_protocol})
    if (v < 0 || v > 2) __builtin_trap();
  if (pmc::pms_agent_port(config) == 0) __builtin_trap();
  return 0;
}
