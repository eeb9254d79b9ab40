// Datagram sockets and their per-family address conversions.
#include "net/sys/PmcDatagramSocket.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "net/log/PmcLog.h"
#include "net/sys/PmcSocketApi.h"

namespace pmc {

namespace {

// Every socket-address argument is given the room of the largest record.
constexpr int kAddressRoom = 128;
// bind and sendto are told that an address is kAddressRoom bytes long, so the storage must really
// have that size or they would read past it.
static_assert(sizeof(sockaddr_storage) == kAddressRoom, "address room");

// The IPX socket address as the system lays it out.
struct SockaddrIpx {
  uint16_t family;
  uint16_t port;  // network order
  uint8_t network[4];
  uint8_t node[6];
  uint8_t type;
  uint8_t zero;
};

const PmcSocketApi& Api() { return pmc_socket_api(); }

// The value is worked out by the caller before logging starts, so WSAGetLastError() can be passed
// directly and the logging calls cannot change it first.
void Log(uint32_t level, const char* format, int value) {
  pmc_log_to(g_log_socket, level, format, value);
}

// Hands over a new address that the caller releases. OUT is written on success alone; when set()
// fails, the object is released here and the code is -3 whatever set() answered.
int32_t NewAddress(const char* text, int32_t protocol, uint16_t port, IPmcNetworkAddress** out) {
  int32_t code = 0;
  IPmcNetworkAddress* a = pmc_create_network_address(&code);
  if (a == nullptr) return code;
  if (a->set(text, protocol, port) != 0) {
    a->release();
    return -3;
  }
  *out = a;
  return 0;
}

// The network-order value of an IPv4 TEXT: the dotted-decimal form, or
// a text that starts with the broadcast address, which the system's
// converter reports as no address and is therefore taken by its text.
bool Ipv4Value(const char* text, uint32_t* value) {
  uint8_t o[4];
  if (pmc_read_ipv4_text(text, o)) {
    std::memcpy(value, o, 4);
    return true;
  }
  *value = INADDR_NONE;
  return text != nullptr && std::strncmp(text, "255.255.255.255", 15) == 0;
}

}  // namespace

// The part of a socket that depends on its address family.
class DataGramFamily {
 public:
  virtual ~DataGramFamily() = default;
  virtual int32_t protocol() const = 0;
  virtual int32_t startup() = 0;
  virtual const char* any_address() const = 0;
  // -2 when the address cannot be converted.
  virtual int32_t to_socket_address(IPmcNetworkAddress* a, sockaddr_storage* out) = 0;
  virtual int32_t from_socket_address(const sockaddr_storage& in, IPmcNetworkAddress** out) = 0;
  virtual SOCKET create() = 0;
};

namespace {

class Ipv4Family final : public DataGramFamily {
 public:
  int32_t protocol() const override { return IPmcNetworkAddress::kUdp; }
  int32_t startup() override { return pmc_socket_startup_1_1(); }
  const char* any_address() const override { return "0.0.0.0"; }
  int32_t to_socket_address(IPmcNetworkAddress* a, sockaddr_storage* out) override {
    const char* text = a->text();
    if (text == nullptr) return -2;
    uint32_t addr = 0;
    if (!Ipv4Value(text, &addr)) return -2;
    std::memset(out, 0, sizeof *out);
    auto* sin = reinterpret_cast<sockaddr_in*>(out);
    sin->sin_family = AF_INET;
    // The parentheses keep the name from being expanded if a header defines htons as a macro.
    sin->sin_port = (Api().htons)(a->port());
    sin->sin_addr.s_addr = addr;
    return 0;
  }
  int32_t from_socket_address(const sockaddr_storage& in, IPmcNetworkAddress** out) override {
    const auto& sin = reinterpret_cast<const sockaddr_in&>(in);
    const char* text = Api().inet_ntoa(sin.sin_addr);
    if (text == nullptr) return -1;
    return NewAddress(text, IPmcNetworkAddress::kUdp, (Api().ntohs)(sin.sin_port), out);
  }
  SOCKET create() override { return Api().socket(AF_INET, SOCK_DGRAM, 0); }
};

class IpxFamily final : public DataGramFamily {
 public:
  int32_t protocol() const override { return IPmcNetworkAddress::kIpx; }
  int32_t startup() override { return pmc_socket_startup_1_1(); }
  const char* any_address() const override { return "00000000:000000000000"; }
  int32_t to_socket_address(IPmcNetworkAddress* a, sockaddr_storage* out) override {
    const char* text = a->text();
    // Each entry takes two hex digits: 0000abcd:0002a5123456 gives 00 00 ab cd for the network and
    // 00 02 a5 12 34 56 for the node. All ten must be read, or the answer is -2.
    unsigned f[10];
    if (text == nullptr || !pmc_is_ipx_text(text) ||
        std::sscanf(text, "%2x%2x%2x%2x:%2x%2x%2x%2x%2x%2x", &f[0], &f[1], &f[2], &f[3], &f[4],
                    &f[5], &f[6], &f[7], &f[8], &f[9]) != 10)
      return -2;
    std::memset(out, 0, sizeof *out);
    auto* s = reinterpret_cast<SockaddrIpx*>(out);
    s->family = AF_IPX;
    s->port = (Api().htons)(a->port());
    for (int i = 0; i < 4; ++i) s->network[i] = static_cast<uint8_t>(f[i]);
    for (int i = 0; i < 6; ++i) s->node[i] = static_cast<uint8_t>(f[4 + i]);
    return 0;
  }
  int32_t from_socket_address(const sockaddr_storage& in, IPmcNetworkAddress** out) override {
    const auto* s = reinterpret_cast<const SockaddrIpx*>(&in);
    char text[32];
    // This is the layout that to_socket_address reads, with leading zeros kept: 8 + 1 + 12 = 21
    // characters and the end mark fit in 32.
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x:%02x%02x%02x%02x%02x%02x", s->network[0],
                  s->network[1], s->network[2], s->network[3], s->node[0], s->node[1], s->node[2],
                  s->node[3], s->node[4], s->node[5]);
    return NewAddress(text, IPmcNetworkAddress::kIpx, (Api().ntohs)(s->port), out);
  }
  SOCKET create() override { return Api().socket(AF_IPX, SOCK_DGRAM, 1000); }
};

class Ipv6Family final : public DataGramFamily {
 public:
  int32_t protocol() const override { return IPmcNetworkAddress::kUdp6; }
  int32_t startup() override { return pmc_socket_startup_2_2(); }
  const char* any_address() const override { return "0000:0000:0000:0000:0000:0000:0000:0000"; }
  int32_t to_socket_address(IPmcNetworkAddress* a, sockaddr_storage* out) override {
    // The socket table may hold no getaddrinfo, so it is tested before use; without it no address
    // can be converted here.
    if (a->text() == nullptr || Api().getaddrinfo == nullptr) return -2;
    char service[16];
    std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(a->port() & 0xFFFF));
    struct addrinfo hints {};
    hints.ai_flags = AI_PASSIVE;
    // With AF_UNSPEC the text decides the family of the record, and the first entry of the list is
    // the one used.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    struct addrinfo* list = nullptr;
    if (Api().getaddrinfo(a->text(), service, &hints, &list) != 0 || list == nullptr) return -2;
    std::memset(out, 0, sizeof *out);
    // The copy is capped at the storage size, and it must come before the list that holds the
    // record is freed.
    std::memcpy(out, list->ai_addr,
                list->ai_addrlen < sizeof *out ? list->ai_addrlen : sizeof *out);
    Api().freeaddrinfo(list);
    return 0;
  }
  int32_t from_socket_address(const sockaddr_storage& in, IPmcNetworkAddress** out) override {
    if (Api().getnameinfo == nullptr) return -1;
    // The length below follows the family found in the record and not the one this class stands
    // for; a protocol outside the three gets the whole room.
    const int32_t protocol = pmc_protocol_of_family(in.ss_family);
    const socklen_t len = protocol == IPmcNetworkAddress::kUdp    ? sizeof(sockaddr_in)
                          : protocol == IPmcNetworkAddress::kIpx  ? sizeof(SockaddrIpx)
                          : protocol == IPmcNetworkAddress::kUdp6 ? sizeof(sockaddr_in6)
                                                                  : kAddressRoom;
    char host[1025], serv[32];
    // Both flags ask for numbers, so no name is looked up and the service text is one that atoi
    // can read: "161" gives 161.
    if (Api().getnameinfo(reinterpret_cast<const sockaddr*>(&in), len, host, sizeof host, serv,
                          sizeof serv, WS_NI_NUMERICHOST | WS_NI_NUMERICSERV) != 0)
      return -1;
    return NewAddress(host, protocol, static_cast<uint16_t>(std::atoi(serv)), out);
  }
  SOCKET create() override {
    return Api().socket(pmc_family_of_protocol(IPmcNetworkAddress::kUdp6), SOCK_DGRAM, 0);
  }
};

}  // namespace

// Builds the family, the socket object and its any-address in turn and then opens it. OUT is
// written at the end, so a failure leaves it untouched. release() may be called on a half-built
// socket because the destructor tests each part before undoing it.
int32_t pmc_create_datagram_socket(int32_t protocol, uint32_t port, DataGramSocket** out) {
  if (out == nullptr) return -2;
  std::unique_ptr<DataGramFamily> family;
  switch (protocol) {
    case IPmcNetworkAddress::kUdp: family.reset(new (std::nothrow) Ipv4Family); break;
    case IPmcNetworkAddress::kIpx: family.reset(new (std::nothrow) IpxFamily); break;
    case IPmcNetworkAddress::kUdp6: family.reset(new (std::nothrow) Ipv6Family); break;
    default: return -2;
  }
  if (!family) return -3;
  auto* s = new (std::nothrow) DataGramSocket;
  if (s == nullptr) return -3;
  s->family_ = std::move(family);
  int32_t code = 0;
  s->local_ = pmc_create_network_address(&code);
  if (s->local_ == nullptr) {
    s->release();
    return code;
  }
  // Higher bits of the port are dropped, so 65537 asks for port 1.
  if (s->local_->set(s->family_->any_address(), protocol, static_cast<uint16_t>(port & 0xFFFF)) != 0) {
    s->release();
    return -3;
  }
  const int32_t r = s->open();
  if (r != 0) {
    s->release();
    return r;
  }
  *out = s;
  return 0;
}

int32_t DataGramSocket::open() {
  const int32_t r = family_->startup();
  if (r != 0) return r;
  // Set as soon as the start succeeds, so that the destructor pairs it with one cleanup even when
  // a later step fails. A failed start leaves it false and gets no cleanup.
  started_ = true;
  socket_ = family_->create();
  if (socket_ == INVALID_SOCKET) {
    Log(kLevelError, "fail socket(). WSAGetLastError()=%d", Api().WSAGetLastError());
    return -201;
  }
  sockaddr_storage addr;
  if (family_->to_socket_address(local_, &addr) != 0) return -202;
  if (Api().bind(socket_, reinterpret_cast<sockaddr*>(&addr), kAddressRoom) != 0) {
    Log(kLevelError, "fail bind(). WSAGetLastError()=%d", Api().WSAGetLastError());
    return -202;
  }
  // Reading the bound address back is how port 0 turns into a real one: the system picks a port at
  // bind, and local_ then carries that number.
  sockaddr_storage bound{};
  int len = kAddressRoom;
  IPmcNetworkAddress* actual = nullptr;
  if (Api().getsockname(socket_, reinterpret_cast<sockaddr*>(&bound), &len) != 0 ||
      family_->from_socket_address(bound, &actual) != 0)
    return -1;
  // The bound port is kept; the local text stays the any-address.
  const int32_t s = local_->set(local_->text(), family_->protocol(), actual->port());
  actual->release();
  if (s != 0) return -1;
  pmc_log_to(g_log_socket, kLevelDebug, "create socket. id:0x%x port:%d(0x%x)",
             static_cast<unsigned>(socket_), local_->port(), local_->port());
  return 0;
}

// The socket is closed before the library is cleaned up, as closesocket needs the library still
// running.
DataGramSocket::~DataGramSocket() {
  if (local_ != nullptr) local_->release();
  if (socket_ != INVALID_SOCKET) Api().closesocket(socket_);
  if (started_) pmc_socket_cleanup();
}

void DataGramSocket::release() { delete this; }

int32_t DataGramSocket::send(const uint8_t* data, size_t size, IPmcNetworkAddress* destination) {
  if (data == nullptr || destination == nullptr) return -2;
  // One datagram carries less than 64 KiB; a larger buffer cannot be sent whole.
  if (size > 0xFFFF) return -2;
  pmc_log_to(g_log_socket, kLevelDebug,
             "[DataGramSocket::send] send packet. port:%d(0x%x) -> %s:%d(0x%x).", local_->port(),
             local_->port(), destination->text() != nullptr ? destination->text() : "",
             destination->port(), destination->port());
  sockaddr_storage to;
  // The conversion goes by this socket's family and not by the protocol stored in DESTINATION.
  if (family_->to_socket_address(destination, &to) != 0) return -2;
  const int n = Api().sendto(socket_, reinterpret_cast<const char*>(data), static_cast<int>(size), 0,
                             reinterpret_cast<sockaddr*>(&to), kAddressRoom);
  if (n == SOCKET_ERROR) {
    Log(kLevelError, "fail send(). WSAGetLastError()=%d", Api().WSAGetLastError());
    return -205;
  }
  if (static_cast<size_t>(n) != size)
    pmc_log_to(g_log_socket, kLevelWarn, "send(). size of sended bytes is not same that of buffer.");
  return 0;
}

int32_t DataGramSocket::receive(uint8_t* buffer, size_t size, int32_t timeout_ms, size_t* received,
                                IPmcNetworkAddress** sender) {
  if (buffer == nullptr || received == nullptr || sender == nullptr) return -2;
  WS_FD_SET set{};
  set.fd_count = 1;
  set.fd_array[0] = socket_;
  // 2500 ms splits into 2 s and 500 * 1000 = 500000 microseconds. For -1 a null pointer is passed
  // instead, which waits without end.
  WS_TIMEVAL tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  const int ready = Api().select(0, &set, nullptr, nullptr, timeout_ms == -1 ? nullptr : &tv);
  if (ready == SOCKET_ERROR) {
    Log(kLevelError, "fail select(). WSAGetLastError()=%d", Api().WSAGetLastError());
    return -204;
  }
  if (ready == 0 || Api().WSAFDIsSet(socket_, &set) == 0) {
    pmc_log_to(g_log_socket, kLevelTrace, "select API timeout.");
    return -203;
  }
  sockaddr_storage from{};
  int len = kAddressRoom;
  // recvfrom takes an int, so a larger buffer is offered up to 0x7FFFFFFF bytes instead of its
  // size turning negative.
  const int room = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
  const int n = Api().recvfrom(socket_, reinterpret_cast<char*>(buffer), room, 0,
                               reinterpret_cast<sockaddr*>(&from), &len);
  if (n == SOCKET_ERROR) {
    Log(kLevelError, "fail recvfrom(). WSAGetLastError()=%d", Api().WSAGetLastError());
    return -204;
  }
  *received = static_cast<size_t>(n);
  IPmcNetworkAddress* peer = nullptr;
  // The datagram is already in BUFFER and RECEIVED is set, but the answer is -1 and SENDER is left
  // untouched. The datagram has left the system's queue, so another call waits for the next one.
  if (family_->from_socket_address(from, &peer) != 0) {
    pmc_log_to(g_log_socket, kLevelError,
               "[DataGramSocket::receive] fail create CPmcNetworkAddress ( success recvfrom() ).");
    return -1;
  }
  pmc_log_to(g_log_socket, kLevelDebug,
             "[DataGramSocket::receive] receive packet port:%d(0x%x) <- %s:%d(0x%x).",
             local_->port(), local_->port(), peer->text(), peer->port(), peer->port());
  *sender = peer;
  return 0;
}

int32_t DataGramSocket::set_broadcast(bool on) {
  if (family_->protocol() == IPmcNetworkAddress::kUdp6) return 0;
  const int value = on ? 1 : 0;
  if (Api().setsockopt(socket_, WS_SOL_SOCKET, WS_SO_BROADCAST, reinterpret_cast<const char*>(&value),
                       sizeof value) != 0) {
    Log(kLevelError, "fail setsockopt(). can't set broadcast flag. WSAGetLastError()=%d",
        Api().WSAGetLastError());
    return -1;
  }
  return 0;
}

int32_t DataGramSocket::join_multicast(const char* group) {
  if (group == nullptr) return -2;
  int r;
  if (family_->protocol() == IPmcNetworkAddress::kUdp) {
    uint32_t addr = 0;
    if (!Ipv4Value(group, &addr)) {
      Log(kLevelError, "fail inet_addr(). WSAGetLastError()=%d", Api().WSAGetLastError());
      return -1;
    }
    struct ip_mreq m {};
    m.imr_multiaddr.s_addr = addr;
    // INADDR_ANY, which is zero in either byte order, leaves the choice of interface to the
    // system; the index 0 below does the same for IPv6.
    m.imr_interface.s_addr = INADDR_ANY;
    // The system gets the raw bytes with their size, so a structure of another size would be
    // misread: two addresses of 4 bytes here, 16 + 4 = 20 for IPv6.
    static_assert(sizeof m == 8, "IPv4 membership request");
    r = Api().setsockopt(socket_, WS_IPPROTO_IP, WS_IP_ADD_MEMBERSHIP,
                         reinterpret_cast<const char*>(&m), sizeof m);
  } else if (family_->protocol() == IPmcNetworkAddress::kUdp6) {
    struct ipv6_mreq m {};
    const int32_t p = pmc_parse_ipv6_text(group, m.ipv6mr_multiaddr.s6_addr);
    if (p != 0) return p;
    m.ipv6mr_interface = 0;
    static_assert(sizeof m == 20, "IPv6 membership request");
    r = Api().setsockopt(socket_, WS_IPPROTO_IPV6, WS_IPV6_ADD_MEMBERSHIP,
                         reinterpret_cast<const char*>(&m), sizeof m);
  } else {
    return -2;
  }
  if (r != 0) {
    Log(kLevelError, "fail setsockopt(). can't set multicast flag. WSAGetLastError()=%d",
        Api().WSAGetLastError());
    return -1;
  }
  return 0;
}

int32_t pmc_parse_ipv6_text(const char* text, uint8_t out[16]) {
  if (text == nullptr || out == nullptr) return -2;
  std::string t = text;
  const size_t gap = t.find("::");
  if (gap != std::string::npos) {
    int colons = 0;
    for (size_t i = 0; i < t.size() && colons < 8; ++i) colons += t[i] == ':';
    static const char* const kInner[] = {":0:0:0:0:0:0:", ":0:0:0:0:0:", ":0:0:0:0:",
                                         ":0:0:0:", ":0:0:", ":0:", ":"};
    static const char* const kOpening[] = {"0:0:0:0:0:0:0:", "0:0:0:0:0:0:", "0:0:0:0:0:",
                                           "0:0:0:0:", "0:0:0:", "0:0:", "0:"};
    if (colons < 2 || colons > 8) {
      t.clear();
    } else {
      // The fill brings the text to eight groups. fe80::1 has two colons and takes six zeros:
      // fe80:0:0:0:0:0:0:1. At the start no group stands before the gap, so ::1 takes seven zeros
      // and a fill without a leading colon: 0:0:0:0:0:0:0:1. Each further colon means one group
      // more in the text and one zero less in the fill.
      const char* fill = gap == 0 ? kOpening[colons - 2] : kInner[colons - 2];
      t.replace(gap, 2, fill);
    }
  } else if (t.size() > 43) {
    // Eight groups of four digits with seven colons take 39 characters, so a text in that full
    // form is not cut.
    t.resize(43);
  }
  unsigned g[8];
  char tail;
  // Text after the eighth group makes n 9 and is ignored; the test below asks just for eight
  // groups.
  const int n = std::sscanf(t.c_str(), "%x:%x:%x:%x:%x:%x:%x:%x%c", &g[0], &g[1], &g[2], &g[3],
                            &g[4], &g[5], &g[6], &g[7], &tail);
  if (n < 8) return -2;
  for (int i = 0; i < 8; ++i) {
    // A group holds 16 bits; a longer one is no address.
    if (g[i] > 0xFFFF) return -2;
    // The high byte goes first, so group fe80 gives fe and then 80. When a later group is refused,
    // the earlier ones have already been written to OUT.
    out[2 * i] = static_cast<uint8_t>(g[i] >> 8);
    out[2 * i + 1] = static_cast<uint8_t>(g[i]);
  }
  return 0;
}

}  // namespace pmc
