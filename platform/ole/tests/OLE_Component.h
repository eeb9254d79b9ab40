// The test server library's class and interface (OLE_Component.cpp).
#pragma once

#include "platform/ole/Ole.h"

constexpr CLSID kOleCounterClass = {0x7C31D0A2, 0x5B94, 0x4E1F, {0x9A, 0x08, 0x3D, 0x6E, 0x2F, 0x4B, 0x51, 0xC7}};
constexpr IID kOleCounter = {0x3B5E7C19, 0x64D2, 0x4A80, {0xB1, 0x5F, 0x27, 0xC8, 0x0D, 0x93, 0x6A, 0x4E}};

// A counter: each call answers one more than the last.
struct OLE_Counter : IUnknown {
  virtual ULONG Next() = 0;
};

// What the library exports besides DllGetClassObject, for the test.
using OLE_CounterLiveFn = int (*)();
using OLE_CounterFactoryRefsFn = ULONG (*)();
