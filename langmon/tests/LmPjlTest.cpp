// The job-stream scanner over a table of stream starts, and the exact
// header and trailer texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "langmon/LM_Hooks.h"
#include "langmon/LM_Pjl.h"
#include "langmon/LM_Port.h"

namespace {

// Feeds job-stream starts to the scanner and compares the port fields, the reported status bits
// and the buffer afterwards, then checks the job header and trailer texts byte for byte. The
// scanner writes its findings into the port, and the builders take a port plus an options value,
// so each case starts from a zeroed port with a known kind and job identifier. Status changes are
// caught by swapping one entry of the shared hook table. The nine-byte escape sequence here frames
// the PJL in both halves.
const std::string kUel("\x1B%-12345X", 9);

// Copies the whole hook table and puts it back when the scope ends, also when a failed assertion
// leaves the test early, so a swapped hook can't leak into a later test.
struct Restore {
  LmHookTable saved = LmHooks();
  ~Restore() { LmHooks() = saved; }
};

DWORD g_statusSet = 0;
// Bits are collected with OR over all calls of one scan, so the scan loop has to zero the variable
// before each case.
void RecordStatus(LmPort*, DWORD set, DWORD) { g_statusSet |= set; }

// Only jobIdText is filled. The trailer text stays empty, so a trailer identifier found after a
// scan was put there by the scanner.
void Prepare(LmPort& p, DWORD kind) {
  p.kind = kind;
  std::strcpy(p.jobIdText, "03504300000012340000ABCD");
}

struct ScanCase {
  const char* what;
  std::string stream;
  // A language of -1 means none was recognised, 1 is PostScript, and 2 covers both PCLXL and QRVM.
  int language, postScript, uel, jcid;
  const char* jobId;  // after the scan
  const char* trailerId;
  DWORD status;
  std::string after;  // the stream after the scan ("" = unchanged)
};

TEST(LmScan, StreamStarts) {
  Restore restore;
  LmHooks().changeJobStatus = RecordStatus;
  const std::string own = "03504300000012340000ABCD";
  // The pairs that differ by little mark the rules. An empty identifier has its six characters
  // "@JCID=" overwritten with six spaces, so the stream keeps its length. Fax mode and an
  // identifier cut off by the end of the data both leave the trailer identifier empty while the
  // job identifier stays. Lines after ENTER LANGUAGE are not looked at.
  const ScanCase cases[] = {
      {"PostScript", "%!PS-Adobe-3.0\n", 1, 1, 0, 0, own.c_str(), own.c_str(), 0, ""},
      {"raw bytes", "hello", -1, 0, 0, 0, own.c_str(), own.c_str(), 0, ""},
      {"empty", "", -1, 0, 0, 0, own.c_str(), own.c_str(), 0, ""},
      {"PCL XL", kUel + "@PJL ENTER LANGUAGE=PCLXL\r\n", 2, 0, 1, 0, own.c_str(), own.c_str(), 0, ""},
      {"own language", kUel + "@PJL JOB MODE=PRINTER\r\n@PJL ENTER LANGUAGE=QRVM\r\n", 2, 0, 1, 0, own.c_str(),
       own.c_str(), 0x1000000, ""},
      {"PostScript switch", kUel + "@PJL ENTER LANGUAGE=POSTSCRIPT\r\n", 1, 1, 1, 0, own.c_str(), own.c_str(), 0, ""},
      {"other language", kUel + "@PJL ENTER LANGUAGE=PCL\r\n", -1, 0, 1, 0, own.c_str(), own.c_str(), 0, ""},
      {"identifier before enter", kUel + "@PJL SET JOBATTR=\"@JCID=abc\"\r\n@PJL ENTER LANGUAGE=QRVM\r\n", 2, 0, 1, 1,
       "abc", "abc", 0, ""},
      {"empty identifier blanked", kUel + "@PJL SET JOBATTR=\"@JCID=\"\r\n@PJL ENTER LANGUAGE=QRVM\r\n", 2, 0, 1, 0,
       own.c_str(), own.c_str(), 0,
       kUel + "@PJL SET JOBATTR=\"      \"\r\n@PJL ENTER LANGUAGE=QRVM\r\n"},
      {"fax mode", kUel + "@PJL JOB MODE=DIRECTFAX\r\n", -1, 0, 1, 0, own.c_str(), "", 0x10000000, ""},
      {"stops at enter", kUel + "@PJL ENTER LANGUAGE=QRVM\r\n@PJL SET JOBATTR=\"@JCID=late\"\r\n", 2, 0, 1, 0,
       own.c_str(), own.c_str(), 0, ""},
      {"cut lines", kUel + "@PJL ENTER LANG", -1, 0, 1, 0, own.c_str(), own.c_str(), 0, ""},
      {"cut identifier", kUel + "@PJL SET JOBATTR=\"@JCID=", -1, 0, 1, 0, own.c_str(), "", 0, ""},
  };
  for (const ScanCase& c : cases) {
    LmPort port{};
  Prepare(port, 0x7);
    g_statusSet = 0;
    std::vector<uint8_t> data(c.stream.begin(), c.stream.end());
    // Exactly the stream's bytes are handed over: ASan sees any read past them.
    auto* exact = new uint8_t[data.size() + (data.empty() ? 1 : 0)];
    // The empty stream skips the copy, as an empty vector may give a null pointer; the buffer
    // itself still has one byte, so the scanner gets a valid pointer with length 0.
    if (!data.empty()) std::memcpy(exact, data.data(), data.size());
    EXPECT_EQ(LmScanJobStream(&port, exact, static_cast<DWORD>(data.size())), 1) << c.what;
    EXPECT_EQ(port.streamLanguage, c.language) << c.what;
    EXPECT_EQ(port.postScriptJob, static_cast<DWORD>(c.postScript)) << c.what;
    EXPECT_EQ(port.streamUel, static_cast<DWORD>(c.uel)) << c.what;
    EXPECT_EQ(port.jcidInStream, static_cast<DWORD>(c.jcid)) << c.what;
    EXPECT_STREQ(port.jobIdText, c.jobId) << c.what;
    EXPECT_STREQ(port.trailerIdText, c.trailerId) << c.what;
    EXPECT_EQ(g_statusSet, c.status) << c.what;
    // The scanner may edit the buffer in place, so the handed-over copy is read back and not the
    // vector it was filled from.
    const std::string after(reinterpret_cast<char*>(exact), data.size());
    EXPECT_EQ(after, c.after.empty() ? c.stream : c.after) << c.what;
    delete[] exact;
    // The second call passes null with length 0. A language above 0 makes it return 0, while after
    // -1 the scanner still runs and returns 1, so it must cope with a buffer that has no bytes.
    EXPECT_EQ(LmScanJobStream(&port, nullptr, 0), c.language > 0 ? 0 : 1) << "known languages are not rescanned";
  }
}

TEST(LmScan, LongIdentifierCutAt80) {
  LmPort port{};
  Prepare(port, 0x7);
  // The closing quote is present, so the cut at 80 of the 200 characters comes from the length
  // limit and not from the end of the data.
  std::string s = kUel + "@PJL SET JOBATTR=\"@JCID=" + std::string(200, 'Z') + "\"\r\n";
  std::vector<uint8_t> data(s.begin(), s.end());
  LmScanJobStream(&port, data.data(), static_cast<DWORD>(data.size()));
  EXPECT_EQ(std::string(port.jobIdText), std::string(80, 'Z'));
}

TEST(LmPjl, ByteExactHeaders) {
  const std::string id = "03504300000012340000ABCD";
  char out[1024];
  LmPort usb{};
  Prepare(usb, 0x7);
  LmPjlOptions o = LmPjlOptionsFor(1, 1, 1, id.c_str());
  ASSERT_GT(LmPjlBuildJobHeader(out, sizeof out, &o, &usb), 0u);
  EXPECT_EQ(std::string(out), kUel +
                                  "@PJL USTATUS DEVICE=ON\r\n"
                                  "@PJL USTATUS JOB=ON\r\n"
                                  "@PJL USTATUS PAGE=ON\r\n"
                                  "@PJL INFO STATUS\r\n"
                                  "@PJL JOB NAME=\"" + id + "\"\r\n");
  LmPort tcp{};
  Prepare(tcp, 0x105);
  // With the first and third options off, the identifier travels in a JOBATTR line, and neither
  // the status requests nor the JOB line appear.
  o = LmPjlOptionsFor(0, 1, 0, "0A1B2C3D4E5F60718293A4B5C6D7E8F9");
  ASSERT_GT(LmPjlBuildJobHeader(out, sizeof out, &o, &tcp), 0u);
  EXPECT_EQ(std::string(out), kUel + "@PJL SET JOBATTR=\"@JCID=0A1B2C3D4E5F60718293A4B5C6D7E8F9\"\r\n");
  o = LmPjlOptionsFor(0, 0, 0, "x");  // the stream has its own identifier
  // With nothing to say the length is 0; a lone escape sequence is not produced.
  EXPECT_EQ(LmPjlBuildJobHeader(out, sizeof out, &o, &tcp), 0u);
  LmPort file{};
  Prepare(file, 0x21);  // no read-back: only the job line
  o = LmPjlOptionsFor(1, 1, 1, id.c_str());
  ASSERT_GT(LmPjlBuildJobHeader(out, sizeof out, &o, &file), 0u);
  EXPECT_EQ(std::string(out), kUel + "@PJL JOB\r\n");
  // Ten bytes would hold the nine-byte escape sequence and a terminator, yet the result is 0: the
  // builder doesn't return the part that fits.
  EXPECT_EQ(LmPjlBuildJobHeader(out, 10, &o, &usb), 0u) << "a header that does not fit is not cut";
  EXPECT_EQ(LmPjlBuildJobHeader(nullptr, 10, &o, &usb), 0u);
}

TEST(LmPjl, TrailerIs51BytesForTheMonitorsIdentifier) {
  const std::string id = "03504300000012340000ABCD";
  char out[256];
  LmPort usb{};
  Prepare(usb, 0x7);
  const LmPjlOptions o = LmPjlOptionsFor(0, 1, 1, id.c_str());
  // The sum is 15 for the text up to the opening quote, 24 for the identifier, 3 for the quote and
  // line end, and 9 for the escape sequence: 51, terminator not counted.
  EXPECT_EQ(LmPjlBuildJobTrailer(out, sizeof out, &o, &usb), 51u);
  EXPECT_EQ(std::string(out), "@PJL EOJ NAME=\"" + id + "\"\r\n" + kUel);
  // This flag puts a second escape sequence in front, so 51 becomes 9 + 51 = 60.
  usb.trailerViaControl = 1;
  EXPECT_EQ(LmPjlBuildJobTrailer(out, sizeof out, &o, &usb), 60u);
  EXPECT_EQ(std::string(out, 9), kUel);
  // Turning off the second option alone removes the whole trailer, although the third is still on.
  const LmPjlOptions none = LmPjlOptionsFor(0, 0, 1, id.c_str());
  EXPECT_EQ(LmPjlBuildJobTrailer(out, sizeof out, &none, &usb), 0u);
  const std::string longId(80, 'Q');
  const LmPjlOptions big = LmPjlOptionsFor(0, 1, 1, longId.c_str());
  // The flag set above still holds, so an 80-character identifier needs 9 + 15 + 80 + 3 + 9 = 116
  // bytes and a terminator. The room function has to allow for the leading escape sequence too.
  std::vector<char> room(LmPjlTrailerRoom(longId.c_str()));
  EXPECT_GT(LmPjlBuildJobTrailer(room.data(), room.size(), &big, &usb), 0u) << "sized from the identifier";
}

}  // namespace
