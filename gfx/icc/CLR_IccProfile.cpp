// Reading an RGB profile of class monitor or scanner into a colour table.
//
// Profiles are files the user picks, so nothing in one is believed: the tag
// count is held to what the file can hold, every tag to the file, and every
// curve, lookup table and grid to its own tag, before a byte of it is read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "gfx/icc/CLR_IccBuild.h"
#include "gfx/icc/CLR_IccTable.h"
#include "platform/globalmem/GlobalMem.h"

namespace {

// The 128-byte header and the 4-byte tag count after it, which are read together.
constexpr size_t kPrfHeaderBytes = 132;
constexpr size_t kPrfTagEntryBytes = 12;
constexpr size_t kPrfCurveHeader = 12;
constexpr size_t kPrfXyzBytes = 20;
constexpr size_t kPrfLutHeader = 48;
constexpr size_t kPrfLut16Header = 52;
constexpr size_t kPrfLut8Table = 256;
// A 16-bit value divided by 16 indexes these, so 65535 lands on the last entry, 4095.
constexpr size_t kPrfOutputEntries = 4096;

// This has to match the white in clr_LabToXyz, since prfBuildGrid rescales that function's results
// by the profile's white over this one.
constexpr double kPrfWhiteX = 0.9642;
constexpr double kPrfWhiteZ = 0.8294;

constexpr uint32_t prfSig(const char (&t)[5]) {
  return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
         uint32_t(uint8_t(t[3]));
}

uint32_t prfBig32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint16_t prfBig16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// The cast to int32_t restores the sign before scaling: 0x0000F6D6 is 63190 / 65536, about 0.9642.
double prfS15Fixed16(const unsigned char* p) { return static_cast<int32_t>(prfBig32(p)) / 65536.0; }

// A malloc'd block that goes back on every path.
struct PrfBuffer {
  unsigned char* data = nullptr;
  size_t size = 0;
  PrfBuffer() = default;
  // Two copies would free the same block twice; prfReadTags moves ownership by hand instead.
  PrfBuffer(const PrfBuffer&) = delete;
  PrfBuffer& operator=(const PrfBuffer&) = delete;
  ~PrfBuffer() { std::free(data); }
  void reset() {
    std::free(data);
    data = nullptr;
    size = 0;
  }
};

// Reads exactly size bytes at offset; false on a short read or an error.
bool prfReadAt(int fd, uint64_t offset, unsigned char* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    // pread may deliver fewer bytes than asked, so the loop goes on from what has arrived. A
    // return of 0 means the file ended early and counts as failure.
    const ssize_t n = pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Collects what prfReadTags finds. A flag is set once a tag of the expected type has been read, so
// prfLoad can tell a missing tag from one that holds zeros. The curves themselves go straight into
// the CLRTABLE.
struct PrfTags {
  PrfBuffer lut;
  bool curve[3] = {false, false, false};
  bool colorant[3] = {false, false, false};
  double colorants[3][3] = {};  // red, green, blue colorant, each X, Y, Z
  bool haveWhite = false;
  double white[3] = {};
};

// The A2B0 contents, checked against the tag's size.
struct PrfLut {
  bool wide = false;
  int points = 0;
  size_t inEntries = 0;
  size_t outEntries = 0;
  // These three point into the tag's buffer, which has to outlive this struct.
  const unsigned char* input = nullptr;
  const unsigned char* grid = nullptr;
  const unsigned char* output = nullptr;
};

int prfCheckLut(const PrfBuffer& tag, PrfLut* lut) {
  const unsigned char* p = tag.data;
  if (tag.size < kPrfLutHeader) return kClrIccCannotRead;
  lut->wide = prfBig32(p) == prfSig("mft2");
  if (p[8] != 3 || p[9] != 3) return kClrIccNoTagSet;
  lut->points = p[10];
  // Interpolation reads both ends of a cell, so an axis needs at least two points.
  if (lut->points < 2) return kClrIccNoTagSet;
  size_t at = kPrfLutHeader;
  size_t width = 1;
  if (lut->wide) {
    if (tag.size < kPrfLut16Header) return kClrIccCannotRead;
    lut->inEntries = prfBig16(p + 48);
    lut->outEntries = prfBig16(p + 50);
    // A table of no entries has nothing to resample from.
    if (lut->inEntries == 0 || lut->outEntries == 0) return kClrIccNoTagSet;
    at = kPrfLut16Header;
    width = 2;
  } else {
    lut->inEntries = lut->outEntries = kPrfLut8Table;
  }
  const uint64_t gridValues = uint64_t(lut->points) * lut->points * lut->points * 3;
  // The input tables, grid and output tables lie back to back. An 8-bit tag with 17 points needs
  // 48 + 768 + 14739 + 768 = 16323 bytes. The sum is made in 64 bits so that it cannot wrap, and
  // the pointers are set after it passes.
  const uint64_t need = uint64_t(at) + (3 * uint64_t(lut->inEntries) + gridValues + 3 * uint64_t(lut->outEntries)) * width;
  if (need > tag.size) return kClrIccCannotRead;
  lut->input = p + at;
  lut->grid = lut->input + 3 * lut->inEntries * width;
  lut->output = lut->grid + gridValues * width;
  return kClrIccOk;
}

// The tag's grid value on the 16-bit scale (8-bit entries times 256).
double prfGridValue(const PrfLut& lut, size_t i, size_t j, size_t k, int c) {
  const size_t n = size_t(lut.points);
  const size_t index = ((i * n + j) * n + k) * 3 + size_t(c);
  return lut.wide ? prfBig16(lut.grid + 2 * index) : lut.grid[index] * 256.0;
}

// Tetrahedral interpolation of the tag's grid at (r, g, b) in 0..1.
double prfInterp3D(const PrfLut& lut, double r, double g, double b, int c) {
  const double top = lut.points - 1;
  const auto split = [top](double v, size_t* index, double* fraction) {
    const double at = v * top;
    double whole = std::floor(at);
    // An input of 1 falls on the last point, which has no next one. Holding the cell back makes
    // the fraction 1 instead: with 9 points, at = 8 becomes cell 7 and fraction 1.
    if (whole > top - 1) whole = top - 1;
    if (whole < 0) whole = 0;
    *index = static_cast<size_t>(whole);
    *fraction = at - whole;
  };
  size_t i, j, k;
  double fr, fg, fb;
  split(r, &i, &fr);
  split(g, &j, &fg);
  split(b, &k, &fb);
  const auto v = [&](int dr, int dg, int db) { return prfGridValue(lut, i + dr, j + dg, k + db, c); };
  const double c000 = v(0, 0, 0), c111 = v(1, 1, 1);
  // The path runs from corner 000 to 111 one axis at a time, largest fraction first, adding each
  // edge's difference times its fraction. Neighbouring tetrahedra share a face, so it does not
  // matter which branch takes a tie.
  if (fr >= fg && fg >= fb)
    return c000 + (v(1, 0, 0) - c000) * fr + (v(1, 1, 0) - v(1, 0, 0)) * fg + (c111 - v(1, 1, 0)) * fb;
  if (fr >= fb && fb >= fg)
    return c000 + (v(1, 0, 0) - c000) * fr + (v(1, 0, 1) - v(1, 0, 0)) * fb + (c111 - v(1, 0, 1)) * fg;
  if (fb >= fr && fr >= fg)
    return c000 + (v(0, 0, 1) - c000) * fb + (v(1, 0, 1) - v(0, 0, 1)) * fr + (c111 - v(1, 0, 1)) * fg;
  if (fg >= fr && fr >= fb)
    return c000 + (v(0, 1, 0) - c000) * fg + (v(1, 1, 0) - v(0, 1, 0)) * fr + (c111 - v(1, 1, 0)) * fb;
  if (fg >= fb && fb >= fr)
    return c000 + (v(0, 1, 0) - c000) * fg + (v(0, 1, 1) - v(0, 1, 0)) * fb + (c111 - v(0, 1, 1)) * fr;
  return c000 + (v(0, 0, 1) - c000) * fb + (v(0, 1, 1) - v(0, 0, 1)) * fg + (c111 - v(0, 1, 1)) * fr;
}

double clr_Interp3D8(const PrfLut& lut, double r, double g, double b, int c) { return prfInterp3D(lut, r, g, b, c); }
double clr_Interp3D16(const PrfLut& lut, double r, double g, double b, int c) { return prfInterp3D(lut, r, g, b, c); }

// One of the lookup table's three tables of entries (input or output) as
// native 16-bit values: 8-bit entries times 256.
void prfTableValues(const PrfLut& lut, const unsigned char* tables, size_t entries, int channel, uint16_t* out) {
  const size_t width = lut.wide ? 2 : 1;
  const unsigned char* p = tables + size_t(channel) * entries * width;
  for (size_t i = 0; i < entries; ++i)
    out[i] = lut.wide ? prfBig16(p + 2 * i) : static_cast<uint16_t>(p[i] * 256);
}

// Fills the table's input curves and grid from a checked lookup table whose
// connection space is XYZ (lab false) or Lab.  False without memory.
bool prfBuildGrid(CLRTABLE* table, const PrfLut& lut, bool lab, const double white[3], const ClrMatrix3 target) {
  // The largest table an mft2 can hold is 65535 entries.
  auto* work = new (std::nothrow) uint16_t[65536];
  auto* output = new (std::nothrow) uint16_t[3 * kPrfOutputEntries];
  if (!work || !output) {
    delete[] work;
    delete[] output;
    return false;
  }
  uint16_t* curves[3] = {table->red, table->green, table->blue};
  for (int c = 0; c < 3; ++c) {
    prfTableValues(lut, lut.input, lut.inEntries, c, work);
    // The input curves go into the table itself, where clr_ConvertPixels looks up each byte. The
    // output curves are worked into the grid values, so pixels need no lookup for them.
    if (lut.inEntries == 256)
      std::memcpy(curves[c], work, 256 * sizeof(uint16_t));
    else
      clr_ResampleCurve16(work, lut.inEntries, curves[c], 256);
    prfTableValues(lut, lut.output, lut.outEntries, c, work);
    clr_ResampleCurve16(work, lut.outEntries, output + c * kPrfOutputEntries, kPrfOutputEntries);
  }
  // Connection-space values are relative to the reference white. This scale makes them relative to
  // the profile's own white, the one that target adapts to D65.
  const double scale[3] = {white[0] / kPrfWhiteX, white[1], white[2] / kPrfWhiteZ};
  uint16_t* grid = table->grid;
  for (int i = 0; i < kClrGridPoints; ++i)
    for (int j = 0; j < kClrGridPoints; ++j)
      for (int k = 0; k < kClrGridPoints; ++k) {
        double e[3];
        for (int c = 0; c < 3; ++c) {
          // The grid is sampled at values that have already been through the input curves, in
          // steps of 1/16 that match the 4096-wide cells of cnvGridPixel.
          const double r = i / 16.0, g = j / 16.0, b = k / 16.0;
          const double v = lut.wide ? clr_Interp3D16(lut, r, g, b, c) : clr_Interp3D8(lut, r, g, b, c);
          e[c] = output[c * kPrfOutputEntries + clr_ClampUnit16(std::round(v)) / 16];
        }
        double xyz[3];
        // For Lab, 65280 is an L of 100, and 32768 is zero for a and b. For XYZ, 32768 is 1.0.
        if (lab)
          clr_LabToXyz(e[0] * 100.0 / 65280.0, e[1] / 256.0 - 128.0, e[2] / 256.0 - 128.0, &xyz[0], &xyz[1], &xyz[2]);
        else
          for (int c = 0; c < 3; ++c) xyz[c] = e[c] / 32768.0;
        for (int c = 0; c < 3; ++c) xyz[c] *= scale[c];
        // target gives linear sRGB, clamped as it is stored; the sRGB encoding is left to
        // clr_ConvertPixels. The loop order i, j, k, c has to match the index in cnvGridPixel.
        for (int c = 0; c < 3; ++c) {
          const double v = target[c][0] * xyz[0] + target[c][1] * xyz[1] + target[c][2] * xyz[2];
          *grid++ = clr_ClampUnit16(v * 65535.0);
        }
      }
  delete[] work;
  delete[] output;
  return true;
}

int clr_BuildGridLut8(CLRTABLE* table, const PrfLut& lut, bool lab, const double white[3], const ClrMatrix3 target) {
  return prfBuildGrid(table, lut, lab, white, target) ? kClrIccOk : kClrIccNoMemory;
}

int clr_BuildGridLut16(CLRTABLE* table, const PrfLut& lut, bool lab, const double white[3], const ClrMatrix3 target) {
  return prfBuildGrid(table, lut, lab, white, target) ? kClrIccOk : kClrIccNoMemory;
}

// A curve tag into one of the table's input curves.  Tags of another type
// are left unread.
int prfTakeCurve(const PrfBuffer& tag, uint16_t* curve, bool* read) {
  if (tag.size < kPrfCurveHeader) return kClrIccCannotRead;
  // Returning success with read left false makes prfLoad treat the tag as absent, not the file as
  // damaged.
  if (prfBig32(tag.data) != prfSig("curv")) return kClrIccOk;
  const uint32_t count = prfBig32(tag.data + 8);
  // The product is made in 64 bits: a count of 0xFFFFFFFF asks for 8589934602 bytes, which 32 bits
  // would wrap to 10.
  if (kPrfCurveHeader + 2 * uint64_t(count) > tag.size) return kClrIccCannotRead;
  clr_ReadCurve(tag.data + kPrfCurveHeader, count, curve);
  *read = true;
  return kClrIccOk;
}

int prfTakeXyz(const PrfBuffer& tag, double* xyz, bool* read) {
  if (tag.size < kPrfXyzBytes) return kClrIccCannotRead;
  if (prfBig32(tag.data) != prfSig("XYZ ")) return kClrIccOk;
  for (int c = 0; c < 3; ++c) xyz[c] = prfS15Fixed16(tag.data + 8 + 4 * c);
  *read = true;
  return kClrIccOk;
}

// Reads the tag table and the tags the table is built from.
int prfReadTags(int fd, uint64_t fileSize, CLRTABLE* table, PrfTags* tags, const unsigned char* header) {
  const uint64_t count = prfBig32(header + 128);
  // prfLoad has checked that the file holds the first 132 bytes, so the subtraction cannot wrap. A
  // 252-byte file has room for 10 entries.
  if (count > (fileSize - kPrfHeaderBytes) / kPrfTagEntryBytes) return kClrIccCannotRead;
  PrfBuffer entries;
  entries.size = static_cast<size_t>(count * kPrfTagEntryBytes);
  // malloc(0) may return null, which would look like running out of memory, so at least one byte
  // is asked for.
  entries.data = static_cast<unsigned char*>(std::malloc(entries.size ? entries.size : 1));
  if (!entries.data) return kClrIccNoMemory;
  if (!prfReadAt(fd, kPrfHeaderBytes, entries.data, entries.size)) return kClrIccCannotRead;

  // Curves are written into the table as they are met, so an error in a later tag leaves some
  // behind; clr_LoadIccProfile then resets the table.
  uint16_t* curves[3] = {table->red, table->green, table->blue};
  const uint32_t curveSigs[3] = {prfSig("rTRC"), prfSig("gTRC"), prfSig("bTRC")};
  const uint32_t colorantSigs[3] = {prfSig("rXYZ"), prfSig("gXYZ"), prfSig("bXYZ")};
  for (uint64_t n = 0; n < count; ++n) {
    const unsigned char* e = entries.data + n * kPrfTagEntryBytes;
    const uint32_t sig = prfBig32(e);
    int curve = -1, colorant = -1;
    for (int c = 0; c < 3; ++c) {
      if (sig == curveSigs[c]) curve = c;
      if (sig == colorantSigs[c]) colorant = c;
    }
    const bool lut = sig == prfSig("A2B0");
    const bool white = sig == prfSig("wtpt");
    // Unused tags are passed over before their range is looked at, so a bad offset in one of them
    // does not reject the profile.
    if (curve < 0 && colorant < 0 && !lut && !white) continue;

    const uint64_t offset = prfBig32(e + 4);
    const uint64_t size = prfBig32(e + 8);
    // Both are 32-bit values held in 64 bits, so the sum cannot wrap. A tag ending exactly at the
    // end of the file is accepted.
    if (offset + size > fileSize) return kClrIccCannotRead;
    PrfBuffer tag;
    tag.size = static_cast<size_t>(size);
    tag.data = static_cast<unsigned char*>(std::malloc(tag.size ? tag.size : 1));
    if (!tag.data) return kClrIccNoMemory;
    if (!prfReadAt(fd, offset, tag.data, tag.size)) return kClrIccCannotRead;

    int rc = kClrIccOk;
    if (curve >= 0) {
      rc = prfTakeCurve(tag, curves[curve], &tags->curve[curve]);
    } else if (colorant >= 0) {
      rc = prfTakeXyz(tag, tags->colorants[colorant], &tags->colorant[colorant]);
    } else if (white) {
      rc = prfTakeXyz(tag, tags->white, &tags->haveWhite);
    } else {
      // The block moves from tag to tags->lut. The reset frees the block of an earlier A2B0, and
      // clearing tag.data keeps the destructor from freeing the one just handed over.
      tags->lut.reset();
      tags->lut.data = tag.data;
      tags->lut.size = tag.size;
      tag.data = nullptr;
    }
    if (rc != kClrIccOk) return rc;
  }
  return kClrIccOk;
}

int prfMakeGridTable(CLRTABLE* table, const PrfTags& tags, bool lab) {
  PrfLut lut;
  int rc = prfCheckLut(tags.lut, &lut);
  if (rc != kClrIccOk) return rc;
  double target[3][3];
  if (!clr_MakeTargetMatrix(tags.white[0], tags.white[1], tags.white[2], target)) return kClrIccNoTagSet;
  // clr_ResetTable gives this block back with GlobalFree, so it has to come from GlobalAlloc.
  table->grid = static_cast<uint16_t*>(GlobalAlloc(GPTR, kClrGridBytes));
  if (!table->grid) return kClrIccNoMemory;
  rc = lut.wide ? clr_BuildGridLut16(table, lut, lab, tags.white, target)
                : clr_BuildGridLut8(table, lut, lab, tags.white, target);
  if (rc != kClrIccOk) {
    GlobalFree(table->grid);
    table->grid = nullptr;
    return rc;
  }
  table->kind = kClrKindGrid;
  return kClrIccOk;
}

int prfMakeMatrixTable(CLRTABLE* table, const PrfTags& tags) {
  // Colorants as columns (rows X, Y, Z), each row scaled so that the three
  // colorants together give the white point.
  double c[3][3];
  for (int row = 0; row < 3; ++row) {
    // With a row sum of 0.96 and a white of 0.9642, the three are scaled by 1.004375. Full input
    // on all channels then gives the profile's white, which target takes to D65.
    const double sum = tags.colorants[0][row] + tags.colorants[1][row] + tags.colorants[2][row];
    for (int col = 0; col < 3; ++col) c[row][col] = tags.colorants[col][row] * tags.white[row] / sum;
  }
  double target[3][3];
  if (!clr_MakeTargetMatrix(tags.white[0], tags.white[1], tags.white[2], target)) return kClrIccNoTagSet;
  double m[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = target[i][0] * c[0][j] + target[i][1] * c[1][j] + target[i][2] * c[2][j];
  // A colorant row that sums to nothing leaves no finite factor.
  if (!clr_MakeMatrixTable(table, m)) return kClrIccNoTagSet;
  table->kind = kClrKindMatrix;
  return kClrIccOk;
}

int prfLoad(CLRTABLE* table, int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < 0) return kClrIccCannotRead;
  // A device or pipe is no profile, and reading one could wait forever.
  if (!S_ISREG(st.st_mode)) return kClrIccCannotOpen;
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  unsigned char header[kPrfHeaderBytes];
  if (fileSize < kPrfHeaderBytes || !prfReadAt(fd, 0, header, sizeof header)) return kClrIccCannotRead;

  if (prfBig32(header + 36) != prfSig("acsp")) return kClrIccNotProfile;
  if (prfBig32(header + 16) != prfSig("RGB ")) return kClrIccUnusableSpace;
  const uint32_t pcs = prfBig32(header + 20);
  const bool lab = pcs == prfSig("Lab ");
  if (pcs != prfSig("XYZ ") && !lab) return kClrIccNoTagSet;
  const uint32_t cls = prfBig32(header + 12);
  const bool scanner = cls == prfSig("scnr");
  // A scanner profile may connect through XYZ or Lab, a monitor profile through XYZ alone.
  if (!scanner && !(cls == prfSig("mntr") && !lab)) return kClrIccUnusableSpace;

  PrfTags tags;
  const int rc = prfReadTags(fd, fileSize, table, &tags, header);
  if (rc != kClrIccOk) return rc;

  // A scanner with a white point uses its lookup table first; four bytes are needed to read the
  // type. Once that is mft1 or mft2, a failure is final, with no second try by curves and
  // colorants.
  if (tags.lut.data && tags.lut.size >= 4 && scanner && tags.haveWhite) {
    const uint32_t type = prfBig32(tags.lut.data);
    if (type == prfSig("mft1") || type == prfSig("mft2")) return prfMakeGridTable(table, tags, lab);
  }
  const bool all = tags.curve[0] && tags.curve[1] && tags.curve[2] && tags.colorant[0] && tags.colorant[1] &&
                   tags.colorant[2] && tags.haveWhite;
  if (all) return prfMakeMatrixTable(table, tags);
  return kClrIccNoTagSet;
}

}  // namespace

int clr_LoadIccProfile(CLRTABLE* table, const char* path) {
  if (!table) return kClrIccNoTable;
  // Resetting first means that a failed load leaves an empty table, which passes pixels through
  // unchanged, not the one from before.
  clr_ResetTable(table);
  if (!path) return kClrIccCannotOpen;
  // O_NONBLOCK keeps open from waiting on a pipe with no writer, before prfLoad can see that it is
  // not a regular file.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return kClrIccCannotOpen;
  int rc = prfLoad(table, fd);
  // An earlier error is kept in preference to the failed close. If close alone fails, the reset
  // below still drops the finished table.
  if (close(fd) != 0 && rc == kClrIccOk) rc = kClrIccCannotClose;
  if (rc != kClrIccOk) clr_ResetTable(table);
  return rc;
}
