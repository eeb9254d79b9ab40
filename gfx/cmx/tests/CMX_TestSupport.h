// What the colour-matching tests share: a scriptable stand-in for the band
// flush (the page's colour, page mode and census are the lifecycle's own,
// set through the PDEV's document state); a deferred-band
// list built the way the drawing layer keeps it; and a fixture with the
// value-access library beside the tests, a driver directory in a fresh
// temporary folder and a PDEV.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gfx/cmx/CMX_Analysis.h"
#include "gfx/cmx/CMX_Convert.h"
#include "gfx/img/IMG_Bands.h"
#include "gfx/pdev/PDEV_Record.h"
#include "gfx/rlb/tests/CMD_TestSupport.h"

struct CmxLaterDouble {
  std::vector<int> flushFlags;
  // What a flush does; without one it succeeds.
  std::function<int(int flag)> onFlush;
};
CmxLaterDouble& cmxLater();

// Bands as the drawing layer queues them: each owns a global-memory block
// of 24-bit rows described by its image record.
class BandListDouble {
 public:
  BandListDouble() = default;
  BandListDouble(const BandListDouble&) = delete;
  BandListDouble& operator=(const BandListDouble&) = delete;
  ~BandListDouble() { Take(); }
  IMGBAND* Append(const std::vector<uint8_t>& rows, uint16_t width, uint16_t height);
  // Removes every band; their rows, first to last.
  std::vector<std::vector<uint8_t>> Take();
  IMGBANDLIST list{};
};

// A zeroed state the tests fill by hand, released like a real one.
struct CmxStateHolder {
  CmxStateHolder();
  ~CmxStateHolder() { cmx_Release(&state); }
  CmxStateHolder(const CmxStateHolder&) = delete;
  CmxStateHolder& operator=(const CmxStateHolder&) = delete;
  CMXSTATE* operator->() { return state; }
  CMXSTATE* state = nullptr;
};

class CmxFixture : public StoreTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The settings every set-up reads first, then the case's own.
  void Settings(const std::map<DDMID, int32_t>& values, const std::vector<DDMID>& unreadable = {});
  int SetUpColour(const RSM_Module* resources = nullptr);
  // tincol and the outside library copied into the driver directory under
  // these names; the outside library's controls.
  void InstallCorrection(const std::string& tincolName = "libtincol.so",
                         const std::string& libraryName = "libfakecil.so");
  std::string CilLog();
  void CilAnswer(const char* name, int answer);

  CmdSettings settings_;
  GFXPDEV pdev_{};
  CMXSTATE* state_ = nullptr;
  HANDLE printer_ = 0x5151;
  void* cil_ = nullptr;
};

// The brightness, saturation and contrast settings of a group (0 all
// groups, 1 text, 2 graphics, 3 images).
inline std::map<DDMID, int32_t> CmxGroupValues(int group, int32_t b, int32_t s, int32_t c) {
  return {{static_cast<DDMID>(kCmxIdBrightness + group), b},
          {static_cast<DDMID>(kCmxIdSaturation + group), s},
          {static_cast<DDMID>(kCmxIdContrast + group), c}};
}

inline std::map<DDMID, int32_t> CmxMerge(std::initializer_list<std::map<DDMID, int32_t>> parts) {
  std::map<DDMID, int32_t> all;
  for (const auto& p : parts)
    for (const auto& [id, v] : p) all[id] = v;
  return all;
}

// A monitor profile with the sRGB primaries, a D65 white and one gamma,
// written by lcms2 into dir; its path.
std::string CmxWriteGammaProfile(const std::string& dir, const std::string& name, double gamma);

inline std::vector<uint8_t> Pixels(std::initializer_list<int> bytes) {
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}
