// Reading the host's network tables, from the system or a fixture file.
#include "platform/iphlp/IphTables.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/iphlp/IpHelp.h"

namespace iph {

namespace {

// Builds one snapshot of interfaces, addresses and routes and puts it in a fixed order for
// lookups. ReadTables empties the snapshot, lets either ReadFixture or ReadSystem fill it, then
// sorts it and thins the routes. Both readers convert IPv4 values to host order, so masking and
// sorting work on plain numbers. A reader that fails may leave the tables partly filled, so their
// content counts only when ReadTables returns true. Nothing is cached between calls.
bool ParseMac(const std::string& text, std::vector<uint8_t>* mac) {
  unsigned b[6];
  // Filled only when text follows the sixth number; the count is then 7 and the address is
  // refused. "02:00:00:00:00:02" gives exactly 6.
  char tail;
  if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5],
                  &tail) != 6)
    return false;
  mac->assign(b, b + 6);
  return true;
}

bool Parse4(const std::string& text, uint32_t* host) {
  struct in_addr a;
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  *host = ntohl(a.s_addr);
  return true;
}

// The first malformed line or unknown keyword fails the whole read; blank lines are skipped.
bool ReadFixture(const char* path, Tables* t) {
  std::ifstream in(path);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream s(line);
    std::string kind;
    if (!(s >> kind) || kind[0] == '#') continue;
    if (kind == "interface") {
      // The format has no fields for MTU or state, so an interface starts with 1500 and up;
      // loopback gets 65536 below.
      Interface i{0, 0, "", {}, 1500, true};
      std::string mac;
      if (!(s >> i.index >> i.type >> i.name)) return false;
      // The MAC is optional: when none follows the name, the extraction fails and the check is
      // skipped, leaving mac empty.
      if (s >> mac && !ParseMac(mac, &i.mac)) return false;
      if (i.type == IPH_IF_TYPE_LOOPBACK) i.mtu = 65536;
      t->interfaces.push_back(i);
    } else if (kind == "address4") {
      Address4 a{};
      std::string addr, mask;
      if (!(s >> a.index >> addr >> mask) || !Parse4(addr, &a.address) || !Parse4(mask, &a.mask))
        return false;
      t->addresses4.push_back(a);
    } else if (kind == "address6") {
      Address6 a{};
      std::string addr;
      if (!(s >> a.index >> addr) || ::inet_pton(AF_INET6, addr.c_str(), &a.address) != 1)
        return false;
      if (!(s >> a.scope)) a.scope = 0;
      // A fixture line carries no prefix length, so 64 is assumed.
      a.prefix = 64;
      t->addresses6.push_back(a);
    } else if (kind == "route") {
      Route r{};
      std::string dest, mask, hop;
      if (!(s >> dest >> mask >> hop >> r.type >> r.index) || !Parse4(dest, &r.dest) ||
          !Parse4(mask, &r.mask) || !Parse4(hop, &r.nexthop))
        return false;
      t->routes.push_back(r);
    } else {
      return false;
    }
  }
  return true;
}

// The loopback flag wins over the kernel's hardware type. The point-to-point flag is consulted
// only for types not listed, including the -1 that stays when the type file cannot be opened.
uint32_t KernelType(const std::string& name, unsigned flags) {
  if ((flags & IFF_LOOPBACK) != 0) return IPH_IF_TYPE_LOOPBACK;
  std::ifstream in("/sys/class/net/" + name + "/type");
  int arphrd = -1;
  in >> arphrd;
  switch (arphrd) {
    case 1: return IPH_IF_TYPE_ETHERNET;
    case 772: return IPH_IF_TYPE_LOOPBACK;
    case 801: case 803: return IPH_IF_TYPE_WIRELESS;
    // IP-in-IP, IPv6-in-IPv6, SIT, GRE, IPv6 GRE, and the header-less
    // devices of user-space tunnels.
    case 768: case 769: case 776: case 778: case 823: case 65534: return IPH_IF_TYPE_TUNNEL;
    default: return (flags & IFF_POINTOPOINT) != 0 ? IPH_IF_TYPE_TUNNEL : IPH_IF_TYPE_OTHER;
  }
}

uint32_t Mtu(const std::string& name) {
  std::ifstream in("/sys/class/net/" + name + "/mtu");
  // Stays 1500 when the file cannot be opened, because a failed stream leaves the variable
  // untouched.
  uint32_t mtu = 1500;
  in >> mtu;
  return mtu;
}

bool ReadSystem(Tables* t) {
  struct ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  for (struct ifaddrs* p = list; p != nullptr; p = p->ifa_next) {
    const uint32_t index = ::if_nametoindex(p->ifa_name);
    // The name no longer resolves, for instance because the interface went away after the list was
    // taken.
    if (index == 0) continue;
    auto it = std::find_if(t->interfaces.begin(), t->interfaces.end(),
                           [&](const Interface& i) { return i.index == index; });
    // getifaddrs lists an interface once per address, so only its first entry creates the record.
    // The iterator is fetched again because push_back may invalidate it.
    if (it == t->interfaces.end()) {
      t->interfaces.push_back({index, KernelType(p->ifa_name, p->ifa_flags), p->ifa_name, {},
                               Mtu(p->ifa_name), (p->ifa_flags & IFF_UP) != 0});
      it = t->interfaces.end() - 1;
    }
    // Checked after the record is made, so an interface without any address is still listed.
    if (p->ifa_addr == nullptr) continue;
    const int family = p->ifa_addr->sa_family;
    if (family == AF_PACKET) {
      const auto* ll = reinterpret_cast<const struct sockaddr_ll*>(p->ifa_addr);
      if (ll->sll_halen > 0 && ll->sll_halen <= 8 && it->type != IPH_IF_TYPE_LOOPBACK)
        it->mac.assign(ll->sll_addr, ll->sll_addr + ll->sll_halen);
    } else if (family == AF_INET) {
      const auto* a = reinterpret_cast<const struct sockaddr_in*>(p->ifa_addr);
      const auto* m = reinterpret_cast<const struct sockaddr_in*>(p->ifa_netmask);
      t->addresses4.push_back(
          {index, ntohl(a->sin_addr.s_addr), m != nullptr ? ntohl(m->sin_addr.s_addr) : 0});
    } else if (family == AF_INET6) {
      const auto* a = reinterpret_cast<const struct sockaddr_in6*>(p->ifa_addr);
      uint8_t prefix = 0;
      if (p->ifa_netmask != nullptr) {
        const auto* m = reinterpret_cast<const struct sockaddr_in6*>(p->ifa_netmask);
        // Counts the mask's one bits: ffff:ffff:ffff:ffff:: has eight bytes of 8 bits, giving 64.
        for (uint8_t b : m->sin6_addr.s6_addr) prefix = static_cast<uint8_t>(prefix + __builtin_popcount(b));
      }
      t->addresses6.push_back({index, a->sin6_addr, a->sin6_scope_id, prefix});
    }
  }
  ::freeifaddrs(list);

  // The kernel's main table: interface, destination, gateway, flags,
  // reference count, use, metric, mask (addresses as the bytes in memory).
  std::ifstream in("/proc/net/route");
  std::string line;
  // Drops the heading line. If the file cannot be opened, no routes are read and the call still
  // succeeds.
  std::getline(in, line);
  while (std::getline(in, line)) {
    char name[64];
    unsigned dest, gw, flags, ref, use, metric, mask;
    if (std::sscanf(line.c_str(), "%63s %x %x %x %u %u %u %x", name, &dest, &gw, &flags, &ref,
                    &use, &metric, &mask) != 8 ||
        (flags & 1) == 0)
      continue;
    const uint32_t index = ::if_nametoindex(name);
    if (index == 0) continue;
    // A zero gateway means the destination is on the link, hence type 3 (direct); otherwise 4
    // (indirect).
    t->routes.push_back({ntohl(dest), ntohl(mask), ntohl(gw), gw == 0 ? 3u : 4u, index});
  }
  return true;
}

}  // namespace

bool ReadTables(Tables* t) {
  *t = Tables{};
  const char* fixture = std::getenv("VOR_IPHLP_FIXTURE");
  const bool ok = fixture != nullptr && fixture[0] != '\0' ? ReadFixture(fixture, t) : ReadSystem(t);
  if (!ok) return false;
  if (fixture == nullptr || fixture[0] == '\0') {
    // The connected network of every address is reachable directly, the
    // loopback network included, as the platform's own tables show it.
    for (const Address4& a : t->addresses4) {
      const uint32_t net = a.address & a.mask;
      const bool known = std::any_of(t->routes.begin(), t->routes.end(), [&](const Route& r) {
        return r.dest == net && r.mask == a.mask;
      });
      if (!known) t->routes.push_back({net, a.mask, 0, 3, a.index});
    }
  }
  std::stable_sort(t->interfaces.begin(), t->interfaces.end(),
                   [](const Interface& a, const Interface& b) { return a.index < b.index; });
  std::stable_sort(t->addresses4.begin(), t->addresses4.end(),
                   [](const Address4& a, const Address4& b) { return a.address < b.address; });
  // Stability matters here: std::unique below keeps the first of equal neighbours, so a route read
  // from the kernel stays ahead of a connected one appended above.
  std::stable_sort(t->routes.begin(), t->routes.end(),
                   [](const Route& a, const Route& b) { return a.dest < b.dest; });
  // One route per destination, as a route table indexed by destination
  // can hold (the kernel lists the preferred one first).
  t->routes.erase(std::unique(t->routes.begin(), t->routes.end(),
                              [](const Route& a, const Route& b) { return a.dest == b.dest; }),
                  t->routes.end());
  return true;
}

// The pointer refers into t.interfaces and holds only while that vector is unchanged; null means
// no such index.
const Interface* FindInterface(const Tables& t, uint32_t index) {
  for (const Interface& i : t.interfaces)
    if (i.index == index) return &i;
  return nullptr;
}

}  // namespace iph
