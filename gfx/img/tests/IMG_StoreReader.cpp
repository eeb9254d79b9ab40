// The stored-command reader of the image tests.
#include "gfx/img/tests/IMG_StoreReader.h"

#include <cstring>

namespace {

// A read cursor over bytes owned by the caller, which must outlive it. Once a read does not fit,
// ok turns false and stays so: every later read then gives 0 or nothing and leaves the position
// alone. This lets the command parser read a whole command without checking each field and test ok
// once at its end.
struct StoreCursor {
  const std::vector<uint8_t>& b;
  size_t at = 0;
  bool ok = true;
  bool Has(size_t n) {
    if (at + n > b.size()) ok = false;
    return ok;
  }
  // Big-endian: each step shifts what is there up by eight bits, so 0x01 0x02 gives 0x0102. A read
  // that does not fit consumes nothing, not even the bytes that are left.
  uint32_t U(int bytes) {
    if (!Has(static_cast<size_t>(bytes))) return 0;
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | b[at++];
    return v;
  }
  uint8_t U8() { return static_cast<uint8_t>(U(1)); }
  uint16_t U16() { return static_cast<uint16_t>(U(2)); }
  // Goes through the unsigned value to get the sign back: 0xFFFE becomes -2.
  int16_t S16() { return static_cast<int16_t>(U16()); }
  uint32_t U32() { return U(4); }
  float F32() {
    const uint32_t bits = U32();
    float f;
    // Copies the bit pattern instead of converting the number. U32 has already put the bytes in
    // order, so this holds on a host of either byte order.
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  std::vector<uint8_t> Bytes(size_t n) {
    if (!Has(n)) return {};
    std::vector<uint8_t> out(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    return out;
  }
  // A colour: its space, then grey or red, green, blue.
  void Colour(StoredCommand* c) {
    // Space 3 is followed by one grey byte and space 4 by three: 4, 0x11, 0x22, 0x33 pushes 4 and
    // then 0x112233. The length of another space is not known, so the reader cannot find the next
    // field and stops.
    const uint8_t space = U8();
    c->ints.push_back(space);
    if (space == 3) {
      c->ints.push_back(U8());
    } else if (space == 4) {
      const uint32_t r = U8(), g = U8(), bl = U8();
      c->ints.push_back(r << 16 | g << 8 | bl);
    } else {
      ok = false;
    }
  }
};

bool IndexedSpace(int space) { return space >= 8 && space <= 11; }

}  // namespace

std::vector<StoredCommand> ReadStoredCommands(const std::vector<uint8_t>& bytes, std::string* error) {
  std::vector<StoredCommand> out;
  StoreCursor c{bytes};
  // Each turn skips one zero byte or reads one whole command. Opcodes carry no length, so the
  // start of the next command is known only if this one's arguments are consumed exactly.
  while (c.ok && c.at < bytes.size()) {
    if (bytes[c.at] == 0) {  // zero bytes between commands
      ++c.at;
      continue;
    }
    if (!c.Has(2)) break;
    StoredCommand k;
    k.op = std::string{static_cast<char>(bytes[c.at]), static_cast<char>(bytes[c.at + 1])};
    c.at += 2;
    const auto ints = [&](int n, bool sign) {
      for (int i = 0; i < n; ++i) k.ints.push_back(sign ? c.S16() : c.U16());
    };
    const auto reals = [&](int n) {
      for (int i = 0; i < n; ++i) k.reals.push_back(c.F32());
    };
    if (k.op == "AB" || k.op == "CG") {
      ints(4, true);
    } else if (k.op == "Ab" || k.op == "Cg") {
      reals(4);
    } else if (k.op == "AC" || k.op == "AR" || k.op == "BA" || k.op == "BC" || k.op == "BD") {
    } else if (k.op == "AJ" || k.op == "AK") {
      k.ints.push_back(c.U8());
    } else if (k.op == "AL") {
      k.ints.push_back(c.U8());
      // The list holds 64-bit integers, so a 32-bit value with its top bit set stays positive.
      k.ints.push_back(c.U32());
    } else if (k.op == "AM") {
      k.ints.push_back(c.U8());
      c.Colour(&k);
    } else if (k.op == "AN" || k.op == "AO") {
      ints(2, true);
      k.ints.push_back(c.U8());
      c.Colour(&k);
      k.ints.push_back(c.U8());  // AN: polarity x 16 + style; AO: polarity
      if (k.op == "AO") {
        // Separate declarations keep the two reads in order, width first. Rows are padded to whole
        // bytes: a pattern 10 wide and 4 high takes (10 + 7) / 8 = 2 bytes a row, 8 in all.
        const uint16_t w = c.U16(), h = c.U16();
        k.ints.push_back(w);
        k.ints.push_back(h);
        k.bytes = c.Bytes((size_t{w} + 7) / 8 * h);
      }
      k.ints.push_back(c.U8());  // transparency
      c.Colour(&k);
    } else if (k.op == "AP") {
      ints(2, true);
      for (int i = 0; i < 3; ++i) k.ints.push_back(c.U8());
      k.ints.push_back(c.U16());
      k.ints.push_back(c.U16());
      k.ints.push_back(c.U8());
      const uint32_t n = c.U32();
      k.ints.push_back(n);
      k.bytes = c.Bytes(n);
    } else if (k.op == "BB") {
      ints(2, true);
    } else if (k.op == "Bb") {
      reals(2);
    } else if (k.op == "BP" || k.op == "Bp") {
      const uint16_t n = c.U16();
      k.ints.push_back(n);
      // The count is of points, each an x and a y, so 3 points are 6 values.
      for (uint32_t i = 0; i < 2u * n; ++i) {
        if (k.op == "BP") k.ints.push_back(c.S16());
        else k.reals.push_back(c.F32());
      }
    } else if (k.op == "Cq") {
      StoredImage& im = k.image;
      im.x = c.F32();
      im.y = c.F32();
      for (float& v : im.matrix) v = c.F32();
      im.width = c.U16();
      im.height = c.U16();
      im.mask = c.U8();
      // The mask's polarity and size are present only when the mask byte is 2; reading them
      // otherwise would shift all the fields after them.
      if (im.mask == 2) {
        im.polarity = c.U8();
        im.maskSize = c.U32();
      }
      im.image = c.U8();
      if (im.image == 2) {
        im.colorSpace = c.U8();
        if (IndexedSpace(im.colorSpace)) {
          im.colorDepth = c.U8();
          im.paletteEntries = c.U16();
          // The inner read takes the palette's length in bytes, which is stored apart from the
          // entry count just before it.
          im.palette = c.Bytes(c.U16());
        }
        im.order = c.U8();
        im.depth = c.U8();
        im.method = c.U8();
        im.imageSize = c.U32();
      }
      // Both blocks follow the complete header, mask rows first, so their sizes have to be kept
      // until here.
      if (im.mask == 2) im.maskRows = c.Bytes(im.maskSize);
      if (im.image == 2) im.data = c.Bytes(im.imageSize);
    } else if (k.op == "Cp") {
      StoredImage& im = k.image;
      im.x = c.F32();
      im.y = c.F32();
      im.width = c.U16();
      im.height = c.U16();
      im.polarity = c.U8();
      for (float& v : im.matrix) v = c.F32();
      im.maskSize = c.U32();
      // This command has no mask byte of its own; setting 2 lets a test treat its rows like those
      // of a Cq with a mask.
      im.mask = 2;
      im.maskRows = c.Bytes(im.maskSize);
    } else {
      c.ok = false;
      // The position has already moved past the two letters, so 2 is taken off to name where the
      // opcode starts.
      if (error != nullptr) *error = "unknown opcode " + k.op + " at " + std::to_string(c.at - 2);
      break;
    }
    // A command that ran out of bytes or had an unknown colour space is dropped, not returned half
    // filled; the commands before it are kept.
    if (c.ok) out.push_back(std::move(k));
    else if (error != nullptr && error->empty()) *error = "short command " + k.op + " at " + std::to_string(c.at);
  }
  return out;
}

std::vector<uint32_t> StoredPixels(const StoredImage& im) {
  std::vector<uint32_t> out;
  if (im.image != 2 || im.method != 1) return out;
  const uint32_t w = im.width, h = im.height;
  int bits = 0;
  switch (im.colorSpace) {
    case 4: bits = 24; break;
    case 3: bits = 8; break;
    case 10:
    // Only the indexed spaces take their depth from the header; for grey and colour triples the
    // space alone settles it.
    case 11: bits = im.depth; break;
    default: return out;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return out;
  const size_t rowBytes = (size_t{w} * bits + 7) / 8;
  if (im.data.size() < rowBytes * h) return out;
  // Space 10 has one grey byte per palette entry, space 11 a colour triple.
  const size_t entryBytes = im.colorSpace == 10 ? 1 : 3;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = im.data.data() + y * rowBytes;
    for (uint32_t x = 0; x < w; ++x) {
      if (bits == 24) {
        const uint8_t* p = row + 3 * size_t{x};
        out.push_back(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16);
      } else if (im.colorSpace == 3) {
        // Multiplying repeats the grey byte in all three places: 0x80 becomes 0x808080.
        out.push_back(uint32_t{row[x]} * 0x010101u);
      } else {
        const uint64_t bit = uint64_t{x} * bits;
        // The leftmost pixel sits in the highest bits. With 4 bits and x = 3, bit is 12: byte 1,
        // shifted by 8 - 4 - 4 = 0, gives the low half. Depths of 1, 4 and 8 divide a byte evenly,
        // so an index never spans two.
        const uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        // Checked against the palette bytes really read, not the entry count. One index past the
        // end discards the pixels gathered so far, so a caller sees either a full image or none.
        if ((index + 1) * entryBytes > im.palette.size()) return {};
        const uint8_t* e = im.palette.data() + index * entryBytes;
        out.push_back(entryBytes == 1 ? uint32_t{e[0]} * 0x010101u
                                      : uint32_t{e[0]} | uint32_t{e[1]} << 8 | uint32_t{e[2]} << 16);
      }
    }
  }
  return out;
}

bool StoredMaskBit(const std::vector<uint8_t>& rows, uint32_t width, uint32_t x, uint32_t y) {
  // With width 12, x = 10 and y = 1, a row is 2 bytes, so the bit is in byte 2 + 1 = 3, shifted
  // down by 7 - 2 = 5. A position past the end of the rows reads as clear.
  const size_t at = y * ((size_t{width} + 7) / 8) + x / 8;
  return at < rows.size() && ((rows[at] >> (7 - x % 8)) & 1) != 0;
}

std::vector<std::string> StoredOps(const std::vector<StoredCommand>& commands) {
  std::vector<std::string> out;
  for (const StoredCommand& c : commands) out.push_back(c.op);
  return out;
}
