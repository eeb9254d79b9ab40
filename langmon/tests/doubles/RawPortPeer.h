// A printer's raw print port for tests: a server on 127.0.0.N port 9100
// (the first N from a given one whose port is free), which records what it
// receives and answers as a test scripts it.  Every accept and read is
// bounded, and the server stops with the object.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace lmtest {

class RawPortPeer {
 public:
  // Sent once replyAfter bytes came, in two pieces; then the connection is
  // closed when closeAfterReply.
  std::string reply;
  size_t replyAfter = 1;
  bool closeAfterReply = true;

  ~RawPortPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }

  bool Start(int firstN) {
    for (int n = firstN; n < firstN + 60 && n < 255; ++n) {
      const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (s < 0) return false;
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(9100);
      a.sin_addr.s_addr = htonl(0x7F000000u | static_cast<uint32_t>(n));
      if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(s, 4) == 0) {
        listener_ = s;
        host = "127.0.0." + std::to_string(n);
        thread_ = std::thread([this] { Serve(); });
        return true;
      }
      ::close(s);
    }
    return false;
  }

  // What arrived so far, once at least atLeast bytes came or ms passed.
  std::string Received(size_t atLeast, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      {
        std::lock_guard<std::mutex> g(lock_);
        if (received_.size() >= atLeast || std::chrono::steady_clock::now() >= end) return received_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // True once the client closed a connection (within ms).
  bool ClientClosed(int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!clientClosed_ && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return clientClosed_;
  }
  int Connections() const { return connections_; }

  std::string host;

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) != 1) continue;
      const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++connections_;
      Talk(c);
      ::close(c);
    }
  }

  void Talk(int c) {
    bool replied = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stop_ && std::chrono::steady_clock::now() < end) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 50) != 1) continue;
      char buf[4096];
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) {
        clientClosed_ = true;
        return;
      }
      size_t total = 0;
      {
        std::lock_guard<std::mutex> g(lock_);
        received_.append(buf, static_cast<size_t>(n));
        total = received_.size();
      }
      if (!replied && !reply.empty() && total >= replyAfter) {
        replied = true;
        const size_t half = reply.size() / 2;
        ::send(c, reply.data(), half, MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ::send(c, reply.data() + half, reply.size() - half, MSG_NOSIGNAL);
        if (closeAfterReply) return;
      }
    }
  }

  int listener_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> clientClosed_{false};
  std::atomic<int> connections_{0};
  std::mutex lock_;
  std::string received_;
};

}  // namespace lmtest
