// PNG through libpng's simplified interface, JPEG through the IJG API with
// an error exit that returns here instead of ending the program.
#include "tools/gfxplay/GP_Image.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace {

constexpr unsigned kMaxImageSide = 16384;

// The engine bitmap the picture is decoded into, row by row: the decoders
// write its blue, green, red bytes themselves, so the picture is never held
// twice nor copied a pixel at a time.
SURFOBJ* GpNewBitmap(unsigned width, unsigned height) {
  return EngLockSurface(EngCreateBitmap(SIZEL{static_cast<LONG>(width), static_cast<LONG>(height)}, 0, BMF_24BPP,
                                        BMF_TOPDOWN, nullptr));
}

SURFOBJ* GpLoadPng(const std::string& path, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    *error = "not a readable PNG file: " + path;
    return nullptr;
  }
  if (image.width == 0 || image.height == 0 || image.width > kMaxImageSide || image.height > kMaxImageSide) {
    png_image_free(&image);
    *error = "image too large: " + path;
    return nullptr;
  }
  image.format = PNG_FORMAT_BGR;
  SURFOBJ* so = GpNewBitmap(image.width, image.height);
  if (so == nullptr) {
    png_image_free(&image);
    *error = "no bitmap for " + path;
    return nullptr;
  }
  if (!png_image_finish_read(&image, nullptr, so->pvScan0, so->lDelta, nullptr)) {
    png_image_free(&image);
    EngDeleteSurface(so->hsurf);
    *error = "damaged PNG file: " + path;
    return nullptr;
  }
  return so;
}

struct GpJpegError {
  jpeg_error_mgr pub;
  jmp_buf back;
};

void GpJpegExit(j_common_ptr info) { longjmp(reinterpret_cast<GpJpegError*>(info->err)->back, 1); }

SURFOBJ* GpLoadJpeg(const std::string& path, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = "cannot open " + path;
    return nullptr;
  }
  jpeg_decompress_struct info{};
  GpJpegError err{};
  info.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = GpJpegExit;
  // What the decoder may leave behind lives outside the jump's reach.
  SURFOBJ* volatile result = nullptr;
  if (setjmp(err.back) == 0) {
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, f);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    if (info.output_width == 0 || info.output_width > kMaxImageSide || info.output_height > kMaxImageSide ||
        info.output_components != 3) {
      *error = "unsupported JPEG image: " + path;
    } else if ((result = GpNewBitmap(info.output_width, info.output_height)) == nullptr) {
      *error = "no bitmap for " + path;
    } else {
      auto* bits = static_cast<uint8_t*>(result->pvScan0);
      while (info.output_scanline < info.output_height) {
        JSAMPROW row = bits + ptrdiff_t{result->lDelta} * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
      }
      jpeg_finish_decompress(&info);
    }
  } else {
    *error = "damaged JPEG file: " + path;
    if (result != nullptr) EngDeleteSurface(result->hsurf);
    result = nullptr;
  }
  jpeg_destroy_decompress(&info);
  std::fclose(f);
  return result;
}

}  // namespace

SURFOBJ* GP_LoadImage(const std::string& path, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = "cannot open " + path;
    return nullptr;
  }
  uint8_t magic[4] = {};
  const size_t n = std::fread(magic, 1, sizeof magic, f);
  std::fclose(f);
  if (n >= 4 && magic[0] == 0x89 && magic[1] == 'P' && magic[2] == 'N' && magic[3] == 'G') return GpLoadPng(path, error);
  if (n >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) return GpLoadJpeg(path, error);
  *error = "neither PNG nor JPEG: " + path;
  return nullptr;
}
