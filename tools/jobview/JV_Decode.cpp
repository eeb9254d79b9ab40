// Decoding of a page's plane streams and the viewer's images.
#include "tools/jobview/JV_Decode.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "rast/recompress/ALLA_Layer.h"
#include "tools/jobview/JV_StreamDecode.h"

namespace jobview {
namespace {

constexpr uint32_t kCompressionAlla2 = 1;
constexpr uint32_t kCompressionLrle2 = 4;
constexpr uint32_t kSeparateStreams = 5;
// The pixel form of a page of one byte a pixel (the black ink alone); its
// coder's margins are 0, as are those of every plane coded on its own.
constexpr uint32_t kFormOneByte = 9;
constexpr uint8_t kOneByteBackground = 0;
// The parameter block's flag of a page whose streams are one per pixel
// byte (plane modes 1 and 5); without it a colour page of one stream holds
// the four planes' streams one after another.
constexpr uint32_t kBlockSeparate = 0x10000;
// Match mode 4 of the printer's colour pages looks two to the right above
// (one-byte pages: kOneBytePeriod).
constexpr int32_t kPeriod = 1;
constexpr int32_t kPixelBits = 32;
// The largest page the viewer decodes: a 1200-dpi A4 page fits.
constexpr uint64_t kMaxPageBytes = uint64_t(1) << 30;
constexpr int32_t kStripLines = 256;

// One code stream in memory, handed to the codec in whatever pieces it asks for.
struct StreamSource {
  const std::vector<uint8_t>* bytes;
  size_t pos;
  static int32_t Read(uint8_t** buffer, int32_t count, void* user) {
    auto* s = static_cast<StreamSource*>(user);
    if (count <= 0) return 0;
    const size_t n = std::min(s->bytes->size() - s->pos, static_cast<size_t>(count));
    // An empty stream has no data pointer to copy from.
    if (n == 0) return 0;
    std::memcpy(*buffer, s->bytes->data() + s->pos, n);
    s->pos += n;
    return static_cast<int32_t>(n);
  }
};

struct DecoderCloser {
  void operator()(ALLA_DecContext* c) const { ALLA_DecDestroy(c); }
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// libpng reports errors by longjmp, so the part that calls it holds no
// object with a destructor: 0 when written, else the failing step.
const char* EncodePng(std::FILE* f, png_uint_32 width, png_uint_32 height, int colourType,
                      size_t stride, const uint8_t* rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return "no memory for the PNG writer";
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return "PNG write failed";
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, 8, colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  for (png_uint_32 y = 0; y < height; ++y) png_write_row(png, rows + stride * y);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return nullptr;
}

bool WritePng(const std::string& path, int32_t width, int32_t height, int colourType,
              int channels, const std::vector<uint8_t>& rows, std::string* error) {
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
  if (!f) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  const char* failed =
      EncodePng(f.get(), static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                colourType, static_cast<size_t>(width) * channels, rows.data());
  if (failed != nullptr) {
    *error = path + ": " + failed;
    return false;
  }
  if (std::fflush(f.get()) != 0 || std::ferror(f.get())) {
    *error = path + ": write failed";
    return false;
  }
  return true;
}

std::string PageName(const std::string& directory, uint32_t number, const char* what) {
  char name[64];
  std::snprintf(name, sizeof name, "/page-%03u-%s.png", number, what);
  return directory + name;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* log) {
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    *log += path + ": " + std::strerror(errno) + "\n";
    return false;
  }
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) bytes->insert(bytes->end(), buf, buf + n);
  if (std::ferror(f.get())) {
    *log += path + ": read failed\n";
    return false;
  }
  return true;
}

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A bare stream's header: its size, and its bytes a pixel (0 for a depth
// the viewer does not decode, with the reason in *error).
bool ReadBareHeader(int32_t format, const uint8_t* h, int32_t* width, int32_t* height,
                    int32_t* bytes, std::string* error) {
  static constexpr uint8_t kAlla2Mark[4] = {0xC2, 0xC0, 0xCF, 0xBA};
  const bool alla2 = format == kFormatBareAlla2;
  if (alla2 && std::memcmp(h, kAlla2Mark, sizeof kAlla2Mark) != 0) {
    *error = "no ALLA2 stream header (plane mode 5 writes none and is not decoded)";
    return false;
  }
  const uint8_t* size = alla2 ? h + 4 : h;
  const uint32_t w = BigEndian32(size), ht = BigEndian32(size + 4);
  const uint32_t depth = alla2 ? BigEndian32(h + 12) : BigEndian32(h + 8);
  if (w == 0 || ht == 0 || w > 0x7FFF || ht > 0x7FFF ||
      uint64_t(w) * ht * 4 > kMaxPageBytes) {
    *error = "stream size " + std::to_string(w) + " x " + std::to_string(ht) + " out of range";
    return false;
  }
  // ALLA2 names bits (16 and 24 carry tag codes or RGB), LRLE2 bytes (8:
  // plane mode 5, whose streams follow without headers).
  const uint32_t one = alla2 ? 8 : 1, four = alla2 ? 32 : 4;
  if (depth != one && depth != four) {
    *error = std::string("streams of ") + std::to_string(depth) + (alla2 ? " bits" : " bytes") +
             " a pixel are not decoded";
    return false;
  }
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(ht);
  *bytes = depth == one ? 1 : 4;
  return true;
}

// Planes of one byte a pixel (K, or K, C, M, Y) as the page's four-byte
// pixels; the inks a page does not have are 0.
void SetPlanes(int32_t width, int32_t height, std::initializer_list<const std::vector<uint8_t>*> planes,
               Planes* out) {
  out->width = width;
  out->height = height;
  const size_t n = static_cast<size_t>(width) * height;
  out->pixels.assign(n * 4, 0);
  int p = 0;
  for (const std::vector<uint8_t>* plane : planes) {
    for (size_t i = 0; i < n; ++i) out->pixels[4 * i + static_cast<size_t>(p)] = (*plane)[i];
    ++p;
  }
}

// Column 0 of every ALLA2 line is the codec's fixed white pixel, sent with
// all four bytes at 0xFF in place of the page's own first column: those
// bytes mark the line's start, they are not ink, and the page shows paper
// there.  Any other value in that column is not the fixed pixel and is
// shown as decoded, so that a damaged stream stays visible.
void ShowFixedPixelAsPaper(Planes* planes) {
  static constexpr uint8_t kFixedPixel[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  const size_t lineBytes = static_cast<size_t>(planes->width) * 4;
  for (size_t at = 0; at < planes->pixels.size(); at += lineBytes)
    if (std::memcmp(&planes->pixels[at], kFixedPixel, sizeof kFixedPixel) == 0)
      std::memset(&planes->pixels[at], 0, sizeof kFixedPixel);
}

// The same for a plane of one byte a pixel, whose fixed pixel is 0xFF.
void ShowFixedByteAsPaper(int32_t width, std::vector<uint8_t>* plane) {
  for (size_t at = 0; at < plane->size(); at += static_cast<size_t>(width))
    if ((*plane)[at] == 0xFF) (*plane)[at] = 0;
}

}  // namespace

bool DecodePlanes(const Page& page, Planes* out, std::string* error) {
  if (page.width == 0 || page.height == 0 || page.width > 0x7FFF || page.height > 0x7FFF) {
    *error = "page size out of range";
    return false;
  }
  const auto width = static_cast<int32_t>(page.width);
  const auto height = static_cast<int32_t>(page.height);
  // A page set-up can claim any size up to 32767 x 32767 (4 GiB of pixels)
  // in a few hundred bytes; the viewer shows pages up to a bound and
  // refuses larger ones before it takes any memory for them.
  const uint64_t pageBytes = uint64_t(page.width) * page.height * 4;
  if (pageBytes > kMaxPageBytes) {
    *error = "page of " + std::to_string(page.width) + " x " + std::to_string(page.height) +
             " pixels is larger than the viewer shows (" + std::to_string(kMaxPageBytes >> 20) +
             " MiB)";
    return false;
  }
  if (page.compression == kCompressionLrle2) {
    out->width = width;
    out->height = height;
    return DecodeLRLE2(width, height, kPeriod, page.planes, page.streams, &out->pixels, error);
  }
  if (page.compression == kCompressionAlla2 && page.pixelForm == kFormOneByte) {
    // One byte a pixel, the black ink: its symbols and differences in one
    // stream, or in the first two of five.
    std::vector<const std::vector<uint8_t>*> streams;
    if (page.streams.size() == 1) {
      streams = {&page.streams[0]};
    } else if (page.streams.size() == kSeparateStreams &&
               std::all_of(page.streams.begin() + 2, page.streams.end(),
                           [](const std::vector<uint8_t>& s) { return s.empty(); })) {
      streams = {&page.streams[0], &page.streams[1]};
    } else {
      *error = "a one-byte ALLA2 page has one stream, or five of which the last three are empty";
      return false;
    }
    std::vector<uint8_t> k;
    if (!DecodeALLA2(width, height, kOneBytePeriod, 1, kOneByteBackground, streams, &k, nullptr, error))
      return false;
    ShowFixedByteAsPaper(width, &k);
    SetPlanes(width, height, {&k}, out);
    return true;
  }
  if (page.compression == kCompressionAlla2 && page.planes == 1 && page.streams.size() == 1 &&
      page.block.size() > 1 && (page.block[1] & kBlockSeparate) == 0) {
    // Plane mode 4: four streams one after another, each one ink's plane
    // coded on its own (one byte a pixel over margins of 0).
    std::vector<uint8_t> planes[4];
    size_t at = 0;
    for (int p = 0; p < 4; ++p) {
      const std::vector<uint8_t> rest(page.streams[0].begin() + static_cast<std::ptrdiff_t>(at),
                                      page.streams[0].end());
      size_t used = 0;
      if (!DecodeALLA2(width, height, kPeriod, 1, kOneByteBackground, {&rest}, &planes[p], &used,
                       error)) {
        *error = std::string(kPlaneNames[p]) + " plane: " + *error;
        return false;
      }
      at += used;
    }
    if (at != page.streams[0].size()) {
      *error = "bytes after the four planes";
      return false;
    }
    SetPlanes(width, height, {&planes[0], &planes[1], &planes[2], &planes[3]}, out);
    ShowFixedPixelAsPaper(out);
    return true;
  }
  if (page.compression == kCompressionAlla2 && page.planes == 1 && page.streams.size() == 1) {
    out->width = width;
    out->height = height;
    if (!DecodeALLA2OneStream(width, height, kPeriod, page.streams[0], &out->pixels, error))
      return false;
    ShowFixedPixelAsPaper(out);
    return true;
  }
  if (page.compression != kCompressionAlla2 || page.streams.size() != kSeparateStreams) {
    *error = "only ALLA2 pages of one or five streams and LRLE2 pages are decoded";
    return false;
  }
  std::unique_ptr<ALLA_DecContext, DecoderCloser> dec(ALLA_DecCreateSeparateDefault(0));
  if (!dec) {
    *error = "no decoder";
    return false;
  }
  StreamSource sources[kSeparateStreams];
  void* users[kSeparateStreams];
  for (size_t i = 0; i < kSeparateStreams; ++i) {
    sources[i] = {&page.streams[i], 0};
    users[i] = &sources[i];
  }
  ALLA_DecSetImage(dec.get(), width, height, kPixelBits);
  ALLA_DecSetStripLines(dec.get(), height);
  if (ALLA_DecStart(dec.get(), StreamSource::Read, users) != 0) {
    *error = std::string("decoder start: ") + dec->error.message();
    return false;
  }
  out->width = width;
  out->height = height;
  // The pixels grow a strip at a time as lines decode, so a stream that
  // claims a large page but holds little code fails before its memory is
  // taken.
  const size_t lineBytes = static_cast<size_t>(width) * 4;
  out->pixels.clear();
  for (int32_t y = 0; y < height; ++y) {
    if (y % kStripLines == 0)
      out->pixels.resize(lineBytes * static_cast<size_t>(std::min(height, y + kStripLines)));
    if (ALLA_DecDecodeLine(dec.get(), out->pixels.data() + static_cast<size_t>(y) * lineBytes) != 0) {
      *error = "line " + std::to_string(y) + ": " + dec->error.message();
      return false;
    }
  }
  if (ALLA_DecTerminate(dec.get()) != 0) {
    *error = std::string("end of page: ") + dec->error.message();
    return false;
  }
  ShowFixedPixelAsPaper(out);
  return true;
}

void PreviewPixel(const uint8_t kcmy[4], uint8_t rgb[3]) {
  for (int c = 0; c < 3; ++c) {
    const int ink = kcmy[0] + kcmy[1 + c];
    rgb[c] = static_cast<uint8_t>(255 - std::min(ink, 255));
  }
}

bool WritePlanePng(const std::string& path, const Planes& planes, int plane, std::string* error) {
  std::vector<uint8_t> rows(static_cast<size_t>(planes.width) * planes.height);
  for (size_t i = 0; i < rows.size(); ++i)
    rows[i] = static_cast<uint8_t>(255 - planes.pixels[4 * i + static_cast<size_t>(plane)]);
  return WritePng(path, planes.width, planes.height, PNG_COLOR_TYPE_GRAY, 1, rows, error);
}

bool WritePreviewPng(const std::string& path, const Planes& planes, std::string* error) {
  const size_t n = static_cast<size_t>(planes.width) * planes.height;
  std::vector<uint8_t> rows(n * 3);
  for (size_t i = 0; i < n; ++i) PreviewPixel(&planes.pixels[4 * i], &rows[3 * i]);
  return WritePng(path, planes.width, planes.height, PNG_COLOR_TYPE_RGB, 3, rows, error);
}

int ViewJobFile(const std::string& path, const std::string& directory, std::string* log) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes, log)) return 2;
  const Job job = ParseJobStream(bytes);
  *log += path + ": " + std::to_string(bytes.size()) + " bytes\n" + Summary(job);
  int result = job.ok ? 0 : 1;
  // Pages read before a fault in the stream are still shown.
  for (const Page& page : job.pages) {
    Planes planes;
    std::string error;
    if (!DecodePlanes(page, &planes, &error)) {
      *log += "page " + std::to_string(page.number) + ": not decoded: " + error + "\n";
      result = 1;
      continue;
    }
    *log += "page " + std::to_string(page.number) + ": decoded\n";
    if (directory.empty()) continue;
    bool written = true;
    for (int p = 0; p < 4 && written; ++p)
      written = WritePlanePng(PageName(directory, page.number, kPlaneNames[p]), planes, p, &error);
    if (written)
      written = WritePreviewPng(PageName(directory, page.number, "preview"), planes, &error);
    if (!written) {
      *log += "page " + std::to_string(page.number) + ": " + error + "\n";
      result = 1;
    } else {
      *log += "  wrote " + PageName(directory, page.number, "{K,C,M,Y,preview}") + "\n";
    }
  }
  return result;
}

bool DecodeBareStreams(int32_t format, const std::vector<uint8_t>& bytes,
                       std::vector<BareStream>* out, std::string* error) {
  if (format != kFormatBareAlla2 && format != kFormatBareLrle2) {
    *error = "not a bare format";
    return false;
  }
  constexpr size_t kHeaderBytes = 16;
  size_t at = 0;
  while (at < bytes.size()) {
    const std::string which = "stream " + std::to_string(out->size() + 1) + " at byte " +
                              std::to_string(at) + ": ";
    int32_t width = 0, height = 0, pixelBytes = 0;
    if (bytes.size() - at < kHeaderBytes) {
      *error = which + "header cut short";
      return false;
    }
    if (!ReadBareHeader(format, &bytes[at], &width, &height, &pixelBytes, error)) {
      *error = which + *error;
      return false;
    }
    const std::vector<uint8_t> code(bytes.begin() + static_cast<std::ptrdiff_t>(at + kHeaderBytes),
                                    bytes.end());
    const uint8_t background = pixelBytes == 1 ? kOneByteBackground : 0xFF;
    std::vector<uint8_t> pixels;
    size_t used = 0;
    const bool read =
        format == kFormatBareAlla2
            ? DecodeALLA2(width, height, kPeriod, pixelBytes, background, {&code}, &pixels, &used,
                          error)
            : DecodeLRLE2Stream(width, height, kPeriod, pixelBytes, background, code, &pixels,
                                &used, error);
    if (!read) {
      *error = which + *error;
      return false;
    }
    BareStream s;
    s.bytesPerPixel = static_cast<uint32_t>(pixelBytes);
    // Only ALLA2 lines start with the codec's fixed pixel.
    const bool fixedPixel = format == kFormatBareAlla2;
    if (pixelBytes == 1) {
      if (fixedPixel) ShowFixedByteAsPaper(width, &pixels);
      SetPlanes(width, height, {&pixels}, &s.planes);
    } else {
      s.planes.width = width;
      s.planes.height = height;
      s.planes.pixels = std::move(pixels);
      if (fixedPixel) ShowFixedPixelAsPaper(&s.planes);
    }
    out->push_back(std::move(s));
    at += kHeaderBytes + used;
  }
  return true;
}

int ViewBareFile(const std::string& path, int32_t format, const std::string& directory,
                 std::string* log) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes, log)) return 2;
  std::vector<BareStream> streams;
  std::string error;
  const bool ok = DecodeBareStreams(format, bytes, &streams, &error);
  *log += path + ": " + std::to_string(bytes.size()) + " bytes, " +
          (format == kFormatBareAlla2 ? "ALLA2" : "LRLE2") + " streams\n";
  int result = ok ? 0 : 1;
  for (size_t i = 0; i < streams.size(); ++i) {
    const Planes& planes = streams[i].planes;
    const auto number = static_cast<uint32_t>(i + 1);
    char name[64];
    std::snprintf(name, sizeof name, "/stream-%03u", number);
    *log += std::string(name + 1) + ": " + std::to_string(planes.width) + " x " +
            std::to_string(planes.height) + ", " + std::to_string(streams[i].bytesPerPixel) +
            (streams[i].bytesPerPixel == 1 ? " byte" : " bytes") + " a pixel, decoded\n";
    if (directory.empty()) continue;
    const std::string base = directory + name;
    bool written = true;
    if (streams[i].bytesPerPixel == 1) {
      written = WritePlanePng(base + ".png", planes, 0, &error);
    } else {
      for (int p = 0; p < 4 && written; ++p)
        written = WritePlanePng(base + "-" + kPlaneNames[p] + ".png", planes, p, &error);
      if (written) written = WritePreviewPng(base + "-preview.png", planes, &error);
    }
    if (!written) {
      *log += error + "\n";
      result = 1;
    }
  }
  if (!ok) *log += error + "\n";
  return result;
}

}  // namespace jobview
