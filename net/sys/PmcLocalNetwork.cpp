// Local network tables from the IP helper or the MIB-II agent, and the
// route lookup.
#include "net/sys/PmcLocalNetwork.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "net/sys/PmcLoader.h"
#include "platform/iphlp/IpHelp.h"
#include "platform/iphlp/MibAgent.h"

namespace pmc {

namespace {

// A loaded library that is freed with its holder.
class Library {
 public:
  // A failed load leaves the module null, so users test module() before they bind. The destructor
  // needs no test, since pmc_free_library ignores null.
  explicit Library(const char* name) : module_(pmc_load_library(name, kLoadAny)) {}
  ~Library() { pmc_free_library(module_); }
  // A copy would free the same handle a second time.
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  HMODULE module() const { return module_; }
  template <typename Fn>
  bool bind(const char* name, Fn* fn) {
    *fn = reinterpret_cast<Fn>(pmc_get_proc(module_, name));
    return *fn != nullptr;
  }

 private:
  HMODULE module_;
};

// Calls QUERY once without a buffer and once with the size it asked for.
template <typename Table, typename Query>
int32_t Fetch(Query query, std::vector<uint32_t>* buffer, Table** table) {
  uint32_t size = 0;
  const uint32_t first = query(nullptr, &size);
  // Only a request for a larger buffer leads on, so a source that reports plain success for an
  // empty table also ends in -10.
  if (first != IPH_ERROR_INSUFFICIENT_BUFFER) return -10;
  try {
    // Rounds up to whole words and adds one: a size of 30 gives 33 / 4 + 1 = 9 words, or 36 bytes.
    // The extra word keeps the row count readable even when the size is 0.
    buffer->assign((size + 3) / 4 + 1, 0);
  } catch (const std::bad_alloc&) {
    return -3;
  }
  auto* t = reinterpret_cast<Table*>(buffer->data());
  // The call may change size, and the row check below goes by the new value. With rows of 24 bytes
  // and a size of 52, at most (52 - 4) / 24 = 2 rows are accepted.
  if (query(t, &size) != IPH_NO_ERROR) return -10;
  // A row count larger than the answer would read past it.
  if (size < 4 || t->num_entries > (size - 4) / sizeof(t->table[0])) return -10;
  *table = t;
  return 0;
}

// Reads each table as one fetched block and converts its rows. The function pointers are null
// until bind() has succeeded, so no table may be read before that.
class IpHelpTables final : public CPmcLocalTables {
 public:
  IpHelpTables() : lib_("iphlpapi.dll") {}
  bool bind() {
    return lib_.module() != nullptr && lib_.bind("GetIpForwardTable", &forward_) &&
           lib_.bind("GetNumberOfInterfaces", &count_) && lib_.bind("GetIfTable", &if_table_) &&
           lib_.bind("GetIpAddrTable", &addr_table_);
  }

  int32_t routes(std::vector<PmcRoute>* out) override {
    std::vector<uint32_t> buf;
    IPH_ForwardTable* t = nullptr;
    const int32_t r = Fetch<IPH_ForwardTable>(
        [&](IPH_ForwardTable* p, uint32_t* s) { return forward_(p, s, 1); }, &buf, &t);
    if (r != 0) return r;
    // Cleared only after the fetch has worked, so a failed call leaves the caller's rows as they
    // were.
    out->clear();
    for (uint32_t i = 0; i < t->num_entries; ++i) {
      const IPH_ForwardRow& row = t->table[i];
      out->push_back({ntohl(row.forward_dest), ntohl(row.forward_mask), ntohl(row.forward_next_hop),
                      row.forward_type, row.forward_if_index});
    }
    return 0;
  }

  int32_t number_of_interfaces(uint32_t* count) override {
    return count_(count) == IPH_NO_ERROR ? 0 : -10;
  }

  int32_t interfaces(std::vector<PmcInterface>* out) override {
    std::vector<uint32_t> buf;
    IPH_IfTable* t = nullptr;
    const int32_t r = Fetch<IPH_IfTable>(
        [&](IPH_IfTable* p, uint32_t* s) { return if_table_(p, s, 1); }, &buf, &t);
    if (r != 0) return r;
    out->clear();
    for (uint32_t i = 0; i < t->num_entries; ++i) {
      const IPH_IfRow& row = t->table[i];
      // The row's own length is capped at the size of the field, so a larger value cannot make the
      // copy read past it.
      const uint32_t len = row.descr_len < sizeof row.descr ? row.descr_len : sizeof row.descr;
      out->push_back({std::string(reinterpret_cast<const char*>(row.descr), len), row.index, row.type});
      // The copy ends at the first zero byte, as a zero-terminated copy does.
      out->back().description.resize(std::strlen(out->back().description.c_str()));
    }
    return 0;
  }

  int32_t addresses(std::vector<PmcLocalAddress>* out) override {
    std::vector<uint32_t> buf;
    IPH_AddrTable* t = nullptr;
    const int32_t r = Fetch<IPH_AddrTable>(
        [&](IPH_AddrTable* p, uint32_t* s) { return addr_table_(p, s, 1); }, &buf, &t);
    if (r != 0) return r;
    out->clear();
    for (uint32_t i = 0; i < t->num_entries; ++i) {
      const IPH_AddrRow& row = t->table[i];
      out->push_back({row.index, ntohl(row.mask), row.bcast_addr, ntohl(row.addr)});
    }
    return 0;
  }

 private:
  // The pointers below lead into this library, so it has to stay loaded for as long as they can be
  // called.
  Library lib_;
  PFN_GetIpForwardTable forward_ = nullptr;
  PFN_GetNumberOfInterfaces count_ = nullptr;
  PFN_GetIfTable if_table_ = nullptr;
  PFN_GetIpAddrTable addr_table_ = nullptr;
};

// The columns the agent is asked for, by index; 14 ends a column list.
struct Column {
  // Counts from one: BindingList takes the entry at index - 1, so the rows of kColumns must stay
  // in index order without gaps.
  int index;
  uint32_t ids[10];
  // How many of the ids are in use; column 1 has 8, and its last two slots are zero filler that
  // must not reach the agent.
  uint32_t count;
};
// Column 1 serves number_of_interfaces, 2 to 4 interfaces, 5 to 8 addresses and 9 to 13 routes.
// The first column of each group also decides where a walk ends.
constexpr Column kColumns[] = {
    {1, {1, 3, 6, 1, 2, 1, 2, 1}, 8},           {2, {1, 3, 6, 1, 2, 1, 2, 2, 1, 1}, 10},
    {3, {1, 3, 6, 1, 2, 1, 2, 2, 1, 2}, 10},    {4, {1, 3, 6, 1, 2, 1, 2, 2, 1, 3}, 10},
    {5, {1, 3, 6, 1, 2, 1, 4, 20, 1, 1}, 10},   {6, {1, 3, 6, 1, 2, 1, 4, 20, 1, 2}, 10},
    {7, {1, 3, 6, 1, 2, 1, 4, 20, 1, 3}, 10},   {8, {1, 3, 6, 1, 2, 1, 4, 20, 1, 4}, 10},
    {9, {1, 3, 6, 1, 2, 1, 4, 21, 1, 1}, 10},   {10, {1, 3, 6, 1, 2, 1, 4, 21, 1, 2}, 10},
    {11, {1, 3, 6, 1, 2, 1, 4, 21, 1, 7}, 10},  {12, {1, 3, 6, 1, 2, 1, 4, 21, 1, 8}, 10},
    {13, {1, 3, 6, 1, 2, 1, 4, 21, 1, 11}, 10},
};
constexpr int kEndOfColumns = 14;

// A binding list whose names and values are freed with the global
// allocator, as the agent allocates them.
class BindingList {
 public:
  // Gives each binding its own heap copy of the column name. The agent replaces names as it
  // answers and the destructor frees them, so the constant ids in kColumns cannot be lent out.
  explicit BindingList(const int* columns) {
    for (const int* c = columns; *c != kEndOfColumns; ++c) {
      const Column& col = kColumns[*c - 1];
      MIB_VarBind vb{};
      vb.name.ids = static_cast<uint32_t*>(std::malloc(col.count * sizeof(uint32_t)));
      if (vb.name.ids == nullptr) {
        ok_ = false;
        break;
      }
      std::memcpy(vb.name.ids, col.ids, col.count * sizeof(uint32_t));
      vb.name.count = col.count;
      // With a null value type the destructor frees no value for a binding that was never
      // answered.
      vb.value.type = MIB_NULL;
      binds_.push_back(vb);
      // Set only once a binding exists. If the first allocation fails it stays null, ok() is
      // false, and in_column() must not be called.
      first_ = &kColumns[columns[0] - 1];
    }
    // The list points into the storage of binds_, so no binding may be added after this. A copied
    // object would point into the other's storage and free the same names.
    list_ = {binds_.data(), static_cast<uint32_t>(binds_.size())};
  }
  ~BindingList() {
    for (MIB_VarBind& vb : binds_) {
      std::free(vb.name.ids);
      const uint8_t t = vb.value.type;
      // Octet data is freed only when it is marked dynamic; other data did not come from the
      // allocator.
      if ((t == MIB_OCTETS || t == MIB_IPADDRESS || t == MIB_OPAQUE) && vb.value.u.octets.dynamic)
        std::free(vb.value.u.octets.data);
      if (t == MIB_OBJECT_ID) std::free(vb.value.u.oid.ids);
    }
  }
  BindingList(const BindingList&) = delete;
  BindingList& operator=(const BindingList&) = delete;
  bool ok() const { return ok_ && !binds_.empty(); }
  MIB_VarBindList* list() { return &list_; }
  const MIB_VarBind& at(size_t i) const { return binds_[i]; }
  // Whether the first binding still lies in its column.
  bool in_column() const {
    const MIB_Oid& n = binds_[0].name;
    // The count is tested first, so a name shorter than the column is never compared past its end.
    // For column 5 a name 1.3.6.1.2.1.4.20.1.1 plus a row suffix matches, while
    // 1.3.6.1.2.1.4.20.1.2 and its suffix does not.
    return n.count >= first_->count && std::memcmp(n.ids, first_->ids, first_->count * 4) == 0;
  }

 private:
  std::vector<MIB_VarBind> binds_;
  MIB_VarBindList list_{};
  const Column* first_ = nullptr;
  bool ok_ = true;
};

// Gives addresses in the same host order as the IP-helper source: the bytes 10, 0, 0, 1 become
// 0x0A000001. Fewer than four bytes give 0, and other types are read as an unsigned number.
uint32_t Number(const MIB_VarBind& vb) {
  const MIB_Value& v = vb.value;
  if (v.type == MIB_IPADDRESS || v.type == MIB_OCTETS) {
    if (v.u.octets.length < 4 || v.u.octets.data == nullptr) return 0;
    const uint8_t* b = v.u.octets.data;
    // The address bytes are in network order.
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  }
  return v.u.unsigned_number;
}

std::string Text(const MIB_VarBind& vb) {
  const MIB_Value& v = vb.value;
  if (v.type != MIB_OCTETS || v.u.octets.data == nullptr) return "";
  std::string s(reinterpret_cast<const char*>(v.u.octets.data), v.u.octets.length);
  // Cuts at the first zero byte, so descriptions follow the same rule as those of the IP helper.
  s.resize(std::strlen(s.c_str()));
  return s;
}

class AgentTables final : public CPmcLocalTables {
 public:
  AgentTables() : lib_("inetmib1.dll") {}
  bool bind() {
    if (lib_.module() == nullptr || !lib_.bind("SnmpExtensionInit", &init_) ||
        !lib_.bind("SnmpExtensionInitEx", &init_ex_) || !lib_.bind("SnmpExtensionQuery", &query_) ||
        !lib_.bind("SnmpExtensionTrap", &trap_))
      return false;
    void* event = nullptr;
    MIB_Oid view{};
    // A zero result means the agent did not start, which pmc_make_local_tables reports as -10. The
    // event and view it fills in are not kept.
    return init_(0, &event, &view) != 0;
  }

  int32_t routes(std::vector<PmcRoute>* out) override {
    static const int cols[] = {9, 10, 11, 12, 13, kEndOfColumns};
    // Cleared before the walk, so a walk that fails part way leaves the rows read so far in the
    // output, unlike the IP-helper source.
    out->clear();
    return walk(cols, [&](const BindingList& b) {
      // at() takes the position in cols, not the column index: at(4) is column 13, the mask, and
      // at(1) is column 10, the interface index.
      out->push_back({Number(b.at(0)), Number(b.at(4)), Number(b.at(2)), Number(b.at(3)),
                      Number(b.at(1))});
    });
  }

  int32_t number_of_interfaces(uint32_t* count) override {
    static const int cols[] = {1, kEndOfColumns};
    BindingList b(cols);
    if (!b.ok()) return -3;
    int32_t status = 0, index = 0;
    // The bare column name has no instance part, so the count is asked for with get-next, which
    // moves on to the instance behind it.
    if (query_(MIB_PDU_GETNEXT, b.list(), &status, &index) == 0 || status != 0) return -10;
    *count = Number(b.at(0));
    return 0;
  }

  int32_t interfaces(std::vector<PmcInterface>* out) override {
    static const int cols[] = {2, 3, 4, kEndOfColumns};
    out->clear();
    return walk(cols, [&](const BindingList& b) {
      out->push_back({Text(b.at(1)), Number(b.at(0)), Number(b.at(2))});
    });
  }

  int32_t addresses(std::vector<PmcLocalAddress>* out) override {
    static const int cols[] = {5, 6, 7, 8, kEndOfColumns};
    out->clear();
    return walk(cols, [&](const BindingList& b) {
      // The address is the first column asked for but the last field of the row, hence at(0) at
      // the end.
      out->push_back({Number(b.at(1)), Number(b.at(2)), Number(b.at(3)), Number(b.at(0))});
    });
  }

 private:
  // Each get-next writes the following names back into the same list, so the next round goes on
  // from there. All columns advance together and one query yields one row.
  template <typename Row>
  int32_t walk(const int* cols, Row row) {
    BindingList b(cols);
    if (!b.ok()) return -3;
    // A table cannot have more rows than its index space; the bound keeps
    // an agent that never leaves the column from looping for ever.
    for (int n = 0; n < 1 << 20; ++n) {
      int32_t status = 0, index = 0;
      if (query_(MIB_PDU_GETNEXT, b.list(), &status, &index) == 0 || status != 0) return -10;
      // Leaving the first column is the normal end of the table. This must be tested before the
      // row is used, as the values then belong to something else.
      if (!b.in_column()) return 0;
      row(b);
    }
    return -10;
  }

  Library lib_;
  PFN_SnmpExtensionInit init_ = nullptr;
  PFN_SnmpExtensionInitEx init_ex_ = nullptr;
  PFN_SnmpExtensionQuery query_ = nullptr;
  PFN_SnmpExtensionTrap trap_ = nullptr;
};

}  // namespace

// OUT is written only after the source has bound, so a failed attempt leaves it unchanged. The
// fallback in ensure_source relies on this.
int32_t pmc_make_local_tables(int kind, std::unique_ptr<CPmcLocalTables>* out) {
  if (kind == CPmcLocalTables::kIpHelp) {
    std::unique_ptr<IpHelpTables> t(new (std::nothrow) IpHelpTables);
    if (!t) return -3;
    if (!t->bind()) return -10;
    *out = std::move(t);
    return 0;
  }
  if (kind == CPmcLocalTables::kAgent) {
    std::unique_ptr<AgentTables> t(new (std::nothrow) AgentTables);
    if (!t) return -3;
    if (!t->bind()) return -10;
    *out = std::move(t);
    return 0;
  }
  return -2;
}

// The first source that binds is kept for the life of the object. After a failure source_ stays
// empty, so the next call tries again.
int32_t CPmcLocalNetwork::ensure_source() {
  std::lock_guard<std::mutex> g(lock_);
  if (source_) return 0;
  if (kind_ != CPmcLocalTables::kAny) return pmc_make_local_tables(kind_, &source_);
  const int32_t r = pmc_make_local_tables(CPmcLocalTables::kIpHelp, &source_);
  if (r == 0) return 0;
  // Any failure of the IP helper leads here, and the caller sees the agent's code.
  return pmc_make_local_tables(CPmcLocalTables::kAgent, &source_);
}

int32_t CPmcLocalNetwork::routes(std::vector<PmcRoute>* out) {
  if (out == nullptr) return -2;
  // Every binding failure becomes -8, whatever its cause; codes from the table read itself pass
  // through unchanged.
  if (ensure_source() != 0) return -8;
  return source_->routes(out);
}

int32_t CPmcLocalNetwork::number_of_interfaces(uint32_t* count) {
  if (count == nullptr) return -2;
  if (ensure_source() != 0) return -8;
  return source_->number_of_interfaces(count);
}

int32_t CPmcLocalNetwork::interfaces(std::vector<PmcInterface>* out) {
  if (out == nullptr) return -2;
  if (ensure_source() != 0) return -8;
  return source_->interfaces(out);
}

int32_t CPmcLocalNetwork::addresses(std::vector<PmcLocalAddress>* out) {
  if (out == nullptr) return -2;
  if (ensure_source() != 0) return -8;
  return source_->addresses(out);
}

// Reads the address table on the first call of a lookup and reuses it for later candidates. It
// uses source_ directly, so ensure_source must have succeeded. With several addresses on one
// interface the first one listed is taken.
int32_t CPmcLocalNetwork::address_of(uint32_t if_index, uint32_t* address) {
  if (!have_addresses_) {
    const int32_t r = source_->addresses(&addresses_);
    if (r != 0) return r;
    have_addresses_ = true;
  }
  for (const PmcLocalAddress& a : addresses_)
    if (a.if_index == if_index) {
      *address = a.address;
      return 0;
    }
  return -2;
}

int32_t CPmcLocalNetwork::source_for(IPmcNetworkAddress* destination, IPmcNetworkAddress** local) {
  if (destination == nullptr || local == nullptr || !destination->is_valid()) return -2;
  if (destination->protocol() != IPmcNetworkAddress::kUdp) return -5;
  routes_.clear();
  addresses_.clear();
  have_addresses_ = false;
  // Empties the working tables on every way out, including the early returns, so no rows outlive
  // the lookup.
  struct Drop {
    CPmcLocalNetwork* n;
    ~Drop() {
      n->routes_.clear();
      n->addresses_.clear();
      n->have_addresses_ = false;
    }
  } drop{this};
  if (ensure_source() != 0) return -8;
  int32_t r = source_->routes(&routes_);
  if (r != 0) return r;
  uint8_t o[4];
  if (!pmc_read_ipv4_text(destination->text(), o)) return -2;
  const uint32_t dest = (uint32_t{o[0]} << 24) | (uint32_t{o[1]} << 16) | (uint32_t{o[2]} << 8) | o[3];

  bool found = false;
  uint32_t chosen = 0;
  // First pass: a route to exactly this address wins whatever its mask, and the first such row
  // ends the search.
  for (const PmcRoute& route : routes_)
    if (route.destination == dest) {
      r = address_of(route.if_index, &chosen);
      if (r != 0) return r;
      found = true;
      break;
    }
  if (!found) {
    uint32_t best_mask = 0;
    for (const PmcRoute& route : routes_)
      if (route.mask > best_mask && (dest & route.mask) == (route.destination & route.mask)) {
        best_mask = route.mask;
        r = address_of(route.if_index, &chosen);
        // A better route whose interface has no address ends the lookup, even if an earlier
        // candidate had supplied one.
        if (r != 0) return r;
        found = true;
      }
  }
  // Default routes with mask 0 cannot win the pass above, so they are tried last.
  if (!found)
    for (const PmcRoute& route : routes_)
      if (route.destination == 0) {
        r = address_of(route.if_index, &chosen);
        if (r != 0) return r;
        found = true;
        break;
      }
  if (!found) return -1;
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", chosen >> 24, (chosen >> 16) & 0xFF,
                (chosen >> 8) & 0xFF, chosen & 0xFF);
  int32_t code = 0;
  IPmcNetworkAddress* a = pmc_create_network_address(&code);
  if (a == nullptr) return code;
  r = a->set(text, destination->protocol(), destination->port());
  if (r != 0) {
    // The new address has not been handed over yet, so it is released here and LOCAL stays
    // untouched.
    a->release();
    return r;
  }
  *local = a;
  return 0;
}

CPmcLocalNetwork& pmc_local_network() {
  static CPmcLocalNetwork* network = new CPmcLocalNetwork;  // lives to unload
  return *network;
}

}  // namespace pmc
