// The six blocks of a test job as the rendering driver fills them, a
// temporary folder of the test's own, and readers of what a job leaves.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Library/Decomposer/Imager/IMG_Imager.h"
#include "rast/qr/QR_Blocks.h"

namespace qrtest {

// Owns one folder for the life of the object. The destructor unlinks plain files only, and rmdir
// needs an empty folder, so a subfolder made inside would keep it on disk.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal. On failure path_ stays empty.
    char t[] = "/tmp/vor-qr-XXXXXX";
    if (::mkdtemp(t) != nullptr) path_ = t;
  }
  ~TempDir() {
    for (const std::string& f : Files()) ::unlink((path_ + "/" + f).c_str());
    ::rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }
  // Bare names in readdir order, unsorted. A folder that cannot be opened gives the same empty
  // list as one with no files.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(path_.c_str())) {
      while (dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
          names.push_back(e->d_name);
      ::closedir(d);
    }
    return names;
  }

 private:
  std::string path_;
};

// Field must be QR_PATH_BYTES long. Clearing it first supplies the terminator; a longer path is
// cut to QR_PATH_BYTES - 1 bytes.
inline void SetPath(char* field, const std::string& path) {
  std::memset(field, 0, QR_PATH_BYTES);
  std::memcpy(field, path.data(), path.size() < QR_PATH_BYTES ? path.size() : QR_PATH_BYTES - 1);
}

struct Blocks {
  QR_InitParams params{};
  QR_OutputChannel channel{};
  QR_EdgeSinkSpec sink{};
  QR_ColorParams colour{};
  QR_DebugFile debug{};
  QR_ResourcePath resources{};

  // A 600-dpi job into jobPath with temporary files in scratch; the areas
  // take their defaults.
  Blocks(const std::string& scratch, const std::string& jobPath, const std::string& engres) {
    params.size = sizeof params;
    params.outputResolutionX = params.outputResolutionY = 600;
    params.inputResolutionX = params.inputResolutionY = 600;
    params.imageResolutionX = params.imageResolutionY = 600;
    params.maxPageWidth = 1200;
    params.maxPageHeight = 1600;
    params.backPageTurnMode = 1;
    SetPath(params.temporaryDirectory, scratch);
    channel.size = sizeof channel;
    SetPath(channel.filePath, jobPath);
    sink.size = sizeof sink;
    // The same four numbers go into configA below, and those of b into configB.
    const uint32_t a[4] = {1, 1, 0, 0};
    const uint32_t b[4] = {4, 4, 1, 3};
    std::memcpy(sink.colourA, a, sizeof a);
    std::memcpy(sink.colourB, b, sizeof b);
    sink.configA = {8, 0, {1, 1, 0, 0}};
    sink.configB = {8, 0, {4, 4, 1, 3}};
    sink.formatCode = 0x6200;
    sink.codecId = 0x2001;
    sink.planeStreamCount = 5;
    sink.paperCode = 4;
    // This record carries its size in control, where the others have a size field.
    colour.control = sizeof colour;
    for (auto& w : colour.whitePoint) {
      const uint32_t values[2] = {6500, 10};
      std::memcpy(&w, values, sizeof values);
    }
    colour.one = 1;
    colour.outputMode = 3;
    colour.resources[0] = colour.resources[1] = 0x101;
    colour.resources[2] = 0x102;
    debug.size = sizeof debug;
    resources.size = sizeof resources;
    SetPath(resources.path, engres);
  }
};

// A page record and page output record: width x height, margins in pixels.
struct Page {
  IMG_PageRecord record{};
  QR_PageOutput output{};
  Page(uint16_t width, uint16_t height, uint16_t orientation = 1, float margin = 0,
       uint16_t kind = 2) {
    record.kind = kind;
    record.width = width;
    record.height = height;
    record.orientation = orientation;
    record.extentX = width;
    record.extentY = height;
    output.bytes[6] = 2;
    output.bytes[24] = 3;
    // Only the printable area is turned; the record keeps width and height as given. For 800 x
    // 600, orientation 2 and margin 20, w is 600 and h 800, so the printable size is 559 x 759.
    const bool turned = orientation == 2 || orientation == 4;
    const float w = turned ? height : width, h = turned ? width : height;
    const float values[4] = {margin, margin, w - 2 * margin - 1, h - 2 * margin - 1};
    // Copied bytewise because the output record is a plain byte array with floats at fixed
    // offsets.
    std::memcpy(output.bytes + QR_PO_ORIGIN_X, &values[0], 4);
    std::memcpy(output.bytes + QR_PO_ORIGIN_Y, &values[1], 4);
    std::memcpy(output.bytes + QR_PO_PRINTABLE_W, &values[2], 4);
    std::memcpy(output.bytes + QR_PO_PRINTABLE_H, &values[3], 4);
  }
};

// A file that cannot be opened reads as an empty vector, just like an empty file.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A header or trailer block.
inline std::vector<uint8_t> ByteBlock(const std::string& text) {
  // Four zero bytes, the length, the text and a closing zero that the length leaves out: "abc"
  // takes 12 bytes with length 3.
  std::vector<uint8_t> b(8 + text.size() + 1, 0);
  const uint32_t n = static_cast<uint32_t>(text.size());
  std::memcpy(b.data() + 4, &n, 4);
  std::memcpy(b.data() + 8, text.data(), text.size());
  return b;
}
// Points into b, so it holds only while b lives and is not resized.
inline const QR_ByteBlock* AsBlock(const std::vector<uint8_t>& b) {
  return reinterpret_cast<const QR_ByteBlock*>(b.data());
}

}  // namespace qrtest
