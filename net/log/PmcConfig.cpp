// Reading the configuration file, and the log settings it holds.
#include "net/log/PmcConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/log/PmcRegistry.h"

namespace pmc {

namespace {

void Refuse(const std::string& path, const char* why) {
  std::fprintf(stderr, "vornet: Error, configuration file \"%s\" ignored: %s\n", path.c_str(), why);
}

// Also strips the line end that fgets leaves, including the CR of a CRLF file. A blank line comes
// back empty.
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  const size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

// A key that is present with an empty value, as in "LogPath=", gives the empty string and not the
// fallback.
std::string PmcConfig::get(const std::string& key, const std::string& fallback) const {
  auto it = values.find(key);
  return it == values.end() ? fallback : it->second;
}

// A variable that is set but empty counts as unset. With none usable the result is empty, which
// pmc_read_config treats as no file.
std::string pmc_config_path() {
  if (const char* p = std::getenv("VOR_NET_CONFIG"); p != nullptr && p[0] != '\0') return p;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && x[0] != '\0')
    return std::string(x) + "/vor/vornet.conf";
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0')
    return std::string(h) + "/.config/vor/vornet.conf";
  return "";
}

// The values are cleared first and filled only after the checks pass, so any result but 0 leaves
// CONFIG empty.
int pmc_read_config(const std::string& path, PmcConfig* config) {
  config->values.clear();
  if (path.empty()) return 1;
  // The checks are made on the opened file, so the file read is the file
  // checked.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // O_NOFOLLOW makes a link at the end of the path fail with ELOOP, which is reported as a
  // refusal; only a missing file is silent.
  if (fd < 0) {
    if (errno == ENOENT) return 1;
    Refuse(path, std::strerror(errno));
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    Refuse(path, "not a regular file");
    return -1;
  }
  // Any permission bit for group or others refuses the file: 0600 passes, 0640 leaves 040 and does
  // not.
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    ::close(fd);
    Refuse(path, "it must belong to the user and be closed to group and others");
    return -1;
  }
  FILE* f = ::fdopen(fd, "r");
  if (f == nullptr) {
    ::close(fd);
    Refuse(path, "cannot be read");
    return -1;
  }
  char buf[4096];
  while (std::fgets(buf, sizeof buf, f) != nullptr) {
    const std::string line = Trim(buf);
    if (line.empty() || line[0] == '#') continue;
    // Split at the first '=', so "A=b=c" sets A to "b=c". A key given twice keeps its last value.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    config->values[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
  }
  std::fclose(f);
  return 0;
}

// The static is initialised once, even with several threads calling; later edits of the file are
// not seen until the process restarts. A refused file gives an empty configuration.
const PmcConfig& pmc_config() {
  static const PmcConfig config = [] {
    PmcConfig c;
    pmc_read_config(pmc_config_path(), &c);
    return c;
  }();
  return config;
}

// VALUE is written only on success. A bare "0x" is too short to count as hexadecimal and fails at
// the 'x'.
bool pmc_config_number(const std::string& text, uint32_t* value) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const uint64_t base = hex ? 16 : 10;
  if (text.empty()) return false;
  uint64_t v = 0;
  for (size_t i = hex ? 2 : 0; i < text.size(); ++i) {
    const char c = text[i];
    uint64_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint64_t>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<uint64_t>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<uint64_t>(c - 'A' + 10);
    } else {
      return false;
    }
    v = v * base + digit;
    // Tested after each digit, so v is at most 32 bits before the next multiplication and the
    // 64-bit sum can't overflow. 4294967295 passes, 4294967296 does not.
    if (v > UINT32_MAX) return false;
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

void pmc_apply_log_config(CPmcComponentRegistry& registry, const PmcConfig& config) {
  uint32_t mask = 0;
  // A missing or malformed LogMask leaves the manager's mask as it was.
  if (pmc_config_number(config.get("LogMask"), &mask)) registry.manager().set_level_mask(mask & kLevelAll);
  const std::string path = config.get("LogPath");
  if (!path.empty()) {
    // The key must keep this spelling, because CreateFileSink looks it up by the same text.
    const PmcProperties props{{"ExtentionName", path}};
    registry.manager().add_sink(registry.sink("file", "vornet", &props));
  }
}

}  // namespace pmc
