// A port monitor below the language monitor, in memory: it records what
// reaches the printer and answers writes, reads and device-ID requests as
// a test scripts it.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/spoolhost/Winspool.h"

struct FakeWriteAnswer {
  DWORD take;   // bytes accepted (capped at the write's size)
  BOOL ok;
  DWORD error;  // last error when !ok
};

struct FakeLower {
  std::mutex lock;
  std::string printed;                 // every accepted byte, in order
  std::deque<FakeWriteAnswer> answers; // scripted answers of the next writes
  bool refuseAll = false;              // every unscripted write takes 0 bytes
  std::deque<std::string> reads;       // what successive reads return
  // A write that carries the first text queues the second for the reads:
  // a printer that answers only what it was asked.
  std::vector<std::pair<std::string, std::string>> answerWrites;
  DWORD readError = 0;                 // reads with nothing: FALSE with this error (0: TRUE)
  std::string deviceId;                // device-ID answer; empty: the request fails
  int startDocs = 0, endDocs = 0, opens = 0, closes = 0, writes = 0;
  bool failStartDoc = false;
  std::vector<DWORD> startJobIds;
  std::vector<COMMTIMEOUTS> timeouts;
  std::vector<DWORD> controlIds;

  MONITOR2 table{};
  HANDLE monitorHandle = 0x7E000001;

  FakeLower();
  ~FakeLower();
};
