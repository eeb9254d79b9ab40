// IP-helper stand-in: the adapter lists, the best interface toward a
// destination and the three local tables, answered from IphTables.
#include "platform/iphlp/IpHelp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/iphlp/IphTables.h"

// C linkage keeps the plain name for a lookup by name, and default visibility exports it even
// where the build hides symbols.
#define IPH_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Rounds up to a multiple of 8, so that records packed one behind another stay aligned: 28 gives
// 35 & ~7 = 32, while 16 stays 16.
constexpr size_t Align8(size_t n) { return (n + 7) & ~size_t{7}; }

void Dotted(uint32_t host, char out[16]) {
  struct in_addr a;
  a.s_addr = htonl(host);
  ::inet_ntop(AF_INET, &a, out, 16);
}

void CopyName(char* dst, size_t room, const std::string& s) {
  // strncpy writes no terminator when the name fills the space, hence the explicit one below; a
  // longer name is cut to room - 1 bytes.
  std::strncpy(dst, s.c_str(), room - 1);
  dst[room - 1] = '\0';
}

// The tables of one call; false when they cannot be read.
bool Read(iph::Tables* t) { return iph::ReadTables(t); }

// Asks for SIZE bytes: true when BUFFER is there and large enough, else
// the needed size is stored.
bool Room(const void* buffer, uint32_t* size, size_t need) {
  // The callers have already refused a null size. On success *size keeps the caller's value rather
  // than the bytes used.
  if (buffer != nullptr && *size >= need) return true;
  *size = static_cast<uint32_t>(need);
  return false;
}

uint32_t Longest(const iph::Tables& t, uint32_t dest, uint32_t* index) {
  int best = -1;
  for (const iph::Route& r : t.routes) {
    const int len = __builtin_popcount(r.mask);
    if ((dest & r.mask) == (r.dest & r.mask) && len > best) {
      best = len;
      *index = r.index;
    }
  }
  return best < 0 ? IPH_ERROR_NOT_FOUND : IPH_NO_ERROR;
}

int CommonBits(const in6_addr& a, const in6_addr& b) {
  int n = 0;
  for (int i = 0; i < 16; ++i) {
    const uint8_t x = a.s6_addr[i] ^ b.s6_addr[i];
    if (x == 0) {
      n += 8;
      continue;
    }
    // The count is made on 32 bits while the byte fills the low 8, so 24 leading zeros are taken
    // off: 0x20 ^ 0x30 = 0x10 has 27, which leaves 3 common bits. Zero was handled above because
    // __builtin_clz(0) is undefined.
    return n + __builtin_clz(static_cast<unsigned>(x)) - 24;
  }
  return n;
}

}  // namespace

// Works in two passes over one snapshot of the tables: first the size, then the fill. The buffer
// holds the array of adapters, then the address strings that do not fit inside them. Each adapter
// embeds its first IPv4 address, so only further ones need a string behind the array.
IPH_EXPORT uint32_t GetAdaptersInfo(IPH_AdapterInfo* info, uint32_t* size) {
  if (size == nullptr) return IPH_ERROR_INVALID_PARAMETER;
  iph::Tables t;
  if (!Read(&t)) return IPH_ERROR_INVALID_PARAMETER;
  if (t.interfaces.empty()) return IPH_ERROR_NO_DATA;
  size_t extra = 0;
  for (const iph::Interface& i : t.interfaces) {
    size_t n = 0;
    for (const iph::Address4& a : t.addresses4) n += a.index == i.index;
    // Interfaces with 1, 3 and 0 addresses add 0, 2 and 0 strings. The test keeps n - 1 from
    // wrapping around at n = 0.
    if (n > 1) extra += n - 1;
  }
  const size_t need = t.interfaces.size() * sizeof(IPH_AdapterInfo) + extra * sizeof(IPH_AddrString);
  if (!Room(info, size, need)) return IPH_ERROR_BUFFER_OVERFLOW;
  // The clearing also ends the lists: a next pointer that is not set below stays null.
  std::memset(info, 0, need);
  auto* strings = reinterpret_cast<IPH_AddrString*>(info + t.interfaces.size());
  for (size_t k = 0; k < t.interfaces.size(); ++k) {
    const iph::Interface& i = t.interfaces[k];
    IPH_AdapterInfo& a = info[k];
    a.next = k + 1 < t.interfaces.size() ? &info[k + 1] : nullptr;
    a.combo_index = i.index;
    a.index = i.index;
    a.type = i.type;
    CopyName(a.adapter_name, sizeof a.adapter_name, i.name);
    CopyName(a.description, sizeof a.description, i.name);
    a.address_length = static_cast<uint32_t>(i.mac.size());
    if (!i.mac.empty()) std::memcpy(a.address, i.mac.data(), i.mac.size());
    // These stay for an interface without an IPv4 address or a default route; otherwise the loops
    // below overwrite them.
    std::strcpy(a.ip_address_list.address, "0.0.0.0");
    std::strcpy(a.ip_address_list.mask, "0.0.0.0");
    std::strcpy(a.gateway_list.address, "0.0.0.0");
    std::strcpy(a.gateway_list.mask, "0.0.0.0");
    IPH_AddrString* last = nullptr;
    for (const iph::Address4& ad : t.addresses4) {
      if (ad.index != i.index) continue;
      // The first address goes into the adapter itself, later ones take the next string behind the
      // array. This must use up exactly the extra strings counted above.
      IPH_AddrString* s = last == nullptr ? &a.ip_address_list : strings++;
      if (last != nullptr) last->next = s;
      Dotted(ad.address, s->address);
      Dotted(ad.mask, s->mask);
      last = s;
    }
    // This points into the caller's own buffer, as the next links do, so a byte copy of the buffer
    // would still refer to the first one.
    a.current_ip_address = &a.ip_address_list;
    for (const iph::Route& r : t.routes)
      if (r.dest == 0 && r.index == i.index) Dotted(r.nexthop, a.gateway_list.address);
  }
  return IPH_NO_ERROR;
}

// Lays variable-length records into one buffer: an adapter, then for each of its addresses a
// unicast record with its socket address right behind, then the next adapter. All links are
// pointers within that buffer.
IPH_EXPORT uint32_t GetAdaptersAddresses(uint32_t family, uint32_t flags, void*,
                                         IPH_AdapterAddresses* addresses, uint32_t* size) {
  if (size == nullptr || (family != AF_UNSPEC && family != AF_INET && family != AF_INET6))
    return IPH_ERROR_INVALID_PARAMETER;
  iph::Tables t;
  if (!Read(&t)) return IPH_ERROR_INVALID_PARAMETER;
  if (t.interfaces.empty()) return IPH_ERROR_NO_DATA;
  const bool unicast = (flags & IPH_SKIP_UNICAST) == 0;
  // AF_UNSPEC makes both true; a single family turns the other off.
  const bool want4 = family != AF_INET6, want6 = family != AF_INET;
  // This pass must apply the same conditions and the same Align8 steps as the fill below, or the
  // writes would run past the size the caller was told.
  size_t need = 0;
  for (const iph::Interface& i : t.interfaces) {
    need += Align8(sizeof(IPH_AdapterAddresses));
    if (!unicast) continue;
    for (const iph::Address4& a : t.addresses4)
      if (want4 && a.index == i.index)
        need += Align8(sizeof(IPH_UnicastAddress)) + Align8(sizeof(sockaddr_in));
    for (const iph::Address6& a : t.addresses6)
      if (want6 && a.index == i.index)
        need += Align8(sizeof(IPH_UnicastAddress)) + Align8(sizeof(sockaddr_in6));
  }
  if (!Room(addresses, size, need)) return IPH_ERROR_BUFFER_OVERFLOW;
  std::memset(addresses, 0, need);
  auto* at = reinterpret_cast<uint8_t*>(addresses);
  IPH_AdapterAddresses* prev = nullptr;
  for (const iph::Interface& i : t.interfaces) {
    auto* a = reinterpret_cast<IPH_AdapterAddresses*>(at);
    at += Align8(sizeof *a);
    if (prev != nullptr) prev->next = a;
    prev = a;
    a->if_index = i.index;
    a->ipv6_if_index = i.index;
    CopyName(a->adapter_name, sizeof a->adapter_name, i.name);
    a->physical_address_length = static_cast<uint32_t>(i.mac.size());
    if (!i.mac.empty()) std::memcpy(a->physical_address, i.mac.data(), i.mac.size());
    a->if_type = i.type;
    a->oper_status = i.up ? 1 : 2;
    if ((flags & IPH_SKIP_FRIENDLY_NAME) == 0)
      for (size_t k = 0; k < i.name.size() && k < 63; ++k)
        a->friendly_name[k] = static_cast<char16_t>(static_cast<unsigned char>(i.name[k]));
    if (!unicast) continue;
    IPH_UnicastAddress* last = nullptr;
    // Appends at the tail, so the list keeps table order. IPv4 and IPv6 share last, which puts the
    // IPv6 addresses behind the IPv4 ones in one list.
    auto link = [&](IPH_UnicastAddress* u) {
      if (last == nullptr) a->first_unicast_address = u;
      else last->next = u;
      last = u;
    };
    for (const iph::Address4& ad : t.addresses4) {
      if (!want4 || ad.index != i.index) continue;
      auto* u = reinterpret_cast<IPH_UnicastAddress*>(at);
      at += Align8(sizeof *u);
      auto* sa = reinterpret_cast<sockaddr_in*>(at);
      at += Align8(sizeof *sa);
      sa->sin_family = AF_INET;
      sa->sin_addr.s_addr = htonl(ad.address);
      u->address = {reinterpret_cast<sockaddr*>(sa), static_cast<int32_t>(sizeof *sa)};
      u->prefix_length = static_cast<uint8_t>(__builtin_popcount(ad.mask));
      link(u);
    }
    for (const iph::Address6& ad : t.addresses6) {
      if (!want6 || ad.index != i.index) continue;
      auto* u = reinterpret_cast<IPH_UnicastAddress*>(at);
      at += Align8(sizeof *u);
      auto* sa = reinterpret_cast<sockaddr_in6*>(at);
      at += Align8(sizeof *sa);
      sa->sin6_family = AF_INET6;
      sa->sin6_addr = ad.address;
      sa->sin6_scope_id = ad.scope;
      u->address = {reinterpret_cast<sockaddr*>(sa), static_cast<int32_t>(sizeof *sa)};
      u->prefix_length = ad.prefix;
      link(u);
    }
  }
  return IPH_NO_ERROR;
}

// IPv4 is decided by the route table through Longest. IPv6 has two ways: the kernel's own choice
// of source address, or, with a fixture set, a comparison of address prefixes.
IPH_EXPORT uint32_t GetBestInterfaceEx(const struct sockaddr* destination, uint32_t* index) {
  if (destination == nullptr || index == nullptr) return IPH_ERROR_INVALID_PARAMETER;
  iph::Tables t;
  if (!Read(&t)) return IPH_ERROR_INVALID_PARAMETER;
  if (destination->sa_family == AF_INET) {
    const auto* d = reinterpret_cast<const sockaddr_in*>(destination);
    // Routes are kept in host order, the socket address in network order, so it is turned before
    // matching.
    return Longest(t, ntohl(d->sin_addr.s_addr), index);
  }
  if (destination->sa_family != AF_INET6) return IPH_ERROR_INVALID_PARAMETER;
  const auto* d = reinterpret_cast<const sockaddr_in6*>(destination);
  // With a fixture the kernel is not asked, since its answer describes the running machine and not
  // the fixture's addresses.
  const char* fixture = std::getenv("VOR_IPHLP_FIXTURE");
  if (fixture == nullptr || fixture[0] == '\0') {
    // Ask the kernel which source address it would use; connecting a
    // datagram socket sends nothing.
    const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
      // A copy, because the destination is const and its port may be filled in.
      sockaddr_in6 to = *d;
      if (to.sin6_port == 0) to.sin6_port = htons(9);
      sockaddr_in6 local{};
      socklen_t len = sizeof local;
      // The order matters: connect makes the kernel choose the local address, which getsockname
      // then reads.
      const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
                      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0;
      ::close(fd);
      // The kernel names an address, not an interface, so it is looked up in the table; an address
      // not listed there ends as not found.
      if (ok)
        for (const iph::Address6& a : t.addresses6)
          if (std::memcmp(&a.address, &local.sin6_addr, 16) == 0) {
            *index = a.index;
            return IPH_NO_ERROR;
          }
    }
    return IPH_ERROR_NOT_FOUND;
  }
  // From a fixture: the address sharing the longest prefix with the
  // destination (the loopback address only reaches the loopback).
  int best = -1;
  for (const iph::Address6& a : t.addresses6) {
    const int n = CommonBits(a.address, d->sin6_addr);
    // Starting from -1, even an address with no common bit is taken, so not found means that there
    // are no IPv6 addresses. The first of equals stays.
    if (n > best) {
      best = n;
      *index = a.index;
    }
  }
  return best < 0 ? IPH_ERROR_NOT_FOUND : IPH_NO_ERROR;
}

// A 4-byte count followed by the rows. An empty route list is no error here: it needs 4 bytes and
// reports 0 entries. The last parameter is ignored, so rows come in table order.
IPH_EXPORT uint32_t GetIpForwardTable(IPH_ForwardTable* table, uint32_t* size, int) {
  if (size == nullptr) return IPH_ERROR_INVALID_PARAMETER;
  iph::Tables t;
  if (!Read(&t)) return IPH_ERROR_INVALID_PARAMETER;
  const size_t need = 4 + t.routes.size() * sizeof(IPH_ForwardRow);
  if (!Room(table, size, need)) return IPH_ERROR_INSUFFICIENT_BUFFER;
  std::memset(table, 0, need);
  table->num_entries = static_cast<uint32_t>(t.routes.size());
  for (size_t k = 0; k < t.routes.size(); ++k) {
    const iph::Route& r = t.routes[k];
    IPH_ForwardRow& row = table->table[k];
    // The rows carry addresses in network order, the tables in host order.
    row.forward_dest = htonl(r.dest);
    row.forward_mask = htonl(r.mask);
    row.forward_next_hop = htonl(r.nexthop);
    row.forward_if_index = r.index;
    row.forward_type = r.type;
    row.forward_proto = r.type == 3 ? 2 : 3;  // local or network management
    row.forward_metric[0] = 1;
  }
  return IPH_NO_ERROR;
}

IPH_EXPORT uint32_t GetNumberOfInterfaces(uint32_t* count) {
  if (count == nullptr) return IPH_ERROR_INVALID_PARAMETER;
  iph::Tables t;
  if (!Read(&t)) return IPH_ERROR_INVALID_PARAMETER;
  *count = static_cast<uint32_t>(t.interfaces.size());
  return IPH_NO_ERROR;
}

// One row per interface, in the order of the tables; the last parameter is ignored here too.
IPH_EXPORT uint32_t GetIfTable(IPH_IfTable* table, uint32_t* size, int) {
  if (size == nullptr) return IPH_ERROR_INVALID_PARAMETER;
  iph::Tables t;
  if (!Read(&t)) return IPH_ERROR_INVALID_PARAMETER;
  const size_t need = 4 + t.interfaces.size() * sizeof(IPH_IfRow);
  if (!Room(table, size, need)) return IPH_ERROR_INSUFFICIENT_BUFFER;
  std::memset(table, 0, need);
  table->num_entries = static_cast<uint32_t>(t.interfaces.size());
  for (size_t k = 0; k < t.interfaces.size(); ++k) {
    const iph::Interface& i = t.interfaces[k];
    IPH_IfRow& row = table->table[k];
    // Cut at 255 characters; the cleared row supplies the terminator.
    for (size_t c = 0; c < i.name.size() && c < 255; ++c)
      row.name[c] = static_cast<char16_t>(static_cast<unsigned char>(i.name[c]));
    row.index = i.index;
    row.type = i.type;
    row.mtu = i.mtu;
    // Fixed figures chosen by type, not measured on the interface.
    row.speed = i.type == IPH_IF_TYPE_LOOPBACK ? 10000000 : 1000000000;
    row.phys_addr_len = static_cast<uint32_t>(i.mac.size());
    if (!i.mac.empty()) std::memcpy(row.phys_addr, i.mac.data(), i.mac.size());
    row.admin_status = i.up ? 1 : 2;
    row.oper_status = i.up ? 1 : 2;
    // Counts bytes without a terminator: a name of 300 bytes gives 255.
    row.descr_len = static_cast<uint32_t>(i.name.size() < 255 ? i.name.size() : 255);
    if (row.descr_len != 0) std::memcpy(row.descr, i.name.data(), row.descr_len);
  }
  return IPH_NO_ERROR;
}

// One row per IPv4 address, not per interface: an interface with two addresses appears twice, one
// with none not at all.
IPH_EXPORT uint32_t GetIpAddrTable(IPH_AddrTable* table, uint32_t* size, int) {
  if (size == nullptr) return IPH_ERROR_INVALID_PARAMETER;
  iph::Tables t;
  if (!Read(&t)) return IPH_ERROR_INVALID_PARAMETER;
  const size_t need = 4 + t.addresses4.size() * sizeof(IPH_AddrRow);
  if (!Room(table, size, need)) return IPH_ERROR_INSUFFICIENT_BUFFER;
  std::memset(table, 0, need);
  table->num_entries = static_cast<uint32_t>(t.addresses4.size());
  for (size_t k = 0; k < t.addresses4.size(); ++k) {
    const iph::Address4& a = t.addresses4[k];
    IPH_AddrRow& row = table->table[k];
    row.addr = htonl(a.address);
    row.index = a.index;
    row.mask = htonl(a.mask);
    row.bcast_addr = 1;
    row.reasm_size = 65535;
    row.type = 1;
  }
  return IPH_NO_ERROR;
}
