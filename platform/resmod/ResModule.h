// Resource modules of the project's own format (see README.md): string
// tables read from a file as data only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/wintypes/WinTypes.h"

struct RSM_Module;

// A parsed module, or NULL when the file cannot be read or is malformed.
RSM_Module* RSM_LoadFile(const char* path);
// The same from bytes in memory.
RSM_Module* RSM_LoadBytes(const uint8_t* data, size_t size);
void RSM_Free(RSM_Module* module);

// The text of a string; false when the module has no string of that id.
bool RSM_GetString(const RSM_Module* module, UINT id, std::u16string* text);

// The system's form: copies at most chars - 1 units and a terminator;
// answers the units copied, 0 when the string is missing (or chars is 0).
extern "C" int LoadStringW(const RSM_Module* module, UINT id, LPWSTR buffer, int chars);

// Writes a module holding one string table (ids need not be sorted; the
// writer sorts them).  False for an id given twice.
bool RSM_Build(const std::vector<std::pair<UINT, std::u16string>>& strings,
               std::vector<uint8_t>* out);
