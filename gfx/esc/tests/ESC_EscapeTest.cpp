// The escapes through the engine's entry on a device context of the colour
// model: one table of code, buffers and state against result and effect,
// the overlay texts there and back, the stamp flags of the sheet
// position, the overrides saved and written back around a job, and the
// header table as the job header reads it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gfx/drw/DRW_State.h"
#include "gfx/esc/ESC_Document.h"
#include "gfx/esc/ESC_Escape.h"
#include "gfx/esc/ESC_Private.h"
#include "gfx/doc/DOC_Document.h"
#include "gfx/esc/tests/ESC_Doubles.h"
#include "gfx/jhd/JHD_Job.h"
#include "gfx/pdev/PDEV_Init.h"
#include "gfx/pdev/PDEV_Units.h"
#include "gfx/pdev/tests/PDEV_TestPrinter.h"
#include "settings/sys/SYS_Util.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A record built field by field, little-endian.
struct Le {
  Bytes b;
  // Returns the record itself, so that fields can be chained in the order they lie in memory.
  Le& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  // Low byte first, whatever the machine's own order: u16(0x5005) appends 05 50, and u32 below
  // sends its low half through here before its high half.
  Le& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
  Le& u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
  Le& fill(size_t n, uint8_t v) {
    b.insert(b.end(), n, v);
    return *this;
  }
  // Appends no ending zero. A caller that needs one adds u16(0), or pads the field with fill, as
  // text(u"Alice").fill(128 - 10, 0) does for a field of 128 bytes.
  Le& text(const std::u16string& s) {
    for (char16_t c : s) u16(c);
    return *this;
  }
  operator Bytes() const { return b; }  // NOLINT: a record is its bytes
};

// Reads through at(), so an answer shorter than the test expects throws and fails the test instead
// of reading past the vector. The bytes are widened to uint32_t before the shift, because a top
// byte of 0x80 or more shifted as an int would reach the sign bit.
uint32_t U32At(const Bytes& b, size_t at) {
  return uint32_t{b.at(at)} | uint32_t{b.at(at + 1)} << 8 | uint32_t{b.at(at + 2)} << 16 | uint32_t{b.at(at + 3)} << 24;
}
uint16_t U16At(const Bytes& b, size_t at) { return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8); }

Bytes Fill(size_t n, uint8_t v = 0) { return Bytes(n, v); }
// The size argument is what the record says of itself, not its length, which is 8 bytes here
// whatever is passed. PrivInfo(1, 0, 12) is thus a record of the right length with a wrong size
// word, the case that 4209 answers with -4.
Bytes PrivInfo(uint16_t sub, uint16_t feature = 0, uint32_t size = 8) { return Le{}.u32(size).u16(sub).u16(feature); }
Bytes PrivLayout(uint16_t sub, uint16_t argument, uint32_t size = 8) { return Le{}.u32(size).u16(sub).u16(argument); }

class EscPrinter : public PdevPrinterTest {
 protected:
  // The base fixture is set up before Enable is called. The surface is what ddi_Escape is given,
  // and its dhpdev is the way from there to the device context, so it has to be set before the
  // first Call.
  void SetUp() override {
    PdevPrinterTest::SetUp();
    escDoubles() = EscDoubles{};
    pdev_ = Enable();
    ASSERT_NE(pdev_, nullptr);
    ASSERT_NE(pdev_->privateEscapes, nullptr) << "made with the paper";
    surface_.dhpdev = pdev_;
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so the context may still be
    // null here. It is disabled before the base fixture takes down what it was made from.
    if (pdev_ != nullptr) ddi_DisablePDEV(pdev_);
    PdevPrinterTest::TearDown();
  }
  // The escape with buffers of exactly the given sizes (no buffer for an
  // empty input or an output size below 0), so that a read or write past
  // them is caught.
  int32_t Call(uint32_t code, const Bytes& in, int outSize = -1, Bytes* out = nullptr) {
    // A copy, so that whatever the escape does to its input leaves the caller's record as it was
    // and the same record can be sent again.
    Bytes input = in;
    // The 0xAB filling makes bytes the escape did not write visible: an untouched 32-bit word
    // reads back as 0xABABABAB.
    Bytes output(outSize > 0 ? static_cast<size_t>(outSize) : 0, 0xAB);
    // A caller's buffer of the right size supplies the starting contents, so a second call can be
    // made over the first one's answer. An empty or differently sized one is ignored and the 0xAB
    // filling stays.
    if (out != nullptr && outSize > 0 && out->size() == output.size()) output = *out;
    // The entry returns an unsigned value. The cast turns 0xFFFFFFFF back into the -1 that the
    // tests are written with. The code is passed with its full 32 bits, which the row for 0x15005
    // depends on.
    const auto r = static_cast<int32_t>(ddi_Escape(&surface_, code, static_cast<ULONG>(input.size()),
                                                   input.empty() ? nullptr : input.data(),
                                                   outSize > 0 ? static_cast<ULONG>(outSize) : 0,
                                                   outSize >= 0 ? output.data() : nullptr));
    // Handed back after a failure too, so that a test can check that a refused call left the
    // buffer alone. Without an output buffer the caller's vector becomes empty.
    if (out != nullptr) *out = output;
    return r;
  }
  // The code asked about travels as a two-byte input, and the answer is the return value itself,
  // not an output buffer. It can be more than yes or no: code 17 answers 999 and code 20 answers
  // 4209.
  int32_t Query(uint16_t code) { return Call(kEscQueryEscSupport, Le{}.u16(code)); }
  PRIVESC& Priv() { return *pdev_->privateEscapes; }

  GFXPDEV* pdev_ = nullptr;
  // Holds a bare pointer to the context, so a test that replaces pdev_ must set dhpdev again
  // before its next Call.
  SURFOBJ surface_{};
};

using EscTable = EscPrinter;

// One row: the escape, its input (empty: none) and output size (-1: none),
// the state before, the result, and what must hold afterwards.
struct Case {
  const char* what;
  uint32_t code;
  Bytes in;
  int outSize;
  // A null function means that the row starts from a context as Enable leaves it.
  std::function<void(GFXPDEV*)> before;
  int32_t result;
  // Gets the context after the call and the output buffer. For a row without output the buffer is
  // empty, so such a row must not read from it with U16At or U32At.
  std::function<void(GFXPDEV*, const Bytes&)> after;
};

// Sets the bit directly instead of sending 0x5021. What a frozen context answers depends on the
// escape: the device mode, the settings, the overlay and the document name report 1 though nothing
// is stored, while blobs A and B report -1.
void Frozen(GFXPDEV* p) { p->job.escapeFlags |= kEscFrozen; }
// Set without going through 4209, so that a fault in that escape does not fail the rows of the
// others.
void Enabled(GFXPDEV* p) { p->privateEscapes->enabled = 1; }
// The page-mode feature needs the newer device-mode version.
void PageModeOffered(GFXPDEV* p) {
  // Both conditions are needed: 4211 with sub-code 4609 answers 0 after Enabled alone and 1 after
  // this.
  Enabled(p);
  p->privateEscapes->devmodeVersion = kDevmodeVersionHigh;
}
void WithBlobB(GFXPDEV* p) {
  // Six bytes without the literal's ending zero, which is why the row that asks for the blob's
  // size expects 6.
  esc_ReplaceBlob(&p->blobB, &p->blobBSize, reinterpret_cast<const uint8_t*>("blob-b"), 6, false);
}
// Built from the stored size and not up to a zero, because a blob may hold zero bytes: the 4216
// row expects the five bytes h, 0, e, 0, l. A missing blob reads as the empty string.
std::string BlobB(GFXPDEV* p) { return p->blobB ? std::string(static_cast<const char*>(p->blobB), p->blobBSize) : ""; }
// An empty result means that none of the doubles was called, which is how rows show that an escape
// stopped before doing its work.
std::string Log() {
  std::string s;
  for (const std::string& c : escDoubles().calls) s += c + ";";
  return s;
}

// Each row stands alone, so rows can be added or moved freely. There is no common failure value: a
// wrong size gives -1 for the device mode, 0 with a last error for the technology escape and -4
// for 4209, so a row states the result of its own escape. Sizes are tried next to their limits,
// such as 5551 against 5552 bytes.
TEST_F(EscTable, EveryEscapeAgainstItsSizesAndState) {
  // 5552 bytes is the exact size that the device mode escapes take. The letter lets a row tell
  // from one byte, number 100, whether the block was stored.
  const Bytes devmodeOfAs(5552, 'A');
  const Case cases[] = {
      // ---- QUERYESCSUPPORT and the standard escapes
      {"query a set-escape", kEscQueryEscSupport, Le{}.u16(0x5005), -1, nullptr, 1, nullptr},
      {"query an unknown code", kEscQueryEscSupport, Le{}.u16(5551), -1, nullptr, 0, nullptr},
      {"query without input", kEscQueryEscSupport, {}, -1, nullptr, -1, nullptr},
      {"query of one byte", kEscQueryEscSupport, Le{}.u8(5), -1, nullptr, -1, nullptr},
      {"query page images before the interface is enabled", kEscQueryEscSupport, Le{}.u16(4210), -1, nullptr, 0,
       nullptr},
      {"query page images once enabled", kEscQueryEscSupport, Le{}.u16(4210), -1, Enabled, 1, nullptr},
      {"query copy count", kEscQueryEscSupport, Le{}.u16(17), -1, nullptr, 999, nullptr},
      {"query technology", kEscQueryEscSupport, Le{}.u16(20), -1, nullptr, 4209, nullptr},
      {"unknown call", 5551, Fill(4), 4, nullptr, 0, nullptr},
      {"copy count 0 becomes 1", 17, Le{}.u32(0), 4, nullptr, 1,
       [](GFXPDEV* p, const Bytes& out) {
         // The count really used is both answered and stored, here in setting 12, and the two must
         // agree. Zero is raised to 1 instead of being refused.
         EXPECT_EQ(U32At(out, 0), 1u);
         EXPECT_EQ(pdev_GetSettingShort(p, 12), 1);
       }},
      {"copy count above the model's most", 17, Le{}.u32(5000), 4, nullptr, 1,
       [](GFXPDEV* p, const Bytes& out) {
         // 5000 is cut to 999, the same number that the query for code 17 answers as its result.
         EXPECT_EQ(U32At(out, 0), 999u);
         EXPECT_EQ(pdev_GetSettingShort(p, 12), 999);
       }},
      {"copy count of 3 bytes", 17, Fill(3), -1, nullptr, -1, nullptr},
      {"technology", 20, {}, 4, nullptr, 1, [](GFXPDEV*, const Bytes& out) { EXPECT_EQ(out, (Bytes{'T', 'E', 'V', 0})); }},
      {"technology into 3 bytes", 20, {}, 3, nullptr, 0,
       [](GFXPDEV*, const Bytes& out) {
         // The result 0 alone would not tell this from an unsupported call, so the last error is
         // checked as well. The loop clears it before the call, so the value seen comes from this
         // escape.
         EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
         EXPECT_EQ(out, Fill(3, 0xAB));
       }},
      {"technology without output", 20, {}, -1, nullptr, 0, nullptr},

      // ---- the private gateway
      {"private escapes do nothing before 4209", 4210, Fill(40), -1, nullptr, 0,
       [](GFXPDEV*, const Bytes&) { EXPECT_EQ(Log(), ""); }},
      {"4209 enables", 4209, PrivInfo(1), -1, nullptr, 1,
       [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(p->privateEscapes->enabled, 1u); }},
      {"4209 disables", 4209, PrivInfo(2), -1, Enabled, 1,
       [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(p->privateEscapes->enabled, 0u); }},
      {"4209 record size other than 8", 4209, PrivInfo(1, 0, 12), -1, nullptr, -4,
       [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(p->privateEscapes->enabled, 0u); }},
      {"4209 short record", 4209, Fill(6), -1, nullptr, -4, nullptr},
      {"4209 unknown sub-code", 4209, PrivInfo(7), -1, nullptr, -2, nullptr},
      {"4209 feature answer", 4209, PrivInfo(3, 4354), 18, nullptr, 1,
       [](GFXPDEV*, const Bytes& out) {
         // The size word still holds the 0xAB filling and so does not say 18, yet the call
         // succeeds because the buffer is exactly 18 bytes long. The next row passes 24 bytes with
         // the same filling and gets -4: in a larger buffer the word has to be right.
         EXPECT_EQ(U32At(out, 0), 0xABABABABu) << "the caller's size word stays";
         EXPECT_EQ(U16At(out, 4), 4210);
         EXPECT_EQ(U32At(out, 6), 0u);
       }},
      {"4209 feature answer into a larger buffer not saying 18", 4209, PrivInfo(3, 4353), 24, nullptr, -4, nullptr},
      {"4209 feature answer into 17 bytes", 4209, PrivInfo(3, 4354), 17, nullptr, -4, nullptr},
      {"4209 unknown feature", 4209, PrivInfo(3, 4400), 18, nullptr, -3, nullptr},
      {"4209 feature without output", 4209, PrivInfo(3, 4354), -1, nullptr, -1, nullptr},
      {"4209 identification", 4209, PrivInfo(25989), 4, nullptr, 1,
       [](GFXPDEV*, const Bytes& out) { EXPECT_EQ(out, (Bytes{'W', 'O', 'T', 'B'})); }},
      {"4209 identification into 3 bytes", 4209, PrivInfo(25989), 3, nullptr, -4, nullptr},

      // ---- colour override
      {"4211 without its feature", 4211, Le{}.u16(4609), -1, Enabled, 0, nullptr},
      {"4211 variant while the override is off", 4211, Le{}.u16(4611), -1, PageModeOffered, -6, nullptr},
      {"4211 override on", 4211, Le{}.u16(4609), -1, PageModeOffered, 1,
       [](GFXPDEV* p, const Bytes&) {
         EXPECT_EQ(p->privateEscapes->colourOverride, 1u);
         EXPECT_EQ(p->privateEscapes->colourVariant, 0u);
       }},
      {"4211 monochrome under the override", 4211, Le{}.u16(4611), -1,
       [](GFXPDEV* p) {
         PageModeOffered(p);
         // Set directly because the variant sub-codes are refused with -6 while the override is
         // off, as the row for that case shows.
         p->privateEscapes->colourOverride = 1;
       },
       1, [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(p->privateEscapes->colourVariant, 1u); }},
      {"4211 override while a document is under way", 4211, Le{}.u16(4609), -1,
       [](GFXPDEV* p) {
         PageModeOffered(p);
         // With a document open the request is refused with -6 and the override keeps its old
         // value, so colour cannot change between the pages of one job by this escape.
         p->stateFlags |= kPdevDocumentOpen;
       },
       -6, [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(p->privateEscapes->colourOverride, 0u); }},
      {"4211 sub-code below the range", 4211, Le{}.u16(4608), -1, PageModeOffered, -3, nullptr},

      // ---- layout override
      {"4212 four pages a sheet", 4212, PrivLayout(4868, 4), -1, Enabled, 1,
       [](GFXPDEV* p, const Bytes&) {
         // Four pages a sheet fills four of the six words at once. The fourth and sixth read
         // 0xFFFF, which this request does not give a value; the sixth is the word that the
         // simplex row sets to 1.
         const uint16_t* o = p->privateEscapes->overrides;
         EXPECT_EQ((std::vector<uint16_t>(o, o + 6)), (std::vector<uint16_t>{4, 3, 1, 0xFFFF, 0, 0xFFFF}));
       }},
      {"4212 three pages a sheet", 4212, PrivLayout(4868, 3), -1, Enabled, -5, nullptr},
      {"4212 duplex query", 4212, PrivLayout(4865, 0), 2,
       [](GFXPDEV* p) {
         Enabled(p);
         // Duplex codes are the setting's value plus 4880: a 3 in setting 16 is answered as 4883,
         // and simplex, code 4881, is kept as 1. The following row stores 0, which has no code,
         // and gets -1.
         job_WriteSetting(&p->devmode, p->settings, 16, 3);
       },
       1, [](GFXPDEV*, const Bytes& out) { EXPECT_EQ(U16At(out, 0), 4883); }},
      {"4212 duplex query of an unknown duplex value", 4212, PrivLayout(4865, 0), 2,
       [](GFXPDEV* p) {
         Enabled(p);
         job_WriteSetting(&p->devmode, p->settings, 16, 0);
       },
       -1, nullptr},
      {"4212 duplex query without output", 4212, PrivLayout(4865, 0), -1, Enabled, -4, nullptr},
      {"4212 long-edge duplex the device mode does not offer", 4212, PrivLayout(4866, 4882), -1, Enabled, -6,
       nullptr},
      {"4212 simplex", 4212, PrivLayout(4866, 4881), -1, Enabled, 1,
       [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(p->privateEscapes->overrides[5], 1); }},
      {"4212 record size 7", 4212, PrivLayout(4866, 4881, 7), -1, Enabled, -4, nullptr},
      {"4212 unknown sub-code", 4212, PrivLayout(4870, 0), -1, Enabled, -3, nullptr},

      // ---- blob B, second form
      {"4216 sizes 1 to 3 clear blob B", 4216, Le{}.u32(2).u16(0), -1,
       [](GFXPDEV* p) {
         // Without a blob in place the empty result below would prove nothing. This refusal does
         // change the context: a size word from 1 to 3 clears the blob although the answer is -1,
         // whereas the rows answering -4 keep it. Those rows leave the interface disabled and are
         // still processed, so 4216 does not wait for 4209.
         Enabled(p);
         WithBlobB(p);
       },
       -1, [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(BlobB(p), ""); }},
      {"4216 size word past the limit", 4216, Le{}.u32(65533).fill(65533, 1), -1, WithBlobB, -4,
       [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(BlobB(p), "blob-b"); }},
      {"4216 size word past the input", 4216, Le{}.u32(10).fill(4, 1), -1, WithBlobB, -4,
       [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(BlobB(p), "blob-b"); }},
      {"4216 replaces blob B", 4216, Le{}.u32(5).text(u"he").u8('l'), -1, WithBlobB, 1,
       [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(BlobB(p), std::string("h\0e\0l", 5)); }},

      // ---- the interface driver's records
      {"sheet position before a page", 0x5001, {}, 44, nullptr, 1,
       [](GFXPDEV*, const Bytes& out) { EXPECT_EQ(out, Fill(44)); }},
      {"sheet position into 43 bytes", 0x5001, {}, 43, nullptr, -1, nullptr},
      {"device mode out", 0x5002, {}, 5552, nullptr, 1,
       [](GFXPDEV* p, const Bytes& out) { EXPECT_EQ(0, std::memcmp(out.data(), p->devmode.bytes, 5552)); }},
      {"device mode out into 5551 bytes", 0x5002, {}, 5551, nullptr, -1, nullptr},
      {"device mode of 5551 bytes", 0x5005, Fill(5551), -1, nullptr, -1, nullptr},
      {"device mode while frozen", 0x5005, devmodeOfAs, -1, Frozen, 1,
       [](GFXPDEV* p, const Bytes&) { EXPECT_NE(p->devmode.bytes[100], 'A'); }},
      {"device mode in, any bit above the low 16 of the code", 0x15005, devmodeOfAs, -1, nullptr, 1,
       [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(p->devmode.bytes[100], 'A'); }},
      {"overlay while frozen", 0x5007, Fill(768, 1), -1, Frozen, 1,
       [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(p->overlay, nullptr); }},
      {"overlay of 767 bytes", 0x5007, Fill(767, 1), -1, nullptr, -1, nullptr},
      {"overlay out into 769 bytes", 0x5006, {}, 769, nullptr, -1, nullptr},
      {"job mode of a model that is no fax", 0x5009, {}, 4, nullptr, 1,
       [](GFXPDEV*, const Bytes& out) { EXPECT_EQ(U32At(out, 0), 0u); }},
      {"job mode into 3 bytes", 0x5009, {}, 3, nullptr, 0,
       [](GFXPDEV*, const Bytes&) { EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER); }},
      {"sides done", 0x500A, {}, 4, [](GFXPDEV* p) { p->seq.sideCount = 7; }, 1,
       [](GFXPDEV*, const Bytes& out) { EXPECT_EQ(U32At(out, 0), 7u); }},
      {"printer settings while frozen", 0x500B, Fill(5432, 'B'), -1, Frozen, 1,
       [](GFXPDEV* p, const Bytes&) { EXPECT_NE(p->settings->bytes[10], 'B'); }},
      {"printer settings", 0x500B, Fill(5432, 'B'), -1, nullptr, 1,
       [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(p->settings->bytes[10], 'B'); }},
      {"print area of another form", 0x5010, Le{}.u16(77).u16(1).u16(2).u16(3).u16(4), -1,
       [](GFXPDEV* p) { p->trailer.formId = 9; }, 1,
       [](GFXPDEV* p, const Bytes&) {
         // Form 77 is not the form 9 of the trailer, so the record's own four values are taken,
         // widened from 16 to 32 bits.
         EXPECT_EQ((std::vector<int32_t>(p->layout.printArea, p->layout.printArea + 5)),
                   (std::vector<int32_t>{77, 1, 2, 3, 4}));
       }},
      {"print area of the device mode's own form", 0x5010, Le{}.u16(9).u16(1).u16(2).u16(3).u16(4), -1,
       [](GFXPDEV* p) {
         p->trailer.formId = 9;
         // The margins 50 to 53 differ from the 1 to 4 in the record, so the result shows which
         // source won. For the device mode's own form it is the trailer's margins, and the record
         // supplies no more than the form's number.
         for (int i = 0; i < 4; ++i) p->trailer.margins[i] = static_cast<uint16_t>(50 + i);
       },
       1,
       [](GFXPDEV* p, const Bytes&) {
         EXPECT_EQ((std::vector<int32_t>(p->layout.printArea, p->layout.printArea + 5)),
                   (std::vector<int32_t>{9, 50, 51, 52, 53}));
       }},
      {"print area of 9 bytes", 0x5010, Fill(9), -1, nullptr, -1, nullptr},
      {"cancel", 0x5020, {}, -1, nullptr, 1, [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(p->cancelled, 1u); }},
      {"freeze", 0x5021, Le{}.u16(0), -1, nullptr, 1,
       [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(p->job.escapeFlags & kEscFrozen, kEscFrozen); }},
      {"no freeze between the document's start and its first sheet", 0x5021, Le{}.u16(0), -1,
       [](GFXPDEV* p) { p->doc.state = kEscDocStarted; }, 1,
       [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(p->job.escapeFlags & kEscFrozen, 0u); }},
      {"freeze with a sheet open", 0x5021, Le{}.u16(0), -1, [](GFXPDEV* p) { p->doc.state = kDocSheetOpen; }, 1,
       [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(p->job.escapeFlags & kEscFrozen, kEscFrozen); }},
      {"thaw", 0x5021, Le{}.u16(1), -1, Frozen, 1,
       [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(p->job.escapeFlags, kEscThawed); }},
      {"freeze of one byte", 0x5021, Le{}.u8(0), -1, nullptr, -1, nullptr},
      {"document name", 0x5023, Le{}.text(u"Report").u16(0).u16('x'), -1, nullptr, 1,
       [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(std::u16string(p->documentName), u"Report"); }},
      {"document name of 300 characters", 0x5023, Le{}.fill(600, 'n'), -1, nullptr, 1,
       [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(std::u16string(p->documentName).size(), 260u); }},
      {"document name of an odd byte", 0x5023, Le{}.u8('n'), -1, nullptr, 1,
       [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(std::u16string(p->documentName), u""); }},
      {"document name while frozen", 0x5023, Le{}.text(u"Other").u16(0), -1,
       [](GFXPDEV* p) {
         // Ten bytes are the four characters and their ending zero, two bytes each.
         std::memcpy(p->documentName, u"Kept", 10);
         Frozen(p);
       },
       1, [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(std::u16string(p->documentName), u"Kept"); }},
      {"document name without input", 0x5023, {}, -1, nullptr, -1, nullptr},
      {"fax destinations on a model that is no fax", 0x5024, Fill(1442), -1, nullptr, 1,
       [](GFXPDEV*, const Bytes&) { EXPECT_EQ(Log(), ""); }},
      {"fax destinations without a list", 0x5024, {}, -1, nullptr, 0, nullptr},
      {"header table shorter than its head", 0x5025, Fill(19), -1, nullptr, -1, nullptr},
      {"header table shorter than its entries", 0x5025, Le{}.u32(2).u32(16).fill(12 + 2 * 24 - 1, 0), -1, nullptr,
       -1, [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(p->markTable, nullptr); }},
      {"header table whose size wraps 32 bits", 0x5025, Le{}.u32(0x20000000).u32(0x78).fill(12 + 64, 0), -1,
       nullptr, -1, nullptr},
      {"header table while frozen", 0x5025, Le{}.u32(0).u32(0).fill(12, 0), -1, Frozen, 1,
       [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(p->markTable, nullptr); }},
      {"triple out", 0x5028, {}, 12,
       [](GFXPDEV* p) {
         // Three different fields are filled, and the answer has to show them as two 32-bit words
         // and one 16-bit word. That is 10 bytes of a 12-byte buffer; the last two keep the 0xAB
         // filling.
         p->privateEscapes->enabled = 1;
         p->privateEscapes->colourOverride = 1;
         p->privateEscapes->colourVariant = 2;
       },
       1, [](GFXPDEV*, const Bytes& out) { EXPECT_EQ(out, (Bytes{1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0xAB, 0xAB})); }},
      {"triple in", 0x5029, Le{}.u32(1).u32(1).u16(1).u16(0x7777), -1, nullptr, 1,
       [](GFXPDEV* p, const Bytes&) {
         EXPECT_EQ(p->privateEscapes->enabled, 1u);
         EXPECT_EQ(p->privateEscapes->colourOverride, 1u);
         EXPECT_EQ(p->privateEscapes->colourVariant, 1u);
       }},
      {"triple of 11 bytes", 0x5029, Fill(11), -1, nullptr, -1, nullptr},
      {"in a document: no", 0x502A, {}, 4, nullptr, -1, [](GFXPDEV*, const Bytes& out) { EXPECT_EQ(U32At(out, 0), 0u); }},
      {"in a document: yes", 0x502A, {}, 4, [](GFXPDEV* p) { p->doc.state = kEscDocStarted; }, 1,
       [](GFXPDEV*, const Bytes& out) { EXPECT_EQ(U32At(out, 0), 1u); }},
      {"in a document once cancelled", 0x502A, {}, 4, [](GFXPDEV* p) { p->cancelled = 1; }, 1,
       [](GFXPDEV*, const Bytes& out) { EXPECT_EQ(U32At(out, 0), 1u); }},
      {"in a document into 8 bytes", 0x502A, {}, 8, nullptr, -1, nullptr},
      {"form-file value", 0x502B, Le{}.u32(3), -1, nullptr, 1,
       [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(p->job.suppressFormFile, 3); }},
      {"form-file value of 3 bytes", 0x502B, Fill(3), -1, nullptr, -1, nullptr},
      {"identity block", 0x502C, Fill(2112, 0x5A), -1, nullptr, 1,
       [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(p->identity[2111], 0x5A); }},
      {"identity block of 2111 bytes", 0x502C, Fill(2111, 0x5A), -1, nullptr, -1,
       [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(p->identity[0], 0); }},
      {"blob A", 0x502D, Fill(9, 'a'), -1, nullptr, 1, [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(p->blobASize, 9u); }},
      {"blob A while frozen", 0x502D, Fill(9, 'a'), -1, Frozen, -1,
       [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(p->blobA, nullptr); }},
      {"blob C", 0x502F, Fill(3, 'c'), -1, nullptr, 1, [](GFXPDEV* p, const Bytes&) { EXPECT_NE(p->blobC, nullptr); }},
      {"blob B", 0x5031, Fill(4, 'b'), -1, nullptr, 1, [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(BlobB(p), "bbbb"); }},
      {"blob B while frozen", 0x5031, Fill(4, 'b'), -1,
       [](GFXPDEV* p) {
         // The old blob is what must survive. Unlike the frozen device mode, which reports 1 and
         // drops the data, this escape tells its caller with -1 that nothing was stored.
         WithBlobB(p);
         Frozen(p);
       },
       -1, [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(BlobB(p), "blob-b"); }},
      {"blob B's size", 0x502E, Le{}.u16(0), 4, WithBlobB, 1,
       [](GFXPDEV*, const Bytes& out) { EXPECT_EQ(U32At(out, 0), 6u); }},
      {"blob B's bytes", 0x502E, Le{}.u16(1), 6, WithBlobB, 1,
       [](GFXPDEV*, const Bytes& out) { EXPECT_EQ(std::string(out.begin(), out.end()), "blob-b"); }},
      {"blob B into a buffer of another size", 0x502E, Le{}.u16(1), 7, WithBlobB, -1, nullptr},
      {"blob B's selector of 3 bytes", 0x502E, Fill(3), 4, WithBlobB, -1, nullptr},
      {"pair", 0x5030, Le{}.u32(11).u32(22), -1, nullptr, 1,
       [](GFXPDEV* p, const Bytes&) {
         EXPECT_EQ(p->escapePair[0], 11u);
         EXPECT_EQ(p->escapePair[1], 22u);
       }},
      {"measurement system 3", 0x5100, Le{}.u8(3), -1, nullptr, -1, nullptr},
      {"measurement system without input", 0x5100, {}, -1, nullptr, -1, nullptr},

      // ---- page modes and origin
      {"page mode A asked", 0x5003, {}, 4, [](GFXPDEV* p) { p->doc.pageModeB = 1; }, 1,
       [](GFXPDEV*, const Bytes& out) { EXPECT_EQ(U32At(out, 0), 1u); }},
      {"page mode A on", 0x5003, Le{}.u32(1), -1,
       [](GFXPDEV* p) {
         p->doc.state = kDocPageReady;
         // Mode A needs a started page, and it is reported as honoured only with page stamps on.
         // The row without stamps gets -1 although the mode is set, so a caller cannot read -1 as
         // "unchanged".
         p->job.stampPerPage = 1;
       },
       1, [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(p->doc.pageModeA, 1u); }},
      {"page mode A outside a started page", 0x5003, Le{}.u32(1), -1, nullptr, -1,
       [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(p->doc.pageModeA, 0u); }},
      {"page mode A without stamps", 0x5003, Le{}.u32(1), -1, [](GFXPDEV* p) { p->doc.state = kDocPageReady; }, -1,
       [](GFXPDEV* p, const Bytes&) { EXPECT_EQ(p->doc.pageModeA, 1u) << "on, but not honoured"; }},
      {"page mode B on", 0x5008, Le{}.u32(1), 4,
       [](GFXPDEV* p) {
         p->doc.state = kDocPageReady;
         p->doc.pageModeA = 1;
       },
       1,
       [](GFXPDEV* p, const Bytes& out) {
         // The answer is 0 although mode B is 1 after the call, so the output does not tell the
         // new mode. Turning B on also turns A off, which is why the row starts with A set.
         EXPECT_EQ(U32At(out, 0), 0u);
         EXPECT_EQ(p->doc.pageModeA, 0u);
         EXPECT_EQ(p->doc.pageModeB, 1u);
       }},
      {"page origin of 7 bytes does nothing", 0x5004, Fill(7), -1, nullptr, 1,
       [](GFXPDEV*, const Bytes&) { EXPECT_EQ(Log(), ""); }},
      {"page origin without a drawing state", 0x5004, Le{}.u32(1).u32(2), -1, nullptr, -1, nullptr},
      {"page origin when the page cannot open", 0x5004, Le{}.u32(1).u32(2), -1, nullptr, -1,
       [](GFXPDEV*, const Bytes&) { EXPECT_EQ(Log(), "") << "nothing flushed or moved"; }},
  };
  // The checks on results and effects do not end the loop, so one run reports all the rows that
  // fail, and the trace names them. Failing to make a context does end the test, because the later
  // rows could not run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh device context for each row.
    ddi_DisablePDEV(pdev_);
    // The old pointer is dead once the context is disabled and is replaced at once. If Enable
    // fails, pdev_ is null and TearDown does not free the old context again.
    pdev_ = Enable();
    ASSERT_NE(pdev_, nullptr);
    // The surface still points to the context that was just disabled and has to follow the new
    // one.
    surface_.dhpdev = pdev_;
    // Cleared after Enable, so that the log holds nothing but the calls of this row and can be
    // compared with the empty string.
    escDoubles() = EscDoubles{};
    SetLastError(0);
    // Prepares the state last, on top of the resets above. A null entry is skipped, since calling
    // an empty std::function throws.
    if (c.before) c.before(pdev_);
    // Starts empty for each row, so Call hands the escape a buffer of 0xAB bytes and not the
    // answer of the row before.
    Bytes out;
    EXPECT_EQ(Call(c.code, c.in, c.outSize, &out), c.result);
    if (c.after) c.after(pdev_, out);
  }
}

// Two different failures are kept apart: a missing surface gives -1, while a surface whose context
// has a wrong signature gives 0 and sets the last error. Queries still work in the second case.
TEST_F(EscPrinter, WithoutASurfaceOrAValidContextNothingIsRead) {
  EXPECT_EQ(static_cast<int32_t>(ddi_Escape(nullptr, 0x5020, 0, nullptr, 0, nullptr)), -1);
  // A query reads nothing of an invalid context.
  pdev_->signature ^= 1;
  // Codes 0x5005 and 17 are answered without the context. Whether 4210 is supported depends on the
  // enabled flag kept in the context, so with an invalid one the answer falls back to 0.
  EXPECT_EQ(Query(0x5005), 1);
  EXPECT_EQ(Query(17), 999);
  EXPECT_EQ(Query(4210), 0);
  SetLastError(0);
  EXPECT_EQ(Call(0x5020, {}), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The test reads the field itself, past the signature check, to show that the cancel escape did
  // not act on the context before refusing it.
  EXPECT_EQ(pdev_->cancelled, 0u);
  // Flipping the same bit again restores the signature, which TearDown needs in order to disable
  // the context properly.
  pdev_->signature ^= 1;
}

// The measurement system is read through sys_GetMeasureSystem and not from the device context, so
// it can outlast this test. The first value is therefore remembered and put back at the end.
TEST_F(EscPrinter, MeasurementSystemIsStoredAndASubstitutePaperResolvedAgain) {
  const int before = sys_GetMeasureSystem(1);
  // Picks whichever of 1 and 2 is not in force, so that the first call is a real change.
  const int other = before == 1 ? 2 : 1;
  pdev_->output.substitute = 1;
  // Zero serves as a marker: a width above 0 after the call can only come from the paper having
  // been resolved again.
  pdev_->output.width = 0;
  EXPECT_EQ(Call(0x5100, Le{}.u8(static_cast<uint8_t>(other))), 1);
  EXPECT_EQ(sys_GetMeasureSystem(1), other);
  EXPECT_GT(pdev_->output.width, 0) << "the default paper";
  EXPECT_EQ(pdev_->output.substitute, 1u);
  // The same value again leaves the paper alone.
  pdev_->output.width = 0;
  // An unchanged value must not resolve the paper, so the marker set just before is still there
  // afterwards.
  EXPECT_EQ(Call(0x5100, Le{}.u8(static_cast<uint8_t>(other))), 1);
  EXPECT_EQ(pdev_->output.width, 0);
  // Puts the first value back. The checks above are EXPECTs, which do not end the test, so this
  // line is reached even when one of them fails.
  EXPECT_EQ(Call(0x5100, Le{}.u8(static_cast<uint8_t>(before))), 1);
}

// Fills the string fields of both blocks with letters up to their last byte, sends the blocks
// through their escapes and reads the strings back by setting number. Each string must then have
// an ending zero inside its own field, since a reader would otherwise run on into the next one.
TEST_F(EscPrinter, TextsOfAFilledDeviceModeEndInsideTheirFields) {
  // Every text field filled to its end: no text would end on its own.
  Bytes devmode(pdev_->devmode.bytes, pdev_->devmode.bytes + 5552);
  Bytes settings(pdev_->settings->bytes, pdev_->settings->bytes + 5432);
  // The table of ranges ends with a null items pointer, and the items of a range end with the
  // number 0.
  for (const DMA_ID_RANGE* r = kDmaRanges; r->items != nullptr; ++r) {
    Bytes& block = r->block == DMA_BLOCK_SETTINGS ? settings : devmode;
    // Offsets in private block B count from the start of that part, not from the start of the
    // device mode, so the part's own offset is added before the bytes are filled.
    const size_t base = r->block == DMA_BLOCK_PRIVATE_B ? kDevmodePartBOffset : 0;
    for (const DMA_ITEM* item = r->items; item->id != 0; ++item)
      if (item->type == DMA_TYPE_STRING && base + item->offset + item->maximum <= block.size())
        std::fill_n(block.begin() + static_cast<long>(base + item->offset), item->maximum, 'A');
  }
  // Both blocks are sent before anything is read back, because the loop below looks up settings
  // that lie in either of them.
  EXPECT_EQ(Call(0x5005, devmode), 1);
  EXPECT_EQ(Call(0x500B, settings), 1);
  int strings = 0;
  for (const DMA_ID_RANGE* r = kDmaRanges; r->items != nullptr; ++r) {
    for (const DMA_ITEM* item = r->items; item->id != 0; ++item) {
      // A field under two bytes has no room even for an ending zero of one 16-bit character.
      if (item->type != DMA_TYPE_STRING || item->maximum < 2) continue;
      const auto* text = static_cast<const uint8_t*>(pdev_GetSettingPtr(pdev_, item->id));
      if (text == nullptr) continue;
      // Counted so that the test cannot pass by finding no string at all; the last line requires
      // at least one.
      ++strings;
      // Counts characters, not bytes, and stops at the first whose two bytes are both zero or at
      // the end of the field. With a maximum of 64 bytes, an unended text gives 32 and fails,
      // while one cut to fit gives at most 31.
      size_t n = 0;
      while (n < item->maximum / 2 && (text[2 * n] | text[2 * n + 1]) != 0) ++n;
      EXPECT_LT(n, item->maximum / 2) << "setting " << item->id;
    }
  }
  EXPECT_GT(strings, 0);
}

// ---- overlay texts ---------------------------------------------------------------

Bytes OverlayRecord() {
  // Builds the 768 bytes by position: a 16-byte head, the user name at 16, the computer at 144,
  // the document name at 208 with its final word at 728, the side number at 730, the date at 732
  // with its final word at 752, the time at 754 and two spare bytes at 766. The tests read the
  // answer at these offsets.
  Le r;
  // The 0xEE bytes stand where the answer takes its values from the job, here the switch and the
  // six positions. If the escape echoed the record instead, they would show up in the answer.
  r.fill(16, 0xEE);
  r.text(u"Alice").fill(128 - 10, 0);
  r.text(u"alice@desk").fill(64 - 20, 0);
  // The name takes 18 bytes, and 502 zeros bring the field to 520. The final word 0x1234 completes
  // the 522 bytes and must not come back: the answer has 0 there.
  r.text(u"sent name").fill(522 - 18 - 2, 0).u16(0x1234);
  // The side number, which is likewise answered from the sequencing counters and not from the
  // record.
  r.u16(0xEEEE);
  r.text(u"2024-01-02").u16(0x4321);
  r.text(u"12:34:").fill(2, 0xEE);
  return r;
}

TEST_F(EscPrinter, OverlayTextsComeBackAsTheyWereSetWithTheJobsPositions) {
  Bytes out;
  pdev_->seq.sideCount = 4;
  // With no overlay stored the call fails but still writes its buffer: the switch and the texts
  // are empty, and the side number is the plain count of 4. Once an overlay is stored, the same
  // count is answered as 5.
  EXPECT_EQ(Call(0x5006, {}, 768, &out), -1) << "nothing set yet";
  EXPECT_EQ(U32At(out, 0), 0u);
  EXPECT_EQ(U16At(out, 16), 0);
  EXPECT_EQ(U16At(out, 730), 4) << "the side count itself";

  const Bytes record = OverlayRecord();
  ASSERT_EQ(record.size(), 768u);
  // This name differs from the "sent name" inside the record, so the answer shows which of the two
  // is used.
  EXPECT_EQ(Call(0x5023, Le{}.text(u"Quarterly").u16(0)), 1);
  EXPECT_EQ(Call(0x5007, record), 1);
  pdev_->job.infoTextsOn = 1;
  const uint16_t positions[6] = {1, 2, 3, 4, 5, 6};
  // Six different positions, so that two of them exchanged on the way would be noticed.
  std::memcpy(pdev_->job.infoTextPositions, positions, sizeof positions);

  ESC_OVERLAY sent{}, got{};
  ASSERT_TRUE(esc_ReadOverlay(record.data(), record.size(), &sent));
  // Refilled because Call starts from the caller's buffer when the size fits. Without this the
  // last two bytes would hold what the first call left, and the check that they are untouched
  // would depend on it.
  out.assign(768, 0xAB);
  EXPECT_EQ(Call(0x5006, {}, 768, &out), 1);
  ASSERT_TRUE(esc_ReadOverlay(out.data(), out.size(), &got));
  EXPECT_EQ(got.infoTextsOn, 1u);
  EXPECT_EQ(std::vector<uint16_t>(got.positions, got.positions + 6), std::vector<uint16_t>(positions, positions + 6));
  EXPECT_EQ(0, std::memcmp(got.userName, sent.userName, sizeof got.userName));
  EXPECT_EQ(0, std::memcmp(got.userComputer, sent.userComputer, sizeof got.userComputer));
  EXPECT_EQ(std::u16string(got.documentName), u"Quarterly") << "the device context's name, not the record's";
  EXPECT_EQ(got.documentNameEnd, 0);
  EXPECT_EQ(got.sideNumber, 5) << "the current side";
  EXPECT_EQ(0, std::memcmp(got.date, sent.date, sizeof got.date));
  EXPECT_EQ(got.dateEnd, 0x4321);
  EXPECT_EQ(0, std::memcmp(got.time, sent.time, sizeof got.time));
  EXPECT_EQ(U16At(out, 766), 0xABAB) << "untouched";

  // A part whose position is "not shown" answers an empty text; the date's
  // final word is answered whatever its position.
  pdev_->job.infoTextPositions[0] = kNoInfoText;
  // Position 0 belongs to the user name and position 4 to the date. The checks below find both
  // texts empty, while the computer name at 144, whose position is unchanged, is still answered.
  pdev_->job.infoTextPositions[4] = kNoInfoText;
  EXPECT_EQ(Call(0x5006, {}, 768, &out), 1);
  EXPECT_EQ(U16At(out, 16), 0);
  EXPECT_EQ(U16At(out, 732), 0);
  EXPECT_EQ(U16At(out, 752), 0x4321);
  EXPECT_EQ(U16At(out, 144), 'a');

  // An empty user name in a later record keeps the stored one.
  Bytes second = record;
  // Clears bytes 16 to 143, the whole user name field, and leaves the rest of the record as it
  // was.
  std::fill(second.begin() + 16, second.begin() + 144, 0);
  EXPECT_EQ(Call(0x5007, second), 1);
  // The position has to be shown again first, or the name would be answered empty whether it was
  // kept or not.
  pdev_->job.infoTextPositions[0] = 1;
  EXPECT_EQ(Call(0x5006, {}, 768, &out), 1);
  EXPECT_EQ(U16At(out, 16), 'A');
}

TEST_F(EscPrinter, UserAndComputerComeFromTheUserSettingWhenTheModelSaysSo) {
  // Without the identity capability: DDMID 5127 at 7 with DDMID 5163 at 0
  // names DDMID 5121's text.
  if (!job_WriteSetting(&pdev_->devmode, pdev_->settings, 5127, 7) ||
      !job_WriteSetting(&pdev_->devmode, pdev_->settings, 5163, 0))
    GTEST_SKIP() << "the model keeps no user-identification settings";
  // As long as the setting holds, one more than the part holds with its end.
  const std::u16string name = u"0123456789abcdef0123456789ABCDEF";
  // The setter is given the address of a pointer to the text, so the text needs a named pointer of
  // its own. The size passed is 66 bytes: 32 characters and the ending zero.
  const char16_t* text = name.c_str();
  if (dma_SetValueExBound(5121, &pdev_->devmode, pdev_->settings, DMA_TYPE_STRING,
                          static_cast<uint32_t>(2 * name.size() + 2), &text) != DMA_OK)
    FAIL() << "the setting takes 32 characters";
  // The record carries "alice@desk" as the computer, so a result that starts with the digits shows
  // that the setting has replaced it.
  EXPECT_EQ(Call(0x5007, OverlayRecord()), 1);
  pdev_->job.infoTextPositions[1] = 2;
  Bytes out(768, 0);
  EXPECT_EQ(Call(0x5006, {}, 768, &out), 1);
  std::u16string part;
  // The part is 64 bytes from 144 on, which is 32 characters. The bound keeps the loop inside the
  // part if no ending zero is found.
  for (size_t i = 0; i < 32 && U16At(out, 144 + 2 * i) != 0; ++i) part += static_cast<char16_t>(U16At(out, 144 + 2 * i));
  // The part has to keep room for its ending zero, so 31 of the 32 characters remain and the final
  // F is lost.
  EXPECT_EQ(part, name.substr(0, 31)) << "cut to its part";
}

// ---- where stamps go ----------------------------------------------------------------

struct SheetCase {
  const char* what;
  // Chooses the input: a 32-bit 1 asks for the position at the document's end, and no input asks
  // for that of the current page.
  bool atEnd;
  // The counters as they stand before the call; the current page is not yet among them.
  uint32_t pages, sides;
  uint16_t perSheet;
  int32_t skipBlank;
  bool contentOpen;
  int32_t perPage, perSheetStamp, firstOnly;
  int32_t result;
  // The flags expected in the answer. They are not compared when the expected result is a failure.
  uint32_t sheet, page, info;
};

// The sheet flag tells whether the current page ends its side. With two pages a sheet and one page
// counted, this page is the second and completes the side; with none counted it does not. At the
// document's end the test is whether a side is left open: 3 pages on 1 finished side leave one
// page over, while 4 pages fill 2 sides exactly.
TEST_F(EscPrinter, SheetPositionFlagsFollowTheCountsOfThePageAndItsSide) {
  const SheetCase cases[] = {
      {"one page a side: it ends the side", false, 0, 0, 1, 0, false, 1, 1, 0, 1, 1, 1, 5},
      {"first of two pages", false, 0, 0, 2, 0, false, 1, 1, 0, 1, 0, 1, 0},
      {"second of two pages", false, 1, 0, 2, 0, false, 1, 1, 0, 1, 1, 1, 5},
      {"blank pages skipped, nothing drawn", false, 0, 0, 1, 1, false, 1, 1, 0, 1, 0, 1, 0},
      {"blank pages skipped, content drawn", false, 0, 0, 1, 1, true, 1, 1, 0, 1, 1, 1, 5},
      {"at the end, a side left open", true, 3, 1, 2, 0, false, 1, 1, 0, 1, 1, 0, 5},
      {"at the end, every side complete", true, 4, 2, 2, 0, false, 1, 1, 0, 1, 0, 0, 0},
      {"at the end, complete, blank skipped, nothing drawn", true, 4, 2, 2, 1, false, 1, 1, 0, 1, 1, 0, 5},
      {"first page only, on the first", false, 0, 0, 1, 0, false, 1, 1, 1, 1, 1, 1, 5},
      // The information text follows the sheet flag before the first-only rule.
      {"first page only, on the second", false, 1, 1, 1, 0, false, 1, 1, 1, 1, 0, 0, 5},
      {"no page stamps", false, 0, 0, 1, 0, false, 0, 1, 0, 1, 1, 0, 5},
      {"no sheet stamps", false, 0, 0, 1, 0, false, 1, 0, 0, 1, 0, 1, 5},
      {"no pages per sheet", false, 0, 0, 0, 0, false, 1, 1, 0, -1, 0, 0, 0},
  };
  for (const SheetCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one context, so every field that the flags depend on is written again here. A
    // field left out would keep its value from the row before.
    pdev_->doc.state = kEscDocPageReady | (c.contentOpen ? kEscDocContentOpen : 0);
    pdev_->seq.logicalPageCount = static_cast<uint16_t>(c.pages);
    pdev_->seq.sideCount = static_cast<uint16_t>(c.sides);
    JOBSETTINGS& j = pdev_->job;
    j.pagesPerSheet = c.perSheet;
    j.skipBlankPages = c.skipBlank;
    j.stampPerPage = c.perPage;
    j.stampPerSheet = c.perSheetStamp;
    j.stampFirstPageOnly = c.firstOnly;
    // A value other than 1, so that the answer is seen to carry the setting itself and not just a
    // yes.
    j.infoTextsOn = 5;
    Bytes out(44, 0xAB);
    EXPECT_EQ(Call(0x5001, c.atEnd ? Bytes(Le{}.u32(1)) : Bytes{}, 44, &out), c.result);
    // A refused call has no position to read. This is the row with no pages per sheet, a number
    // the page counts cannot be divided by.
    if (c.result != 1) continue;
    ESC_SHEETPOS pos{};
    ASSERT_TRUE(esc_ReadSheetPosition(out.data(), out.size(), &pos));
    EXPECT_EQ(pos.sheetStamp, c.sheet);
    EXPECT_EQ(pos.pageStamp, c.page);
    EXPECT_EQ(pos.infoText, c.info);
    EXPECT_EQ(pdev_->seq.logicalPageCount, c.pages) << "the counters are only read";
  }
}

// The stamp area comes from the requested paper, drawn in by the margins, and the paper area from
// the output paper. Both are computed again here by the same conversions and compared side by
// side.
TEST_F(EscPrinter, SheetPositionAreasAreThePapersInPixelsWithTheCellsMargins) {
  pdev_->doc.state = kEscDocPageReady;
  pdev_->job.pagesPerSheet = 1;
  pdev_->job.stampPerPage = 1;
  const int32_t res = pdev_DeviceResolution(pdev_);
  // Tenths of a millimetre to pixels, 254 of them to the inch. The division is in whole numbers
  // and drops the fraction before the float is made: at 600 dots per inch a margin of 100 gives
  // 60000 / 254 = 236, not 236.2. Rounding differently would miss the expected value by a pixel.
  const auto px = [res](int32_t tenths) { return static_cast<float>(tenths * res / 254); };
  const auto pxGeom = [res](int32_t geom) { return static_cast<float>(len_ToPixels(static_cast<uint32_t>(geom), res)); };
  PAGELAYOUT& l = pdev_->layout;
  // Four different margins, so that no two sides can be exchanged without a check failing.
  l.marginLeft = 100;
  l.marginTop = 200;
  l.marginRight = 300;
  l.marginBottom = 400;

  struct Turn {
    int32_t landscape;
    float dl, dt, dr, db;  // tenths
  } turns[] = {{0, 100, 200, 300, 400}, {1, 200, 100, 400, 300}};
  // The second turn is landscape, where the margins change places in pairs: left takes the top's
  // 200, top the left's 100, right the bottom's 400 and bottom the right's 300.
  for (const Turn& t : turns) {
    SCOPED_TRACE(t.landscape);
    l.landscape = t.landscape;
    Bytes out(44, 0);
    ASSERT_EQ(Call(0x5001, {}, 44, &out), 1);
    ESC_SHEETPOS pos{};
    ASSERT_TRUE(esc_ReadSheetPosition(out.data(), out.size(), &pos));
    const PAPERGEOM& r = pdev_->requested;
    // Paper and margin are converted separately and then added, so each loses its own fraction.
    // Left and top move inwards by adding, right and bottom by subtracting.
    EXPECT_FLOAT_EQ(pos.stampArea[0], pxGeom(r.left) + px(static_cast<int32_t>(t.dl)));
    EXPECT_FLOAT_EQ(pos.stampArea[1], pxGeom(r.top) + px(static_cast<int32_t>(t.dt)));
    EXPECT_FLOAT_EQ(pos.stampArea[2], pxGeom(r.right) - px(static_cast<int32_t>(t.dr)));
    EXPECT_FLOAT_EQ(pos.stampArea[3], pxGeom(r.bottom) - px(static_cast<int32_t>(t.db)));
    const PAPERGEOM& o = pdev_->output;
    float want[4] = {pxGeom(o.left), pxGeom(o.top), pxGeom(o.right), pxGeom(o.bottom)};
    // On an effectively landscape page the paper area is answered with its axes exchanged: left
    // with top and right with bottom. Booklet printing takes part in that decision, so the
    // layout's landscape field alone does not settle it.
    if (imp_EffectiveLandscape(&l, pdev_->job.booklet) == 1) {
      std::swap(want[0], want[1]);
      std::swap(want[2], want[3]);
    }
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(pos.paperArea[i], want[i]) << i;
  }
}

// ---- overrides around a job ----------------------------------------------------------

TEST_F(EscPrinter, OverridesGoIntoTheJobAndTheUsersValuesComeBack) {
  Enabled(pdev_);
  PageModeOffered(pdev_);
  // The user's values in the order of kEscSavedIds; the comparison after the write-back relies on
  // the same order.
  std::vector<int32_t> before;
  for (DDMID id : kEscSavedIds) before.push_back(job_Setting(&pdev_->devmode, pdev_->settings, id));
  ASSERT_EQ(Call(4212, PrivLayout(4868, 2)), 1);
  ASSERT_EQ(Call(4212, PrivLayout(4866, 4881)), 1);
  // The override has to be on before a variant is chosen, since the variant sub-codes are refused
  // while it is off. Sub-code 4612 then selects variant 2.
  ASSERT_EQ(Call(4211, Le{}.u16(4609)), 1);
  ASSERT_EQ(Call(4211, Le{}.u16(4612)), 1);

  // The job's first page takes them (twice over: a second preparation must
  // not save the overridden values as the user's).
  ASSERT_EQ(job_PrepareJob(pdev_, &pdev_->devmode, pdev_->settings), 0);
  ASSERT_EQ(job_PrepareJob(pdev_, &pdev_->devmode, pdev_->settings), 0);
  const auto now = [this](DDMID id) { return job_Setting(&pdev_->devmode, pdev_->settings, id); };
  // The first four settings follow from the request for two pages a sheet, and setting 16 becomes
  // 1 from the simplex request.
  EXPECT_EQ(now(295), 2);
  EXPECT_EQ(now(264), 1);
  EXPECT_EQ(now(294), 1);
  EXPECT_EQ(now(296), 0);
  EXPECT_EQ(now(16), 1);
  EXPECT_EQ(now(270), 0) << "automatic while the colour override is on";
  uint16_t variant = 0;
  EXPECT_EQ(esc_ColourOverride(pdev_, &variant), 1);
  EXPECT_EQ(variant, 2);

  // Writes back the values saved by the first preparation. Had the second one saved again, the
  // loop below would find the overridden values in place of the user's.
  EXPECT_EQ(esc_RestoreJobOverrides(pdev_, &pdev_->devmode), 0);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(now(kEscSavedIds[i]), before[i]) << kEscSavedIds[i];
  // Nothing is saved any more: a second write-back changes nothing.
  job_WriteSetting(&pdev_->devmode, pdev_->settings, 295, 4);
  // The 4 written just before must survive. If saved values were still held after the first
  // write-back, this call would overwrite a setting changed since then.
  EXPECT_EQ(esc_RestoreJobOverrides(pdev_, &pdev_->devmode), 0);
  EXPECT_EQ(now(295), 4);
}

TEST_F(EscPrinter, ResetMovesTheRecordsAndFreesTheNewContextsOwn) {
  // Gives the old context an enabled flag and a blob, two things that a fresh context does not
  // have, so that their presence in the new one proves the move.
  ASSERT_EQ(Call(4209, PrivInfo(1)), 1);
  ASSERT_EQ(Call(0x5031, Fill(4, 'b')), 1);
  // An open document has its drawing state, which moves with it.
  pdev_->stateFlags |= kPdevDocumentOpen;
  DRAWSTATE* state = drw_CreateDrawState(pdev_);
  ASSERT_NE(state, nullptr);
  pdev_->drawState = state;
  GFXPDEV* next = Enable();
  ASSERT_NE(next, nullptr);
  // The new context brings a record of its own, which the reset has to replace with the one from
  // the old context.
  ASSERT_NE(next->privateEscapes, nullptr);
  ASSERT_TRUE(ddi_ResetPDEV(pdev_, next));
  // The old context must let go of what it handed over. TearDown still disables it, and two
  // contexts holding the same record would both free it.
  EXPECT_EQ(pdev_->privateEscapes, nullptr);
  ASSERT_NE(next->privateEscapes, nullptr);
  EXPECT_EQ(next->privateEscapes->enabled, 1u) << "the document's record";
  EXPECT_EQ(BlobB(next), "bbbb");
  EXPECT_EQ(next->drawState, state);
  EXPECT_EQ(pdev_->drawState, nullptr);
  // The test made the drawing state and frees it here. The pointer is cleared before the context
  // is disabled, so that no freed state is left in it.
  drw_FreeDrawState(state);
  next->drawState = nullptr;
  // TearDown knows only pdev_, so the second context has to be disabled here.
  ddi_DisablePDEV(next);
}

// ---- the header table ----------------------------------------------------------------

TEST_F(EscPrinter, HeaderTableIsKeptForTheJobHeaderWithoutTheSendersAddresses) {
  // Two entries of 16 bytes, then the booklet and side-two offsets.
  Le t;
  // The head: two entries of 16 bytes, then three words that are meaningful to the sender alone.
  // They are non-zero here so that clearing them can be seen.
  t.u32(2).u32(16).u32(0xDEAD0001).u32(0xDEAD0002).u32(0xDEAD0003);
  // An entry is a 32-bit length, the text and padding: 4 + 5 + 7 and 4 + 3 + 9 bytes, both 16.
  t.u32(5).fill(5, 'h').fill(7, 0).u32(3).fill(3, 'x').fill(9, 0);
  // The offsets are stored by kind and not by entry: first the booklet offsets of both entries,
  // then the side-two offsets.
  t.u32(11).u32(12).u32(21).u32(22);
  t.fill(6, 0x77);  // beyond the table: not kept
  ASSERT_EQ(Call(0x5025, t), 1);
  size_t size = 0;
  const uint8_t* table = esc_HeaderTable(pdev_, &size);
  ASSERT_NE(table, nullptr);
  // A 20-byte head and 24 bytes an entry: 16 of its own and two 4-byte offsets. The six bytes sent
  // after that are dropped. The product has to be checked before it is trusted: the table row with
  // 0x20000000 entries of 0x78 bytes needs 0x20000000 * 0x80, which is 0 in 32 bits.
  EXPECT_EQ(size, 20u + 2 * 24);
  const Bytes kept(table, table + size);
  // The three words are joined by OR, so one comparison shows that none of them was kept.
  EXPECT_EQ(U32At(kept, 8) | U32At(kept, 12) | U32At(kept, 16), 0u);
  JHDENTRY e{};
  // Entry 1 is the second one, which tests the step from entry to entry and the place of both
  // offset lists.
  ASSERT_EQ(jhd_HeaderEntry(table, size, 1, &e), 0);
  EXPECT_EQ(std::string(e.text, e.length), "xxx");
  EXPECT_EQ(e.bookletOffset, 12u);
  EXPECT_EQ(e.sideTwoOffset, 22u);

  // A new table replaces the old one as a whole.
  ASSERT_EQ(Call(0x5025, Le{}.u32(0).u32(0).fill(12, 0)), 1);
  esc_HeaderTable(pdev_, &size);
  // A table without entries is accepted and leaves the head alone, with nothing of the longer
  // table before it.
  EXPECT_EQ(size, 20u);
}

// ---- a fax model ------------------------------------------------------------------------

class EscFax : public EscPrinter {
 protected:
  void SetUp() override {
    // Has to be in place before the base SetUp, because that is where the device context is made.
    // The changed section turns the model into a fax, which the job mode escape then reports as 1.
    descriptionEdits_ = {{"section 23 2\n", "section 23 1\n"}};
    EscPrinter::SetUp();
  }
};

TEST_F(EscFax, DestinationListsAreHeldToTheirOwnCount) {
  Bytes out(4, 0);
  EXPECT_EQ(Call(0x5009, {}, 4, &out), 1);
  EXPECT_EQ(U32At(out, 0), 1u) << "the fax class";
  struct ListCase {
    const char* what;
    // The head takes 1442 bytes and a destination 742, so two destinations make 2926 bytes. The
    // second row announces two but brings the bytes of one.
    size_t bytes;
    uint16_t count;
    bool tagged;
    int32_t result;
    // Whether the context holds a list after the row. The rows share one context and depend on
    // their order: the second and third find the list stored by the first, and the last one loses
    // it.
    bool kept;
  } cases[] = {
      {"two destinations", 1442 + 2 * 742, 2, true, 1, true},
      // Lists refused before they are read leave the earlier one in place.
      {"a count beyond the bytes", 1442 + 742, 2, true, -1, true},
      {"shorter than the head", 1441, 0, true, -1, true},
      {"the list refused", 1442, 0, false, -1, false},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.what);
    escDoubles() = EscDoubles{};
    Bytes list(c.bytes, 0);
    if (list.size() >= 18) {
      // The count lies at bytes 16 and 17, low byte first.
      list[16] = static_cast<uint8_t>(c.count);
      list[17] = static_cast<uint8_t>(c.count >> 8);
    }
    const char16_t tag[] = u"DFAX001";
    // The tag is stored as 16-bit characters. Their low bytes go to the even positions 0 to 12,
    // and the high bytes are already zero.
    for (size_t i = 0; c.tagged && i < 7 && 2 * i + 1 < list.size(); ++i) list[2 * i] = static_cast<uint8_t>(tag[i]);
    EXPECT_EQ(Call(0x5024, list), c.result);
    EXPECT_EQ(pdev_->fax.destinations != nullptr, c.kept);
  }
}

// ---- the records ----------------------------------------------------------------------

TEST(EscRecords, FieldsSitWhereTheInterfaceDriverPutsThem) {
  // Written by offset, read by the record's reader.
  Bytes t(40, 0);
  // Places values by literal offset and not with the record writers. A reader and a writer that
  // shared the same wrong offset would still pass the round trip in the next test, but not this
  // one.
  const auto put32 = [](Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(t, 0, 400);
  put32(t, 8, 40);
  put32(t, 12, 1000);
  put32(t, 16, 200);
  put32(t, 20, 300);
  // One word covers two 16-bit fields: the low half 0x0007 is the identifier, and the high half
  // 0x005A is 90.
  put32(t, 24, 0x005A0007);  // identifier 7, 90 degrees
  put32(t, 36, 72);
  ESC_TRANSFER r{};
  ASSERT_TRUE(esc_ReadTransfer(t.data(), t.size(), &r));
  EXPECT_EQ(r.recordSize, 400u);
  EXPECT_EQ(r.bitmapItemAt, 40u);
  EXPECT_EQ(r.totalSize, 1000u);
  EXPECT_EQ(r.chunkOffset, 200u);
  EXPECT_EQ(r.chunkLength, 300u);
  EXPECT_EQ(r.transferId, 7);
  EXPECT_EQ(r.rotation, 90);
  EXPECT_EQ(r.rectItemAt, 72u);
  // One byte less than the 40 of the record is refused, so the reader checks the length it is
  // given.
  EXPECT_FALSE(esc_ReadTransfer(t.data(), 39, &r));

  Bytes item(32, 0);
  // The high half 0xFFFE has to be read as a signed number to give -2.
  put32(item, 4, 0xFFFE0003);  // x 3, y -2
  put32(item, 16, 0x00320064);  // 100 x 50
  put32(item, 28, kEscSrcCopy);
  ESC_BITMAPITEM b{};
  ASSERT_TRUE(esc_ReadBitmapItem(item.data(), item.size(), &b));
  EXPECT_EQ(b.x, 3);
  EXPECT_EQ(b.y, -2);
  EXPECT_EQ(b.width, 100);
  EXPECT_EQ(b.height, 50);
  EXPECT_EQ(b.rop, kEscSrcCopy);
}

TEST(EscRecords, EveryWriterIsReadBackByItsReader) {
  // The fields get different values, here and in the records below, so that two fields exchanged
  // by a writer or a reader show up.
  ESC_TRANSFER t{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  ESC_BITMAPITEM b{1, -2, 3, 4, 5, {6, 7}, 8, 9, 10, 11, 12};
  ESC_TARGETRECT rect{-1, 2, -3, 4};
  ESC_BITMAPHEADER h{40, 2, 3, 1, 24, 5, 6, 7, 8, 9, 10};
  // The fractions can be held exactly in binary, so the floats come back bit for bit and can be
  // compared as bytes.
  ESC_SHEETPOS s{1, 2, 3, {1.5f, -2.25f, 3, 4}, {5, 6, 7, 8.125f}};
  ESC_PRINTAREA a{9, {1, 2, 3, 4}};
  ESC_PRIVINFO i{8, 3, 4354};
  ESC_PRIVLAYOUT l{8, 4868, 4};
  ESC_PAIR p{0xFFFFFFFF, 2};
  ESC_MARKTABLEHEAD m{1, 2, {3, 4, 5}};
  ESC_FEATURE f{0, 4212, 0, 799, 139, 0xABCDEF01};
  // Zeroed first, so the texts copied in below need no ending zero and the unused rest of their
  // fields compares equal.
  ESC_OVERLAY o{};
  o.infoTextsOn = 1;
  for (int k = 0; k < 6; ++k) o.positions[k] = static_cast<uint16_t>(k * 7);
  std::memcpy(o.userName, u"name", 8);
  std::memcpy(o.documentName, u"doc", 6);
  o.documentNameEnd = 3;
  o.sideNumber = 4;
  std::memcpy(o.date, u"date", 8);
  o.dateEnd = 5;
  std::memcpy(o.time, u"tm", 4);

  Bytes buf(768, 0);
  // Compares the raw bytes of the two structs, which covers array fields without a loop.
  const auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
// Writes the value, reads it back into an empty struct and compares. The buffer is cleared before
// each use, so bytes left by an earlier record cannot stand in for a field that the writer forgot.
// A macro is used because the type and its two functions change together.
#define ESC_ROUND(TYPE, VALUE, WRITE, READ, BYTES) \
  {                                                 \
    TYPE back{};                                    \
    std::fill(buf.begin(), buf.end(), 0);           \
    WRITE(VALUE, buf.data());                       \
    EXPECT_TRUE(READ(buf.data(), BYTES, &back));    \
    EXPECT_TRUE(same(VALUE, back)) << #TYPE;        \
  }
  ESC_ROUND(ESC_TRANSFER, t, esc_WriteTransfer, esc_ReadTransfer, kEscTransferBytes)
  ESC_ROUND(ESC_BITMAPITEM, b, esc_WriteBitmapItem, esc_ReadBitmapItem, kEscBitmapItemBytes)
  ESC_ROUND(ESC_TARGETRECT, rect, esc_WriteTargetRect, esc_ReadTargetRect, kEscTargetRectBytes)
  ESC_ROUND(ESC_BITMAPHEADER, h, esc_WriteBitmapHeader, esc_ReadBitmapHeader, kEscBitmapHeaderBytes)
  ESC_ROUND(ESC_SHEETPOS, s, esc_WriteSheetPosition, esc_ReadSheetPosition, kEscSheetPosBytes)
  ESC_ROUND(ESC_PRINTAREA, a, esc_WritePrintArea, esc_ReadPrintArea, kEscPrintAreaBytes)
  ESC_ROUND(ESC_PRIVINFO, i, esc_WritePrivInfo, esc_ReadPrivInfo, kEscPrivInfoBytes)
  ESC_ROUND(ESC_PRIVLAYOUT, l, esc_WritePrivLayout, esc_ReadPrivLayout, kEscPrivLayoutBytes)
  ESC_ROUND(ESC_PAIR, p, esc_WritePair, esc_ReadPair, kEscPairBytes)
  ESC_ROUND(ESC_MARKTABLEHEAD, m, esc_WriteMarkTableHead, esc_ReadMarkTableHead, kEscMarkTableHeadBytes)
  ESC_ROUND(ESC_FEATURE, f, esc_WriteFeatureAnswer, esc_ReadFeatureAnswer, kEscFeatureAnswerBytes)
  ESC_ROUND(ESC_OVERLAY, o, esc_WriteOverlay, esc_ReadOverlay, kEscOverlayBytes)
#undef ESC_ROUND
  // The triple's last two bytes belong to the caller.
  std::fill(buf.begin(), buf.end(), 0xCD);
  // Kept out of the macro because the writer fills 10 of the record's 12 bytes. The 0xCD filling
  // shows that the last two are left as they were.
  esc_WriteTriple(ESC_TRIPLE{1, 2, 3, 0}, buf.data());
  ESC_TRIPLE tr{};
  ASSERT_TRUE(esc_ReadTriple(buf.data(), kEscTripleBytes, &tr));
  EXPECT_EQ(tr.enabled + tr.colourOverride + tr.colourVariant, 6u);
  EXPECT_EQ(buf[10], 0xCD);
  EXPECT_EQ(buf[11], 0xCD);
}

}  // namespace
