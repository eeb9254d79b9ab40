// Request sessions: one SNMP exchange with time-out, retries, request-id
// checks and splitting of requests too big for one message; broadcast
// requests collecting one answer per responder.  The dispatcher picks the
// session for a target's version.
//
// Codes: 0; -2 missing argument or unusable target; -3 no memory; -5 not
// supported; -203 no answer within the tries; -212 a request cannot be
// split any further; socket errors (-201, -202, -204, -205); codec errors.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "net/snmp/PmsObjects.h"
#include "net/sys/PmcOctetString.h"

namespace pmc {

// Received datagrams longer than this are malformed and dropped.
constexpr size_t kMaxDatagram = 2048;

class IPmsRequestSession {
 public:
  virtual void release() = 0;
  // Sends PDU to TARGET and decodes the answer into PDU.
  virtual int32_t send_sync(IPmsPdu* pdu, IPmsSnmpTarget* target) = 0;
  virtual int32_t send_sync(IPmsSnmpPacket* packet) = 0;
  // A new list (IPmcPtrList of IPmsSnmpPacket) of one answer per sender.
  virtual int32_t send_broad_cast_sync(IPmsSnmpPacket* packet, IPmcPtrList** answers) = 0;
  virtual int32_t send_broad_cast_sync(IPmsPdu* pdu, IPmsSnmpTarget* target, IPmcPtrList** answers) = 0;
  virtual int32_t reserved() = 0;

 protected:
  ~IPmsRequestSession() = default;
};

// The next request-id of the process (the first is 0).
int32_t pms_next_request_id();

// The SNMPv1/v2c session.
IPmsRequestSession* pms_create_request_session(int32_t* code);
// The SNMPv3 session.
IPmsRequestSession* pms_create_v3_request_session(int32_t* code);

class SessionDispatcher final : public IPmsRequestSession {
 public:
  static SessionDispatcher* create(int32_t* code);
  void release() override;
  int32_t send_sync(IPmsPdu* pdu, IPmsSnmpTarget* target) override;
  int32_t send_sync(IPmsSnmpPacket* packet) override;
  int32_t send_broad_cast_sync(IPmsSnmpPacket* packet, IPmcPtrList** answers) override;
  int32_t send_broad_cast_sync(IPmsPdu* pdu, IPmsSnmpTarget* target, IPmcPtrList** answers) override;
  int32_t reserved() override { return -5; }
  // The session for TARGET's version, made on first demand: 0, -2, -3.
  int32_t session_for(const IPmsSnmpTarget* target, IPmsRequestSession** out);

 private:
  SessionDispatcher() = default;
  ~SessionDispatcher();
  std::mutex lock_;
  IPmsRequestSession* v1_ = nullptr;
  IPmsRequestSession* v3_ = nullptr;
};

// The Net-SNMP error number E as a library code.
int32_t pms_map_snmp_error(int32_t e);
// The Net-SNMP peer name of TARGET's destination: "udp6:[addr]:port",
// "addr:port" or "ipx:addr/port"; -2 for another protocol.
int32_t pms_v3_peer_name(const IPmsSnmpTarget* target, std::string* peer);
// Probes TARGET's destination (a broadcast address, say) and hands out a
// new list of SNMPv3 targets, one per answering address, each with the
// engine identifier it reported; empty when nobody answered.
int32_t pms_v3_discover_engines(IPmsSnmpTarget* target, IPmcPtrList** engines);

// A new empty list of answer packets.
IPmcPtrList* pms_create_packet_list(int32_t* code);

}  // namespace pmc
