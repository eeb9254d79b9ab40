// The network library's configuration file.
//
// A text file of "key=value" lines ('#' starts a comment line), found at
// $VOR_NET_CONFIG, else $XDG_CONFIG_HOME/vor/vornet.conf, else
// $HOME/.config/vor/vornet.conf.  Because it decides where the library
// writes and (in later use) what it sends, it is used only when it is a
// regular file owned by the user and unreadable and unwritable by group and
// others; otherwise one Error line naming the file goes to standard error
// and the defaults apply.  Keys read here: LogMask (level bits, decimal or
// 0x hexadecimal; default 0, no logging) and LogPath (the log file; default
// none).  The SNMP request objects read Community (the community used
// until a caller sets one; default "gombel") and AgentPort (the agent's
// port when a request is made for port 0; default 161), and the SNMPv3
// values a caller leaves out: V3User ("Kdrivers"), V3SecurityLevel (2),
// V3AuthProtocol (1), V3PrivProtocol (1), V3AuthPassPhrase,
// V3PrivPassPhrase (the built-in phrases) and V3Context (empty).  The
// device objects read WriteCommunity (the community of job cancelling
// until a caller sets one; default "tusklar") and OemCodePage (the code
// page tray descriptions are converted to; default 437).  Pass phrases and
// communities never reach a log line.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace pmc {

class CPmcComponentRegistry;

struct PmcConfig {
  std::map<std::string, std::string> values;
  // The value of KEY, or FALLBACK when the file does not set it.
  std::string get(const std::string& key, const std::string& fallback = "") const;
};

// Where the configuration file is looked for.
std::string pmc_config_path();
// Reads PATH into CONFIG: 0 when it was read, 1 when there is no such
// file (defaults), -1 when it exists but was refused or unreadable (the
// Error line written, defaults).
int pmc_read_config(const std::string& path, PmcConfig* config);
// The process's configuration, read once.
const PmcConfig& pmc_config();
// A number of the file: decimal digits, or "0x" and hexadecimal digits,
// nothing else (no sign or blank), within 32 bits; false otherwise.
bool pmc_config_number(const std::string& text, uint32_t* value);
// Gives the log manager the configured level mask and, when a path is
// configured, a file sink writing to it.
void pmc_apply_log_config(CPmcComponentRegistry& registry, const PmcConfig& config);

}  // namespace pmc
