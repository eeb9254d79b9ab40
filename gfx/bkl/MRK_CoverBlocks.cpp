// Command writers of the cover blocks.  A writer checks its whole command
// against the room before writing any byte of it, so a short buffer never
// holds half a command.
#include "gfx/bkl/MRK_CoverBlocks.h"

#include <climits>
#include <cstring>

namespace {

constexpr uint8_t kMrkTextMode = 2;  // the byte after a text's position

// Lays a command out in a buffer known to be large enough.
struct MrkWriter {
  // Moves past each byte written, so the order of calls is the order of the fields. Nothing here
  // checks the room; each writer does that first.
  uint8_t* p;
  void u8(uint8_t v) { *p++ = v; }
  // High byte first whatever the host's order: 0x1234 is written as 12 34.
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v >> 8));
    u8(static_cast<uint8_t>(v));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v >> 16));
    u16(static_cast<uint16_t>(v));
  }
  void real(float v) {
    uint32_t bits;
    // Copies the float's bit pattern; a cast would convert the value to a whole number instead.
    std::memcpy(&bits, &v, sizeof bits);
    u32(bits);
  }
  // The array has room for two letters and the terminator, which is not written.
  void op(const char code[3]) {
    u8(static_cast<uint8_t>(code[0]));
    u8(static_cast<uint8_t>(code[1]));
  }
  void bytes(const void* src, size_t n) {
    // memcpy must not get a null source even for 0 bytes, and callers may pass null with a count
    // of 0.
    if (n != 0) std::memcpy(p, src, n);
    p += n;
  }
};

bool mrkFits(const uint8_t* out, size_t room, size_t need) { return out != nullptr && need <= room; }

}  // namespace

// Like the other writers, returns the number of bytes written, by which a caller can advance, or
// -1 with the buffer unchanged.
int32_t mrk_PutU16(uint8_t* out, size_t room, uint16_t value) {
  if (!mrkFits(out, room, 2)) return -1;
  MrkWriter{out}.u16(value);
  return 2;
}

int32_t mrk_PutU32(uint8_t* out, size_t room, uint32_t value) {
  if (!mrkFits(out, room, 4)) return -1;
  MrkWriter{out}.u32(value);
  return 4;
}

int32_t mrk_PutBytes(uint8_t* out, size_t room, const void* bytes, size_t count) {
  // The count is returned as a signed 32-bit number, so a larger one is refused.
  if (count > INT32_MAX || (count != 0 && bytes == nullptr) || !mrkFits(out, room, count)) return -1;
  MrkWriter{out}.bytes(bytes, count);
  return static_cast<int32_t>(count);
}

int32_t mrk_PutResetClip(uint8_t* out, size_t room) {
  if (!mrkFits(out, room, 2)) return -1;
  MrkWriter{out}.op("AR");
  return 2;
}

int32_t mrk_PutDrawMode(uint8_t* out, size_t room, uint8_t mode) {
  if (!mrkFits(out, room, 3)) return -1;
  MrkWriter w{out};
  w.op("AK");
  w.u8(mode);
  return 3;
}

int32_t mrk_PutRopMode(uint8_t* out, size_t room, uint8_t kind, uint32_t code) {
  if (!mrkFits(out, room, 7)) return -1;
  MrkWriter w{out};
  w.op("AL");
  w.u8(kind);
  w.u32(code);
  return 7;
}

int32_t mrk_PutColour(uint8_t* out, size_t room, uint8_t method, uint8_t space, const uint8_t colour[3]) {
  constexpr uint8_t kGreySpace = 3;
  // Space 3 carries a single colour byte, making the command 5 bytes long; any other space takes
  // three, making it 7.
  const size_t colourBytes = space == kGreySpace ? 1 : 3;
  if (colour == nullptr || !mrkFits(out, room, 4 + colourBytes)) return -1;
  MrkWriter w{out};
  w.op("AM");
  w.u8(method);
  w.u8(space);
  w.bytes(colour, colourBytes);
  return static_cast<int32_t>(4 + colourBytes);
}

int32_t mrk_PutFont(uint8_t* out, size_t room, uint16_t fontId) {
  if (!mrkFits(out, room, 4)) return -1;
  MrkWriter w{out};
  w.op("DA");
  w.u16(fontId);
  return 4;
}

int32_t mrk_PutFontMatrix(uint8_t* out, size_t room, const float matrix[6]) {
  // Two letters and six 4-byte floats make 26.
  if (matrix == nullptr || !mrkFits(out, room, 26)) return -1;
  MrkWriter w{out};
  w.op("Db");
  for (int i = 0; i < 6; ++i) w.real(matrix[i]);
  return 26;
}

int32_t mrk_PutText(uint8_t* out, size_t room, float x, float y, const float* advances, uint16_t count,
                    const uint8_t* text, uint16_t length) {
  if ((count != 0 && advances == nullptr) || (length != 0 && text == nullptr)) return -1;
  // The fixed 15 bytes are 2 for the letters, 8 for the position, 1 for the mode and 2 for each of
  // the two counts. Three advances and three text bytes give 15 + 12 + 3 = 30.
  const size_t need = 15 + 4 * static_cast<size_t>(count) + length;
  if (!mrkFits(out, room, need)) return -1;
  MrkWriter w{out};
  w.op("Dd");
  w.real(x);
  w.real(y);
  w.u8(kMrkTextMode);
  w.u16(count);
  for (uint16_t i = 0; i < count; ++i) w.real(advances[i]);
  w.u16(length);
  w.bytes(text, length);
  return static_cast<int32_t>(need);
}

int32_t mrk_PutNamedForm(uint8_t* out, size_t room, const uint8_t* name, uint16_t length, const float matrix[6],
                         uint8_t flag) {
  if ((length != 0 && name == nullptr) || matrix == nullptr) return -1;
  // 29 is 2 for the letters, 2 for the length, 24 for the matrix and 1 for the flag.
  const size_t need = 29 + static_cast<size_t>(length);
  if (!mrkFits(out, room, need)) return -1;
  MrkWriter w{out};
  w.op("Eg");
  w.u16(length);
  w.bytes(name, length);
  for (int i = 0; i < 6; ++i) w.real(matrix[i]);
  w.u8(flag);
  return static_cast<int32_t>(need);
}

void mrk_MakeFontMatrix(float matrix[6], uint16_t size, uint16_t resolutionX, uint16_t resolutionY) {
  // Size 120 at a resolution of 600 gives 100. The vertical scale below is negated, which flips
  // the glyphs' y axis.
  matrix[0] = static_cast<float>(size) * static_cast<float>(resolutionX) / 720.0f;
  matrix[1] = 0.0f;
  matrix[2] = 0.0f;
  matrix[3] = -(static_cast<float>(size) * static_cast<float>(resolutionY) / 720.0f);
  matrix[4] = 0.0f;
  matrix[5] = 0.0f;
}

std::u16string mrk_FileNameOnly(std::u16string_view path) {
  // Either separator counts, whichever comes last; a path ending in one yields an empty name.
  const size_t slash = path.find_last_of(u"\\/");
  std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  // Searched only after the folders are cut off, so "dir.x/cover" stays "cover". Just the last
  // extension goes: "a.b.c" becomes "a.b", and ".x" becomes empty.
  const size_t dot = name.rfind(u'.');
  if (dot != std::u16string_view::npos) name = name.substr(0, dot);
  return std::u16string(name);
}
