// Real photographs as printer pages: a JPEG file read with libjpeg, turned
// upright on the page, scaled to cover it and converted to the printer's
// inks by the output pipeline's own colour converter, so that the coders'
// figures and digests rest on the statistics of real camera pictures and
// not only on drawn gradients.
#pragma once

#include <cstdint>
#include <string>

#include "tools/printdemo/PD_Job.h"

namespace printdemo {

// The photographs of Debian's mate-backgrounds package (scripts/packages.txt).
constexpr const char* kStormPhoto = "/usr/share/backgrounds/mate/nature/Storm.jpg";
constexpr const char* kDunePhoto = "/usr/share/backgrounds/mate/nature/Dune.jpg";

// A width x height page of the photograph at `path`: a landscape picture is
// turned a quarter for a portrait page, scaled by bilinear interpolation in
// integers (the same bytes on every machine) to cover the page with its
// middle, and converted from RGB to K, C, M, Y.  An empty raster when the
// file cannot be read or the colour converter cannot be made.  With rows
// given, only the page's rows firstRow to firstRow + rows - 1 are made (a
// strip of the page, as tall as rows).
Raster MakeRealPhotoPage(const std::string& path, int32_t width, int32_t height,
                         int32_t firstRow = 0, int32_t rows = -1);

}  // namespace printdemo
