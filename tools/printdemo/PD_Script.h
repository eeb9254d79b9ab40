// The page-script player: drives the raster library from outside, as the
// rendering driver does.  The library is loaded by path with dlopen and its
// 62 exports are bound by name; a page script, one QR_* call a line, is then
// played through them into a job file.
//
// Script lines: "QR_Name arg ...", numbers separated by blanks, byte
// strings in double quotes (\n, \r, \e for ESC, \xHH, \" and \\), "#" to
// the end of the line is a comment.  The player supplies what a script
// cannot spell: the six blocks of QR_Initialize (from ScriptOptions), the
// page records of QR_StartPage ("QR_StartPage kind width height orientation
// left top right bottom": the unprintable margins in pixels), the colour
// block of QR_SetColorParameter, and the sample image of QR_DrawImage
// ("QR_DrawImage x y width height scale": a colour ramp).  Text: "QR_SetLogFont
// height escapement weight italic underline strikeout fontFlags face",
// "QR_DrawCodeFont x y alignment text" (the advances measured with the
// selected font through platform/gdifont, as a driver measures them), and
// "QR_DrawDataFont x y id outline weight size x y ..." (one closed polygon)
// or "QR_DrawDataFont x y id bitmap xoffset yoffset width hexrows".
// Patterns: "QR_SetHatchPattern x y drawMethod foregroundSpace
// backgroundSpace polarity fr fg fb br bg bb transparency hatch" and
// "QR_SetMaskPattern x y ... transparency width height hexrows".
//
// A failing call of the job or page frame (initialisation, job start and
// end, page start, show and end, header and trailer) stops the script and
// abandons the job with QR_ErrorFinalize; a failing drawing or state call is
// noted and the page goes on, as a driver goes on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace printdemo {

// The raster library, loaded and bound.  Unloaded when destroyed.
class RasterLibrary {
 public:
  explicit RasterLibrary(const std::string& path);
  ~RasterLibrary();
  RasterLibrary(const RasterLibrary&) = delete;
  RasterLibrary& operator=(const RasterLibrary&) = delete;

  // Loaded, and every one of the 62 exports found.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // The export of that name (one of the 62), or NULL.
  void* Export(const std::string& name) const;
  template <typename F>
  F* Get(const char* name) const {
    return reinterpret_cast<F*>(Export(name));
  }

 private:
  void* module_ = nullptr;
  std::vector<std::pair<std::string, void*>> exports_;
  std::string error_;
};

struct ScriptOptions {
  std::string jobPath;             // the job stream file (created or emptied)
  std::string resourceLibrary;     // QR_ResourcePath: the engine resource library
  std::string temporaryDirectory;  // QR_InitParams: must exist
  uint16_t resolution = 600;
  uint16_t maxPageWidth = 7200;    // 12 inches
  uint16_t maxPageHeight = 21259;  // 900 mm
  uint32_t paperCode = 4;          // QR_EdgeSinkSpec +232 (the page budget's number)
  uint32_t packedFlag = 0;         // QR_EdgeSinkSpec +44 and +68
  uint32_t planeStreamCount = 5;   // QR_EdgeSinkSpec +228: the plane mode
  uint32_t formatCode = 0x6200;    // QR_EdgeSinkSpec +88: the direct sink
  uint32_t codecId = 0x2001;       // QR_EdgeSinkSpec +224
  // QR_EdgeSinkSpec +96 and +160: the image filters and their parameters
  // (at most 16; a missing parameter is 0).
  std::vector<uint32_t> filterIds;
  std::vector<uint32_t> filterParameters;
  // The pixels QR_DrawImage draws in place of the sample ramp: three bytes
  // a pixel, rows padded to four bytes, exactly as many as the call's width
  // and height need (NULL: the sample).
  const std::vector<uint8_t>* image = nullptr;
};

// The sample image of QR_DrawImage: three bytes a pixel, rows padded to
// four bytes.
std::vector<uint8_t> SampleImage(uint16_t width, uint16_t height);

struct ScriptResult {
  int status = 0;                    // 0: the script ran to its end
  int pages = 0;                     // pages shown
  std::vector<std::string> notes;    // failed drawing calls, "line N: QR_X answered R"
  std::string error;                 // why the script stopped, when status != 0
};

ScriptResult PlayScript(const RasterLibrary& library, const std::string& script,
                        const ScriptOptions& options);

// The office test page: boxes, lines, paths and an image on 600-dpi A4.
extern const char* const kOfficeScript;

}  // namespace printdemo
