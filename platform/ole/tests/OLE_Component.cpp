// A server library as a component maker ships one: its DllGetClassObject
// hands out the factory of one class, whose objects answer a counter
// interface and free themselves on their last Release.  The library's own
// count of live objects tells a test that what it made was given back.
#include "platform/ole/tests/OLE_Component.h"

#include "platform/ole/tests/OLE_TestObject.h"

namespace {

int gLive = 0;

struct Counter final : OLE_TestObject<OLE_Counter> {
  Counter() : OLE_TestObject(kOleCounter) { ++gLive; }
  ~Counter() { --gLive; }
  ULONG Release() override {
    const ULONG left = OLE_TestObject::Release();
    if (left == 0) delete this;
    return left;
  }
  ULONG Next() override { return ++count; }
  ULONG count = 0;
};

// The factory lives as long as the library: its count only tells whether
// every reference handed out was given back.
struct CounterFactory final : OLE_TestObject<IClassFactory> {
  CounterFactory() : OLE_TestObject(IID_IClassFactory) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* made = new Counter;
    made->AddRef();
    const HRESULT hr = made->QueryInterface(iid, object);
    made->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};
CounterFactory gFactory;

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                          void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!IsEqualGUID(clsid, kOleCounterClass)) return CLASS_E_CLASSNOTAVAILABLE;
  return gFactory.QueryInterface(iid, object);
}

extern "C" __attribute__((visibility("default"))) int OLE_CounterLive() { return gLive; }
extern "C" __attribute__((visibility("default"))) ULONG OLE_CounterFactoryRefs() { return gFactory.refs; }
