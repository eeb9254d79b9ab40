// A scripted SNMP agent on 127.0.0.1 (or ::1) for session tests: it decodes each
// request and sends back whatever its script returns, from its own port or
// from a second one.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "net/snmp/PmsBerCodec.h"

namespace pmc {
namespace test {

using Bytes = std::vector<uint8_t>;

// A datagram socket on the loopback address of FAMILY (127.0.0.1 or ::1)
// at a port the system chooses.
inline int loopback_socket(uint16_t* port, int family = AF_INET) {
  const int fd = socket(family, SOCK_DGRAM, 0);
  sockaddr_storage s{};
  socklen_t n = sizeof s;
  if (family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&s);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    n = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&s);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    n = sizeof *a;
  }
  bind(fd, reinterpret_cast<sockaddr*>(&s), n);
  n = sizeof s;
  getsockname(fd, reinterpret_cast<sockaddr*>(&s), &n);
  *port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&s)->sin6_port
                                   : reinterpret_cast<sockaddr_in*>(&s)->sin_port);
  return fd;
}

// A request as the responder saw it.
struct Seen {
  int32_t id = 0;
  uint32_t bindings = 0;
};

// Answers requests on 127.0.0.1 (or ::1, with FAMILY AF_INET6) as its
// script says.  The script gets the
// decoded request PDU and returns the datagrams to send back, each from
// the responder's socket or (when `stranger` is set) from another port.
class Responder {
 public:
  struct Reply {
    Bytes bytes;
    bool stranger = false;
  };
  using Script = std::function<std::vector<Reply>(IPmsPdu* request, int call)>;

  explicit Responder(Script script, int family = AF_INET) : script_(std::move(script)) {
    fd_ = loopback_socket(&port_, family);
    uint16_t other = 0;
    stranger_ = loopback_socket(&other, family);
    thread_ = std::thread([this] { run(); });
  }
  ~Responder() {
    stop_ = true;
    thread_.join();
    close(fd_);
    close(stranger_);
  }
  uint16_t port() const { return port_; }
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> g(lock_);
    return seen_;
  }
  // The requests seen once every datagram sent to the responder so far has
  // been read and handled, or once BOUND has passed.  A request that no
  // answer ends can still wait in the socket, or in the responder's hands,
  // when its sender gives up: a loaded machine may leave the responder's
  // thread unscheduled for longer than the sender's time-out.
  std::vector<Seen> seen_once_idle(std::chrono::milliseconds bound = std::chrono::milliseconds(10000)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
      int queued = 0;
      if (!busy_ && ioctl(fd_, FIONREAD, &queued) == 0 && queued == 0 && !busy_) break;
      if (std::chrono::steady_clock::now() >= end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return seen();
  }

  // The request answered: type Response, each NULL value replaced by an
  // INTEGER holding its position, with STATUS and INDEX.
  static Bytes answer(IPmsPdu* request, int32_t status = 0, int32_t index = 0, int32_t id_delta = 0,
                      int32_t base = 0) {
    IPmsPdu* pdu = request->clone(nullptr);
    pdu->set_type(kPduResponse);
    pdu->set_request_id(request->request_id() + id_delta);
    pdu->set_error_status(status);
    pdu->set_error_index(index);
    for (uint32_t i = 0; pdu->list() != nullptr && i < pdu->list()->count(); ++i) {
      IPmsVarBind* b = pdu->list()->at(i);
      if (b->value()->tag() == kTagNull)
        b->set_value(pms_create_value_from_number(static_cast<uint32_t>(base + static_cast<int32_t>(i)),
                                                  kTagInteger, nullptr));
    }
    IPmsCommunityTarget* t = pms_create_community_target(nullptr);
    t->set_version(kSnmpV1);
    t->set_community("public");
    t->set_max_size(8192);
    CPmcByteBuffer* buf = CPmcByteBuffer::create(nullptr);
    int32_t count = 0;
    Bytes out;
    if (CPmsCodecRegistry::instance().encode(pdu, t, buf, &count) == 0)
      out.assign(buf->start(), buf->start() + buf->length_from_start());
    buf->destroy();
    t->release();
    pdu->release();
    return out;
  }

 private:
  void run() {
    int call = 0;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      busy_ = true;
      uint8_t raw[4096];
      sockaddr_storage from{};
      socklen_t len = sizeof from;
      const ssize_t n = recvfrom(fd_, raw, sizeof raw, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n <= 0) {
        busy_ = false;
        continue;
      }
      IPmsSnmpPacket* packet = pms_create_packet(nullptr);
      if (CPmsCodecRegistry::instance().decode(raw, static_cast<size_t>(n), packet, kTargetKindCommunity) == 0) {
        {
          std::lock_guard<std::mutex> g(lock_);
          IPmsPdu* pdu = packet->pdu();
          seen_.push_back({pdu->request_id(), pdu->list() == nullptr ? 0 : pdu->list()->count()});
        }
        for (const Reply& r : script_(packet->pdu(), call))
          sendto(r.stranger ? stranger_ : fd_, r.bytes.data(), r.bytes.size(), 0,
                 reinterpret_cast<sockaddr*>(&from), len);
        ++call;
      }
      packet->release();
      busy_ = false;
    }
  }

  Script script_;
  int fd_ = -1;
  int stranger_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  // Set from the moment a datagram is waiting until it has been handled.
  std::atomic<bool> busy_{false};
  std::thread thread_;
  std::mutex lock_;
  std::vector<Seen> seen_;
};

}  // namespace test
}  // namespace pmc
