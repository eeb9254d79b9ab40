// The transport service's two implementations and its entry points.
#include "net/sys/PmcTransport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "net/sys/PmcDatagramSocket.h"
#include "net/sys/PmcIpHelp.h"
#include "net/sys/PmcLocalNetwork.h"
#include "net/sys/PmcSocketApi.h"

namespace pmc {

namespace {

// Translates between address texts, host names, service names and address objects, and answers
// questions about the local adapters. DualStack works through getaddrinfo and getnameinfo,
// Ipv4Only through the older IPv4 calls; adapter queries and comparisons sit in the shared base
// and call back into the virtual canonical and protocol_of. pmc_transport picks one implementation
// on first use, and the pmc_transport_ functions forward to it. A method that calls the socket
// table first holds a successful PmcSocketStart, which also binds that table. Objects handed out
// through OUT or LIST belong to the caller.
constexpr int kHostChars = 1025;
constexpr int kServiceChars = 32;

const PmcSocketApi& Api() { return pmc_socket_api(); }

// Frees an address-information list on every way out.
struct AddrInfo {
  // Declare an AddrInfo after the PmcSocketStart of the same function: destructors run in reverse
  // order, so the list is freed before the socket library is cleaned up.
  struct addrinfo* list = nullptr;
  ~AddrInfo() {
    if (list != nullptr) Api().freeaddrinfo(list);
  }
};

// OUT is written only on success. The factory sets CODE to -3 whenever it returns null, so a
// missing string is never reported as 0.
int32_t NewText(const char* text, IPmcOctetString** out) {
  int32_t code = 0;
  IPmcOctetString* s = pmc_create_octet_string(&code);
  if (s == nullptr) return code;
  const int32_t r = s->assign_text(text);
  if (r != 0) {
    s->release();
    return r;
  }
  *out = s;
  return 0;
}

// Follows the pattern of NewText: an address that refuses its values is released here, its code is
// passed on and OUT stays untouched.
int32_t NewAddress(const char* text, int32_t protocol, uint16_t port, IPmcNetworkAddress** out) {
  int32_t code = 0;
  IPmcNetworkAddress* a = pmc_create_network_address(&code);
  if (a == nullptr) return code;
  const int32_t r = a->set(text, protocol, port);
  if (r != 0) {
    a->release();
    return r;
  }
  *out = a;
  return 0;
}

// Given to pmc_create_ptr_list, so that dropping a list also releases the addresses in it.
void ReleaseAddress(void* p) { static_cast<IPmcNetworkAddress*>(p)->release(); }

// The numeric host and service of a socket address.
bool Numeric(const struct sockaddr* a, socklen_t len, char* host, char* serv) {
  // The two numeric flags keep getnameinfo from looking up names. HOST and SERV must have room for
  // kHostChars and kServiceChars characters.
  return Api().getnameinfo(a, len, host, kHostChars, serv, kServiceChars,
                           WS_NI_NUMERICHOST | WS_NI_NUMERICSERV) == 0;
}

// TEXT as the resolver is to read it: an IPv4 text in its decimal
// canonical form, anything else unchanged.
std::string ResolverText(const char* text) {
  uint8_t o[4];
  if (!pmc_read_ipv4_text(text, o)) return text;
  char decimal[16];
  pmc_write_ipv4_text(o, decimal);
  return decimal;
}

// An IPv4 address is only ever a dotted-decimal text here, as in the
// IPv4-only implementation; the resolver's other IPv4 forms (short,
// octal, hexadecimal, a bare number) are not addresses, so only a text
// with a colon reaches it unchanged.
int32_t ParseNumeric(const char* text, AddrInfo* info) {
  uint8_t o[4];
  const bool dotted = pmc_read_ipv4_text(text, o);
  // A plain host name such as "printer" ends here with -1, without a call to the resolver.
  if (!dotted && std::strchr(text, ':') == nullptr) return -1;
  struct addrinfo hints {};
  // AI_NUMERICHOST makes getaddrinfo refuse whatever is not a literal address, so a text with a
  // colon never starts a name lookup.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  const std::string numeric = ResolverText(text);
  // An empty list counts as failure, so after a 0 the callers can read info.list without a check.
  if (Api().getaddrinfo(numeric.c_str(), nullptr, &hints, &info->list) != 0 || info->list == nullptr) return -1;
  return 0;
}

class DualStack final : public CPmcTransport {
 public:
  bool dual_stack() const override { return true; }

  int32_t canonical(const char* text, IPmcOctetString** out) override {
    if (text == nullptr || out == nullptr) return -2;
    // An IPX text is handed back as it stands, before the socket library is started.
    if (pmc_is_ipx_text(text)) return NewText(text, out);
    PmcSocketStart start(true);
    if (start.result() != 0) return start.result();
    AddrInfo info;
    if (ParseNumeric(text, &info) != 0) return -1;
    char host[kHostChars];
    // The trip through a socket address gives different spellings one form: "0:0:0:0:0:0:0:1" and
    // "::1" both come out as "::1". same() relies on this when it compares texts.
    if (Api().getnameinfo(info.list->ai_addr, info.list->ai_addrlen, host, kHostChars, nullptr, 0,
                          WS_NI_NUMERICHOST) != 0)
      return -1;
    return NewText(host, out);
  }

  int32_t protocol_of(const char* text, int32_t* protocol) override {
    if (text == nullptr || protocol == nullptr) return -2;
    *protocol = 0;
    if (pmc_is_ipx_text(text)) {
      *protocol = IPmcNetworkAddress::kIpx;
      return 0;
    }
    PmcSocketStart start(true);
    if (start.result() != 0) return start.result();
    AddrInfo info;
    // A text that does not parse gives -7 here, while canonical gives -1 for it.
    if (ParseNumeric(text, &info) != 0) return -7;
    *protocol = pmc_protocol_of_family(info.list->ai_family);
    // The text parsed, but a family without a protocol of the library is still reported as no
    // address.
    return *protocol == 0 ? -7 : 0;
  }

  int32_t lookup(const char* text, IPmcPtrList** list) override {
    if (text == nullptr || list == nullptr) return -2;
    PmcSocketStart start(true);
    if (start.result() != 0) return start.result();
    struct addrinfo hints {};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    AddrInfo info;
    // AI_NUMERICHOST is not set here, so TEXT may be a host name and the call may wait for the
    // name service.
    if (Api().getaddrinfo(ResolverText(text).c_str(), nullptr, &hints, &info.list) != 0) return -1;
    int32_t code = 0;
    IPmcPtrList* l = pmc_create_ptr_list(ReleaseAddress, &code);
    if (l == nullptr) return code;
    for (struct addrinfo* p = info.list; p != nullptr; p = p->ai_next) {
      char host[kHostChars], serv[kServiceChars];
      // An entry that cannot be written as numbers is left out; it does not fail the whole lookup.
      if (!Numeric(p->ai_addr, p->ai_addrlen, host, serv)) continue;
      IPmcNetworkAddress* a = nullptr;
      // No service was asked for, so SERV reads "0" and the address gets port 0.
      int32_t r = NewAddress(host, pmc_protocol_of_family(p->ai_family),
                             static_cast<uint16_t>(std::atoi(serv)), &a);
      // The list owns the address only once append has returned 0. Until then it must be released
      // here or it would leak.
      if (r == 0 && (r = l->append(a)) != 0) a->release();
      if (r != 0) {
        // Also releases the addresses gathered so far, through ReleaseAddress, so the caller gets
        // a whole list or none.
        l->release();
        return r;
      }
    }
    *list = l;
    return 0;
  }

  int32_t host_name(const char* text, IPmcOctetString** out) override {
    if (text == nullptr || out == nullptr) return -2;
    PmcSocketStart start(true);
    if (start.result() != 0) return start.result();
    AddrInfo info;
    if (ParseNumeric(text, &info) != 0) return -1;
    char host[kHostChars];
    // WS_NI_NAMEREQD makes the call fail when the address has no name; without it the numeric text
    // would come back as if it were a name.
    if (Api().getnameinfo(info.list->ai_addr, info.list->ai_addrlen, host, kHostChars, nullptr, 0,
                          WS_NI_NAMEREQD) != 0)
      return -1;
    return NewText(host, out);
  }

  int32_t local_host_address(int32_t protocol, IPmcNetworkAddress** out) override {
    if (out == nullptr) return -2;
    if (protocol == IPmcNetworkAddress::kIpx) return -5;
    PmcSocketStart start(true);
    if (start.result() != 0) return start.result();
    char name[256];
    if (Api().gethostname(name, sizeof name) != 0) return -1;
    struct addrinfo hints {};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = pmc_family_of_protocol(protocol);
    hints.ai_socktype = SOCK_DGRAM;
    AddrInfo info;
    if (Api().getaddrinfo(name, nullptr, &hints, &info.list) != 0 || info.list == nullptr) return -1;
    char host[kHostChars], serv[kServiceChars];
    // Only the first entry is used, even when the host has several addresses. The protocol of the
    // result is derived from the family of that entry, not copied from PROTOCOL.
    if (!Numeric(info.list->ai_addr, info.list->ai_addrlen, host, serv)) return -1;
    return NewAddress(host, pmc_protocol_of_family(info.list->ai_family),
                      static_cast<uint16_t>(std::atoi(serv)), out);
  }

  int32_t service_port(const char* name, int32_t protocol, uint16_t* port) override {
    if (name == nullptr || port == nullptr) return -2;
    PmcSocketStart start(true);
    if (start.result() != 0) return start.result();
    struct addrinfo hints {};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = pmc_family_of_protocol(protocol);
    hints.ai_socktype = SOCK_DGRAM;
    AddrInfo info;
    // A null host asks for the port alone, and the SOCK_DGRAM hint selects datagram services. The
    // name "snmp" gives 161, and getaddrinfo also accepts decimal digits such as "161".
    if (Api().getaddrinfo(nullptr, name, &hints, &info.list) != 0 || info.list == nullptr) return -1;
    char serv[kServiceChars];
    // Having the port written as digits avoids reading it from a socket address whose layout
    // depends on the family.
    if (Api().getnameinfo(info.list->ai_addr, info.list->ai_addrlen, nullptr, 0, serv,
                          kServiceChars, WS_NI_NUMERICSERV) != 0)
      return -1;
    *port = static_cast<uint16_t>(std::atoi(serv));
    return 0;
  }
};

class Ipv4Only final : public CPmcTransport {
 public:
  bool dual_stack() const override { return false; }

  int32_t canonical(const char* text, IPmcOctetString** out) override {
    if (text == nullptr || out == nullptr) return -2;
    uint8_t o[4];
    // Reading the four octets and writing them back needs no socket call, so the library is not
    // started. A text that is neither IPv4 nor IPX gives -7, where DualStack gives -1.
    if (pmc_read_ipv4_text(text, o)) {
      char buf[16];
      pmc_write_ipv4_text(o, buf);
      return NewText(buf, out);
    }
    if (pmc_is_ipx_text(text)) return NewText(text, out);
    return -7;
  }

  int32_t protocol_of(const char* text, int32_t* protocol) override {
    if (text == nullptr || protocol == nullptr) return -2;
    uint8_t o[4];
    *protocol = pmc_read_ipv4_text(text, o) ? IPmcNetworkAddress::kUdp
                : pmc_is_ipx_text(text) ? IPmcNetworkAddress::kIpx
                                        : 0;
    return *protocol == 0 ? -7 : 0;
  }

  int32_t lookup(const char* text, IPmcPtrList** list) override {
    if (text == nullptr || list == nullptr) return -2;
    PmcSocketStart start(false);
    if (start.result() != 0) return start.result();
    struct hostent* h = Api().gethostbyname(ResolverText(text).c_str());
    if (h == nullptr) return -1;
    int32_t code = 0;
    IPmcPtrList* l = pmc_create_ptr_list(ReleaseAddress, &code);
    if (l == nullptr) return code;
    // The array ends with a null pointer. Its entries point at raw address bytes, which are copied
    // into an in_addr because a char pointer promises no alignment.
    for (char** p = h->h_addr_list; p != nullptr && *p != nullptr; ++p) {
      struct in_addr a;
      std::memcpy(&a, *p, sizeof a);
      const char* dotted = Api().inet_ntoa(a);
      IPmcNetworkAddress* addr = nullptr;
      // A hostent carries no port, so 0 is used. A null text becomes -1 and takes the same
      // clean-up path as the other failures.
      int32_t r = dotted == nullptr ? -1 : NewAddress(dotted, pmc_protocol_of_family(h->h_addrtype), 0, &addr);
      if (r == 0 && (r = l->append(addr)) != 0) addr->release();
      if (r != 0) {
        l->release();
        return r;
      }
    }
    *list = l;
    return 0;
  }

  int32_t host_name(const char* text, IPmcOctetString** out) override {
    if (text == nullptr || out == nullptr) return -2;
    PmcSocketStart start(false);
    if (start.result() != 0) return start.result();
    uint32_t a = INADDR_NONE;
    uint8_t o[4];
    if (pmc_read_ipv4_text(text, o)) std::memcpy(&a, o, 4);
    else if (std::strncmp(text, "255.255.255.255", 15) != 0) return -1;
    struct hostent* h = Api().gethostbyaddr(reinterpret_cast<const char*>(&a), 4, AF_INET);
    if (h == nullptr || h->h_name == nullptr) return -1;
    return NewText(h->h_name, out);
  }

  int32_t local_host_address(int32_t protocol, IPmcNetworkAddress** out) override {
    if (out == nullptr) return -2;
    if (protocol == IPmcNetworkAddress::kIpx) return -5;
    PmcSocketStart start(false);
    if (start.result() != 0) return start.result();
    char name[256];
    if (Api().gethostname(name, sizeof name) != 0) return -1;
    struct hostent* h = Api().gethostbyname(name);
    // Entry 0 is the address that gets reported; further addresses of the host are ignored.
    if (h == nullptr || h->h_addr_list == nullptr || h->h_addr_list[0] == nullptr) return -1;
    struct in_addr a;
    std::memcpy(&a, h->h_addr_list[0], sizeof a);
    const char* dotted = Api().inet_ntoa(a);
    if (dotted == nullptr) return -1;
    return NewAddress(dotted, pmc_protocol_of_family(h->h_addrtype), 0, out);
  }

  int32_t service_port(const char* name, int32_t, uint16_t* port) override {
    if (name == nullptr || port == nullptr) return -2;
    PmcSocketStart start(false);
    if (start.result() != 0) return start.result();
    struct servent* s = Api().getservbyname(name, "udp");
    if (s == nullptr) return -1;
    *port = (Api().ntohs)(static_cast<uint16_t>(s->s_port));
    return 0;
  }
};

bool NonZero(const struct sockaddr_in6* a) {
  // Sixteen zero bytes are the unspecified address "::", which identifies no interface.
  static const uint8_t zero[16] = {};
  return std::memcmp(&a->sin6_addr, zero, 16) != 0;
}

// Null when the adapter has no unicast address or when its first entry holds no socket address, so
// callers test the result before they use it.
const struct sockaddr* FirstUnicast(const IPH_AdapterAddresses* a) {
  return a->first_unicast_address == nullptr ? nullptr : a->first_unicast_address->address.address;
}

// An IPv6 adapter as slots 8 to 10 count them: a unicast address, neither
// loopback nor tunnel.
bool Usable6(const IPH_AdapterAddresses* a) {
  return FirstUnicast(a) != nullptr && a->if_type != IPH_IF_TYPE_LOOPBACK &&
         a->if_type != IPH_IF_TYPE_TUNNEL;
}

// Reads exactly six bytes from MAC and writes them in upper case with dashes: 0, 26, 43, 60, 77,
// 94 gives "00-1A-2B-3C-4D-5E", 17 characters.
int32_t MacText(const uint8_t* mac, IPmcOctetString** out) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return NewText(buf, out);
}

// The adapter-address list of FAMILY with FLAGS into BUFFER: 0, -1 (or
// the code of BAD_FIRST) on failure, -3 without memory.
int32_t Addresses(const PmcIpHelpApi* api, int family, uint32_t flags,
                  std::vector<uint64_t>* buffer, IPH_AdapterAddresses** out, int32_t bad_first) {
  uint32_t size = 0;
  // The first call passes no buffer and size 0, so the overflow code is the expected answer and
  // SIZE then holds the bytes needed. Any other answer ends in BAD_FIRST.
  if (api->GetAdaptersAddresses(static_cast<uint32_t>(family), flags, nullptr, nullptr, &size) !=
      IPH_ERROR_BUFFER_OVERFLOW)
    return bad_first;
  if (size == 0) return -3;
  try {
    // The buffer is made of 64-bit words so that the structures in it are aligned, and the size is
    // rounded up: 100 bytes take 13 words, or 104 bytes.
    buffer->assign((size + 7) / 8, 0);
  } catch (const std::bad_alloc&) {
    return -3;
  }
  auto* a = reinterpret_cast<IPH_AdapterAddresses*>(buffer->data());
  // The list can grow between the two calls; it then no longer fits, and the result is -1 without
  // another try. On success OUT points into BUFFER, which the caller must keep alive while it
  // walks the list.
  if (api->GetAdaptersAddresses(static_cast<uint32_t>(family), flags, nullptr, a, &size) !=
      IPH_NO_ERROR)
    return -1;
  *out = a;
  return 0;
}

constexpr uint32_t kLookupFlags = 0x1E;

}  // namespace

int32_t CPmcTransport::local_address_toward(IPmcNetworkAddress* destination,
                                            IPmcNetworkAddress** out) {
  if (destination == nullptr || out == nullptr) return -2;
  const int32_t protocol = destination->protocol();
  // These two protocols are answered by the local-network service. What follows handles kUdp6
  // alone.
  if (protocol == IPmcNetworkAddress::kUdp || protocol == IPmcNetworkAddress::kIpx)
    return pmc_local_network().source_for(destination, out);
  if (protocol != IPmcNetworkAddress::kUdp6 || destination->text() == nullptr) return -2;
  PmcSocketStart start(true);
  if (start.result() != 0) return start.result();
  const PmcIpHelpApi* api = pmc_iphlp_api();
  if (api == nullptr || api->GetBestInterfaceEx == nullptr || api->GetAdaptersAddresses == nullptr)
    return -5;
  // This method is shared with Ipv4Only, so the name functions may be absent. Testing one slot is
  // enough, because FillTable clears the optional slots together. The test must follow the start
  // above, which binds the table.
  if (Api().getaddrinfo == nullptr) return -5;
  AddrInfo info;
  if (ParseNumeric(destination->text(), &info) != 0) return -5;
  uint32_t best = 0;
  // Windows answers with the index of the interface its routing would use toward the destination,
  // not with an address, so the adapter list is searched for that index next.
  if (api->GetBestInterfaceEx(info.list->ai_addr, &best) != IPH_NO_ERROR) return -5;
  const int family = info.list->ai_family;
  std::vector<uint64_t> buffer;
  IPH_AdapterAddresses* list = nullptr;
  const int32_t r = Addresses(api, family, kLookupFlags, &buffer, &list, -1);
  if (r != 0) return r;
  for (IPH_AdapterAddresses* a = list; a != nullptr; a = a->next) {
    const struct sockaddr* u = FirstUnicast(a);
    // Only the first unicast address of an adapter is considered; if it is of another family, the
    // adapter is passed over.
    if (u == nullptr || u->sa_family != family) continue;
    // An adapter has separate indexes for IPv6 and IPv4, and the comparison must use the one of
    // the family that was looked up.
    if ((family == AF_INET6 ? a->ipv6_if_index : a->if_index) != best) continue;
    char host[kHostChars];
    if (Api().getnameinfo(u, static_cast<socklen_t>(a->first_unicast_address->address.length), host,
                          kHostChars, nullptr, 0, WS_NI_NUMERICHOST) != 0)
      return -1;
    // The local address takes over the port of the destination.
    return NewAddress(host, protocol, destination->port(), out);
  }
  return -1;
}

// A protocol that is not available is no error: the result is 0 and FLAG holds the answer.
// Negative codes are kept for a null FLAG and for lack of memory.
int32_t CPmcTransport::transport_available(int32_t protocol, uint8_t* flag) {
  if (flag == nullptr) return -2;
  *flag = 0;
  const PmcIpHelpApi* api = pmc_iphlp_api();
  if (protocol == IPmcNetworkAddress::kUdp && api != nullptr && api->GetAdaptersInfo != nullptr) {
    uint32_t size = 0;
    const uint32_t first = api->GetAdaptersInfo(nullptr, &size);
    // Windows reports that there is no adapter information, so the answer is a plain no and no
    // socket is tried.
    if (first == IPH_ERROR_NO_DATA) return 0;
    if (first == IPH_ERROR_BUFFER_OVERFLOW) {
      if (size == 0) return -3;
      std::vector<uint64_t> buffer;
      try {
        buffer.assign((size + 7) / 8, 0);
      } catch (const std::bad_alloc&) {
        return -3;
      }
      auto* info = reinterpret_cast<IPH_AdapterInfo*>(buffer.data());
      // If this call fails, or the size query gave an unexpected code, control falls through to
      // the trial socket at the end.
      if (api->GetAdaptersInfo(info, &size) == IPH_NO_ERROR) {
        for (IPH_AdapterInfo* a = info; a != nullptr; a = a->next)
          if (a->type != IPH_IF_TYPE_LOOPBACK && std::strcmp(a->ip_address_list.address, "0.0.0.0") != 0)
            *flag = 1;
        return 0;
      }
    }
  }
  if (protocol == IPmcNetworkAddress::kUdp6) {
    if (api == nullptr || api->GetAdaptersAddresses == nullptr) return 0;
    std::vector<uint64_t> buffer;
    IPH_AdapterAddresses* list = nullptr;
    // Whether the size query failed (1) or the second call did (-1), the answer is "not
    // available"; only -3 is passed on to the caller.
    const int32_t r = Addresses(api, AF_INET6, kLookupFlags, &buffer, &list, 1);
    if (r == -3) return -3;
    if (r != 0) return 0;
    for (IPH_AdapterAddresses* a = list; a != nullptr; a = a->next) {
      const struct sockaddr* u = FirstUnicast(a);
      if (u != nullptr && a->if_type != IPH_IF_TYPE_LOOPBACK && a->if_type != IPH_IF_TYPE_TUNNEL &&
          u->sa_family == AF_INET6 && NonZero(reinterpret_cast<const struct sockaddr_in6*>(u)))
        *flag = 1;
    }
    return 0;
  }
  // Reached by kUdp when the adapter query gave no answer, and by protocols other than kUdp and
  // kUdp6: the transport counts as available if a datagram socket can be created, and that socket
  // is released at once.
  DataGramSocket* s = nullptr;
  if (pmc_create_datagram_socket(protocol, 0, &s) == 0) {
    *flag = 1;
    s->release();
  }
  return 0;
}

int32_t CPmcTransport::number_of_adapters(int32_t protocol, uint32_t* count) {
  if (count == nullptr) return -2;
  PmcAdapterList holder;
  *count = 0;
  if (protocol == IPmcNetworkAddress::kUdp) {
    IPH_AdapterInfo* list = nullptr;
    const int32_t r = holder.ipv4(&list);
    if (r != 0) return r;
    // The comparison adds 1 or 0. IPv4 adapters are left out only for being loopback, while
    // Usable6 also drops tunnels and adapters without a unicast address.
    for (IPH_AdapterInfo* a = list; a != nullptr; a = a->next) *count += a->type != IPH_IF_TYPE_LOOPBACK;
    return 0;
  }
  if (protocol == IPmcNetworkAddress::kUdp6) {
    IPH_AdapterAddresses* list = nullptr;
    const int32_t r = holder.ipv6(&list);
    if (r != 0) return r;
    for (IPH_AdapterAddresses* a = list; a != nullptr; a = a->next) *count += Usable6(a);
    return 0;
  }
  return -2;
}

// An empty TEXT asks for the first suitable adapter. Otherwise the adapter holding that address is
// searched for, and -7 means that none has it.
int32_t CPmcTransport::physical_address(int32_t protocol, const char* text, IPmcOctetString** out) {
  if (text == nullptr || out == nullptr) return -2;
  PmcAdapterList holder;
  if (protocol == IPmcNetworkAddress::kUdp) {
    IPH_AdapterInfo* list = nullptr;
    const int32_t r = holder.ipv4(&list);
    if (r != 0) return r;
    for (IPH_AdapterInfo* a = list; a != nullptr; a = a->next) {
      if (a->type == IPH_IF_TYPE_LOOPBACK) continue;
      // Compared character by character with the first address of the adapter, so TEXT must be
      // spelled as Windows writes it.
      if (text[0] == '\0' || std::strcmp(a->ip_address_list.address, text) == 0)
        return MacText(a->address, out);
    }
    return -7;
  }
  if (protocol != IPmcNetworkAddress::kUdp6) return -2;
  IPH_AdapterAddresses* list = nullptr;
  const int32_t r = holder.ipv6(&list);
  if (r != 0) return r;
  for (IPH_AdapterAddresses* a = list; a != nullptr; a = a->next) {
    if (!Usable6(a)) continue;
    // All unicast addresses of the adapter are tried here, not just the first.
    for (IPH_UnicastAddress* u = a->first_unicast_address; u != nullptr; u = u->next) {
      const struct sockaddr* sa = u->address.address;
      if (sa == nullptr || sa->sa_family != AF_INET6) continue;
      const auto* a6 = reinterpret_cast<const struct sockaddr_in6*>(sa);
      if (!NonZero(a6)) continue;
      if (text[0] == '\0') return MacText(a->physical_address, out);
      char groups[48];
      const uint8_t* b = a6->sin6_addr.s6_addr;
      // Eight full groups take 39 characters and a zero. Letting canonical() shorten them gives
      // the spelling it would give the caller's address: fe80, six zero groups and 0001 become
      // "fe80::1".
      std::snprintf(groups, sizeof groups,
                    "%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x", b[0],
                    b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                    b[14], b[15]);
      IPmcOctetString* canonical_text = nullptr;
      if (canonical(groups, &canonical_text) != 0) continue;
      // Copied before the release, because text() points into the string's own buffer.
      std::string plain = canonical_text->text();
      canonical_text->release();
      std::string scoped = plain;
      // A scoped address can be asked for with or without its scope: with scope 12, both "fe80::1"
      // and "fe80::1%12" match.
      if (a6->sin6_scope_id != 0) scoped += "%" + std::to_string(a6->sin6_scope_id);
      if (strcasecmp(text, plain.c_str()) == 0 || strcasecmp(text, scoped.c_str()) == 0)
        return MacText(a->physical_address, out);
    }
  }
  return -7;
}

int32_t CPmcTransport::adapter_with_physical_address(const char* text, uint8_t* flag) {
  if (text == nullptr || flag == nullptr) return -2;
  *flag = 0;
  PmcAdapterList holder;
  IPH_AdapterInfo* list4 = nullptr;
  const int32_t r = holder.ipv4(&list4);
  // The IPv6 list is only a substitute for an IPv4 list that could not be read. When the IPv4 list
  // was read, its answer is final, even if it is no.
  if (r == 0) {
    for (IPH_AdapterInfo* a = list4; a != nullptr; a = a->next) {
      if (a->type == IPH_IF_TYPE_LOOPBACK) continue;
      IPmcOctetString* mac = nullptr;
      if (MacText(a->address, &mac) != 0) return -3;
      // MacText writes capitals, so ignoring case lets TEXT use small letters; the dashes must
      // still be there.
      const bool same = strcasecmp(mac->text(), text) == 0;
      mac->release();
      if (same) *flag = 1;
    }
    return 0;
  }
  IPH_AdapterAddresses* list6 = nullptr;
  const int32_t r6 = holder.ipv6(&list6);
  if (r6 != 0) return r6;
  for (IPH_AdapterAddresses* a = list6; a != nullptr; a = a->next) {
    if (!Usable6(a)) continue;
    IPmcOctetString* mac = nullptr;
    if (MacText(a->physical_address, &mac) != 0) return -3;
    const bool same = strcasecmp(mac->text(), text) == 0;
    mac->release();
    if (same) *flag = 1;
  }
  return 0;
}

// Compares the canonical texts byte by byte and resolves no names, so a host name fails with the
// code of canonical(). FLAG is written only when both texts were accepted.
int32_t CPmcTransport::same(const char* a, const char* b, uint8_t* flag) {
  if (a == nullptr || b == nullptr || flag == nullptr) return -2;
  IPmcOctetString* ca = nullptr;
  IPmcOctetString* cb = nullptr;
  int32_t r = canonical(a, &ca);
  if (r != 0) return r;
  r = canonical(b, &cb);
  if (r != 0) {
    // The first text already exists when the second one fails, so it has to be released on this
    // way out.
    ca->release();
    return r;
  }
  *flag = ca->length() == cb->length() &&
          (ca->length() == 0 || std::memcmp(ca->data(), cb->data(), ca->length()) == 0);
  ca->release();
  cb->release();
  return 0;
}

// Turns the codes of protocol_of into yes or no; a null text gives -2 there and so counts as no
// address.
bool CPmcTransport::is_address(const char* text) {
  int32_t p = 0;
  return protocol_of(text, &p) == 0 && p != 0;
}

// The caller owns the new object, or gets null without memory. Passing true requires the name
// functions to be bound, since DualStack calls them without a check.
CPmcTransport* pmc_make_transport(bool dual_stack) {
  if (dual_stack) return new (std::nothrow) DualStack;
  return new (std::nothrow) Ipv4Only;
}

namespace {

struct Singleton {
  std::mutex lock;
  std::atomic<CPmcTransport*> service{nullptr};
  // Deletes the service at process exit, so pointers from pmc_transport must not be used after
  // static objects are destroyed.
  ~Singleton() { delete service.load(); }
};

Singleton& Service() {
  static Singleton s;
  return s;
}

}  // namespace

CPmcTransport* pmc_transport(int32_t* code) {
  Singleton& s = Service();
  CPmcTransport* t = s.service.load(std::memory_order_acquire);
  if (t == nullptr) {
    std::lock_guard<std::mutex> g(s.lock);
    // Looked at again under the lock, since another thread may have created the service in the
    // meantime; without this a second one would replace it and the first would leak.
    t = s.service.load(std::memory_order_acquire);
    if (t == nullptr) {
      // The choice is made once. Ipv4Only is taken when the name functions are missing and also
      // when binding fails. A null from lack of memory is stored as null, so the next call tries
      // again.
      t = pmc_make_transport(pmc_dual_stack_available());
      s.service.store(t, std::memory_order_release);
    }
  }
  if (code != nullptr) *code = t == nullptr ? -3 : 0;
  return t;
}

int32_t pmc_transport_numeric_address(const char* text, IPmcOctetString** out) {
  int32_t code = 0;
  CPmcTransport* t = pmc_transport(&code);
  return t == nullptr ? code : t->canonical(text, out);
}

int32_t pmc_transport_is_address(const char* text, uint8_t* flag) {
  // Tested here because is_address() never sees FLAG. If the service cannot be created, FLAG keeps
  // its old value.
  if (flag == nullptr) return -2;
  int32_t code = 0;
  CPmcTransport* t = pmc_transport(&code);
  if (t == nullptr) return code;
  *flag = t->is_address(text) ? 1 : 0;
  return 0;
}

int32_t pmc_transport_protocol_of(const char* text, int32_t* protocol) {
  int32_t code = 0;
  CPmcTransport* t = pmc_transport(&code);
  return t == nullptr ? code : t->protocol_of(text, protocol);
}

// Null arguments are left to same(), which answers -2; the code set by pmc_transport is returned
// only when there is no service.
int32_t pmc_transport_same_host(const char* a, const char* b, uint8_t* flag) {
  int32_t code = 0;
  CPmcTransport* t = pmc_transport(&code);
  return t == nullptr ? code : t->same(a, b, flag);
}

int32_t pmc_transport_available(int32_t protocol, uint8_t* flag) {
  int32_t code = 0;
  CPmcTransport* t = pmc_transport(&code);
  return t == nullptr ? code : t->transport_available(protocol, flag);
}

}  // namespace pmc
