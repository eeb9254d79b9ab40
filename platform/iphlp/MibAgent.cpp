// MIB-II extension-agent stand-in: ifNumber and the interface, IPv4 address
// and route columns, answered from IphTables in the objects' order.
#include "platform/iphlp/MibAgent.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/iphlp/IphTables.h"

// Answers GET and GETNEXT queries by building the complete list of MIB objects and searching it by
// name. Each query reads the tables afresh, View turns them into objects sorted by identifier, and
// Store copies the match into the caller's binding. The sort order is what makes GETNEXT work,
// since the first larger name is the next one. No table data is kept between queries, so a walk
// may see changes between its steps.
#define MIB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The type decides which field counts: bytes for octet strings and IP addresses, number for the
// rest.
struct Object {
  std::vector<uint32_t> name;
  uint8_t type;
  int64_t number;     // INTEGER, COUNTER
  std::vector<uint8_t> bytes;  // OCTETS, IPADDRESS
};

using Oid = std::vector<uint32_t>;

// Appends the address as four identifier parts, high byte first: 0xC0A80105 adds 192, 168, 1, 5.
void AddIp(Oid* o, uint32_t host) {
  for (int s = 24; s >= 0; s -= 8) o->push_back((host >> s) & 0xFF);
}

std::vector<uint8_t> IpBytes(uint32_t host) {
  return {static_cast<uint8_t>(host >> 24), static_cast<uint8_t>(host >> 16),
          static_cast<uint8_t>(host >> 8), static_cast<uint8_t>(host)};
}

// Every object of the view, sorted by name.
std::vector<Object> View(const iph::Tables& t) {
  std::vector<Object> v;
  const Oid mib2 = {1, 3, 6, 1, 2, 1};
  auto name = [&](std::initializer_list<uint32_t> tail) {
    Oid o = mib2;
    o.insert(o.end(), tail);
    return o;
  };
  v.push_back({name({2, 1, 0}), MIB_INTEGER, static_cast<int64_t>(t.interfaces.size()), {}});
  for (const iph::Interface& i : t.interfaces) {
    v.push_back({name({2, 2, 1, 1, i.index}), MIB_INTEGER, i.index, {}});
    v.push_back({name({2, 2, 1, 2, i.index}), MIB_OCTETS, 0, {i.name.begin(), i.name.end()}});
    v.push_back({name({2, 2, 1, 3, i.index}), MIB_INTEGER, i.type, {}});
  }
  for (const iph::Address4& a : t.addresses4) {
    for (uint32_t col = 1; col <= 4; ++col) {
      Object o{name({4, 20, 1, col}), MIB_INTEGER, 0, {}};
      AddIp(&o.name, a.address);
      if (col == 1) o.type = MIB_IPADDRESS, o.bytes = IpBytes(a.address);
      if (col == 2) o.number = a.index;
      if (col == 3) o.type = MIB_IPADDRESS, o.bytes = IpBytes(a.mask);
      if (col == 4) o.number = 1;
      v.push_back(o);
    }
  }
  for (const iph::Route& r : t.routes) {
    // Destination, interface index, next hop, type and mask. Rows are named by destination alone,
    // so names stay unique only because ReadTables keeps one route per destination.
    for (uint32_t col : {1u, 2u, 7u, 8u, 11u}) {
      Object o{name({4, 21, 1, col}), MIB_INTEGER, 0, {}};
      AddIp(&o.name, r.dest);
      if (col == 1) o.type = MIB_IPADDRESS, o.bytes = IpBytes(r.dest);
      if (col == 2) o.number = r.index;
      if (col == 7) o.type = MIB_IPADDRESS, o.bytes = IpBytes(r.nexthop);
      if (col == 8) o.number = r.type;
      if (col == 11) o.type = MIB_IPADDRESS, o.bytes = IpBytes(r.mask);
      v.push_back(o);
    }
  }
  // ipRoutingDiscards follows the route table, so a walk of the last
  // column meets an object outside it rather than the end of the view.
  v.push_back({name({4, 23, 0}), MIB_COUNTER, 0, {}});
  // The loops above emit row by row, but identifiers order column by column. Vector comparison is
  // lexicographic, which is the order GETNEXT needs.
  std::stable_sort(v.begin(), v.end(), [](const Object& a, const Object& b) { return a.name < b.name; });
  return v;
}

// Octet data is freed only when marked dynamic. The value is left as MIB_NULL, so no stale pointer
// remains.
void FreeValue(MIB_Value* v) {
  if ((v->type == MIB_OCTETS || v->type == MIB_IPADDRESS || v->type == MIB_OPAQUE) &&
      v->u.octets.dynamic != 0)
    std::free(v->u.octets.data);
  if (v->type == MIB_OBJECT_ID) std::free(v->u.oid.ids);
  std::memset(v, 0, sizeof *v);
  v->type = MIB_NULL;
}

// Both allocations come before the old name and value are released, so a failure leaves the
// binding as it was.
bool Store(MIB_VarBind* vb, const Object& o) {
  auto* ids = static_cast<uint32_t*>(std::malloc(o.name.size() * sizeof(uint32_t)));
  uint8_t* bytes = nullptr;
  if (!o.bytes.empty()) bytes = static_cast<uint8_t*>(std::malloc(o.bytes.size()));
  if (ids == nullptr || (!o.bytes.empty() && bytes == nullptr)) {
    std::free(ids);
    std::free(bytes);
    return false;
  }
  std::free(vb->name.ids);
  FreeValue(&vb->value);
  std::copy(o.name.begin(), o.name.end(), ids);
  vb->name = {static_cast<uint32_t>(o.name.size()), ids};
  vb->value.type = o.type;
  if (o.type == MIB_OCTETS || o.type == MIB_IPADDRESS) {
    std::copy(o.bytes.begin(), o.bytes.end(), bytes);
    // The final 1 marks the bytes as malloc memory, so that whoever releases the value frees them.
    vb->value.u.octets = {bytes, static_cast<uint32_t>(o.bytes.size()), 1};
  } else if (o.type == MIB_COUNTER) {
    vb->value.u.unsigned_number = static_cast<uint32_t>(o.number);
  } else {
    vb->value.u.number = static_cast<int32_t>(o.number);
  }
  return true;
}

MIB_Oid g_view_ids;
uint32_t g_view[] = {1, 3, 6, 1, 2, 1};

}  // namespace

// The view handed out points at the static array, not at malloc memory; the count 6 must match its
// length.
MIB_EXPORT int SnmpExtensionInit(uint32_t, void** event, MIB_Oid* view) {
  if (event != nullptr) *event = nullptr;
  if (view != nullptr) *view = {6, g_view};
  g_view_ids = {6, g_view};
  return 1;
}

MIB_EXPORT int SnmpExtensionInitEx(MIB_Oid* view) {
  // One view only.
  if (view != nullptr) *view = {0, nullptr};
  return 0;
}

// Returns 0 only for null arguments; other failures return 1 and are reported through
// error_status.
MIB_EXPORT int SnmpExtensionQuery(uint8_t pdu_type, MIB_VarBindList* list, int32_t* error_status,
                                  int32_t* error_index) {
  if (list == nullptr || error_status == nullptr || error_index == nullptr) return 0;
  *error_status = MIB_NO_ERROR;
  *error_index = 0;
  if (pdu_type != MIB_PDU_GET && pdu_type != MIB_PDU_GETNEXT) {
    *error_status = MIB_GEN_ERR;
    return 1;
  }
  iph::Tables t;
  if (!iph::ReadTables(&t)) {
    *error_status = MIB_GEN_ERR;
    return 1;
  }
  const std::vector<Object> view = View(t);
  // Bindings are answered in order and the first failure stops the loop, so earlier ones already
  // hold their new names and values.
  for (uint32_t k = 0; k < list->count; ++k) {
    MIB_VarBind& vb = list->list[k];
    const Oid asked(vb.name.ids, vb.name.ids + vb.name.count);
    const Object* found = nullptr;
    // A longer name sorts after its own prefix: GETNEXT on 1.3.6.1.2.1.2.1 finds
    // 1.3.6.1.2.1.2.1.0, while GET needs the exact name.
    for (const Object& o : view)
      if (pdu_type == MIB_PDU_GET ? o.name == asked : o.name > asked) {
        found = &o;
        break;
      }
    // The reported index counts from 1, so a failure in the first binding gives 1. GETNEXT past
    // the last object ends here with MIB_NO_SUCH_NAME.
    if (found == nullptr || !Store(&vb, *found)) {
      *error_status = found == nullptr ? MIB_NO_SUCH_NAME : MIB_GEN_ERR;
      *error_index = static_cast<int32_t>(k + 1);
      return 1;
    }
  }
  return 1;
}

// Returns 0 without touching its arguments: there is never a trap to report.
MIB_EXPORT int SnmpExtensionTrap(MIB_Oid*, int32_t*, int32_t*, uint32_t*, MIB_VarBindList*) {
  return 0;
}
