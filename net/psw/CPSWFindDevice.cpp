// Discovery: one broadcast GET of sysObjectID, the answers of supported
// models that pass the filters kept newest first.
#include "net/psw/CPSWFindDevice.h"

#include <cstring>
#include <new>

#include "net/snmp/PmsObjects.h"

namespace psw {

namespace {

// Finds supported printers by sending one broadcast request and matching the sysObjectID in the
// answers with a built-in table. create_request takes the community set before it and prepares the
// request and an empty result list, send fills that list, and next hands out one entry per call.
// Filters are looked at while answers are sorted, so they must be set before send, and a later
// change does not affect devices already found. The request and the list belong to the finder and
// are dropped by the next create_request or the destructor.
constexpr PSWModelEntry kModels[] = {
    {"1.3.6.1.4.1.63517.1.2.1.9.81.90.45.84.50.50.54.48.78", "Lumitone K2260N"},
    {"1.3.6.1.4.1.63517.1.2.1.9.81.90.45.84.50.50.54.48.87", "Lumitone K2260W"},
    {nullptr, nullptr},
};

constexpr const char* kSysObjectId = "1.3.6.1.2.1.1.2";

}  // namespace

const PSWModelEntry* psw_model_table() { return kModels; }

// The table ends at an entry with a null model. A match may go deeper but must stop at a whole
// number: an entry ending in 48.78 accepts 48.78 and 48.78.1 but not 48.781.
const PSWModelEntry* psw_match_model(const PSWModelEntry* table, const char* oid) {
  for (const PSWModelEntry* e = table; e != nullptr && e->model != nullptr; ++e) {
    const size_t n = std::strlen(e->sys_object_id);
    if (std::strncmp(oid, e->sys_object_id, n) == 0 && (oid[n] == '\0' || oid[n] == '.')) return e;
  }
  return nullptr;
}

CPSWFindDevice::~CPSWFindDevice() {
  if (request_ != nullptr) request_->release();
  drop_found();
}

void CPSWFindDevice::drop_found() {
  if (found_ == nullptr) return;
  for (CPSWFoundDevice* d = found_->head; d != nullptr;) {
    // Read before the delete, since d is gone afterwards.
    CPSWFoundDevice* next = d->next;
    delete d;
    d = next;
  }
  delete found_;
  found_ = nullptr;
}

void CPSWFindDevice::set_community(const char* community) { psw_copy_cut(community_, sizeof community_, community); }

// Takes the first empty slot. An empty prefix leaves its slot free, and when the slots are full
// the prefix is ignored.
void CPSWFindDevice::add_filter(const char* prefix) {
  for (auto& slot : filters_) {
    if (slot[0] == '\0') {
      psw_copy_cut(slot, sizeof slot, prefix);
      return;
    }
  }
}

void CPSWFindDevice::clear_filters() { std::memset(filters_, 0, sizeof filters_); }

void CPSWFindDevice::reset_position() {
  if (found_ != nullptr) found_->position = 0;
}

bool CPSWFindDevice::passes_filters(const char* oid) const {
  // Slots fill from the front, so an empty first slot means no filters and lets each identifier
  // through.
  if (filters_[0][0] == '\0') return true;
  for (const auto& slot : filters_) {
    // Compares plain text, not whole numbers: the filter 1.3.6.1.4 also passes 1.3.6.1.41.
    if (slot[0] != '\0' && std::strncmp(oid, slot, std::strlen(slot)) == 0) return true;
  }
  return false;
}

// Returns 1 and moves on by one, or 0 at the end with the buffers untouched. Each buffer needs
// kFoundField bytes.
int32_t CPSWFindDevice::next(char* address, char* model, char* unused, char* oid) {
  if (found_ == nullptr || found_->count == 0 || found_->position >= found_->count) return 0;
  CPSWFoundDevice* d = found_->head;
  for (int32_t i = 0; i < found_->position && d != nullptr; ++i) d = d->next;
  if (d == nullptr) return 0;
  psw_copy_cut(address, kFoundField, d->address);
  psw_copy_cut(model, kFoundField, d->model);
  unused[0] = '\0';
  psw_copy_cut(oid, kFoundField, d->sys_object_id);
  ++found_->position;
  return 1;
}

int32_t CPSWFindDevice::create_request(int32_t protocol, const char* address, IPSWPluginUSM* usm,
                                       uint32_t timeout_ms, uint32_t retries, uint32_t max_message) {
  (void)max_message;
  // Earlier results go first, so a failed set-up cannot leave next() giving out the devices of the
  // previous search.
  if (request_ != nullptr) request_->release();
  request_ = nullptr;
  drop_found();
  int32_t code = 0;
  request_ = pmc::pmc_create_find_device_snmp(&code);
  if (request_ == nullptr) {
    psw_log_failure("pmc_create_find_device_snmp()", code);
    return code;
  }
  int32_t found_protocol = 0;
  if ((code = request_->protocol_of_address(address, &found_protocol)) != 0) return code;
  if (found_protocol != protocol) return -2;
  PswTarget t;
  if ((code = t.set(protocol, address, usm, timeout_ms, retries, 0)) != 0) return code;
  if (community_[0] != '\0') request_->set_community(community_);
  code = request_->init(t.address, t.protocol, t.port, t.version, t.user, t.level, t.auth, t.priv, t.auth_pass,
                        t.priv_pass, t.context, static_cast<int32_t>(t.timeout_ms),
                        static_cast<int32_t>(t.retries), 0);
  if (code != 0) {
    psw_log_failure("m_pFindDeviceSnmp->init()", code);
    return code;
  }
  // Made last: a set-up that failed earlier leaves found_ null, and send then returns -8.
  found_ = new (std::nothrow) FoundList;
  return found_ == nullptr ? -3 : 0;
}

int32_t CPSWFindDevice::send(int32_t* count) { return send(kModels, count); }

int32_t CPSWFindDevice::send(const PSWModelEntry* table, int32_t* count) {
  *count = 0;
  if (request_ == nullptr || found_ == nullptr) return -8;
  table_ = table;
  int32_t code = request_->add_oid(kSysObjectId);
  if (code != 0) {
    psw_log_failure("m_pFindDeviceSnmp->add_oid_string()", code);
    return code;
  }
  pmc::IPmcPtrList* answers = nullptr;
  if ((code = request_->send_broadcast(&answers)) != 0) {
    psw_log_failure("m_pFindDeviceSnmp->send_broad_cast()", code);
    return code;
  }
  pmc::IPmcPtrListIterator* it = answers->create_iterator(&code);
  if (it == nullptr) {
    answers->release();
    return code;
  }
  for (; it->current() != nullptr; it->advance()) {
    auto* packet = static_cast<pmc::IPmsSnmpPacket*>(it->current());
    char address[256] = {};
    char oid[256] = {};
    char model[256] = {};
    pmc::IPmsSnmpTarget* from = packet->target();
    if (from != nullptr && from->address() != nullptr) psw_copy_cut(address, sizeof address, from->address()->text());
    pmc::IPmsPdu* pdu = packet->pdu();
    pmc::IPmsVarBind* first = pdu == nullptr || pdu->list() == nullptr ? nullptr : pdu->list()->at(0);
    pmc::IPmsValue* value = first == nullptr ? nullptr : first->value();
    if (value != nullptr && value->tag() == pmc::kTagOid) psw_copy_cut(oid, sizeof oid, value->as_oid()->text());
    const PSWModelEntry* entry = oid[0] == '\0' ? nullptr : psw_match_model(table_, oid);
    // An answer without an identifier value has no entry and is skipped like an unknown model;
    // neither is an error.
    if (entry == nullptr || !passes_filters(oid)) continue;
    psw_copy_cut(model, sizeof model, entry->model);
    auto* d = new (std::nothrow) CPSWFoundDevice;
    if (d == nullptr) {
      // The devices listed so far are kept and counted, though the call returns -3.
      code = -3;
      break;
    }
    psw_copy_cut(d->sys_object_id, sizeof d->sys_object_id, oid);
    psw_copy_cut(d->model, sizeof d->model, model);
    psw_copy_cut(d->address, sizeof d->address, address);
    // Added at the head, so next() gives the latest answer first. Addresses are not compared, so a
    // printer that answers twice is listed twice.
    d->next = found_->head;
    found_->head = d;
    ++found_->count;
  }
  it->release();
  answers->release();
  *count = found_->count;
  return code;
}

}  // namespace psw
