// A stamp's BMP file comes from wherever the user pointed the file dialog
// or a settings file pointed the setting, so nothing in it is trusted: the
// block is sized from the header's own width, height and bit count (never
// from its image size), every read stays inside the block and the file,
// and the finished block must pass the picture controls' DIB check before
// anyone draws it.
#include "ui/pages/PRV_Preview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/msgbox/MessageBox.h"
#include "ui/UTL_Text.h"
#include "ui/pages/PIC_Bitmaps.h"

namespace {

constexpr uint32_t kFileHeader = 14, kCoreHeader = 12, kInfoHeader = 40, kMaskBytes = 12;
constexpr uint16_t kBmType = 0x4D42;  // "BM"
constexpr size_t kReadPiece = 32768;
constexpr uint32_t kMaxColours = 256;

// The path of the last failure shown: choosing the same broken file again
// must not show the same box again.
std::u16string g_lastReported;
bool g_grey = false;

void Report(const char16_t* path, HWND window, int32_t message) {
  if (g_lastReported == path) return;
  g_lastReported = path;
  UTL_ResMessageBox(window, kPrvStrCaption, nullptr, MB_ICONWARNING, message, nullptr);
}

struct FileHold {
  int fd = -1;
  ~FileHold() {
    if (fd >= 0) ::close(fd);
  }
};

// Up to count bytes from the file's position; the bytes read.
size_t ReadUpTo(int fd, void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd, static_cast<uint8_t*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// The pixel rows in pieces; the first piece not read whole ends the read,
// and what it did not reach stays as the zeroed block had it.
void ReadChunked(int fd, uint8_t* out, size_t count) {
  for (size_t at = 0; at < count; at += kReadPiece) {
    const size_t piece = count - at < kReadPiece ? count - at : kReadPiece;
    if (ReadUpTo(fd, out + at, piece) != piece) return;
  }
}

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint64_t RowStride(int32_t width, uint16_t bits) { return (uint64_t(uint32_t(width)) * bits + 31) / 32 * 4; }

// The header record of either header size, as the block keeps it (40
// bytes); false for any other header size or a header the file cuts off.
bool HeaderOf(const uint8_t* raw, size_t got, BITMAPINFOHEADER* out) {
  if (got < 4) return false;
  const uint32_t size = Le32(raw);
  BITMAPINFOHEADER h{};
  if (size == kCoreHeader && got >= kCoreHeader) {
    h.biSize = kInfoHeader;
    h.biWidth = Le16(raw + 4);
    h.biHeight = Le16(raw + 6);
    h.biPlanes = Le16(raw + 8);
    h.biBitCount = Le16(raw + 10);
    h.biCompression = BI_RGB;
  } else if (size == kInfoHeader && got >= kInfoHeader) {
    std::memcpy(&h, raw, sizeof h);
  } else {
    return false;
  }
  *out = h;
  return true;
}

void GreyColours(uint8_t* table, uint32_t colours) {
  for (uint32_t i = 0; i < colours; ++i) {
    uint8_t* c = table + 4 * size_t{i};
    if (c[0] == c[1] && c[1] == c[2]) continue;
    c[0] = c[1] = c[2] = PRV_Grey(c[2], c[1], c[0]);
  }
}

// Pixels of images without a colour table: rows of width pixels at the
// padded stride, inside the rows the block holds.
void GreyPixels(const BITMAPINFOHEADER& h, const uint32_t* fileMasks, uint8_t* rows, uint64_t stride, uint64_t count) {
  static constexpr uint32_t k16[3] = {0x7C00, 0x03E0, 0x001F}, k32[3] = {0xFF0000, 0x00FF00, 0x0000FF};
  const uint16_t bits = h.biBitCount;
  const uint32_t* masks = fileMasks != nullptr ? fileMasks : (bits == 16 ? k16 : k32);
  for (uint64_t y = 0; y < count; ++y) {
    uint8_t* row = rows + y * stride;
    for (int32_t x = 0; x < h.biWidth; ++x) {
      if (bits == 24) {
        uint8_t* p = row + 3 * size_t(x);
        if (p[0] != p[1] || p[1] != p[2]) p[0] = p[1] = p[2] = PRV_Grey(p[2], p[1], p[0]);
      } else if (bits == 16) {
        uint8_t* p = row + 2 * size_t(x);
        const uint32_t v = PRV_GreyMaskedPixel(Le16(p), masks);
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
      } else if (bits == 32) {
        uint8_t* p = row + 4 * size_t(x);
        const uint32_t v = PRV_GreyMaskedPixel(Le32(p), masks);
        for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
      }
    }
  }
}

}  // namespace

void PRV_SetGreyPreview(bool grey) { g_grey = grey; }
bool PRV_GreyPreview() { return g_grey; }

uint8_t PRV_Grey(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<uint8_t>(((uint32_t(red) + blue) * 85 + uint32_t(green) * 86) >> 8);
}

uint32_t PRV_GreyMaskedPixel(uint32_t pixel, const uint32_t masks[3]) {
  double sum = 0;
  for (int i = 0; i < 3; ++i) {
    if (masks[i] == 0) return pixel;
    const int shift = __builtin_ctz(masks[i]);
    sum += double((pixel & masks[i]) >> shift) / double(masks[i] >> shift);
  }
  const double mean = sum / 3;
  uint32_t out = pixel;
  for (int i = 0; i < 3; ++i) {
    const int shift = __builtin_ctz(masks[i]);
    const uint32_t field = static_cast<uint32_t>(std::lround(mean * double(masks[i] >> shift)));
    out = (out & ~masks[i]) | ((field << shift) & masks[i]);
  }
  return out;
}

uint32_t PRV_DibMaskBytes(const BITMAPINFOHEADER& header) {
  return header.biSize == kInfoHeader && header.biCompression == BI_BITFIELDS ? kMaskBytes : 0;
}

uint32_t PRV_DibColourCount(const BITMAPINFOHEADER& header) {
  uint16_t bits = header.biBitCount;
  if (header.biSize == kCoreHeader) {
    // The 12-byte record's bit count sits in its last word.
    std::memcpy(&bits, reinterpret_cast<const uint8_t*>(&header) + 10, sizeof bits);
  } else if (header.biClrUsed != 0) {
    return header.biClrUsed;
  }
  return bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
}

uint32_t PRV_DibBitsOffset(const BITMAPINFOHEADER& header) {
  return PRV_DibMaskBytes(header) + PRV_DibColourCount(header) * (header.biSize == kCoreHeader ? 3 : 4);
}

int PRV_DrawDib(HDC dc, const RECT& destination, const void* dib, const RECT& source, DWORD rop) {
  const int width = destination.right - destination.left, height = destination.bottom - destination.top;
  if (dib == nullptr) return PatBlt(dc, destination.left, destination.top, width, height, rop) ? 1 : 0;
  // The drawing reads every row the header names, so the block must hold them.
  PICDIB checked{};
  if (!PIC_CheckDib(dib, GlobalSize(dib), &checked)) return 0;
  return StretchDIBits(dc, destination.left, destination.top, width, height, source.left, source.top,
                       source.right - source.left, source.bottom - source.top, checked.pixels,
                       static_cast<const BITMAPINFO*>(dib), DIB_RGB_COLORS, rop) != 0
             ? 1
             : 0;
}

int PRV_DibHeader(const void* dib, BITMAPINFOHEADER* out) {
  if (dib == nullptr || out == nullptr) return 0;
  std::memcpy(out, dib, sizeof *out);
  if (out->biSize != kCoreHeader && out->biSizeImage == 0) {
    const uint64_t rows = out->biHeight < 0 ? uint64_t(-int64_t(out->biHeight)) : uint64_t(out->biHeight);
    out->biSizeImage = static_cast<DWORD>(RowStride(out->biWidth, out->biBitCount) * rows);
  }
  return 1;
}

void* PRV_ReadBmpFile(const char16_t* path, HWND window) {
  if (path == nullptr) return nullptr;
  FileHold file;
  std::string native;
  struct stat st {};
  // Opened without waiting and read only when it is a regular file: a FIFO
  // or a device must not hold the sheet.
  if (CP_Utf16ToUtf8(path, &native)) file.fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Report(path, window, kPrvStrCannotOpen);
    return nullptr;
  }
  const off_t start = ::lseek(file.fd, 0, SEEK_CUR);
  uint8_t fileHeader[kFileHeader];
  if (ReadUpTo(file.fd, fileHeader, sizeof fileHeader) != sizeof fileHeader) {
    Report(path, window, kPrvStrCannotRead);
    return nullptr;
  }
  if (Le16(fileHeader) != kBmType) {
    ::lseek(file.fd, start, SEEK_SET);
    Report(path, window, kPrvStrCannotOpen);
    return nullptr;
  }
  uint8_t raw[kInfoHeader] = {};
  BITMAPINFOHEADER h{};
  const size_t got = ReadUpTo(file.fd, raw, sizeof raw);
  const bool core = got >= 4 && Le32(raw) == kCoreHeader;
  bool good = HeaderOf(raw, got, &h);
  // The 12-byte header's colour table follows it directly.
  if (good && core) good = ::lseek(file.fd, start + kFileHeader + kCoreHeader, SEEK_SET) >= 0;
  if (good && h.biClrUsed == 0 && h.biBitCount <= 8) h.biClrUsed = PRV_DibColourCount(h);
  // Bounds that size the block come before it is allocated; everything
  // else about the picture is the DIB check's, once the block is whole.
  const uint32_t colours = h.biClrUsed;
  const int64_t height = h.biHeight;
  const uint64_t rows = height < 0 ? uint64_t(-height) : uint64_t(height);
  const uint64_t stride = RowStride(h.biWidth, h.biBitCount);
  const bool fields = h.biCompression == BI_BITFIELDS;
  const uint64_t front = kInfoHeader + (fields ? kMaskBytes : 0) + uint64_t{4} * colours;
  good = good && colours <= kMaxColours && h.biWidth > 0 && h.biWidth <= kPrvMaxSide && rows != 0 &&
         rows <= uint64_t(kPrvMaxSide) && stride * rows <= kPrvMaxBlock - front;
  if (!good) {
    Report(path, window, kPrvStrCannotRead);
    return nullptr;
  }
  h.biSizeImage = static_cast<DWORD>(stride * rows);
  auto* head = static_cast<uint8_t*>(GlobalAlloc(GPTR, static_cast<size_t>(front)));
  if (head == nullptr) {
    Report(path, window, kPrvStrCannotRead);
    return nullptr;
  }
  std::memcpy(head, &h, sizeof h);
  uint8_t* table = head + kInfoHeader + (fields ? kMaskBytes : 0);
  good = !fields || ReadUpTo(file.fd, head + kInfoHeader, kMaskBytes) == kMaskBytes;
  if (good && core) {
    uint8_t entry[3];
    for (uint32_t i = 0; good && i < colours; ++i) {
      good = ReadUpTo(file.fd, entry, sizeof entry) == sizeof entry;
      std::memcpy(table + 4 * size_t{i}, entry, sizeof entry);
    }
  } else if (good) {
    good = ReadUpTo(file.fd, table, 4 * size_t{colours}) == 4 * size_t{colours};
  }
  if (!good) {
    GlobalFree(head);
    Report(path, window, kPrvStrCannotRead);
    return nullptr;
  }
  if (g_grey) GreyColours(table, colours);
  const uint32_t bitsOffset = Le32(fileHeader + 10);
  if (bitsOffset != 0) ::lseek(file.fd, start + off_t{bitsOffset}, SEEK_SET);

  // The block grows to hold the rows; a growth that fails frees it.
  const size_t size = static_cast<size_t>(front + stride * rows);
  auto* dib = static_cast<uint8_t*>(GlobalReAlloc(head, size, GMEM_MOVEABLE | GMEM_ZEROINIT));
  if (dib == nullptr) {
    GlobalFree(head);
    return nullptr;
  }
  PICDIB checked{};
  if (!PIC_CheckDib(dib, size, &checked)) {
    GlobalFree(dib);
    Report(path, window, kPrvStrCannotRead);
    return nullptr;
  }
  uint8_t* pixels = dib + front;
  ReadChunked(file.fd, pixels, static_cast<size_t>(stride * rows));
  if (g_grey && colours == 0) {
    uint32_t masks[3];
    if (fields) std::memcpy(masks, dib + kInfoHeader, sizeof masks);
    GreyPixels(h, fields ? masks : nullptr, pixels, stride, rows);
  }
  return dib;
}
