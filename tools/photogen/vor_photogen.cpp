// vor-photogen: writes the photo of the player's built-in document.
//
//   vor-photogen OUTPUT.jpg [WIDTH HEIGHT]
//
// The picture is made, not taken, so the tree carries no binary: a
// landscape at dusk with everything a photo gives a printer to do.  A sky
// that runs smoothly from deep blue to orange (banding shows at once), a
// sun with a soft halo, three ranges of hills whose ridges come from summed
// sine waves, a lake that mirrors the sky with ripples, and a meadow of
// fine grain noise in the foreground (texture that compresses badly).  The
// noise comes from a fixed linear congruential generator, so every build
// writes the same bytes.  JPEG through libjpeg, quality 90, baseline.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace {

struct Rgb {
  double r, g, b;
};

Rgb Mix(const Rgb& a, const Rgb& b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

class Noise {
 public:
  // A value in [-1, 1).
  double Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state_ >> 11) / static_cast<double>(1ULL << 52) - 1.0;
  }

 private:
  uint64_t state_ = 0x5EED;
};

// The height of a ridge at x (0..1) as a fraction of the picture's height.
double Ridge(double x, double base, double amplitude, double phase) {
  return base - amplitude * (0.55 * std::sin(x * 6.1 + phase) + 0.3 * std::sin(x * 13.7 + 2 * phase) +
                             0.15 * std::sin(x * 31.3 + 3 * phase));
}

Rgb Sky(double y) {
  const Rgb top{22, 38, 96}, middle{112, 96, 150}, horizon{246, 156, 74};
  return y < 0.5 ? Mix(top, middle, y / 0.5) : Mix(middle, horizon, (y - 0.5) / 0.5);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: vor-photogen OUTPUT.jpg [WIDTH HEIGHT]\n");
    return 2;
  }
  const int width = argc == 4 ? std::atoi(argv[2]) : 1500;
  const int height = argc == 4 ? std::atoi(argv[3]) : 1000;
  if (width < 16 || height < 16 || width > 8000 || height > 8000) {
    std::fprintf(stderr, "vor-photogen: the size must be 16 to 8000 pixels a side\n");
    return 2;
  }
  const double horizon = 0.62;  // the lake's shore, as a fraction of the height
  const double sunX = 0.68, sunY = 0.42, sunRadius = 0.045;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
  Noise noise;
  for (int row = 0; row < height; ++row) {
    const double y = static_cast<double>(row) / height;
    for (int col = 0; col < width; ++col) {
      const double x = static_cast<double>(col) / width;
      const double aspect = static_cast<double>(width) / height;
      Rgb c;
      if (y < horizon) {
        c = Sky(y / horizon);
        const double d = std::hypot((x - sunX) * aspect, y - sunY);
        c = Mix(c, Rgb{255, 236, 190}, std::exp(-d * d / 0.01) * 0.6);
        if (d < sunRadius) c = Mix(c, Rgb{255, 250, 226}, 1.0 - d / sunRadius * 0.3);
        // Three ranges, the farthest palest.
        const Rgb ranges[3] = {{120, 92, 140}, {78, 60, 104}, {40, 44, 62}};
        const double bases[3] = {0.50, 0.56, 0.61};
        for (int k = 0; k < 3; ++k)
          if (y > Ridge(x, bases[k], 0.05 + 0.02 * k, 1.3 * k)) c = ranges[k];
      } else if (y < 0.80) {
        // The lake mirrors the sky above the horizon, broken by ripples.
        const double depth = (y - horizon) / (0.80 - horizon);
        const double ripple = std::sin(col * 0.21 + row * 1.7) * 0.012 * (1 - depth);
        const double mirrored = horizon - (y - horizon) + ripple;
        c = Mix(Sky(std::clamp(mirrored / horizon, 0.0, 1.0)), Rgb{16, 30, 58}, depth * 0.8);
        const double d = std::fabs((x - sunX) * aspect + ripple * 3);
        c = Mix(c, Rgb{250, 200, 130}, std::exp(-d * d / 0.0008) * (1 - depth) * 0.7);
      } else {
        // The meadow: dark green going to olive, with grain.
        const double t = (y - 0.80) / 0.20;
        c = Mix(Rgb{38, 70, 34}, Rgb{92, 104, 40}, t);
        const double grain = noise.Next() * 26;
        c = {c.r + grain, c.g + grain * 1.2, c.b + grain * 0.6};
      }
      uint8_t* p = &pixels[(static_cast<size_t>(row) * width + col) * 3];
      p[0] = static_cast<uint8_t>(std::clamp(c.r, 0.0, 255.0));
      p[1] = static_cast<uint8_t>(std::clamp(c.g, 0.0, 255.0));
      p[2] = static_cast<uint8_t>(std::clamp(c.b, 0.0, 255.0));
    }
  }
  FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, out);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = &pixels[static_cast<size_t>(cinfo.next_scanline) * width * 3];
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  const bool ok = std::fclose(out) == 0;
  if (!ok) std::perror(argv[1]);
  return ok ? 0 : 1;
}
