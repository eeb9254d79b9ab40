/*
 * Stands in for a port monitor by filling a MONITOR2 table with local functions. These receive
 * only a handle, so they find the test's object through g_fake, which the constructor sets and the
 * destructor clears. Each call takes the object's lock, records what came in and answers from the
 * scripted fields.
 */
#include "langmon/tests/doubles/FakeLower.h"

#include <algorithm>
#include <cstring>

#include "platform/lasterror/LastError.h"

namespace {

FakeLower* g_fake = nullptr;  // one fake per test
constexpr HANDLE kPort = 0x7E000100;

BOOL Open(HANDLE, LPWSTR, HANDLE* port) {
  std::lock_guard<std::mutex> g(g_fake->lock);
  ++g_fake->opens;
  *port = kPort;
  return TRUE_;
}
BOOL StartDoc(HANDLE, LPWSTR, DWORD jobId, DWORD, BYTE*) {
  std::lock_guard<std::mutex> g(g_fake->lock);
  ++g_fake->startDocs;
  g_fake->startJobIds.push_back(jobId);
  if (g_fake->failStartDoc) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE_;
  }
  return TRUE_;
}
BOOL Write(HANDLE, BYTE* data, DWORD size, DWORD* written) {
  std::lock_guard<std::mutex> g(g_fake->lock);
  ++g_fake->writes;
  // Without a script the whole write is taken; refuseAll takes 0 bytes yet still reports success.
  // A scripted answer overrides both.
  FakeWriteAnswer a{g_fake->refuseAll ? 0 : size, TRUE_, 0};
  if (!g_fake->answers.empty()) {
    a = g_fake->answers.front();
    g_fake->answers.pop_front();
  }
  // Capped so that a scripted take of 100 on a 40-byte write copies only 40.
  const DWORD take = std::min(a.take, size);
  g_fake->printed.append(reinterpret_cast<const char*>(data), take);
  const std::string chunk(reinterpret_cast<const char*>(data), take);
  // Only the accepted part of this one write is searched, so a text split over two writes queues
  // nothing.
  for (const auto& a2 : g_fake->answerWrites)
    if (!a2.first.empty() && chunk.find(a2.first) != std::string::npos) g_fake->reads.push_back(a2.second);
  *written = take;
  if (!a.ok) SetLastError(a.error);
  return a.ok;
}
BOOL Read(HANDLE, BYTE* buffer, DWORD size, DWORD* read) {
  std::lock_guard<std::mutex> g(g_fake->lock);
  *read = 0;
  if (g_fake->reads.empty()) {
    if (g_fake->readError != 0) {
      SetLastError(g_fake->readError);
      return FALSE_;
    }
    return TRUE_;
  }
  std::string& s = g_fake->reads.front();
  // One read never joins two queued texts. A 10-byte text read with size 4 comes back as 4, 4 and
  // 2 bytes.
  const DWORD n = std::min<DWORD>(size, static_cast<DWORD>(s.size()));
  std::memcpy(buffer, s.data(), n);
  s.erase(0, n);
  if (s.empty()) g_fake->reads.pop_front();
  *read = n;
  return TRUE_;
}
BOOL EndDoc(HANDLE) {
  std::lock_guard<std::mutex> g(g_fake->lock);
  ++g_fake->endDocs;
  return TRUE_;
}
BOOL Close(HANDLE) {
  std::lock_guard<std::mutex> g(g_fake->lock);
  ++g_fake->closes;
  return TRUE_;
}
BOOL Data(HANDLE, DWORD id, LPWSTR, LPWSTR, DWORD, LPWSTR out, DWORD outSize, DWORD* returned) {
  std::lock_guard<std::mutex> g(g_fake->lock);
  g_fake->controlIds.push_back(id);
  std::string answer = g_fake->deviceId;
  if (id == 0x220414 && !answer.empty()) {
    // The two-byte prefix counts itself, high byte first: a 300-byte ID gives 302, sent as 01 2E.
    const size_t n = answer.size() + 2;
    answer.insert(0, std::string{static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)});
  } else if (id != 0x16000C) {
    // Other controls lose their answer and fail below; 0x16000C keeps the text without a prefix.
    answer.clear();
  }
  if (answer.empty() || answer.size() > outSize) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE_;
  }
  std::memcpy(out, answer.data(), answer.size());
  *returned = static_cast<DWORD>(answer.size());
  return TRUE_;
}
BOOL Timeouts(HANDLE, COMMTIMEOUTS* t, DWORD) {
  std::lock_guard<std::mutex> g(g_fake->lock);
  g_fake->timeouts.push_back(*t);
  return TRUE_;
}

}  // namespace

FakeLower::FakeLower() {
  g_fake = this;
  table.cbSize = sizeof(MONITOR2);
  table.pfnOpenPort = Open;
  table.pfnStartDocPort = StartDoc;
  table.pfnWritePort = Write;
  table.pfnReadPort = Read;
  table.pfnEndDocPort = EndDoc;
  table.pfnClosePort = Close;
  table.pfnGetPrinterDataFromPort = Data;
  table.pfnSetPortTimeOuts = Timeouts;
}

// Calls through the table must have ended by now, as the functions dereference g_fake.
FakeLower::~FakeLower() { g_fake = nullptr; }
