// The document player: loads a rendering driver by file name, enables it
// and plays a page-description script through its Drv* entry points in the
// order the graphics engine calls them.  The script format is in
// tools/gfxplay/README.md.
#pragma once

#include <string>
#include <vector>

#include "platform/wintypes/WinTypes.h"

struct GP_Options {
  std::string driver;         // the driver's file
  std::u16string printer;     // opened in the settings store; empty: none
  int outputFd = -1;          // where the job's bytes go
  std::string imageDir;       // relative image names start here
  std::string scriptName = "script";  // the script as its failures name it
  // The application's own device mode (a mode a sheet returned, as
  // vor-uihost --save-mode writes it); empty: none, and the print starts
  // from the mode the spooler hands out for the printer.
  std::vector<uint8_t> devmode;
};

struct GP_Result {
  bool ok = false;
  // The first failure, naming what failed: "SCRIPT:LINE: what" for a
  // script line, else the driver or printer and what went wrong with it.
  std::string error;
  size_t line = 0;                 // the failing script line; 0: not a line's failure
  std::vector<std::string> calls;  // each driver call and its result
  bool defaultsFromStore = false;  // the device mode came from the printer's defaults
};

GP_Result GP_Run(const GP_Options& options, const std::vector<std::string>& script);

// The device mode handed to DrvEnablePDEV, the interface's DEVMODEEXT of a
// new context: the printer's defaults in the short form (private part B
// zero) when the settings model can build them, else a zeroed mode with its
// public header (dmSpecVersion, dmSize 220, dmDriverExtra 5356), and the
// 24-byte trailer: kEscDevmodeExtBytes in all.
std::vector<uint8_t> GP_MakeDevmodeExt(HANDLE printer, const std::u16string& printerName, bool* fromStore);

// The DEVMODEEXT a new printer context of the printer gets, as the engine
// has it made: the printer's interface library (its driver's configuration
// file) is told DOCUMENTEVENT_CREATEDCPRE with the application's mode
// (null: none, so the interface starts from what the spooler hands out,
// the user's default, else the printer's, else the model's) and writes
// the mode with its trailer.  False, with the reason, when the printer has
// no interface library or the interface refuses.
bool GP_InterfaceDevmodeExt(HANDLE printer, const std::u16string& printerName, const std::vector<uint8_t>* appMode,
                            std::vector<uint8_t>* out, std::string* why);

// A device mode's bytes read from a file (dmSize plus dmDriverExtra of
// them, the file's size capped); false with the reason.
bool GP_ReadDevmodeFile(const std::string& path, std::vector<uint8_t>* out, std::string* why);
