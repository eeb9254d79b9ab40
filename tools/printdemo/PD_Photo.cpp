// Real photographs as printer pages (see PD_Photo.h).
#include "tools/printdemo/PD_Photo.h"

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>

#include "Library/Decomposer/Renderer/CST_Color.h"
#include "Library/Decomposer/Renderer/CST_Object.h"
#include "rast/sys/ES_Sys.h"

namespace printdemo {
namespace {

struct Rgb {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> bytes;  // three a pixel, rows top to bottom
};

struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf back;
};

// libjpeg's own handler ends the process on a damaged file.
[[noreturn]] void LeaveOnError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->back, 1);
}

bool ReadJpeg(std::FILE* f, Rgb* out) {
  jpeg_decompress_struct info{};
  JpegError err{};
  info.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = LeaveOnError;
  if (setjmp(err.back) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, f);
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  out->width = static_cast<int32_t>(info.output_width);
  out->height = static_cast<int32_t>(info.output_height);
  out->bytes.resize(static_cast<size_t>(out->width) * out->height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = &out->bytes[static_cast<size_t>(info.output_scanline) * out->width * 3];
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// One source axis mapped onto `to` page pixels through its middle `span`
// source pixels, in 16.16 fixed point, each position clamped inside the
// picture.
std::vector<int64_t> Positions(int32_t to, int32_t from, int64_t span) {
  std::vector<int64_t> pos(static_cast<size_t>(to));
  const int64_t first = (static_cast<int64_t>(from) - span) << 15;  // half the unused part
  const int64_t last = static_cast<int64_t>(from - 1) << 16;
  for (int32_t i = 0; i < to; ++i) {
    int64_t p = first + ((2 * static_cast<int64_t>(i) + 1) * span << 16) / (2 * to) - (1 << 15);
    pos[static_cast<size_t>(i)] = p < 0 ? 0 : (p > last ? last : p);
  }
  return pos;
}

// The colour converter in a pool of its own, without a job: nothing to
// prepare, so the pipeline's identity curves and black generation apply.
class Converter {
 public:
  Converter() : area_(1u << 18) {
    void* const addresses[1] = {area_.data()};
    const size_t sizes[1] = {area_.size() * sizeof(uint64_t)};
    sys_ = ES_Sys_Create(addresses, sizes, 1, "/tmp");
    QR_ColorParams params;
    CST_SetDefaults(&params);
    params.control = CST_CONTROL_NOTHING;
    if (sys_ != nullptr) colour_ = CST_Create(&params, sys_, nullptr);
    ok_ = colour_ != nullptr && CST_StartJob(colour_) == 0 && CST_StartPage(colour_) == 0;
  }
  ~Converter() {
    if (colour_ != nullptr) {
      CST_EndPage();
      CST_EndJob(colour_);
      CST_Destroy(colour_);
    }
    if (sys_ != nullptr) ES_Sys_Destroy(sys_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return ok_; }
  // Blue, green and red runs to one K, C, M, Y row (the converter's device
  // channels come black, yellow, magenta, cyan).
  bool Row(uint8_t* b, uint8_t* g, uint8_t* r, int32_t n, uint8_t* kcmy) {
    uint8_t* in[3] = {b, g, r};
    uint8_t* out[4] = {kcmy, kcmy + 3, kcmy + 2, kcmy + 1};
    const RND_PixelRun source{3, 1, n, in}, target{4, 4, n, out};
    return CST_ConvertRow(colour_, &source, &target, 2) == 0;
  }

 private:
  std::vector<uint64_t> area_;
  ES_Sys* sys_ = nullptr;
  CST_Object* colour_ = nullptr;
  bool ok_ = false;
};

}  // namespace

Raster MakeRealPhotoPage(const std::string& path, int32_t width, int32_t height,
                         int32_t firstRow, int32_t rows) {
  Raster page;
  Rgb pic;
  {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (f == nullptr || !ReadJpeg(f.get(), &pic) || pic.width < 2 || pic.height < 2) return page;
  }
  Converter colour;
  if (rows < 0) rows = height - firstRow;
  if (width <= 0 || height <= 0 || firstRow < 0 || rows <= 0 || firstRow + rows > height ||
      !colour.ok())
    return page;
  // Turned a quarter clockwise when its long side lies across a tall page.
  const bool turn = (pic.width > pic.height) != (width > height);
  const int32_t sw = turn ? pic.height : pic.width, sh = turn ? pic.width : pic.height;
  auto at = [&](int32_t x, int32_t y) {
    const int32_t cx = turn ? y : x, cy = turn ? pic.height - 1 - x : y;
    return &pic.bytes[(static_cast<size_t>(cy) * pic.width + cx) * 3];
  };
  // Cover the page: the side that fits exactly decides the scale.
  int64_t spanX = sw, spanY = sh;
  if (static_cast<int64_t>(sw) * height > static_cast<int64_t>(sh) * width)
    spanX = static_cast<int64_t>(sh) * width / height;
  else
    spanY = static_cast<int64_t>(sw) * height / width;
  const std::vector<int64_t> px = Positions(width, sw, spanX), py = Positions(height, sh, spanY);
  page.width = width;
  page.height = rows;
  page.pixels.resize(static_cast<size_t>(width) * rows * 4);
  std::vector<uint8_t> chan[3];
  for (auto& c : chan) c.resize(static_cast<size_t>(width));
  for (int32_t y = firstRow; y < firstRow + rows; ++y) {
    const int32_t y0 = static_cast<int32_t>(py[static_cast<size_t>(y)] >> 16);
    const int32_t y1 = y0 + 1 < sh ? y0 + 1 : y0;
    const int64_t fy = (py[static_cast<size_t>(y)] >> 8) & 0xFF;
    for (int32_t x = 0; x < width; ++x) {
      const int32_t x0 = static_cast<int32_t>(px[static_cast<size_t>(x)] >> 16);
      const int32_t x1 = x0 + 1 < sw ? x0 + 1 : x0;
      const int64_t fx = (px[static_cast<size_t>(x)] >> 8) & 0xFF;
      const uint8_t *a = at(x0, y0), *b = at(x1, y0), *c = at(x0, y1), *d = at(x1, y1);
      for (int k = 0; k < 3; ++k) {
        const int64_t top = a[k] * (256 - fx) + b[k] * fx, bottom = c[k] * (256 - fx) + d[k] * fx;
        const int64_t v = (top * (256 - fy) + bottom * fy + (1 << 15)) >> 16;
        // RGB in the picture; the converter's runs are blue, green, red.
        chan[2 - k][static_cast<size_t>(x)] = static_cast<uint8_t>(v);
      }
    }
    if (!colour.Row(chan[0].data(), chan[1].data(), chan[2].data(), width,
                    page.pixels.data() + static_cast<size_t>(y - firstRow) * width * 4))
      return Raster{};
  }
  return page;
}

}  // namespace printdemo
