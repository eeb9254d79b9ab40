// The component-object calls the package makes: a process initialises the
// library, creates an in-process object by its class and interface ids,
// and uninitialises again.
//
// An object is a C++ object whose first word points at its table of
// functions: slot 0 QueryInterface, 1 AddRef, 2 Release, then the
// interface's own methods in order, as the interfaces below declare them
// (no virtual destructor, so that the slots stay where the callers count
// them).
//
// Classes are found, in this order:
// - in the process's class table (CoRegisterClassObject), for the class
//   factories a program offers itself;
// - in the machine store: the default value of HKEY_CLASSES_ROOT
//   "CLSID\{class id}\InprocServer32" names the library (an absolute path);
//   its "DllGetClassObject" gives the class factory, which makes the
//   object.  A library once loaded stays loaded for the process.
// Class ids are written as the store spells them: upper-case hexadecimal
// in braces, "{7C31D0A2-5B94-4E1F-9A08-3D6E2F4B51C7}".
#pragma once

#include <cstdint>

#include "platform/kernel/Kernel.h"
#include "platform/wintypes/WinTypes.h"

// GUID, HRESULT and S_OK come with the kernel's CoCreateGuid.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x800401F8u);
constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

using CLSID = GUID;
using IID = GUID;
using REFCLSID = const GUID&;
using REFIID = const GUID&;

inline bool IsEqualGUID(REFIID a, REFIID b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD REGCLS_MULTIPLEUSE = 1;

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;
};

extern const IID IID_IUnknown;
extern const IID IID_IClassFactory;

// The library's entry in a component's shared object.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);

// Per thread, counted: S_OK the first time, S_FALSE again; each call is
// matched by one CoUninitialize.  The reserved argument must be NULL.
extern "C" HRESULT CoInitialize(void* reserved);
extern "C" void CoUninitialize();
// The object of class clsid's interface iid, or a failure with *object
// NULL: CO_E_NOTINITIALIZED, REGDB_E_CLASSNOTREG (no class of that id
// within the contexts asked), CO_E_DLLNOTFOUND (the named library does
// not load), CO_E_ERRORINDLL (it has no entry), CLASS_E_NOAGGREGATION (an
// outer object), or the factory's own answer.
extern "C" HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
// Offers a class factory to this process's creations (the table keeps a
// reference); *cookie names it for CoRevokeClassObject.
extern "C" HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags,
                                         DWORD* cookie);
extern "C" HRESULT CoRevokeClassObject(DWORD cookie);

// The store's spelling of a class id, 38 characters and a terminator.
void OLE_FormatGuid(REFCLSID clsid, char16_t text[39]);
