// Test objects: the reference count and the interfaces an object answers
// (its own and IUnknown), around the interface's own methods.
#pragma once

#include "platform/ole/Ole.h"

template <class Interface>
struct OLE_TestObject : Interface {
  explicit OLE_TestObject(const IID& own) : iid(own) {}
  HRESULT QueryInterface(REFIID asked, void** object) override {
    *object = IsEqualGUID(asked, iid) || IsEqualGUID(asked, IID_IUnknown) ? this : nullptr;
    if (*object == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }

  IID iid;
  ULONG refs = 0;
};
