// Simulated printers for discovery: each agent receives the loopback
// broadcast 127.255.255.255 at the agent port and answers a community GET
// of sysObjectID.0 from its own address 127.0.0.N at that port.
//
//   psw_discovery_sim PORT N=OID[@DELAY_MS] ...
//
// Prints "ready" once every socket is bound, then serves until its
// standard input closes.  The request is read by a small BER reader of its
// own, independent of the library's codec.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Plays several printers on one machine by giving each agent two UDP sockets, one that hears the
// broadcast and one bound to its own loopback address, from which it answers. main builds the
// agents from its arguments and then polls their sockets together with standard input. Each
// datagram goes to answer, which takes it apart with read_tlv and builds the response with tlv,
// cat and encode_oid. The responses of one round are collected before the first is sent. Agents
// are copied as plain descriptors, so the sockets are closed once, after the loop.
struct Agent {
  int listen = -1;
  int reply = -1;
  std::string oid;
  int delay_ms = 0;
};

// One TLV at P (below END): its tag, and the start and end of its value.
bool read_tlv(const uint8_t*& p, const uint8_t* end, uint8_t* tag, const uint8_t** value, const uint8_t** next) {
  // The smallest element is a tag octet and a length octet.
  if (end - p < 2) return false;
  *tag = p[0];
  size_t length = p[1];
  const uint8_t* v = p + 2;
  // With the high bit set, the low seven bits count the length octets that follow. One or two are
  // accepted, so 82 01 2C means 300; 80, the indefinite form, is refused.
  if ((length & 0x80) != 0) {
    const size_t n = length & 0x7F;
    if (n == 0 || n > 2 || end - v < static_cast<std::ptrdiff_t>(n)) return false;
    length = 0;
    for (size_t i = 0; i < n; ++i) length = length << 8 | *v++;
  }
  // Compares with the bytes that remain, so that no pointer past the buffer is formed from a false
  // length.
  if (end - v < static_cast<std::ptrdiff_t>(length)) return false;
  *value = v;
  *next = v + length;
  // Moves on only after success, so repeated calls read neighbouring elements. To go inside an
  // element, the caller starts a new pointer at its value.
  p = *next;
  return true;
}

void put_length(std::vector<uint8_t>& out, size_t n) {
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else {
    // Sizes from 128 up take two length octets even where one would do: 200 becomes 82 00 C8,
    // which BER allows. A size has to fit 16 bits.
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
  }
}

std::vector<uint8_t> tlv(uint8_t tag, const std::vector<uint8_t>& value) {
  std::vector<uint8_t> out{tag};
  put_length(out, value.size());
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

std::vector<uint8_t> encode_oid(const std::string& text) {
  std::vector<unsigned long> n;
  const char* p = text.c_str();
  while (*p != '\0') {
    char* e = nullptr;
    n.push_back(std::strtoul(p, &e, 10));
    p = *e == '.' ? e + 1 : e;
    // A character that is neither digit nor dot leaves p where it is; without this exit the loop
    // would never end.
    if (e == p && *e != '\0') break;
  }
  std::vector<uint8_t> out;
  if (n.size() < 2) return out;
  out.push_back(static_cast<uint8_t>(n[0] * 40 + n[1]));
  for (size_t i = 2; i < n.size(); ++i) {
    // Five groups of seven bits hold 35 bits, enough for a 32-bit sub-identifier.
    uint8_t tmp[5];
    int k = 0;
    unsigned long v = n[i];
    do {
      // Groups are gathered lowest first and written out in reverse, all but the last with the
      // high bit set: 311 is 2 * 128 + 55 and becomes 82 37. The do loop makes sure that 0 still
      // yields one octet.
      tmp[k++] = static_cast<uint8_t>(v & 0x7F);
      v >>= 7;
    } while (v != 0);
    while (k > 1) out.push_back(static_cast<uint8_t>(tmp[--k] | 0x80));
    out.push_back(tmp[0]);
  }
  return out;
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The answer to a GetRequest, or nothing for any other datagram.
std::vector<uint8_t> answer(const uint8_t* data, size_t n, const std::string& oid) {
  const uint8_t* p = data;
  const uint8_t* end = data + n;
  uint8_t tag = 0;
  const uint8_t *v = nullptr, *next = nullptr;
  // Every step checks that the element is whole and has the expected tag; the first failure gives
  // the empty result, which main does not send.
  if (!read_tlv(p, end, &tag, &v, &next) || tag != 0x30) return {};
  p = v;
  const uint8_t* msg_end = next;
  const uint8_t *ver = nullptr, *ver_end = nullptr, *com = nullptr, *com_end = nullptr;
  if (!read_tlv(p, msg_end, &tag, &ver, &ver_end) || tag != 0x02) return {};
  // An SNMPv3 message has a SEQUENCE in this place and is dropped here, so only community requests
  // are answered.
  if (!read_tlv(p, msg_end, &tag, &com, &com_end) || tag != 0x04) return {};
  const uint8_t *pdu = nullptr, *pdu_end = nullptr;
  // A0 is the GetRequest tag; a GetNextRequest, A1, gets no answer.
  if (!read_tlv(p, msg_end, &tag, &pdu, &pdu_end) || tag != 0xA0) return {};
  const uint8_t* q = pdu;
  const uint8_t *id = nullptr, *id_end = nullptr;
  if (!read_tlv(q, pdu_end, &tag, &id, &id_end) || tag != 0x02) return {};
  // These are sent back byte for byte without being judged: the client pairs answer and request by
  // the request id, and any community is accepted.
  const std::vector<uint8_t> version(ver, ver_end), community(com, com_end), request_id(id, id_end);
  // The name asked for is not read; the answer names sysObjectID.0 whatever the request held.
  const auto varbind = tlv(0x30, cat({tlv(0x06, encode_oid("1.3.6.1.2.1.1.2.0")), tlv(0x06, encode_oid(oid))}));
  // The two zeros are error-status and error-index. The varbind is wrapped once more because the
  // PDU carries a list of them.
  const auto body = cat({tlv(0x02, request_id), tlv(0x02, {0}), tlv(0x02, {0}), tlv(0x30, varbind)});
  return tlv(0x30, cat({tlv(0x02, version), tlv(0x04, community), tlv(0xA2, body)}));
}

int bound_socket(const char* address, uint16_t port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  const int on = 1;
  // All agents bind the same broadcast address and port; without this option the second bind would
  // fail as already in use.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, address, &a.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PORT N=OID[@DELAY_MS] ...\n", argv[0]);
    return 2;
  }
  const auto port = static_cast<uint16_t>(std::strtoul(argv[1], nullptr, 10));
  std::vector<Agent> agents;
  for (int i = 2; i < argc; ++i) {
    const std::string spec = argv[i];
    const size_t eq = spec.find('=');
    const size_t at = spec.find('@');
    if (eq == std::string::npos) return 2;
    Agent a;
    const std::string self = "127.0.0." + spec.substr(0, eq);
    a.oid = spec.substr(eq + 1, at == std::string::npos ? std::string::npos : at - eq - 1);
    a.delay_ms = at == std::string::npos ? 0 : std::atoi(spec.c_str() + at + 1);
    a.listen = bound_socket("127.255.255.255", port);
    a.reply = bound_socket(self.c_str(), port);
    if (a.listen < 0 || a.reply < 0) {
      std::fprintf(stderr, "cannot bind %s:%u\n", self.c_str(), port);
      return 1;
    }
    agents.push_back(a);
  }
  std::printf("ready\n");
  // Output to a pipe is held back in a buffer, and whoever waits for "ready" would not see it
  // without the flush.
  std::fflush(stdout);
  std::vector<pollfd> fds;
  // Standard input takes slot 0, which puts agent i at slot i + 1; the receive loop relies on
  // this.
  fds.push_back({STDIN_FILENO, POLLIN, 0});
  for (const Agent& a : agents) fds.push_back({a.listen, POLLIN, 0});
  while (true) {
    if (poll(fds.data(), fds.size(), 1000) < 0) break;
    if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
      char c;
      // Reading 0 bytes means the input was closed. Bytes that do arrive are thrown away, one per
      // round.
      if (read(STDIN_FILENO, &c, 1) <= 0) break;
    }
    // Answers go out in the agents' order, each after its delay, so that a
    // test can fix which answer arrives first.
    struct Pending {
      size_t agent;
      sockaddr_in to;
      std::vector<uint8_t> bytes;
    };
    std::vector<Pending> pending;
    for (size_t i = 0; i < agents.size(); ++i) {
      if ((fds[i + 1].revents & POLLIN) == 0) continue;
      uint8_t buf[1500];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = recvfrom(agents[i].listen, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n <= 0) continue;
      std::vector<uint8_t> reply = answer(buf, static_cast<size_t>(n), agents[i].oid);
      if (!reply.empty()) pending.push_back({i, from, std::move(reply)});
    }
    for (const Pending& p : pending) {
      // The delays add up within a round: with 100 ms for the first agent and 50 ms for the
      // second, the second answer leaves after about 150 ms.
      if (agents[p.agent].delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(agents[p.agent].delay_ms));
      sendto(agents[p.agent].reply, p.bytes.data(), p.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&p.to),
             sizeof p.to);
    }
  }
  for (const Agent& a : agents) {
    close(a.listen);
    close(a.reply);
  }
  return 0;
}
