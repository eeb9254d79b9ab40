// The library's own objects behind a handle.
#include <new>

#include "net/psw/CPSWDevCommOption.h"
#include "net/psw/CPSWDeviceInfo.h"
#include "net/psw/CPSWFindDevice.h"
#include "net/psw/CPSWPluginUSM.h"

namespace psw {

namespace {

// Supplies the four allocation functions through which a device object makes its parts; each gives
// a null pointer instead of throwing when memory runs out, and psw_default_factories hands out one
// shared constant table of them.
IPSWDevCommOption* MakeOption() { return new (std::nothrow) CPSWMoselDorviOption; }
IPSWDeviceInfo* MakeInfo() { return new (std::nothrow) CPSWDeviceInfo; }
IPSWFindDevice* MakeFind() { return new (std::nothrow) CPSWFindDevice; }
IPSWPluginUSM* MakeUsm() { return new (std::nothrow) CPSWPluginUSM; }

}  // namespace

const PSWFactories& psw_default_factories() {
  static const PSWFactories f{MakeOption, MakeInfo, MakeFind, MakeUsm};
  return f;
}

}  // namespace psw
