// The device sheet's outside tools: the maker's configuration tool
// registered for the printer's model, and the printer's own web page.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window/Window.h"

struct DDD_MODEL;

constexpr UINT kRunToolKeyString = 9600, kRunToolModelString = 9601, kRunToolValueString = 9602;
// The registry key of a model's tool is cut to this many characters.
constexpr size_t kRunToolKeyChars = 100;
// The room of a network address the device-communication library gives.
constexpr uint32_t kRunAddressChars = 256;

// The tool's path (GlobalFree), or null when the model has no registered
// tool key, the path value or a string is missing.
char16_t* RUN_ToolPath(HWND dialog);
// Starts the tool with [path, "/L:" + printer name]: 1 when it started.
int RUN_StartTool(HWND dialog);
// A local bidirectional printer gets its tool; any other printer its web
// page at the address the device-communication library finds.  1 when
// either was started.
int RUN_OpenDeviceWebPage(HWND dialog);

// What the web page asks of the port and of the device-communication
// library, replaceable for a test.
struct RUNDEVICEPROCS {
  bool (*isBidiLocalPort)(HANDLE printer, DDD_MODEL* model);
  int (*getDeviceAddress)(HWND dialog, DDD_MODEL* model, const char16_t* const texts[3], const char16_t* tryAddress,
                          char16_t* address);
};
int RUN_OpenDeviceWebPageWith(HWND dialog, const RUNDEVICEPROCS* procs);
// The page of a plain host name, IPv4 or IPv6 address: "http://" + host
// (an IPv6 address in brackets) + "/".  False, with nothing made, for
// anything that could carry a path, a user or a second address.
bool RUN_WebPageUrl(const char16_t* address, std::u16string* url);
