// Objects made by class id: from the process's class table, and from the
// machine store's server libraries, refused when they cannot serve.
#include "platform/ole/Ole.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/lasterror/LastError.h"
#include "platform/ole/tests/OLE_Component.h"
#include "platform/ole/tests/OLE_TestObject.h"
#include "platform/store/Registry.h"
#include "platform/store/tests/StoreFixture.h"

namespace {

// This id equals kOleCounterClass in the component library and is spelled out again in Serve's key
// path, so the three must change together. That is why one store entry serves both Make and the
// direct creations by kOleCounterClass.
constexpr CLSID kClass = {0x7C31D0A2, 0x5B94, 0x4E1F, {0x9A, 0x08, 0x3D, 0x6E, 0x2F, 0x4B, 0x51, 0xC7}};
constexpr IID kThing = {0x0E92B6F4, 0x1A37, 0x4C58, {0x8D, 0x2B, 0x96, 0xF0, 0xC3, 0xA7, 0xE4, 0x15}};

struct Thing : OLE_TestObject<IUnknown> {
  Thing() : OLE_TestObject(kThing) {}
};

// Hands out its one member thing instead of allocating, so a test can compare the object's address
// with &factory.thing. Neither type deletes itself on the last Release, so the counts can still be
// read at zero.
struct Factory : OLE_TestObject<IClassFactory> {
  Factory() : OLE_TestObject(IID_IClassFactory) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return thing.QueryInterface(iid, object);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
  Thing thing;
};

class Ole : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // S_OK rather than S_FALSE also shows that the thread starts with no initialisation left over,
    // so each test must end with exactly one for TearDown to undo.
    ASSERT_EQ(S_OK, CoInitialize(nullptr));
  }
  void TearDown() override {
    CoUninitialize();
    StoreTest::TearDown();
  }
  // Writes the class's server path as the key's default value, replacing what an earlier call put
  // there. The size is in bytes and counts the terminator: 11 characters of "libole32.so" give 24.
  // A failed ASSERT leaves only this helper, not the calling test.
  static void Serve(const std::u16string& path) {
    HKEY key = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT,
                                             u"CLSID\\{7C31D0A2-5B94-4E1F-9A08-3D6E2F4B51C7}\\InprocServer32", 0,
                                             nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                            static_cast<DWORD>(2 * path.size() + 2)));
    RegCloseKey(key);
  }
  static HRESULT Make(void** object, DWORD context = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER) {
    return CoCreateInstance(kClass, nullptr, context, kThing, object);
  }
};

TEST_F(Ole, AClassTheProcessOffersIsMadeUntilRevoked) {
  char16_t id[39];
  OLE_FormatGuid(kClass, id);
  EXPECT_EQ(std::u16string(u"{7C31D0A2-5B94-4E1F-9A08-3D6E2F4B51C7}"), std::u16string(id));
  Factory factory;
  DWORD cookie = 0;
  ASSERT_EQ(S_OK, CoRegisterClassObject(kClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie));
  void* object = nullptr;
  ASSERT_EQ(S_OK, Make(&object));
  EXPECT_EQ(&factory.thing, object);
  EXPECT_EQ(1u, factory.thing.refs);
  EXPECT_EQ(0u, factory.thing.Release());
  EXPECT_EQ(1u, factory.refs) << "the table keeps one reference, the creation none";
  // The class is found, but its object lacks the interface. The variable still holds the earlier
  // pointer, so the null check below shows that a failure clears it.
  EXPECT_EQ(E_NOINTERFACE, CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, &object));
  EXPECT_EQ(nullptr, object);
  EXPECT_EQ(REGDB_E_CLASSNOTREG, Make(&object, CLSCTX_INPROC_HANDLER)) << "offered for servers only";
  EXPECT_EQ(S_OK, CoRevokeClassObject(cookie));
  // Revoking gives back the table's reference. It has to happen before the local factory goes out
  // of scope, or the table would keep a dangling pointer.
  EXPECT_EQ(0u, factory.refs);
  EXPECT_EQ(REGDB_E_CLASSNOTREG, Make(&object));
  EXPECT_EQ(nullptr, object);
  EXPECT_EQ(E_INVALIDARG, CoRevokeClassObject(cookie));
}

TEST_F(Ole, NothingIsMadeOutsideAnInitialisedThread) {
  // A second call on the same thread is only counted, so two CoUninitialize calls are needed: one
  // for this and one for SetUp's.
  EXPECT_EQ(S_FALSE, CoInitialize(nullptr));
  CoUninitialize();
  CoUninitialize();
  // Starts as a non-null value so that the null seen after the failure must have been written by
  // the call.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CO_E_NOTINITIALIZED, Make(&object));
  EXPECT_EQ(nullptr, object);
  // Restores the single initialisation that TearDown's CoUninitialize matches.
  ASSERT_EQ(S_OK, CoInitialize(nullptr));
}

// The store names the server; one that cannot serve makes nothing.
TEST_F(Ole, AServerTheStoreNamesMustLoadAndHaveItsEntry) {
  void* object = nullptr;
  EXPECT_EQ(REGDB_E_CLASSNOTREG, Make(&object)) << "no entry";
  Serve(u"libole32.so");
  EXPECT_EQ(REGDB_E_CLASSNOTREG, Make(&object)) << "a name, not a path";
  Serve(u"/nonexistent/component.so");
  EXPECT_EQ(CO_E_DLLNOTFOUND, Make(&object));
  // Finds the file that CoInitialize itself was loaded from: a library that certainly loads but
  // has no DllGetClassObject, which separates CO_E_ERRORINDLL from the load failure above.
  Dl_info info{};
  ASSERT_NE(0, dladdr(reinterpret_cast<void*>(&CoInitialize), &info));
  const std::string self = info.dli_fname;
  Serve(std::u16string(self.begin(), self.end()));
  EXPECT_EQ(CO_E_ERRORINDLL, Make(&object)) << self;
  EXPECT_EQ(nullptr, object);
}

// The whole path through a server library: made, used, released; the
// library keeps no object once the last reference is given back, and it
// stays loaded for the process, so a second object comes from it again.
TEST_F(Ole, AServerTheStoreNamesMakesObjectsThatGoAwayOnTheirLastRelease) {
  // The store names a server by its absolute path.
  const std::string path = std::filesystem::absolute(OLE_COMPONENT_PATH).lexically_normal().string();
  Serve(std::u16string(path.begin(), path.end()));
  // RTLD_NOLOAD gives a handle only for a library already in the process, so null here proves that
  // the creation below does the loading. As a loaded server stays loaded, no earlier test in the
  // same process may create from this component.
  ASSERT_EQ(nullptr, dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) << "loaded before it was asked for";
  void* object = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(kOleCounterClass, nullptr, CLSCTX_INPROC_SERVER, kOleCounter, &object));
  ASSERT_NE(nullptr, object);
  // Opens the copy the creation loaded, so the counters read through it are those of the real
  // object. Success also takes a reference, which the dlclose at the end gives back.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(nullptr, library);
  const auto live = reinterpret_cast<OLE_CounterLiveFn>(dlsym(library, "OLE_CounterLive"));
  const auto factoryRefs = reinterpret_cast<OLE_CounterFactoryRefsFn>(dlsym(library, "OLE_CounterFactoryRefs"));
  ASSERT_NE(nullptr, live);
  ASSERT_NE(nullptr, factoryRefs);
  auto* counter = static_cast<OLE_Counter*>(object);
  EXPECT_EQ(1u, counter->Next());
  EXPECT_EQ(2u, counter->Next());
  EXPECT_EQ(1, live());
  EXPECT_EQ(0u, factoryRefs()) << "the factory is given back once the object is made";
  EXPECT_EQ(0u, counter->Release());
  EXPECT_EQ(0, live());
  // An interface the class lacks: nothing handed out, nothing left alive.
  EXPECT_EQ(E_NOINTERFACE, CoCreateInstance(kOleCounterClass, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, &object));
  // Inside the component the new object held one temporary reference; the refused QueryInterface
  // added none, so the factory's Release took it to zero and deleted it.
  EXPECT_EQ(nullptr, object);
  EXPECT_EQ(0, live());
  ASSERT_EQ(S_OK, CoCreateInstance(kOleCounterClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object));
  EXPECT_EQ(1, live());
  // The call goes through the object's function table, so Counter's own Release runs and deletes
  // it even though only IUnknown is known here.
  EXPECT_EQ(0u, static_cast<IUnknown*>(object)->Release());
  EXPECT_EQ(0, live());
  EXPECT_EQ(0u, factoryRefs());
  dlclose(library);
}

}  // namespace
