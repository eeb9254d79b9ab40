// The saved-settings file: one entry written as a UTF-16 INI file of the
// settings that differ from the model's baseline, and read back as a new
// entry on this or another printer of the model.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/window/Window.h"
#include "platform/wintypes/WinTypes.h"
#include "settings/value/DMA_Value.h"
#include "ui/CTX_Sheet.h"

struct DDD_MODEL;

// What the file operations need of the sheet: the printer, its model, the
// working settings (device name, model name) and the entry limit.
struct FAV_FILEJOB {
  HANDLE printer;
  DDD_MODEL* model;
  DRV_DEVMODE* working;
  DRV_PRINTER_SETTINGS* settings;
  uint32_t entryLimit;
};

// A text setting (empty when it cannot be read), read within its field
// wherever in the blocks it lies.
std::u16string FAV_TextSetting(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id);
// A number setting of any width, zero-extended; false for a text or font,
// or when it cannot be read.
bool FAV_NumberSetting(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id, uint32_t* value);
// The margins stored with saved entry number, in the order of its margin
// key: for each of the first count papers its name (the paper's code in
// digits) and its record {top, bottom, right, left} for the layout.  False
// when the key cannot be opened, a value cannot be read or visit answers
// false (which ends the walk).
bool FAV_WalkEntryMargins(HANDLE printer, DDD_MODEL* model, uint16_t number, int layout, DWORD count,
                          const std::function<bool(const char16_t* paper, const uint32_t* record)>& visit);

// The baseline both sides compare against: favourite 1 when it is a
// preset, else the model's defaults, so that a file reads alike on every
// printer of the model.  1 with it in out (full size), 0 on failure.
int FAV_ReadBaseline(const FAV_FILEJOB& job, DRV_DEVMODE* out);

// Writes entry (its number's margins with it) to path, made afresh as
// UTF-16LE; name and comment are the dialog's texts.  1 written, 0 failed
// (a partial file may be left).
int FAV_WriteEntryFile(const FAV_FILEJOB& job, DRV_DEVMODE* entry, uint16_t number, const char16_t* name,
                       const char16_t* comment, const char16_t* path);
// Reads path as a new entry numbered by the smallest number 1 .. limit
// that is not in used (nor 2): its device mode (full size) in out, name
// (33 characters), comment (256), and the entry and its margins written to
// the store.  A file naming anything the writer never writes (the device
// name, the settings file, secrets, fonts, the printer's own block) is
// refused, and so is a value the sheet would not take typed or picked:
// *refused (when given) names that setting, else holds 0.  1 or 0.
int FAV_ReadEntryFile(const FAV_FILEJOB& job, const uint32_t* used, uint32_t usedCount, const char16_t* path,
                      DRV_DEVMODE* out, char16_t* name, char16_t* comment, uint16_t* number,
                      DDMID* refused = nullptr);

// The dialog's forms: the selected entry's settings (the state's display
// device mode) with the texts of 1705 and 1702; the list's lines give the
// numbers in use.
int FAV_ExportFile(HWND dialog, DDD_MODEL* model, uint16_t number, const char16_t* path);
int FAV_ImportFile(HWND dialog, const char16_t* path, DRV_DEVMODE* out, char16_t* name, char16_t* comment,
                   uint16_t* number, DDMID* refused = nullptr);
// The file-open action's answer: imports path, checks its margins and adds
// its line to the list (1); 0 after telling the user the file cannot be
// imported; the check's result when the user declines its margins.
int FAV_ImportChosenFile(CTLCALLCTX* context, const char16_t* path);
