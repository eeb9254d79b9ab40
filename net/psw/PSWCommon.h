// What the option, information and discovery objects share: the request
// target of a bound printer, the request steps with their logging, text
// copies that keep the terminator inside their field, and the OEM code
// page conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "net/psw/PSWObjects.h"
#include "net/snmp/PmcGetData.h"
#include "net/snmp/PmsObjects.h"

namespace psw {

// Configuration keys: the community of SET requests (cancel job), and the
// OEM code page that tray descriptions are converted to.
constexpr const char* kConfigWriteCommunity = "WriteCommunity";
constexpr const char* kDefaultWriteCommunity = "tusklar";
constexpr const char* kConfigOemCodePage = "OemCodePage";
constexpr int kDefaultOemCodePage = 437;

constexpr int32_t kProtocolIpv4 = 1;
constexpr int32_t kProtocolIpx = 2;
constexpr int32_t kProtocolIpv6 = 4;

// Copies at most ROOM - 1 characters of SRC and a terminator.
void psw_copy_cut(char* dst, size_t room, const char* src);
// Copies at most ROOM - 1 bytes of DATA (stopping at a zero byte) and a
// terminator; the rest of the field is left as it is.
void psw_copy_bytes(char* dst, size_t room, const uint8_t* data, size_t length);
// UTF-8 bytes to the configured OEM code page, cut to ROOM - 1 bytes;
// characters without a mapping, and malformed bytes, become '?'.
void psw_utf8_to_oem(char* dst, size_t room, const uint8_t* data, size_t length);

// The agent port of a protocol (161, configurable as AgentPort, for UDP;
// 36879 for IPX); 0 for any other protocol.
uint16_t psw_port_of(int32_t protocol);

// Where and how the requests of a bound object go.
struct PswTarget {
  int32_t protocol = 0;
  char address[64] = {};
  uint16_t port = 0;
  uint32_t timeout_ms = 0;
  uint32_t retries = 0;
  uint32_t max_message = 0;
  int32_t version = -1;
  const char* user = nullptr;
  int32_t level = 0;
  int32_t auth = 0;
  int32_t priv = 0;
  const char* auth_pass = nullptr;
  const char* priv_pass = nullptr;
  const char* context = nullptr;

  // Address, protocol, port, numbers and the parameter object's values:
  // 0, or -2 for an unsupported protocol.
  int32_t set(int32_t protocol, const char* address, IPSWPluginUSM* usm, uint32_t timeout_ms, uint32_t retries,
              uint32_t max_message);
};

// A request object over one target, released with the holder.  Every
// failing step is logged under "PSW" with its step text and code.
class PswRequest {
 public:
  PswRequest() = default;
  ~PswRequest();
  PswRequest(const PswRequest&) = delete;
  PswRequest& operator=(const PswRequest&) = delete;

  // Creates the request, sets COMMUNITY when given, and initialises it.
  int32_t open(const PswTarget& target, const char* community);
  int32_t add(const char* oid, bool instance_zero);
  int32_t add_value(const char* oid, const char* subid, int32_t value);
  // Scalar reads; LOG says whether a failure of the read is logged.
  int32_t text(char* out256, bool log);
  int32_t integer(int32_t* out, bool log);
  int32_t set();
  pmc::IPmcGetData* get() const { return data_; }

 private:
  pmc::IPmcGetData* data_ = nullptr;
};

// Walks the columns (the first is walked) and hands each answered row's
// binding list to ROW; the first non-zero code ends the walk.  The rows
// answered before a failure of the walk are handed out first.
int32_t psw_walk(const PswTarget& target, const char* community, const char* const* columns, size_t count,
                 const std::function<int32_t(pmc::IPmsVarBindList* row)>& row);

// Row values by column position: a missing value or one of another kind
// reads as -1 (numbers) or leaves the field empty (texts).
int32_t psw_int(pmc::IPmsVarBindList* row, uint32_t column);
uint32_t psw_uint(pmc::IPmsVarBindList* row, uint32_t column);
void psw_bytes(pmc::IPmsVarBindList* row, uint32_t column, char* dst, size_t room);
// The value as identifier text ("" when it is not an identifier).
const char* psw_oid_text(pmc::IPmsVarBindList* row, uint32_t column);
// The binding's name as text ("" when missing).
const char* psw_name_text(pmc::IPmsVarBindList* row, uint32_t column);
// The first sub-identifier of NAME after PREFIX and its dot; false when
// NAME does not continue PREFIX.
bool psw_first_index(const char* name, const char* prefix, long* index);

void psw_log_failure(const char* step, int32_t code);

}  // namespace psw
