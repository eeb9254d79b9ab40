// Bindings, lists, PDUs, community targets and packets.
#include "net/snmp/PmsObjects.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace pmc {

namespace {

// Overwrites secrets so that freed memory keeps no copy of them.
void secure_zero(void* p, size_t n) {
  // Writes through a volatile pointer may not be optimised away, as a plain memset just before a
  // free could be.
  volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
  while (n-- != 0) *b++ = 0;
}

// Overwrites the current characters and leaves the length as it is. It has to run before the
// string is reassigned or destroyed, since either may free the buffer.
void wipe(std::string* s) {
  if (!s->empty()) secure_zero(&(*s)[0], s->size());
}

void set_code(int32_t* code, int32_t v) {
  if (code != nullptr) *code = v;
}
// Clearing the caller's pointer makes a second drop harmless, which the destroy methods and
// destructors rely on.
void drop(IPmsValue*& v) {
  if (v != nullptr) v->release();
  v = nullptr;
}
// Two absent values are equal; an absent and a present one are not.
bool same_value(const IPmsValue* a, const IPmsValue* b) {
  return a == nullptr ? b == nullptr : a->equals(b);
}
// A clone of V, or none for none; false when the clone failed.
bool clone_value(const IPmsValue* v, IPmsValue** out) {
  *out = nullptr;
  // Success with a null result, so that a missing value is not taken for a failed clone.
  if (v == nullptr) return true;
  *out = v->clone(nullptr);
  return *out != nullptr;
}

// A name and value pair that owns both. The destructor is private: an instance ends through
// release or through destroy with bit 0 set.
class CPmsVarBind final : public IPmsVarBind {
 public:
  void release() override { delete this; }
  IPmsVarBind* clone(int32_t* code) const override {
    auto* c = new (std::nothrow) CPmsVarBind;
    if (c == nullptr || !clone_value(name_, &c->name_) || !clone_value(value_, &c->value_)) {
      // Releasing the half-built copy also frees a name that was already cloned.
      if (c != nullptr) c->release();
      set_code(code, -3);
      return nullptr;
    }
    set_code(code, 0);
    return c;
  }
  bool equals(const IPmsVarBind* other) const override {
    return other != nullptr && same_value(name_, other->name()) && same_value(value_, other->value()) &&
           number_ == other->number();
  }
  // Takes ownership of both arguments after releasing the values held before. A null value is
  // stored as a new Null value, so after a successful call the binding has one.
  int32_t set(IPmsValue* name, IPmsValue* value) override {
    drop(name_);
    drop(value_);
    name_ = name;
    if (value == nullptr) {
      int32_t code = 0;
      value = pms_create_value(kTagNull, &code);
      if (value == nullptr) return code;
    }
    value_ = value;
    return 0;
  }
  int32_t set2(IPmsValue* name, IPmsValue* value) override { return set(name, value); }
  // Hands the values to the caller, who then owns them. A value whose out pointer is null is
  // released instead, and the binding ends up empty in either case.
  void take(IPmsValue** name, IPmsValue** value) override {
    if (name != nullptr) *name = name_; else drop(name_);
    if (value != nullptr) *value = value_; else drop(value_);
    name_ = value_ = nullptr;
  }
  void set_name(IPmsValue* name) override {
    drop(name_);
    name_ = name;
  }
  void set_value(IPmsValue* value) override {
    drop(value_);
    value_ = value;
  }
  IPmsValue* name() const override { return name_; }
  IPmsValue* value() const override { return value_; }
  int32_t number() const override { return number_; }
  void set_number(int32_t n) override { number_ = n; }
  void destroy(int32_t flags) override {
    // Bit 0 decides between deleting the object and just emptying it for further use. The list,
    // the PDU and the packet read the flag in the same way.
    if ((flags & 1) != 0) {
      delete this;
      return;
    }
    drop(name_);
    drop(value_);
  }

 private:
  ~CPmsVarBind() {
    drop(name_);
    drop(value_);
  }
  IPmsValue* name_ = nullptr;
  IPmsValue* value_ = nullptr;
  int32_t number_ = 0;
};

// An ordered list that owns its bindings. Whatever removes one either hands it to the caller or
// releases it. The error mark is separate data: comparing ignores it, and the lists made by
// cloning or moving start with 0 and 0.
class CPmsVarBindList final : public IPmsVarBindList {
 public:
  void release() override { delete this; }
  IPmsVarBindList* clone(int32_t* code) const override {
    // copy_range refuses a start at or past the end, so 0 in an empty list would give -2; an empty
    // list is cloned here instead.
    if (items_.empty()) {
      auto* c = new (std::nothrow) CPmsVarBindList;
      set_code(code, c == nullptr ? -3 : 0);
      return c;
    }
    return copy_range(0, count(), code);
  }
  bool equals(const IPmsVarBindList* other) const override {
    // Equal counts are checked first, so each position below exists in both lists. The order of
    // the bindings matters.
    if (other == nullptr || other->count() != count()) return false;
    for (uint32_t i = 0; i < count(); ++i)
      if (!items_[i]->equals(other->at(i))) return false;
    return true;
  }
  uint32_t count() const override { return static_cast<uint32_t>(items_.size()); }
  int32_t add(IPmsValue* name, IPmsValue* value) override { return add_at(name, value, false); }
  int32_t append(IPmsVarBind* b) override { return put(b, false); }
  int32_t add_front(IPmsValue* name, IPmsValue* value) override { return add_at(name, value, true); }
  int32_t insert_front(IPmsVarBind* b) override { return put(b, true); }
  int32_t remove_at(uint32_t index, IPmsVarBind** out) override {
    if (index >= items_.size()) return -2;
    IPmsVarBind* b = items_[index];
    items_.erase(items_.begin() + index);
    // Without an out pointer the removed binding is released, as nobody else would own it.
    if (out != nullptr) *out = b; else b->release();
    return 0;
  }
  void take_first(IPmsValue** name, IPmsValue** value) override {
    // On an empty list the out pointers are left untouched, so callers should initialise them to
    // tell this case apart.
    if (items_.empty()) return;
    IPmsVarBind* b = pop_first();
    // The values move out first; releasing the emptied binding then frees just the shell.
    b->take(name, value);
    b->release();
  }
  IPmsVarBind* pop_first() override {
    if (items_.empty()) return nullptr;
    IPmsVarBind* b = items_.front();
    items_.erase(items_.begin());
    return b;
  }
  IPmsVarBind* at(uint32_t index) const override { return index < items_.size() ? items_[index] : nullptr; }
  IPmsVarBindList* copy_range(uint32_t start, uint32_t n, int32_t* code) const override {
    if (start >= items_.size()) {
      set_code(code, -2);
      return nullptr;
    }
    auto* c = new (std::nothrow) CPmsVarBindList;
    if (c == nullptr) {
      set_code(code, -3);
      return nullptr;
    }
    // Written as i - start < n because start + n could wrap around in 32 bits. A range past the
    // end is cut: start 2 and n 5 in a list of four copies items 2 and 3.
    for (uint32_t i = start; i < items_.size() && i - start < n; ++i) {
      int32_t r = 0;
      IPmsVarBind* b = items_[i]->clone(&r);
      // A binding that could not be appended belongs to no list yet and is released here;
      // releasing the partial list then frees the copies made before it.
      if (b != nullptr && (r = c->append(b)) != 0) b->release();
      if (r != 0) {
        c->release();
        set_code(code, r);
        return nullptr;
      }
    }
    set_code(code, 0);
    return c;
  }
  IPmsVarBindList* move_first(uint32_t n, int32_t* code) override {
    auto* c = new (std::nothrow) CPmsVarBindList;
    if (c == nullptr) {
      set_code(code, -3);
      return nullptr;
    }
    try {
      // Asking for more bindings than there are moves them all.
      const size_t k = std::min<size_t>(n, items_.size());
      // The pointers are copied before they are erased. Just the copying can run out of memory,
      // and at that point this list is still complete.
      c->items_.assign(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(k));
      items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(k));
    } catch (const std::bad_alloc&) {
      // The bindings still belong to this list, so the new one must forget them before its release
      // would free them.
      c->items_.clear();
      c->release();
      set_code(code, -3);
      return nullptr;
    }
    set_code(code, 0);
    return c;
  }
  void number_bindings(int32_t value) override {
    // The last binding gets the value and the others get 100: with three bindings and the value 5
    // the numbers become 100, 100, 5.
    for (size_t i = 0; i < items_.size(); ++i) items_[i]->set_number(i + 1 == items_.size() ? value : 100);
  }
  void number_all(int32_t value) override {
    for (IPmsVarBind* b : items_) b->set_number(value);
  }
  void destroy(int32_t flags) override {
    if ((flags & 1) != 0) {
      delete this;
      return;
    }
    clear_items();
  }
  void set_error_mark(int32_t status, int32_t index) override {
    status_ = status;
    index_ = index;
  }
  int32_t error_status() const override { return status_; }
  int32_t error_index() const override { return index_; }

 private:
  ~CPmsVarBindList() { clear_items(); }
  void clear_items() {
    for (IPmsVarBind* b : items_) b->release();
    items_.clear();
  }
  // The single place where a binding enters the list. On -2 or -3 the list is unchanged and the
  // binding has not been taken over.
  int32_t put(IPmsVarBind* b, bool front) {
    if (b == nullptr) return -2;
    try {
      // Inserting at the front shifts all the other pointers, so building a long list that way
      // costs quadratic time.
      items_.insert(front ? items_.begin() : items_.end(), b);
    } catch (const std::bad_alloc&) {
      return -3;
    }
    return 0;
  }
  int32_t add_at(IPmsValue* name, IPmsValue* value, bool front) {
    if (name == nullptr) return -2;
    int32_t code = 0;
    IPmsVarBind* b = pms_create_varbind(&code);
    if (b == nullptr) return code;
    // The binding is released if either step fails, together with the values it has taken by then.
    if ((code = b->set(name, value)) == 0 && (code = put(b, front)) == 0) return 0;
    b->release();
    return code;
  }
  std::vector<IPmsVarBind*> items_;
  int32_t status_ = 0;
  int32_t index_ = 0;
};

// A PDU that owns its binding list, time stamp and trap identifier. The list is created when the
// first binding is added, so list() can be null, and a missing list does not compare equal to an
// empty one.
class CPmsPdu final : public IPmsPdu {
 public:
  void release() override { delete this; }
  void clear() override {
    // The request id survives a clear, and the error status becomes -1 where a new PDU has 0.
    drop_parts();
    type_ = -1;
    status_ = -1;
    index_ = 0;
  }
  IPmsPdu* clone(int32_t* code) const override {
    auto* c = new (std::nothrow) CPmsPdu;
    int32_t r = c == nullptr ? -3 : c->assign(this);
    if (r != 0 && c != nullptr) {
      c->release();
      c = nullptr;
    }
    set_code(code, r);
    return c;
  }
  int32_t assign(const IPmsPdu* other) override {
    // The fields are replaced before the list is cloned, so a failure while cloning the list
    // leaves the new fields next to the old list.
    if (const int32_t r = assign_fields(other); r != 0) return r;
    IPmsVarBindList* l = nullptr;
    if (other->list() != nullptr) {
      int32_t r = 0;
      l = other->list()->clone(&r);
      if (l == nullptr) return r;
    }
    set_list(l);
    return 0;
  }
  int32_t assign_fields(const IPmsPdu* other) override {
    if (other == nullptr) return -2;
    IPmsValue* ts = nullptr;
    IPmsValue* trap = nullptr;
    // Both clones are made before anything is changed, so -3 leaves this PDU as it was, and
    // assigning a PDU to itself does not free the values being copied.
    if (!clone_value(other->time_stamp(), &ts) || !clone_value(other->trap_oid(), &trap)) {
      // The trap identifier is cloned last and is null on any failure, so the time stamp is all
      // there is to free.
      drop(ts);
      return -3;
    }
    type_ = other->type();
    id_ = other->request_id();
    status_ = other->error_status();
    index_ = other->error_index();
    drop(ts_);
    drop(trap_);
    ts_ = ts;
    trap_ = trap;
    return 0;
  }
  bool equals(const IPmsPdu* other) const override {
    // A PDU without a type, -1, equals nothing, not even itself.
    if (other == nullptr || type_ == -1 || other->type() != type_) return false;
    // Traps are compared by identifier and time stamp, other types by request id and error fields;
    // the fields of the other group are ignored.
    if (type_ == kPduTrap) {
      if (!same_value(trap_, other->trap_oid()) || !same_value(ts_, other->time_stamp())) return false;
    } else if (id_ != other->request_id() || index_ != other->error_index() || status_ != other->error_status()) {
      return false;
    }
    return list_ == nullptr ? other->list() == nullptr : list_->equals(other->list());
  }
  int32_t type() const override { return type_; }
  void set_type(int32_t t) override { type_ = t; }
  IPmsVarBindList* list() const override { return list_; }
  void set_list(IPmsVarBindList* l) override {
    // Setting the list already held must not release it, hence the comparison of pointers.
    if (list_ != nullptr && list_ != l) list_->release();
    list_ = l;
  }
  IPmsVarBindList* take_list() override {
    IPmsVarBindList* l = list_;
    // Ownership passes to the caller; clearing the member keeps the destructor from freeing the
    // list.
    list_ = nullptr;
    return l;
  }
  int32_t add(IPmsValue* n, IPmsValue* v) override {
    const int32_t r = ensure_list();
    return r != 0 ? r : list_->add(n, v);
  }
  int32_t append(IPmsVarBind* b) override {
    const int32_t r = ensure_list();
    return r != 0 ? r : list_->append(b);
  }
  int32_t add_front(IPmsValue* n, IPmsValue* v) override {
    const int32_t r = ensure_list();
    return r != 0 ? r : list_->add_front(n, v);
  }
  int32_t insert_front(IPmsVarBind* b) override {
    const int32_t r = ensure_list();
    return r != 0 ? r : list_->insert_front(b);
  }
  void take_first(IPmsValue** n, IPmsValue** v) override {
    if (list_ != nullptr) list_->take_first(n, v);
  }
  IPmsVarBind* pop_first() override { return list_ == nullptr ? nullptr : list_->pop_first(); }
  int32_t request_id() const override { return id_; }
  int32_t error_status() const override { return status_; }
  int32_t error_index() const override { return index_; }
  void set_request_id(int32_t id) override { id_ = id; }
  void set_error_status(int32_t s) override { status_ = s; }
  void set_error_index(int32_t i) override { index_ = i; }
  IPmsValue* time_stamp() const override { return ts_; }
  IPmsValue* trap_oid() const override { return trap_; }
  IPmsValue* take_time_stamp() override {
    IPmsValue* v = ts_;
    ts_ = nullptr;
    return v;
  }
  IPmsValue* take_trap_oid() override {
    IPmsValue* v = trap_;
    trap_ = nullptr;
    return v;
  }
  int32_t set_time_stamp(IPmsValue* v) override {
    // A value with the wrong tag is refused with -2 and stays the caller's; an accepted one is
    // owned by the PDU.
    if (v == nullptr || v->tag() != kTagTimeTicks) return -2;
    drop(ts_);
    ts_ = v;
    return 0;
  }
  int32_t set_trap_oid(IPmsValue* v) override {
    // The same rule as for the time stamp, but for an object identifier.
    if (v == nullptr || v->tag() != kTagOid) return -2;
    drop(trap_);
    trap_ = v;
    return 0;
  }
  void destroy(int32_t flags) override {
    if ((flags & 1) != 0) delete this; else drop_parts();
  }

 private:
  ~CPmsPdu() { drop_parts(); }
  void drop_parts() {
    set_list(nullptr);
    drop(ts_);
    drop(trap_);
  }
  // The adding methods call this first. When it fails list_ stays null, so they have to return its
  // code before using the list.
  int32_t ensure_list() {
    if (list_ != nullptr) return 0;
    int32_t code = 0;
    list_ = pms_create_varbind_list(&code);
    return code;
  }
  int32_t type_ = -1;
  int32_t id_ = 0;
  int32_t status_ = 0;
  int32_t index_ = 0;
  IPmsVarBindList* list_ = nullptr;
  IPmsValue* ts_ = nullptr;
  IPmsValue* trap_ = nullptr;
};

// The common part of both target classes.  IFACE is the class's own
// interface; KIND its target_kind().
template <class Iface, int32_t Kind>
class CPmsTargetBase : public Iface {
 public:
  void release() override { delete this; }
  int32_t assign_common(const IPmsSnmpTarget* other) override {
    // Works between target classes, since it reads through the common interface alone. The address
    // comes first because it is the one step that can fail, so the numbers are copied only once it
    // has succeeded. The responder is not copied.
    if (other == nullptr) return -2;
    if (other == this) return 0;
    if (const int32_t r = set_address(other->address()); r != 0) return r;
    version_ = other->version();
    timeout_ = other->timeout_ms();
    retries_ = other->retries();
    max_size_ = other->max_size();
    port_ = other->port();
    return 0;
  }
  void reset() override {
    // Version and timeout go back to -1, their value in a new target. The responder is kept.
    version_ = timeout_ = -1;
    retries_ = max_size_ = 0;
    port_ = 0;
    set_address(nullptr);
  }
  int32_t version() const override { return version_; }
  void set_version(int32_t v) override { version_ = v; }
  int32_t timeout_ms() const override { return timeout_; }
  void set_timeout_ms(int32_t ms) override { timeout_ = ms; }
  int32_t retries() const override { return retries_; }
  void set_retries(int32_t n) override { retries_ = n; }
  int32_t max_size() const override { return max_size_; }
  void set_max_size(int32_t n) override { max_size_ = n; }
  uint16_t port() const override { return port_; }
  void set_port(uint16_t p) override { port_ = p; }
  int32_t set_address(IPmcNetworkAddress* a) override {
    // The held address may be passed back in, as after s.set_address(s.address()). Without this
    // test it would be released below and then cloned.
    if (a == address_) return 0;
    if (address_ != nullptr) address_->release();
    address_ = nullptr;
    if (a == nullptr) return 0;
    // The target keeps a clone and the caller keeps its own object. The old address is already
    // gone here, so a failed clone leaves the target without one.
    return a->clone(&address_);
  }
  IPmcNetworkAddress* address() const override { return address_; }
  void query_interface(int32_t kind, void** out) override {
    // The result is a borrowed pointer: no reference is counted, and the caller must not release
    // it on top of the target. It has to be cast back from void* to the very interface asked for,
    // as own_of does.
    if (out == nullptr) return;
    if (kind == kTargetQueryBase || kind == kTargetQueryCommon) {
      *out = static_cast<IPmsSnmpTarget*>(this);
    } else if (kind == own_kind() || kind == own_kind() - 1) {
      *out = static_cast<Iface*>(this);
    } else {
      *out = nullptr;
    }
  }
  int32_t target_kind() const override { return Kind; }
  int32_t set_responder(IPmcNetworkAddress* a) override {
    if (responder_ != nullptr) responder_->release();
    responder_ = nullptr;
    return a == nullptr ? 0 : a->clone(&responder_);
  }
  IPmcNetworkAddress* responder() const override { return responder_; }

 protected:
  // The query number by which a class recognises its own kind, derived from the template argument.
  static constexpr int32_t own_kind() { return Kind == kTargetClassCommunity ? kTargetQueryCommunity : kTargetQueryV3; }
  // The source's own class interface, or NULL.
  static Iface* own_of(const IPmsSnmpTarget* other) {
    void* p = nullptr;
    // query_interface is not const although it changes nothing in the target, hence the cast.
    if (other != nullptr) const_cast<IPmsSnmpTarget*>(other)->query_interface(own_kind(), &p);
    return static_cast<Iface*>(p);
  }
  virtual ~CPmsTargetBase() {
    if (address_ != nullptr) address_->release();
    if (responder_ != nullptr) responder_->release();
  }

 private:
  int32_t version_ = -1;
  int32_t timeout_ = -1;
  int32_t retries_ = 0;
  int32_t max_size_ = 0;
  uint16_t port_ = 0;
  IPmcNetworkAddress* address_ = nullptr;
  IPmcNetworkAddress* responder_ = nullptr;
};

// Cloning is a new object plus assign, so a field that assign leaves out is missing from clones
// too.
template <class T>
IPmsSnmpTarget* clone_target(const T* self, int32_t* code) {
  auto* c = new (std::nothrow) T;
  int32_t r = c == nullptr ? -3 : c->assign(self);
  if (r != 0 && c != nullptr) {
    c->release();
    c = nullptr;
  }
  set_code(code, r);
  return c;
}

// A target identified by its community text. A null community and an empty one are different
// states, which is why the flag is kept beside the string.
class CPmsCommunityTarget final : public CPmsTargetBase<IPmsCommunityTarget, kTargetClassCommunity> {
 public:
  IPmsSnmpTarget* clone(int32_t* code) const override { return clone_target(this, code); }
  int32_t assign(const IPmsSnmpTarget* other) override {
    if (const int32_t r = assign_common(other); r != 0) return r;
    const IPmsCommunityTarget* o = own_of(other);
    // A source of another class gives -2, but by now its common fields have been copied.
    if (o == nullptr) return -2;
    // set_community wipes the old text before it reads the new one, so a target assigned to itself
    // would lose its community without this test.
    return o == this ? 0 : set_community(o->community());
  }
  bool equals(const IPmsSnmpTarget* other) const override {
    const IPmsCommunityTarget* o = own_of(other);
    if (o == nullptr) return false;
    // Equality rests on the community alone: two targets with different addresses or timeouts
    // compare equal if it matches.
    const char* c = o->community();
    return has_community_ ? c != nullptr && community_ == c : c == nullptr;
  }
  void reset() override {
    CPmsTargetBase::reset();
    set_community(nullptr);
  }
  int32_t set_community(const char* text) override {
    // The old text is overwritten while its buffer is still held; the assignment may free it. TEXT
    // therefore must not point into this string.
    wipe(&community_);
    try {
      community_ = text == nullptr ? "" : text;
    } catch (const std::bad_alloc&) {
      // After a failed copy the target counts as having no community, so the wiped remains are not
      // handed out.
      has_community_ = false;
      return -3;
    }
    has_community_ = text != nullptr;
    return 0;
  }
  const char* community() const override { return has_community_ ? community_.c_str() : nullptr; }

 private:
  ~CPmsCommunityTarget() override { wipe(&community_); }
  std::string community_;
  bool has_community_ = false;
};

// One SNMPv3 text value: kept in a byte string, read as "" when empty.
class SecretText {
 public:
  SecretText() : s_(pmc_create_octet_string(nullptr)) {}
  ~SecretText() {
    clear();
    if (s_ != nullptr) s_->release();
  }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  // The constructor cannot report a failed allocation, so the owner must ask here before the first
  // use; set and text use the string unchecked.
  bool ok() const { return s_ != nullptr; }
  int32_t set(const uint8_t* bytes, uint32_t length) {
    // Clearing comes before the new bytes are read, so they must not come from this object's own
    // buffer.
    clear();
    return s_->assign(bytes, length);
  }
  int32_t set(const char* text) {
    // A null text is stored as an empty value.
    return set(reinterpret_cast<const uint8_t*>(text), text == nullptr ? 0 : static_cast<uint32_t>(std::strlen(text)));
  }
  const char* text() const { return s_->text(); }
  const IPmcOctetString* string() const { return s_; }
  bool operator==(const SecretText& o) const { return s_->equals_string(o.s_); }

 private:
  // Pass phrases leave no copy behind in freed memory.
  void clear() {
    // Overwrites the string's bytes in place through the const accessor and leaves the length
    // unchanged; the caller then assigns or releases the string.
    if (s_ != nullptr && s_->length() != 0) secure_zero(const_cast<uint8_t*>(s_->data()), s_->length());
  }
  IPmcOctetString* s_;
};

// A target for SNMPv3 with its user, protocols and pass phrases. It owns copies of all texts, so
// callers may free theirs after a set.
class CPmsV3Target final : public CPmsTargetBase<IPmsV3Target, kTargetClassV3> {
 public:
  // True when all five strings were allocated; pms_create_v3_target gives up the object otherwise.
  bool init() const { return user_.ok() && auth_.ok() && priv_.ok() && context_.ok() && engine_.ok(); }
  IPmsSnmpTarget* clone(int32_t* code) const override { return clone_target(this, code); }
  int32_t assign(const IPmsSnmpTarget* other) override {
    if (const int32_t r = assign_common(other); r != 0) return r;
    const IPmsV3Target* o = own_of(other);
    if (o == nullptr) return -2;
    // Needed for the same reason as in the community target: the setters clear their string before
    // they read the source.
    if (o == this) return 0;
    int32_t r = set_user(o->user());
    // Each step runs only while r is 0, so the first error is the one returned, and the fields
    // after it keep their old values.
    if (r == 0) r = set_security_level(o->security_level());
    if (r == 0) r = set_auth_protocol(o->auth_protocol());
    if (r == 0) r = set_priv_protocol(o->priv_protocol());
    if (r == 0) r = set_auth_pass(o->auth_pass());
    if (r == 0) r = set_priv_pass(o->priv_pass());
    if (r == 0) r = set_context(o->context());
    const IPmcOctetString* e = o->engine_id();
    if (r == 0) r = set_engine_id(e == nullptr ? nullptr : e->data(), e == nullptr ? 0 : e->length());
    return r;
  }
  bool equals(const IPmsSnmpTarget* other) const override {
    const IPmsV3Target* o = own_of(other);
    if (o == nullptr) return false;
    // Compares the user, the level, the protocols, the pass phrases and the context. Address,
    // port, timing and engine id do not count.
    return std::strcmp(user(), o->user()) == 0 && level_ == o->security_level() &&
           auth_protocol_ == o->auth_protocol() && priv_protocol_ == o->priv_protocol() &&
           std::strcmp(auth_pass(), o->auth_pass()) == 0 && std::strcmp(priv_pass(), o->priv_pass()) == 0 &&
           std::strcmp(context(), o->context()) == 0;
  }
  int32_t set_user(const char* name) override {
    // A name that is too long is refused before the stored one is touched.
    if (name != nullptr && std::strlen(name) > kMaxUserName) return -2;
    return user_.set(name);
  }
  int32_t set_security_level(int32_t level) override {
    level_ = level;
    return 0;
  }
  int32_t set_auth_protocol(int32_t protocol) override {
    auth_protocol_ = protocol;
    return 0;
  }
  int32_t set_priv_protocol(int32_t protocol) override {
    priv_protocol_ = protocol;
    return 0;
  }
  int32_t set_auth_pass(const char* phrase) override { return auth_.set(phrase); }
  int32_t set_priv_pass(const char* phrase) override { return priv_.set(phrase); }
  int32_t set_context(const char* name) override { return context_.set(name); }
  int32_t set_engine_id(const uint8_t* bytes, uint32_t length) override {
    // The id is binary and may contain zero bytes, so it comes with a length; null bytes clear it
    // whatever the length says.
    return engine_.set(bytes, bytes == nullptr ? 0 : length);
  }
  const char* user() const override { return user_.text(); }
  const char* auth_pass() const override { return auth_.text(); }
  const char* priv_pass() const override { return priv_.text(); }
  const char* context() const override { return context_.text(); }
  int32_t security_level() const override { return level_; }
  int32_t auth_protocol() const override { return auth_protocol_; }
  int32_t priv_protocol() const override { return priv_protocol_; }
  const IPmcOctetString* engine_id() const override { return engine_.string(); }

 private:
  ~CPmsV3Target() override = default;
  SecretText user_, auth_, priv_, context_, engine_;
  int32_t level_ = 0;
  int32_t auth_protocol_ = 0;
  int32_t priv_protocol_ = 0;
};

// Joins a target and a PDU, both owned and both optional, with a byte buffer that lives as long as
// the packet. The setters take ownership, and the take methods give it back and leave the packet
// without that part.
class CPmsSnmpPacket final : public IPmsSnmpPacket {
 public:
  bool init() {
    buffer_ = CPmcByteBuffer::create(nullptr);
    return buffer_ != nullptr;
  }
  void release() override { delete this; }
  IPmsSnmpPacket* clone(int32_t* code) const override {
    auto* c = new (std::nothrow) CPmsSnmpPacket;
    // Later steps test r before they touch c, so a failed allocation is not dereferenced. The copy
    // gets a buffer of its own, and the contents of this packet's buffer are not carried over.
    int32_t r = c == nullptr || !c->init() ? -3 : 0;
    // If the clone comes back null without an error code, it is reported as -3, so a null part
    // does not pass for success.
    if (r == 0 && target_ != nullptr && (c->target_ = target_->clone(&r)) == nullptr) r = r != 0 ? r : -3;
    if (r == 0 && pdu_ != nullptr && (c->pdu_ = pdu_->clone(&r)) == nullptr) r = r != 0 ? r : -3;
    if (r != 0 && c != nullptr) {
      c->release();
      c = nullptr;
    }
    set_code(code, r);
    return c;
  }
  bool equals(const IPmsSnmpPacket* o) const override {
    if (o == nullptr) return false;
    // The buffer plays no part in equality; a missing PDU or target matches just another missing
    // one.
    const bool pdus = pdu_ == nullptr ? o->pdu() == nullptr : pdu_->equals(o->pdu());
    const bool targets = target_ == nullptr ? o->target() == nullptr : target_->equals(o->target());
    return pdus && targets;
  }
  void set_target(IPmsSnmpTarget* t) override {
    // Passing the target already held must not free it; set_pdu keeps the same rule.
    if (target_ != nullptr && target_ != t) target_->release();
    target_ = t;
  }
  void set_pdu(IPmsPdu* p) override {
    if (pdu_ != nullptr && pdu_ != p) pdu_->release();
    pdu_ = p;
  }
  IPmsSnmpTarget* take_target() override {
    IPmsSnmpTarget* t = target_;
    target_ = nullptr;
    return t;
  }
  IPmsPdu* take_pdu() override {
    IPmsPdu* p = pdu_;
    pdu_ = nullptr;
    return p;
  }
  IPmsSnmpTarget* target() const override { return target_; }
  IPmsPdu* pdu() const override { return pdu_; }
  void destroy(int32_t flags) override {
    if ((flags & 1) != 0) {
      delete this;
      return;
    }
    // Without bit 0 the buffer is kept, so the packet can be filled again.
    set_target(nullptr);
    set_pdu(nullptr);
  }
  CPmcByteBuffer* buffer() override { return buffer_; }

 private:
  ~CPmsSnmpPacket() {
    set_target(nullptr);
    set_pdu(nullptr);
    if (buffer_ != nullptr) buffer_->destroy();
  }
  IPmsSnmpTarget* target_ = nullptr;
  IPmsPdu* pdu_ = nullptr;
  CPmcByteBuffer* buffer_ = nullptr;
};

// For classes that are complete after construction. Those that allocate more, the v3 target and
// the packet, have creators of their own that also check init.
template <class T>
T* make(int32_t* code) {
  T* t = new (std::nothrow) T;
  set_code(code, t == nullptr ? -3 : 0);
  return t;
}

}  // namespace

IPmsVarBind* pms_create_varbind(int32_t* code) { return make<CPmsVarBind>(code); }
IPmsVarBindList* pms_create_varbind_list(int32_t* code) { return make<CPmsVarBindList>(code); }
IPmsPdu* pms_create_pdu(int32_t* code) { return make<CPmsPdu>(code); }
IPmsCommunityTarget* pms_create_community_target(int32_t* code) { return make<CPmsCommunityTarget>(code); }

IPmsSnmpTarget* pms_new_community_target(void* outer, int32_t* code) {
  // An outer object is refused with -2, so this creator makes stand-alone targets.
  if (outer != nullptr) {
    set_code(code, -2);
    return nullptr;
  }
  return pms_create_community_target(code);
}

IPmsV3Target* pms_create_v3_target(int32_t* code) {
  auto* t = new (std::nothrow) CPmsV3Target;
  // A target that lacks one of its strings is released and reported as -3, because its setters
  // would use the missing string.
  if (t == nullptr || !t->init()) {
    if (t != nullptr) t->release();
    set_code(code, -3);
    return nullptr;
  }
  set_code(code, 0);
  return t;
}

// Gives the community interface of a target, or null if there is no target or it is of another
// class. The pointer is borrowed and lasts as long as the target.
IPmsCommunityTarget* pms_community_of(const IPmsSnmpTarget* target) {
  void* p = nullptr;
  if (target != nullptr) const_cast<IPmsSnmpTarget*>(target)->query_interface(kTargetQueryCommunity, &p);
  return static_cast<IPmsCommunityTarget*>(p);
}

// The counterpart for v3 targets, with the same borrowed result.
IPmsV3Target* pms_v3_of(const IPmsSnmpTarget* target) {
  void* p = nullptr;
  if (target != nullptr) const_cast<IPmsSnmpTarget*>(target)->query_interface(kTargetQueryV3, &p);
  return static_cast<IPmsV3Target*>(p);
}
IPmsSnmpPacket* pms_create_packet(int32_t* code) {
  auto* p = new (std::nothrow) CPmsSnmpPacket;
  // Without its buffer a packet is not handed out, so buffer() is not null for packets made here.
  if (p == nullptr || !p->init()) {
    if (p != nullptr) p->release();
    set_code(code, -3);
    return nullptr;
  }
  set_code(code, 0);
  return p;
}

}  // namespace pmc
