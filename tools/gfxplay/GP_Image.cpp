// PNG through libpng's simplified interface, JPEG through the IJG API with
// an error exit that returns here instead of ending the program.
#include "tools/gfxplay/GP_Image.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace {

// At this limit a 24-bit row takes 49152 bytes and a square picture 805306368, which still fits a
// signed 32-bit size.
constexpr unsigned kMaxImageSide = 16384;

// The engine bitmap the picture is decoded into, row by row: the decoders
// write its blue, green, red bytes themselves, so the picture is never held
// twice nor copied a pixel at a time.
SURFOBJ* GpNewBitmap(unsigned width, unsigned height) {
  // The engine chooses the row stride, so callers step by lDelta and not by width times 3. The
  // caller owns the surface and gives it back with EngDeleteSurface on its hsurf.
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
  // With no background given, libpng blends transparent pixels over what the bitmap already holds.
  // The stride counts components, here one byte each, so lDelta fits as it is. This call also ends
  // libpng's read state, so success needs no png_image_free.
  if (!png_image_finish_read(&image, nullptr, so->pvScan0, so->lDelta, nullptr)) {
    png_image_free(&image);
    EngDeleteSurface(so->hsurf);
    *error = "damaged PNG file: " + path;
    return nullptr;
  }
  return so;
}

}  // namespace

struct GP_JpegRows::State {
  // pub has to stay first: the decoder knows just its address, and Exit casts that back to the
  // whole Error to reach the jump mark.
  struct Error {
    jpeg_error_mgr pub;
    jmp_buf back;
  };
  jpeg_decompress_struct info{};
  Error err{};
  FILE* file = nullptr;
  // Tells the destructor whether there is a decoder to destroy, since Open can fail before making
  // one.
  bool created = false;
  std::string path;

  // libjpeg requires that an error exit does not return to it, hence the jump.
  static void Exit(j_common_ptr info) { longjmp(reinterpret_cast<Error*>(info->err)->back, 1); }
};

GP_JpegRows::GP_JpegRows() : s_(new State) {}

GP_JpegRows::~GP_JpegRows() {
  if (s_->created) jpeg_destroy_decompress(&s_->info);
  if (s_->file != nullptr) std::fclose(s_->file);
}

bool GP_JpegRows::Open(const std::string& path, std::string* error) {
  State& s = *s_;
  s.path = path;
  s.file = std::fopen(path.c_str(), "rb");
  if (s.file == nullptr) {
    *error = "cannot open " + path;
    return false;
  }
  // The error handler goes in before the decoder is created, because creation itself can report an
  // error.
  s.info.err = jpeg_std_error(&s.err.pub);
  s.err.pub.error_exit = State::Exit;
  // Every call into the decoder may jump back here: nothing that needs
  // giving back is made between the jump's mark and the calls.
  if (setjmp(s.err.back) != 0) {
    *error = "damaged JPEG file: " + path;
    return false;
  }
  jpeg_create_decompress(&s.info);
  s.created = true;
  jpeg_stdio_src(&s.info, s.file);
  jpeg_read_header(&s.info, TRUE);
  // Reading the header sets the default output colours, and starting the decoder fixes them, so
  // the choice of blue, green, red order belongs between the two.
  s.info.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&s.info);
  if (s.info.output_width == 0 || s.info.output_width > kMaxImageSide || s.info.output_height > kMaxImageSide ||
      s.info.output_components != 3) {
    *error = "unsupported JPEG image: " + path;
    return false;
  }
  return true;
}

unsigned GP_JpegRows::width() const { return s_->info.output_width; }
unsigned GP_JpegRows::height() const { return s_->info.output_height; }

bool GP_JpegRows::Read(SURFOBJ* band, unsigned rows, std::string* error) {
  State& s = *s_;
  // Rows already decoded count against the height: for a picture of 100 rows read in bands of 32,
  // the fourth call may ask for 4 at most.
  if (band == nullptr || band->sizlBitmap.cx != static_cast<LONG>(width()) ||
      rows > static_cast<unsigned>(band->sizlBitmap.cy) || rows > height() - s.info.output_scanline) {
    *error = "no room for the rows of " + s.path;
    return false;
  }
  // The mark is set anew on each call, as the one made in Open died when that function returned.
  if (setjmp(s.err.back) != 0) {
    *error = "damaged JPEG file: " + s.path;
    return false;
  }
  auto* bits = static_cast<uint8_t*>(band->pvScan0);
  for (unsigned y = 0; y < rows;) {
    JSAMPROW row = bits + ptrdiff_t{band->lDelta} * y;
    y += jpeg_read_scanlines(&s.info, &row, 1);
  }
  // libjpeg treats finishing before the last row as an error; a picture left half read is released
  // by the destructor instead.
  if (s.info.output_scanline == s.info.output_height) jpeg_finish_decompress(&s.info);
  return true;
}

namespace {

SURFOBJ* GpLoadJpeg(const std::string& path, std::string* error) {
  GP_JpegRows jpeg;
  if (!jpeg.Open(path, error)) return nullptr;
  SURFOBJ* result = GpNewBitmap(jpeg.width(), jpeg.height());
  if (result == nullptr) {
    *error = "no bitmap for " + path;
    return nullptr;
  }
  // The whole picture is read as a single band. On failure the partly filled bitmap is deleted
  // here, while the decoder and its file go with jpeg on every return.
  if (!jpeg.Read(result, jpeg.height(), error)) {
    EngDeleteSurface(result->hsurf);
    return nullptr;
  }
  return result;
}

}  // namespace

SURFOBJ* GP_NewBitmap24(unsigned width, unsigned height) { return GpNewBitmap(width, height); }

SURFOBJ* GP_LoadImage(const std::string& path, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = "cannot open " + path;
    return nullptr;
  }
  // The format is told from the first bytes, not the file's name. Checking n keeps a file shorter
  // than its signature from matching, and the decoders open the file again from its start.
  uint8_t magic[4] = {};
  const size_t n = std::fread(magic, 1, sizeof magic, f);
  std::fclose(f);
  if (n >= 4 && magic[0] == 0x89 && magic[1] == 'P' && magic[2] == 'N' && magic[3] == 'G') return GpLoadPng(path, error);
  if (n >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) return GpLoadJpeg(path, error);
  *error = "neither PNG nor JPEG: " + path;
  return nullptr;
}
