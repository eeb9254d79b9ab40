// The network address object.
#include "net/sys/PmcNetworkAddress.h"

#include <sys/socket.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "net/sys/PmcTransport.h"

namespace pmc {

// Implements the network address object and the helpers that map protocols to socket families and
// check or write address texts. An object keeps its text in an octet string made at the first
// store, with protocol and port beside it. Recognition, comparison and the canonical form are left
// to the transport functions. set_address() recognises the protocol itself, while set() takes the
// caller's word; pmc_parse_network_address joins the two by recognising first and then calling
// set(). An object lives until release().
int pmc_family_of_protocol(int32_t protocol) {
  switch (protocol) {
    case 0: return AF_UNSPEC;
    case IPmcNetworkAddress::kUdp: return AF_INET;
    case IPmcNetworkAddress::kIpx: return AF_IPX;
    case IPmcNetworkAddress::kUdp6: return AF_INET6;
    // An unlisted protocol passes through as the family number, whereas the reverse mapping turns
    // an unlisted family into 0.
    default: return protocol;
  }
}

int32_t pmc_protocol_of_family(int family) {
  switch (family) {
    case AF_INET: return IPmcNetworkAddress::kUdp;
    case AF_IPX: return IPmcNetworkAddress::kIpx;
    case AF_INET6: return IPmcNetworkAddress::kUdp6;
    default: return 0;
  }
}

bool pmc_is_ipx_text(const char* text) {
  if (text == nullptr || std::strlen(text) != 21) return false;
  // Every character is checked before the scan, because %2x alone would skip blanks and accept a
  // sign. Position 8 must hold the colon.
  for (int i = 0; i < 21; ++i)
    if (i == 8 ? text[i] != ':' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  unsigned f[10];
  return std::sscanf(text, "%2x%2x%2x%2x:%2x%2x%2x%2x%2x%2x", &f[0], &f[1], &f[2], &f[3], &f[4],
                     &f[5], &f[6], &f[7], &f[8], &f[9]) == 10;
}

// Dotted decimal is decimal: the C library's converter would read a
// leading zero as octal ("192.168.001.010" as 192.168.1.8) and take short
// and hexadecimal forms, so two spellings of one printer would differ and
// a request would go to another host.  The number is capped as it is
// read, so no spelling of a large number wraps into range.
bool pmc_read_ipv4_text(const char* text, uint8_t octets[4]) {
  if (text == nullptr) return false;
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && *p++ != '.') return false;
    // Each number needs at least one digit, so "1..2.3" is refused.
    if (*p < '0' || *p > '9') return false;
    unsigned value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
      value = value * 10 + static_cast<unsigned>(*p - '0');
      // Checked after each digit: "300" runs through 3 and 30 and is refused at 300, while "010"
      // gives 10.
      if (value > 255) return false;
    }
    octets[i] = static_cast<uint8_t>(value);
  }
  // Anything after the fourth number, such as a blank or a fifth part, makes the text invalid.
  return *p == '\0';
}

void pmc_write_ipv4_text(const uint8_t octets[4], char text[16]) {
  std::snprintf(text, 16, "%u.%u.%u.%u", octets[0], octets[1], octets[2], octets[3]);
}

namespace {

std::string Lowered(const char* text) {
  std::string s = text;
  for (char& c : s)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

class CPmcNetworkAddress final : public IPmcNetworkAddress {
 public:
  ~CPmcNetworkAddress() {
    if (text_ != nullptr) text_->release();
  }
  // There is no reference count, so the pointer is dead after one call.
  void release() override { delete this; }

  int32_t set_address(const char* text) override {
    if (text == nullptr) return -2;
    const std::string t = Lowered(text);
    int32_t p = 0;
    const int32_t r = pmc_transport_protocol_of(t.c_str(), &p);
    if (r != 0) return r;
    // A new address has protocol 0 and takes any recognised one. After an IPv4 text, an IPv6 text
    // gives -2. The test comes before store() so that the old text survives.
    if (protocol_ != 0 && protocol_ != p) return -2;
    const int32_t s = store(t);
    if (s != 0) return s;
    if (protocol_ == 0) protocol_ = p;
    return 0;
  }

  int32_t set(const char* text, int32_t protocol, uint16_t port) override {
    if (text == nullptr) return -2;
    const int32_t s = store(Lowered(text));
    if (s != 0) return s;
    if (protocol != 0) protocol_ = protocol;
    if (port != 0) port_ = port;
    return 0;
  }

  // Lends the object's own string, which is null before the first text; get() is the way to obtain
  // a copy.
  IPmcOctetString* text_object() override { return text_; }

  int32_t get(IPmcOctetString** text, int32_t* protocol, uint16_t* port) override {
    if (text == nullptr) return -2;
    int32_t code = 0;
    IPmcOctetString* copy = pmc_create_octet_string(&code);
    if (copy == nullptr) return -3;
    // An address without text yields an empty string rather than an error. The outputs are written
    // only once the copy is complete.
    if (text_ != nullptr && copy->assign(text_->data(), text_->length()) != 0) {
      copy->release();
      return -3;
    }
    *text = copy;
    if (protocol != nullptr) *protocol = protocol_;
    if (port != nullptr) *port = port_;
    return 0;
  }

  // The protocol and port follow the text they are set with; a bare change
  // is not part of the interface and is ignored.
  int32_t set_protocol(int32_t) override { return 0; }
  int32_t set_port(uint16_t) override { return 0; }
  int32_t protocol() const override { return protocol_; }
  uint16_t port() const override { return port_; }

  bool equals(IPmcNetworkAddress* other) override {
    if (other == nullptr || text_ == nullptr || other->text() == nullptr) return false;
    uint8_t same = 0;
    if (pmc_transport_same_host(text(), other->text(), &same) != 0 || same == 0) return false;
    // The port rule is one-sided: with equal hosts and protocols, port 161 equals an other with
    // port 0, but asked the other way round the answer is false.
    return protocol_ == other->protocol() && (other->port() == 0 || other->port() == port_);
  }

  int32_t clone(IPmcNetworkAddress** copy) override {
    if (copy == nullptr) return -2;
    auto* c = new (std::nothrow) CPmcNetworkAddress;
    if (c == nullptr) return -2;
    if (text_ != nullptr) {
      const int32_t r = c->set(text(), protocol_, port_);
      if (r != 0) {
        delete c;
        return r;
      }
    }
    // Without a text set() was not called, so protocol and port are copied here.
    c->protocol_ = protocol_;
    c->port_ = port_;
    *copy = c;
    return 0;
  }

  bool is_valid() override {
    uint8_t flag = 0;
    return text_ != nullptr && pmc_transport_is_address(text(), &flag) == 0 && flag != 0;
  }

  int32_t canonicalise() override {
    if (text_ == nullptr) return -2;
    IPmcOctetString* canonical = nullptr;
    const int32_t r = pmc_transport_numeric_address(text(), &canonical);
    if (r != 0) return r;
    // The text belongs to canonical, so it must be stored before canonical is released.
    const int32_t s = store(Lowered(canonical->text()));
    canonical->release();
    return s;
  }

  const char* text() const override { return text_ == nullptr ? nullptr : text_->text(); }

 private:
  int32_t store(const std::string& t) {
    int32_t code = 0;
    if (text_ == nullptr) text_ = pmc_create_octet_string(&code);
    if (text_ == nullptr) return -3;
    // The same string object is reused for later texts, so a pointer from text_object() shows the
    // new text.
    return text_->assign_text(t.c_str());
  }

  IPmcOctetString* text_ = nullptr;
  int32_t protocol_ = 0;
  uint16_t port_ = 0;
};

}  // namespace

IPmcNetworkAddress* pmc_create_network_address(int32_t* code) {
  IPmcNetworkAddress* a = new (std::nothrow) CPmcNetworkAddress;
  if (code != nullptr) *code = a == nullptr ? -3 : 0;
  return a;
}

IPmcNetworkAddress* pmc_parse_network_address(const char* text, uint16_t port, int32_t* code) {
  int32_t dummy;
  // Gives the code a place to go when the caller passes none, so the steps below need no null
  // test.
  int32_t& c = code != nullptr ? *code : dummy;
  if (text == nullptr) {
    c = -2;
    return nullptr;
  }
  int32_t protocol = 0;
  c = pmc_transport_protocol_of(text, &protocol);
  if (c != 0) return nullptr;
  IPmcNetworkAddress* a = pmc_create_network_address(&c);
  if (a == nullptr) return nullptr;
  c = a->set(text, protocol, port);
  if (c != 0) {
    a->release();
    return nullptr;
  }
  return a;
}

}  // namespace pmc
