// SNMP status of printers on Standard TCP/IP ports, through the outside
// SNMP library found in the spooler's driver directory.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "langmon/LM_Port.h"
#include "platform/dynload/DynLoad.h"

namespace pmc {
class IPmcGetData;
class IPmcPtrList;
}  // namespace pmc

constexpr size_t kLmSnmpText = 256;
constexpr size_t kLmSnmpHost = 1024;
constexpr char kLmSnmpLibrary[] = "libvorstat.so";
constexpr char kLmJobNameColumn[] = "1.3.6.1.4.1.61619.8.59.6.1.1.3";
constexpr char kLmLocalizationOid[] = "1.3.6.1.2.1.43.5.1.1.10";
constexpr DWORD kLmDisplayLangFailed = 1906;

// The monitor's SNMP settings: read community, SNMPv3 user, pass phrases,
// context and agent port.  From the file named by VOR_LMSNMP_CONFIG
// ("key=value" lines; used only when its owner alone may read it) or else
// the settings store; the defaults where neither sets a value.
struct LmSnmpSettings {
  std::string community = "gombel";
  std::string user = "Kdrivers";
  std::string authPass = "Kiv8wopLanseMirt5oqa";
  std::string privPass = "Pobe7yuxNalqi2Wetrom";
  std::string context;
  uint16_t agentPort = 161;
};
constexpr char kLmSnmpConfigEnv[] = "VOR_LMSNMP_CONFIG";
constexpr char16_t kLmSnmpSettingsKey[] = u"SOFTWARE\\KOVAL_P2\\Language Monitor\\SNMP";
// The monitor writes no log line with any of them.
LmSnmpSettings LmSnmpLoadSettings();

struct LmSnmpResult {
  char value[kLmSnmpText];
  int32_t integers[2];
  char oid[kLmSnmpText];
  LmSnmpResult* next;
};

using LmCreatePduList = pmc::IPmcPtrList* (*)(int32_t*);
using LmCreateGetData = pmc::IPmcGetData* (*)(int32_t*);

struct LmSnmpSession {
  HMODULE library;
  LmCreatePduList createPduList;
  LmCreateGetData createGetData;
  char host[kLmSnmpHost];
  char community[kLmSnmpHost];
  LmSnmpSettings* settings;
  DWORD v3Numbers[3];
  LmSnmpResult* results;
  int32_t protocol;
};

// -1 not chosen, 0 community-based version 1, 2 version 3.  Shared by all
// sessions and threads without a lock: a race only changes which version
// the next request tries first.
std::atomic<int32_t>& LmSnmpProtocolChoice();

LmSnmpSession* LmSnmpSessionCreate(const char* host, const char* community, const char* library);
LmSnmpSession* LmSnmpOpen(const char* host, const char* community);
void LmSnmpClose(LmSnmpSession* session);
// Protocol 4 for an IPv6 address, else 1; the host becomes its numeric
// form when it resolves.
int32_t LmSnmpResolveHost(char* host, size_t room);
int LmSnmpGet(LmSnmpSession* session, char* text, int32_t* integer, const char* oid);
int LmSnmpWalk(LmSnmpSession* session, const char* oid);
int LmSnmpNextResult(LmSnmpSession* session, char* text, int32_t* first, int32_t* second, char* oid);
void LmSnmpClearResults(LmSnmpSession* session);

// The printer address of a Standard TCP/IP port, on the monitor's heap.
char* LmGetPortHostAddress(const char16_t* portName);
int LmWalkJobTable(LmPort* port);
int LmGetDisplayLangSnmp(LmPort* port);
// The port's SNMP session for its host, and its release.
void LmOpenNetworkStatus(LmPort* port);
void LmCloseNetworkStatus(LmPort* port);
