// A small client of a network printer's raw print port, beside the port
// monitor below: the ToolBox exchanges and the PJL queries of network
// printers send a request there and read the printer's answer.
//
// Two modes: blocking (a receive time-out of 10 s, read until the printer
// closes) and non-blocking (a few one-second polls that keep the
// connection alive with an empty PJL job).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wintypes/WinTypes.h"

struct addrinfo;

constexpr uint16_t kLmRawPrintPort = 9100;
constexpr DWORD kLmTcpReceiveTimeoutMs = 10000;
constexpr DWORD kLmTcpPollMs = 1000;
constexpr int kLmTcpPolls = 5;
constexpr int kLmTcpPasses = 3;
constexpr DWORD kLmConnectTimeDefault = 5;
constexpr DWORD kLmConnectTimeMax = 1000;
constexpr int kLmWsaWouldBlock = 10035;
constexpr int kLmInvalidSocket = -1;
// Universal exit, an empty PJL line, universal exit.
constexpr char kLmKeepAliveJob[] = "\x1B%-12345X@PJL\r\n\x1B%-12345X";
constexpr size_t kLmKeepAliveLength = sizeof kLmKeepAliveJob - 1;
static_assert(kLmKeepAliveLength == 24, "keep-alive job");
constexpr char16_t kLmSuiteKey[] = u"SOFTWARE\\KOVAL_P2\\Status Monitor\\Printers";

class LmTcpClient {
 public:
  LmTcpClient(int blockingMode, int waitFlag);
  virtual ~LmTcpClient();
  LmTcpClient(const LmTcpClient&) = delete;
  LmTcpClient& operator=(const LmTcpClient&) = delete;

  // 1 when one of the host's addresses connected.
  int Connect(const char* host);
  // One receive pass (see the modes above); 1 on success.
  int ReceivePass(uint8_t* buffer, DWORD size, DWORD* received);

  addrinfo* addresses = nullptr;
  int lastError = 0;
  int blocking;
  DWORD connectTime = kLmConnectTimeDefault;
  DWORD pollCount = 0;
  int wait;
  int socket = kLmInvalidSocket;
};

// One exchange on a new blocking client: connect, send, up to three
// receive passes a second apart while nothing came.  1 when a receive
// succeeded.
int LmTcpSendReceive(const char* host, const uint8_t* request, DWORD length, uint8_t* reply, DWORD replySize,
                     DWORD* received);
// A non-blocking client, connected when host is given; the connect result
// (0 without a host).  *client exists whenever memory allowed it and must
// be closed.
int LmTcpOpen(LmTcpClient** client, const char* host, int wait);
int LmTcpSend(LmTcpClient* client, const uint8_t* bytes, DWORD length);
int LmTcpReceive(LmTcpClient* client, uint8_t* buffer, DWORD size, DWORD* received);
void LmTcpClose(LmTcpClient* client);
