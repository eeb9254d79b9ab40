/*
 * Builds an LmPort directly on the heap and hangs bindings on it whose function pointers lead to
 * the local doubles. A status sent through a binding lands in Deliveries() and gets the answer
 * scripted for its manager handle, while a query is served from the scripted values. Deliveries,
 * answers and values are shared by the whole process, and constructing a BarePort resets them, so
 * a test scripts its answers after making the port.
 */
#include "langmon/tests/doubles/BarePort.h"

#include <map>

#include "langmon/LM_Reply.h"

#include "platform/kernel/Kernel.h"
#include "platform/store/Printers.h"

namespace lmtest {

namespace {

std::map<HANDLE, int> g_answers;
std::map<std::string, std::vector<uint8_t>> g_values;

int Update(HANDLE manager, const char* name, const void* bytes, DWORD size) {
  const auto* b = static_cast<const uint8_t*>(bytes);
  // The bytes are copied, so a delivery stays readable after the sender's buffer is gone.
  Deliveries().push_back({manager, name, std::vector<uint8_t>(b, b + size)});
  auto it = g_answers.find(manager);
  return it == g_answers.end() ? 0 : it->second;
}

int GetA(HANDLE, const char* name, void* buffer, DWORD size, DWORD* needed) {
  auto it = g_values.find(name);
  if (it == g_values.end()) return -2;
  // The full size is reported before the buffer is checked, so a caller can ask with a null buffer
  // first. With the 4-byte JobStatus and size 2, needed becomes 4 and the answer is -36.
  if (needed != nullptr) *needed = static_cast<DWORD>(it->second.size());
  if (buffer == nullptr || size < it->second.size()) return -36;
  std::memcpy(buffer, it->second.data(), it->second.size());
  return 0;
}

int Close(HANDLE) { return 0; }

}  // namespace

std::vector<Delivery>& Deliveries() {
  static std::vector<Delivery> d;
  return d;
}

void SetManagerAnswer(HANDLE manager, int answer) { g_answers[manager] = answer; }
void SetManagerJobStatus(DWORD word) {
  const auto* b = reinterpret_cast<const uint8_t*>(&word);
  g_values["JobStatus"].assign(b, b + 4);
}
void SetManagerValue(const char* name, const void* bytes, size_t size) {
  const auto* b = static_cast<const uint8_t*>(bytes);
  g_values[name].assign(b, b + size);
}

BarePort::BarePort(const char16_t* name, DWORD kind) {
  const size_t n = LmStrLenW(name);
  // The name lives in the same block, right behind the struct: "USB001" adds 7 * 2 = 14 bytes. It
  // goes away with the port and must not be freed by itself.
  port = static_cast<LmPort*>(LmAlloc(sizeof(LmPort) + (n + 1) * sizeof(char16_t)));
  port->portName = reinterpret_cast<char16_t*>(port + 1);
  std::memcpy(port->portName, name, (n + 1) * sizeof(char16_t));
  port->kind = kind;
  port->printerName = LmStrDupW(u"P1");
  InitializeCriticalSection(&port->lock);
  port->values = LmValueTableCopy();
  Deliveries().clear();
  g_answers.clear();
  g_values.clear();
  SetManagerJobStatus(0);
}

BarePort::~BarePort() {
  // The helpers still work on the port, so its lock and its block go last.
  FreeFakeBindings(port);
  LmJobRecordDropAll(port);
  LmJobValueQueueFree(port);
  LmReplyStateFree(port);
  LmFreeA(port->replyTail);
  LmFreeW(port->hostAddress);
  LmFree(port->jobValueQueue);
  LmValueTableFree(static_cast<LmValueRow*>(port->values));
  LmFreeW(port->printerName);
  DeleteCriticalSection(&port->lock);
  LmFree(port);
}

LmManagerBinding* AddFakeBinding(LmPort* port, FakeKind kind, DWORD v0, DWORD v1, HANDLE manager) {
  auto* b = static_cast<LmManagerBinding*>(LmAlloc(sizeof(LmManagerBinding)));
  b->printerName = LmStrDupW(u"P1");
  b->module = reinterpret_cast<HMODULE>(b);  // any non-null module
  b->manager = kind == FakeKind::NoManager ? 0 : manager;
  b->UpdatePrinterStatusA = Update;
  b->GetPrinterStatusA = GetA;
  b->CloseManager = Close;
  if (kind == FakeKind::Closed) b->flags |= LM_BINDING_BIDI_OFF;
  b->version[0] = v0;
  b->version[1] = v1;
  OpenPrinterW(u"P1", &b->printer, nullptr);
  // Walking the address of each link lets an empty list and a filled one be appended to in the
  // same way.
  LmManagerBinding** tail = reinterpret_cast<LmManagerBinding**>(&port->bindings);
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = b;
  return b;
}

void FreeFakeBindings(LmPort* port) {
  auto* b = static_cast<LmManagerBinding*>(port->bindings);
  while (b != nullptr) {
    LmManagerBinding* next = b->next;
    if (b->printer != 0) ClosePrinter(b->printer);
    if (b->readyEvent != 0) CloseHandle(b->readyEvent);
    LmFreeW(b->printerName);
    LmFree(b);
    b = next;
  }
  port->bindings = nullptr;
  // Cleared too, since it may point at a binding just freed.
  port->currentBinding = nullptr;
}

}  // namespace lmtest
