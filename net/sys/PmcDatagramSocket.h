// Datagram sockets over the bound socket library, for UDP over IPv4 and
// IPv6 and for IPX, with time-outs, broadcast and multicast membership.
// Everything a socket does is logged to the category "socket".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "net/sys/PmcNetworkAddress.h"
#include "platform/winsock/WinSock.h"

namespace pmc {

class DataGramFamily;

class DataGramSocket {
 public:
  // Sends the whole buffer in one datagram: 0 (also when the datagram
  // went out shorter, which is logged), -2 bad argument or destination,
  // -205 send failed.
  int32_t send(const uint8_t* data, size_t size, IPmcNetworkAddress* destination);
  // Waits at most TIMEOUT_MS (-1: without limit) for one datagram: 0 with
  // its size and a new sender address (the caller releases it), -203
  // nothing arrived, -204 waiting or reading failed, -1 no sender object.
  int32_t receive(uint8_t* buffer, size_t size, int32_t timeout_ms, size_t* received,
                  IPmcNetworkAddress** sender);
  // The broadcast option (IPv4 and IPX; IPv6 has none and answers 0).
  int32_t set_broadcast(bool on);
  int32_t join_multicast(const char* group);
  // Closes the socket and frees the object.
  void release();

  IPmcNetworkAddress* local_address() const { return local_; }
  SOCKET handle() const { return socket_; }

 private:
  friend int32_t pmc_create_datagram_socket(int32_t, uint32_t, DataGramSocket**);
  DataGramSocket() = default;
  ~DataGramSocket();
  int32_t open();

  std::unique_ptr<DataGramFamily> family_;
  SOCKET socket_ = INVALID_SOCKET;
  IPmcNetworkAddress* local_ = nullptr;
  bool started_ = false;
};

// A new open socket of PROTOCOL (1, 2 or 4) bound to PORT's low 16 bits
// (0: a port the system chooses): 0, -2, -3, -201 socket creation failed,
// -202 bind failed, -1 the bound address could not be read, or the
// socket library's start failure.
int32_t pmc_create_datagram_socket(int32_t protocol, uint32_t port, DataGramSocket** out);

// Reads an IPv6 text of eight hexadecimal groups ("::" standing for the
// missing ones) into 16 bytes, first group first: 0, or -2.
int32_t pmc_parse_ipv6_text(const char* text, uint8_t out[16]);

}  // namespace pmc
