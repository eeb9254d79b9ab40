// A port object made without the monitor's entry points, with its value
// table, and status-manager bindings whose entry points are test doubles
// that record every delivery.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "langmon/LM_Binding.h"
#include "langmon/LM_JobRecords.h"
#include "langmon/LM_Port.h"
#include "langmon/LM_Util.h"
#include "langmon/LM_Values.h"

namespace lmtest {

struct Delivery {
  HANDLE manager;
  std::string name;
  std::vector<uint8_t> bytes;
};

// Every UpdatePrinterStatusA of the fake bindings, in order.
std::vector<Delivery>& Deliveries();
// The answer of the fake manager with this handle (0 unless set).
void SetManagerAnswer(HANDLE manager, int answer);
// The value that the fake GetPrinterStatusA answers for "JobStatus".
void SetManagerJobStatus(DWORD word);
// Any other value the fake GetPrinterStatusA answers.
void SetManagerValue(const char* name, const void* bytes, size_t size);

struct BarePort {
  LmPort* port;
  explicit BarePort(const char16_t* name = u"USB001", DWORD kind = LM_KIND_CLASSIFIED | LM_KIND_DIRECT | LM_KIND_READBACK);
  ~BarePort();
  BarePort(const BarePort&) = delete;
  BarePort& operator=(const BarePort&) = delete;
  LmValueRow* Row(const char* name) { return LmFindValueEntry(name, static_cast<LmValueRow*>(port->values), port); }
  void Store(const char* name, const void* bytes) {
    LmValueRow* r = Row(name);
    LmStoreValue(r, bytes, 1);
    r->dirty = 1;
  }
};

enum class FakeKind { Open, Closed, NoManager };

// A binding with recording entry points (NoManager: no manager handle),
// generation masks v0, v1; linked at the end of the port's list.
LmManagerBinding* AddFakeBinding(LmPort* port, FakeKind kind, DWORD v0, DWORD v1, HANDLE manager);
// Unlinks and frees the fake bindings of the port.
void FreeFakeBindings(LmPort* port);

}  // namespace lmtest
