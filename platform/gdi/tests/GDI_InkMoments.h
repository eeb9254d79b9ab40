// The inked pixels of a page as a shape: how many, their centre and the
// direction of their principal axis (degrees, y counting down), from the
// second moments of their positions.
#pragma once

#include <cmath>

struct GDI_InkMoments {
  long count = 0;
  double cx = 0, cy = 0, axisDegrees = 0;

  void Add(int x, int y) {
    ++count;
    sx_ += x, sy_ += y, sxx_ += double(x) * x, syy_ += double(y) * y, sxy_ += double(x) * y;
  }
  // After the last Add.
  void Finish() {
    if (count == 0) return;
    const double n = double(count);
    cx = sx_ / n;
    cy = sy_ / n;
    const double mxx = sxx_ / n - cx * cx, myy = syy_ / n - cy * cy, mxy = sxy_ / n - cx * cy;
    axisDegrees = 0.5 * std::atan2(2 * mxy, mxx - myy) * 180 / 3.14159265358979;
  }

 private:
  double sx_ = 0, sy_ = 0, sxx_ = 0, syy_ = 0, sxy_ = 0;
};
