// Shared request steps, text copies and the OEM code page conversion.
#include "net/psw/PSWCommon.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "net/log/PmcConfig.h"
#include "net/log/PmcLog.h"

namespace psw {

// Carries the SNMP steps that the other objects build on, together with the text conversions.
// PswTarget::set gathers address, port and parameters, PswRequest turns a target into one request
// object, and psw_walk uses both to hand answered rows to a callback; psw_int, psw_bytes and their
// siblings read the columns of such a row. The request steps use data_ without a null check, so
// open must have succeeded first. The OEM converter is shared by the whole process and used under
// its lock.
void psw_log_failure(const char* step, int32_t code) {
  pmc::pmc_log("PSW", pmc::kLevelError, "%s failed: %d.", step, code);
}

void psw_copy_cut(char* dst, size_t room, const char* src) {
  // A null SRC gives an empty text. ROOM must be at least 1, because room - 1 wraps at 0; with
  // room 4, "abcdef" becomes "abc" and the terminator lands in dst[3].
  const size_t n = src == nullptr ? 0 : ::strnlen(src, room - 1);
  if (n != 0) std::memcpy(dst, src, n);
  dst[n] = '\0';
}

void psw_copy_bytes(char* dst, size_t room, const uint8_t* data, size_t length) {
  size_t n = 0;
  while (data != nullptr && n < length && n + 1 < room && data[n] != 0) {
    dst[n] = static_cast<char>(data[n]);
    ++n;
  }
  dst[n] = '\0';
}

namespace {

// One UTF-8 to UTF-16 and one UTF-16 to OEM converter per process; iconv
// descriptors keep state, so every use holds the lock.
struct OemConverter {
  std::mutex lock;
  iconv_t to_wide = reinterpret_cast<iconv_t>(-1);
  iconv_t to_oem = reinterpret_cast<iconv_t>(-1);
  OemConverter() {
    // The page is read once, when the converter is built, so a later configuration change does not
    // reach a running process.
    const std::string page = pmc::pmc_config().get(kConfigOemCodePage, std::to_string(kDefaultOemCodePage));
    uint32_t number = 0;
    // A setting of 850 becomes the name CP850. A text that is no number, a zero, or a page unknown
    // to iconv leaves to_oem at -1 and leads to the fallback.
    if (pmc::pmc_config_number(page, &number) && number > 0) to_oem = iconv_open(("CP" + std::to_string(number)).c_str(), "UTF-16LE");
    if (to_oem == reinterpret_cast<iconv_t>(-1)) {
      pmc::pmc_log("PSW", pmc::kLevelWarn, "OEM code page %s unknown, using %d.", page.c_str(), kDefaultOemCodePage);
      to_oem = iconv_open("CP437", "UTF-16LE");
    }
    // Naming the byte order keeps a byte order mark out of the output and matches the input that
    // to_oem was opened for.
    to_wide = iconv_open("UTF-16LE", "UTF-8");
  }
  ~OemConverter() {
    if (to_wide != reinterpret_cast<iconv_t>(-1)) iconv_close(to_wide);
    if (to_oem != reinterpret_cast<iconv_t>(-1)) iconv_close(to_oem);
  }
};

OemConverter& converter() {
  static OemConverter c;
  return c;
}

// The length of the UTF-8 sequence that starts with LEAD (1 for a byte
// that cannot start one).
size_t sequence_length(uint8_t lead) {
  // Continuation bytes 0x80 to 0xBF take this branch together with ASCII.
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// Whether the N bytes at P are one well-formed UTF-8 sequence.
bool whole_sequence(const uint8_t* p, size_t n) {
  if (n == 1) return p[0] < 0x80;
  // 0xC0 and 0xC1 could only start overlong forms of ASCII, and lead bytes above 0xF4 would go
  // past U+10FFFF.
  if (p[0] < 0xC2 || p[0] > 0xF4) return false;
  for (size_t k = 1; k < n; ++k) {
    if ((p[k] & 0xC0) != 0x80) return false;
  }
  return true;
}

}  // namespace

void psw_utf8_to_oem(char* dst, size_t room, const uint8_t* data, size_t length) {
  size_t out = 0;
  OemConverter& c = converter();
  std::lock_guard<std::mutex> hold(c.lock);
  const bool usable = c.to_wide != reinterpret_cast<iconv_t>(-1) && c.to_oem != reinterpret_cast<iconv_t>(-1);
  size_t i = 0;
  while (i < length && data[i] != 0 && out + 1 < room) {
    // One character at a time, so that one without a mapping costs one '?'
    // and the rest still converts.
    const size_t n = data[i] < 0x80 ? 1 : sequence_length(data[i]);
    char oem[8];
    size_t made = 0;
    if (usable && i + n <= length) {
      // One character needs at most a surrogate pair, 4 bytes, so 8 are enough.
      char wide[8];
      char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(data + i));
      size_t in_left = n;
      char* w = wide;
      size_t w_left = sizeof wide;
      // The call with null arguments returns the descriptor to its initial state, so a character
      // that failed earlier cannot affect this one.
      iconv(c.to_wide, nullptr, nullptr, nullptr, nullptr);
      if (iconv(c.to_wide, &in, &in_left, &w, &w_left) != static_cast<size_t>(-1) && in_left == 0) {
        char* wi = wide;
        size_t wi_left = sizeof wide - w_left;
        char* o = oem;
        size_t o_left = sizeof oem;
        iconv(c.to_oem, nullptr, nullptr, nullptr, nullptr);
        if (iconv(c.to_oem, &wi, &wi_left, &o, &o_left) != static_cast<size_t>(-1) && wi_left == 0)
          made = sizeof oem - o_left;
      }
    }
    size_t used = n;
    if (made == 0) {
      oem[0] = '?';
      made = 1;
      // A malformed lead byte costs only itself; a whole sequence that is
      // merely unmappable is skipped as one character.
      if (!usable || i + n > length || !whole_sequence(data + i, n)) used = i + n > length ? length - i : 1;
    }
    // A character that yields several bytes is written whole or not at all, and one byte stays
    // free for the terminator.
    if (out + made >= room) break;
    std::memcpy(dst + out, oem, made);
    out += made;
    i += used;
  }
  dst[out] = '\0';
}

// PROTOCOL is the internal code, where UDP over IPv6 is 4 and not 5.
uint16_t psw_port_of(int32_t protocol) {
  if (protocol == kProtocolIpx) return 36879;
  if (protocol != kProtocolIpv4 && protocol != kProtocolIpv6) return 0;
  return pmc::pms_agent_port();
}

int32_t PswTarget::set(int32_t proto, const char* addr, IPSWPluginUSM* usm, uint32_t wait, uint32_t tries,
                       uint32_t max) {
  psw_copy_cut(address, sizeof address, addr);
  protocol = proto;
  port = psw_port_of(proto);
  // On -2 the address, protocol and port are already replaced, while the other fields keep their
  // old values.
  if (port == 0) return -2;
  timeout_ms = wait;
  retries = tries;
  max_message = max;
  if (usm != nullptr) {
    version = usm->snmp_version();
    // The texts are borrowed, not copied, so USM must outlive the use of this target.
    user = usm->security_name();
    level = usm->security_level();
    auth = usm->auth_protocol();
    priv = usm->priv_protocol();
    auth_pass = usm->auth_pass_phrase();
    priv_pass = usm->priv_pass_phrase();
    context = usm->context_name();
  }
  return 0;
}

PswRequest::~PswRequest() {
  if (data_ != nullptr) data_->release();
}

int32_t PswRequest::open(const PswTarget& t, const char* community) {
  int32_t code = 0;
  // Call open once for each holder: data_ is overwritten here, and the destructor releases just
  // the object it then holds.
  data_ = pmc::pmc_create_get_data(&code);
  if (data_ == nullptr) {
    psw_log_failure("pmc_create_get_data()", code);
    return code;
  }
  if (community != nullptr) data_->set_community(community);
  code = data_->init(t.address, t.protocol, t.port, t.version, t.user, t.level, t.auth, t.priv, t.auth_pass,
                     t.priv_pass, t.context, static_cast<int32_t>(t.timeout_ms), static_cast<int32_t>(t.retries),
                     static_cast<int32_t>(t.max_message));
  // After a failed init the object stays in data_ and is released with the holder.
  if (code != 0) psw_log_failure("pGetData->init()", code);
  return code;
}

int32_t PswRequest::add(const char* oid, bool instance_zero) {
  const int32_t code = data_->add_oid(oid, instance_zero);
  if (code != 0) psw_log_failure("pGetData->add_oid_string()", code);
  return code;
}

int32_t PswRequest::add_value(const char* oid, const char* subid, int32_t value) {
  const int32_t code = data_->add_oid_value(oid, subid, value);
  if (code != 0) psw_log_failure("pGetData->add_oid_string()", code);
  return code;
}

int32_t PswRequest::text(char* out256, bool log) {
  const int32_t code = data_->get_text(out256);
  if (code != 0 && log) psw_log_failure("pGetData->get_data()", code);
  return code;
}

int32_t PswRequest::integer(int32_t* out, bool log) {
  const int32_t code = data_->get_integer(out);
  if (code != 0 && log) psw_log_failure("pGetData->get_data()", code);
  return code;
}

int32_t PswRequest::set() {
  const int32_t code = data_->set();
  if (code != 0) psw_log_failure("pGetData->set_data()", code);
  return code;
}

int32_t psw_walk(const PswTarget& target, const char* community, const char* const* columns, size_t count,
                 const std::function<int32_t(pmc::IPmsVarBindList* row)>& row) {
  PswRequest request;
  int32_t code = request.open(target, community);
  // COLUMNS needs at least one entry, because columns[0] is also the one walked below.
  for (size_t i = 0; code == 0 && i < count; ++i) code = request.add(columns[i], false);
  if (code != 0) return code;
  pmc::IPmcPtrList* rows = pmc::pms_create_pdu_list(&code);
  if (rows == nullptr) return code;
  const int32_t walked = request.get()->walk(rows, columns[0]);
  if (walked != 0) psw_log_failure("pGetData->get_data()", walked);
  pmc::IPmcPtrListIterator* it = rows->create_iterator(&code);
  for (; it != nullptr && code == 0 && it->current() != nullptr; it->advance()) {
    pmc::IPmsVarBindList* list = static_cast<pmc::IPmsPdu*>(it->current())->list();
    if (list != nullptr) code = row(list);
  }
  if (it != nullptr) it->release();
  rows->release();
  // A code from the iterator or from ROW wins over that of the walk: if the walk fails with -5 and
  // ROW answers 0, the result is -5; if ROW answers 7, it is 7.
  return code != 0 ? code : walked;
}

namespace {

// A missing row, binding or value all come back as null, so the readers below need a single test.
pmc::IPmsValue* value_at(pmc::IPmsVarBindList* row, uint32_t column) {
  pmc::IPmsVarBind* b = row == nullptr ? nullptr : row->at(column);
  return b == nullptr ? nullptr : b->value();
}

}  // namespace

int32_t psw_int(pmc::IPmsVarBindList* row, uint32_t column) {
  pmc::IPmsValue* v = value_at(row, column);
  int32_t code = 0;
  // A missing value gives -1 with code still 0, and a failed conversion ends at the same -1; a
  // real -1 in the row cannot be told from either.
  const int32_t n = v == nullptr ? -1 : v->as_int32(&code);
  return code == 0 ? n : -1;
}

uint32_t psw_uint(pmc::IPmsVarBindList* row, uint32_t column) {
  pmc::IPmsValue* v = value_at(row, column);
  int32_t code = 0;
  const uint32_t n = v == nullptr ? 0xFFFFFFFFu : v->as_uint32(&code);
  return code == 0 ? n : 0xFFFFFFFFu;
}

void psw_bytes(pmc::IPmsVarBindList* row, uint32_t column, char* dst, size_t room) {
  pmc::IPmsValue* v = value_at(row, column);
  uint32_t length = 0;
  int32_t code = 0;
  const uint8_t* data = v == nullptr ? nullptr : v->bytes(&length, &code);
  if (code != 0) data = nullptr;
  psw_copy_bytes(dst, room, data, data == nullptr ? 0 : length);
}

const char* psw_oid_text(pmc::IPmsVarBindList* row, uint32_t column) {
  pmc::IPmsValue* v = value_at(row, column);
  // The tag is tested first, so a number or a text is not read as an identifier.
  pmc::IPmsOid* oid = v == nullptr || v->tag() != pmc::kTagOid ? nullptr : v->as_oid();
  return oid == nullptr ? "" : oid->text();
}

const char* psw_name_text(pmc::IPmsVarBindList* row, uint32_t column) {
  pmc::IPmsVarBind* b = row == nullptr ? nullptr : row->at(column);
  pmc::IPmsOid* oid = b == nullptr || b->name() == nullptr ? nullptr : b->name()->as_oid();
  return oid == nullptr ? "" : oid->text();
}

bool psw_first_index(const char* name, const char* prefix, long* index) {
  const size_t n = std::strlen(prefix);
  // The dot test keeps sub-identifiers whole: prefix 1.3.6 accepts 1.3.6.12.1 and gives 12, but
  // refuses 1.3.61.2.
  if (std::strncmp(name, prefix, n) != 0 || name[n] != '.') return false;
  char* end = nullptr;
  *index = std::strtol(name + n + 1, &end, 10);
  // If no number follows the dot, end stays at the start and the answer is false, with the index
  // already set to 0.
  return end != name + n + 1;
}

}  // namespace psw
