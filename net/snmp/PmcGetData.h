// The SNMP request object: GET, GETNEXT walks and SET on one device.
//
// The slot order of IPmcGetData is shared with the language monitor's
// SNMP library: both sides include this header.  Release and destroy are
// explicit slots and there is no virtual destructor among them.
//
// Codes: 0; -2 bad argument or malformed identifier; -3 no memory; -7 no
// binding where one was expected, or a SET refused with noSuchName or
// noAccess; -200 a SET refused for another reason; -250 a walk whose
// answers stop advancing; -1 a walk longer than kMaxWalkRows; the
// session's codes (-203 no answer, -212, socket errors).
#pragma once

#include <cstdint>
#include <string>

#include "net/log/PmcConfig.h"
#include "net/sys/PmcOctetString.h"

namespace pmc {

// Configuration keys: the community used when none is set, and the agent
// port used when init is given port 0.
constexpr const char* kConfigCommunity = "Community";
constexpr const char* kDefaultCommunity = "gombel";
constexpr const char* kConfigAgentPort = "AgentPort";
constexpr uint16_t kDefaultAgentPort = 161;
// Configuration keys of the SNMPv3 values that a caller leaves out (a
// NULL text given to init), with their defaults.
constexpr const char* kConfigV3User = "V3User";
constexpr const char* kDefaultV3User = "Kdrivers";
constexpr const char* kConfigV3SecurityLevel = "V3SecurityLevel";
constexpr int32_t kDefaultV3SecurityLevel = 2;
constexpr const char* kConfigV3AuthProtocol = "V3AuthProtocol";
constexpr int32_t kDefaultV3AuthProtocol = 1;
constexpr const char* kConfigV3PrivProtocol = "V3PrivProtocol";
constexpr int32_t kDefaultV3PrivProtocol = 1;
constexpr const char* kConfigV3AuthPass = "V3AuthPassPhrase";
constexpr const char* kDefaultV3AuthPass = "Kiv8wopLanseMirt5oqa";
constexpr const char* kConfigV3PrivPass = "V3PrivPassPhrase";
constexpr const char* kDefaultV3PrivPass = "Pobe7yuxNalqi2Wetrom";
constexpr const char* kConfigV3Context = "V3Context";

struct PmsUsmDefaults {
  std::string user;
  int32_t security_level;
  int32_t auth_protocol;
  int32_t priv_protocol;
  std::string auth_pass;
  std::string priv_pass;
  std::string context;
};
// The configured SNMPv3 values (the defaults above where the file sets
// none or an unusable number), of the process's file or of CONFIG.
PmsUsmDefaults pms_usm_defaults();
PmsUsmDefaults pms_usm_defaults(const PmcConfig& config);
// The agent's port for a request made for port 0: the configured one, or
// kDefaultAgentPort where the file sets none or no port number.
uint16_t pms_agent_port();
uint16_t pms_agent_port(const PmcConfig& config);

// A walk stops with -1 after this many rows.
constexpr uint32_t kMaxWalkRows = 65536;

class IPmcGetData {
 public:
  virtual void release() = 0;
  // Used from the next init on; at most 255 characters are kept.
  virtual void set_community(const char* community) = 0;
  // Version 2 is SNMPv3; any other version sends community requests as
  // SNMPv1.  For SNMPv3 a NULL user, pass phrase or context is the
  // configured one (pms_usm_defaults).  Maximum message size 0 (or above the transport's limit) takes
  // 1400 for UDP and 546 otherwise.
  virtual int32_t init(const char* address, int32_t protocol, uint16_t port, int32_t version,
                       const char* user, int32_t security_level, int32_t auth_protocol, int32_t priv_protocol,
                       const char* auth_pass, const char* priv_pass, const char* context, int32_t timeout_ms,
                       int32_t retries, int32_t max_size) = 0;
  virtual int32_t add_oid(const char* oid, bool instance_zero) = 0;
  virtual int32_t add_oid_value(const char* oid, const char* subid, int32_t value) = 0;
  virtual int32_t set() = 0;
  // RESULT is an IPmcPtrList of IPmsPdu, one answered row each.
  virtual int32_t walk(IPmcPtrList* result, const char* start) = 0;
  // Copies at most 255 characters and a terminating zero into TEXT (which
  // must hold 256 bytes); a value without a text form leaves it untouched.
  virtual int32_t get_text(char* text) = 0;
  virtual int32_t get_integers(int32_t* values, int32_t count) = 0;
  virtual int32_t get_integer(int32_t* value) = 0;
  virtual int32_t protocol_of_address(const char* address, int32_t* protocol) = 0;
  virtual void destroy(int32_t flags) = 0;

 protected:
  ~IPmcGetData() = default;
};

IPmcGetData* pmc_create_get_data(int32_t* code);

// Broadcast discovery: one GET to a broadcast address, one answer packet
// per responding device.
class IPmcFindDeviceSnmp {
 public:
  virtual void release() = 0;
  virtual void set_community(const char* community) = 0;
  virtual int32_t init(const char* address, int32_t protocol, uint16_t port, int32_t version,
                       const char* user, int32_t security_level, int32_t auth_protocol, int32_t priv_protocol,
                       const char* auth_pass, const char* priv_pass, const char* context, int32_t timeout_ms,
                       int32_t retries, int32_t max_size) = 0;
  // Names TEXT with the sub-identifier 0 appended.
  virtual int32_t add_oid(const char* oid) = 0;
  // ANSWERS receives a new list (IPmcPtrList of IPmsSnmpPacket) that the
  // caller releases; empty when nobody answered.
  virtual int32_t send_broadcast(IPmcPtrList** answers) = 0;
  virtual int32_t protocol_of_address(const char* address, int32_t* protocol) = 0;
  virtual void destroy(int32_t flags) = 0;

 protected:
  ~IPmcFindDeviceSnmp() = default;
};

IPmcFindDeviceSnmp* pmc_create_find_device_snmp(int32_t* code);

// A new empty list for walk results.
IPmcPtrList* pms_create_pdu_list(int32_t* code);

}  // namespace pmc
