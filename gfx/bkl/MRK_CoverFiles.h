// The fax cover page's named parts: the record naming the cover form by
// the file name of DDMID 1830, and the cover file of the model, whose
// bytes go into the job unchanged.
//
// Both names must be plain names: the cover file is looked for in the
// driver's own directory only, and a form is named by its bare file name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct GFXPDEV;

// A form name of more ANSI bytes than this is refused.
constexpr size_t kMrkFormNameBytes = 256;
// The cover file is read this many bytes at a time.
constexpr uint32_t kMrkFilePiece = 512;

// A name with no directory part: not empty, not "." or "..", without
// separators, drive colons or control characters.
bool mrk_IsPlainName(std::u16string_view name);

// The size of the named-form record of the PDEV's form (DDMID 1830): the
// name's ANSI bytes + 29, 0 when there is no name (none set, or nothing
// plain left of it), -1 when the name cannot be written (not held by the
// code page, longer than kMrkFormNameBytes, or no memory).
int32_t mrk_OverlayNameSize(GFXPDEV* pdev);
// Writes that record (Eg, the name, the identity transform and the byte 0)
// into out, which has room bytes: the bytes written, 0 without a name, -1
// on failure.
int32_t mrk_BuildOverlayName(GFXPDEV* pdev, uint8_t* out, size_t room);

// Opens the cover file, named by the first text of the model's section 28,
// in the driver module's directory, for reading: the file, or -1 when the
// name is missing or no plain name, or the file does not open.
int mrk_OpenMarkFile(GFXPDEV* pdev);
// Reads up to n bytes of the cover file into buffer, kMrkFilePiece bytes
// at a time: the bytes read, 0 at the end, -1 on a read error.  At the end
// and on a read error the file is closed; without a buffer or for n 0 the
// answer is -1 and the file stays open.
int32_t mrk_ReadMarkFile(int file, uint32_t n, uint8_t* buffer);
