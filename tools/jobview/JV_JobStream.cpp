// Reader of the printer's job stream.
#include "tools/jobview/JV_JobStream.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <sstream>

namespace jobview {
namespace {

// Checks a printer's job stream strictly and turns it into pages with their attributes and coded
// data, or an error text for the first thing refused. The job-control text is cut off both ends
// first; what remains must be a job start 0x41, pages beginning with 0x43, and a job end 0x42. One
// bounds-checked cursor is passed by reference through the reading functions, so each continues
// where the last one stopped; it borrows the caller's bytes, which must outlive it. The format
// option chooses between pages with one block of embedded data and pages made of a run of records.
// The text summary works from the finished result alone.
class Reader {
 public:
  Reader(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  bool AtEnd() const { return pos_ >= n_; }
  size_t Pos() const { return pos_; }
  bool Peek(uint8_t& b) const {
    if (pos_ >= n_) return false;
    b = d_[pos_];
    return true;
  }
  bool Byte(uint8_t& b) {
    if (!Peek(b)) return false;
    ++pos_;
    return true;
  }
  // Little-endian, so the bytes 2C 01 read as 0x012C = 300. On a short read neither v nor the
  // position changes.
  bool LE(int bytes, uint32_t& v) {
    if (n_ - pos_ < static_cast<size_t>(bytes) || pos_ > n_) return false;
    v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(d_[pos_ + i]) << (8 * i);
    pos_ += static_cast<size_t>(bytes);
    return true;
  }
  // Hands out a pointer into the caller's buffer, not a copy. The remaining length is compared
  // with count, rather than pos_ + count with n_, so a huge count from the stream cannot wrap
  // round.
  bool Take(size_t count, const uint8_t*& p) {
    if (n_ - pos_ < count) return false;
    p = d_ + pos_;
    pos_ += count;
    return true;
  }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t pos_ = 0;
};

// 0xA1, 0xA2 and 0xA4 lie in this range and are also type tags; only the position in the stream
// tells them apart. The record bytes 0x42 to 0x54 lie below it, which is what ends an attribute
// list.
bool IsAttributeId(uint8_t b) { return b >= 0x81 && b <= 0xA4; }

// A typed value (not embedded data).
bool ReadValue(Reader& r, uint8_t type, Value& v) {
  v.type = type;
  switch (type) {
    case 0xA1: return r.LE(1, v.a);
    case 0xA2: return r.LE(2, v.a);
    case 0xA4: return r.LE(4, v.a);
    case 0xC2:
    case 0xC3: return r.LE(2, v.a) && r.LE(2, v.b);
    case 0xC4: return r.LE(4, v.a) && r.LE(4, v.b);
    // 0xB1, the tag of embedded data, ends up here too, so an attribute list that carries embedded
    // data is refused.
    default: return false;
  }
}

struct Failure {
  std::string text;
};

// The position is where the reader stopped, often just past the offending value, and it counts
// from the reader's first byte, which comes after any job-control header.
std::string At(const Reader& r, const std::string& what) {
  return what + " at byte " + std::to_string(r.Pos());
}

// Attributes up to the next byte that is not an attribute id.
bool ReadAttributes(Reader& r, std::map<uint8_t, Value>& out, std::string& error) {
  uint8_t id;
  while (r.Peek(id) && IsAttributeId(id)) {
    r.Byte(id);
    uint8_t type;
    Value v;
    if (!r.Byte(type) || !ReadValue(r, type, v)) {
      error = At(r, "bad attribute value");
      return false;
    }
    // Tested before the value is stored, so a second copy of an id can never replace the first.
    // The callers' checks on the number of attributes rely on this.
    if (out.count(id) != 0) {
      error = At(r, "repeated attribute");
      return false;
    }
    out[id] = v;
  }
  return true;
}

// ok is only ever cleared, so a caller can chain many lookups and test it once at the end. Only
// the first half of the value is returned; the two-part types have to be read from the map
// directly.
uint32_t Get(const std::map<uint8_t, Value>& m, uint8_t id, bool& ok, uint8_t type) {
  auto it = m.find(id);
  if (it == m.end() || it->second.type != type) {
    ok = false;
    return 0;
  }
  return it->second.a;
}

// Reads one page of the formats that keep all coded data in a single block: set-up, 0x51, 0x52,
// the data, then 0x53 0x44. The page is filled in as reading goes on, so after a false return it
// is only partly valid and the caller drops it.
bool ReadPage(Reader& r, Page& page, std::string& error, int32_t format) {
  const bool older = format == 9;
  uint8_t op;
  r.Byte(op);  // 0x43, checked by the caller
  if (!ReadAttributes(r, page.setup, error)) return false;
  // The set-up holds each of its attributes once, and only those.
  for (uint8_t id = 0x91; id <= 0xA2; ++id)
    if (page.setup.count(id) == 0) {
      error = At(r, "page set-up lacks attribute " + std::to_string(id));
      return false;
    }
  // With 0x91 to 0xA2 all found above, a count of 18 proves that there is nothing else. It also
  // means the setup[...] lookups below find existing entries and do not insert new ones.
  if (page.setup.size() != 0xA2 - 0x91 + 1) {
    error = At(r, "page set-up has foreign attributes");
    return false;
  }
  bool ok = true;
  page.number = Get(page.setup, 0x99, ok, 0xA4);
  const Value& size = page.setup[0x9A];
  const Value& size2 = page.setup[0xA2];
  // The size is stated twice, in 0x9A and 0xA2, and both copies must agree in both halves.
  if (size.type != 0xC4 || size2.type != 0xC4 || size.a != size2.a || size.b != size2.b)
    ok = false;
  page.width = size.a;
  page.height = size.b;
  page.compression = Get(page.setup, 0x9C, ok, 0xA1);
  page.pixelForm = Get(page.setup, 0x9D, ok, 0xA1);
  page.planes = Get(page.setup, 0x9F, ok, 0xA1);
  page.bits = Get(page.setup, 0xA0, ok, 0xA1);
  if (page.setup[0x95].type != 0xC2 || page.setup[0x97].type != 0xC3) ok = false;
  // The fixed and the dependent values of the set-up: 0x97 is two zeros,
  // 0x9E says whether there is more than one plane, the compression is
  // ALLA2 or LRLE2, and the pixel form goes with its bits.
  if (page.setup[0x97].a != 0 || page.setup[0x97].b != 0) ok = false;
  bool ok9e = true;
  const uint32_t b9e = Get(page.setup, 0x9E, ok9e, 0xA1);
  if (!ok9e) ok = false;
  bool formOk;
  if (older) {
    // One plane always; compression 1 (ALLA, Square21), 2 (span codec) or 0.
    if (b9e != 0 || page.planes != 1 || page.compression > 2) ok = false;
    formOk = (page.pixelForm == 0x16 && page.bits == 32) ||
             (page.pixelForm == 0x11 && page.bits == 8);
  } else {
    // For example, a page of five planes must carry 2 in 0x9E, and a page of one plane 0.
    if (b9e != (page.planes > 1 ? 2u : 0u)) ok = false;
    if (page.compression != 1 && page.compression != 4) ok = false;
    formOk = (page.pixelForm == 0x8B && page.bits == 8) ||
             (page.pixelForm == 0x16 && page.bits == 32) ||
             (page.pixelForm == 9 && page.bits == 8);
  }
  if (!formOk) ok = false;
  // A plane count of 0 would pass the 0x9E test above, so it is refused here.
  if (!ok || page.planes < 1) {
    error = At(r, "page set-up values");
    return false;
  }
  if (!r.Byte(op) || op != 0x51) {
    error = At(r, "missing end of page set-up");
    return false;
  }
  if (!r.Byte(op) || op != 0x52) {
    error = At(r, "missing page data");
    return false;
  }
  // 0xA3 with a one-byte value, then 0xA4 of embedded data.
  uint8_t id, type;
  Value v;
  if (!r.Byte(id) || id != 0xA3 || !r.Byte(type) || type != 0xA1 || !ReadValue(r, type, v)) {
    error = At(r, "page data attribute 0xA3");
    return false;
  }
  page.dataIndex = v.a;
  if (older && page.dataIndex != 0) {
    error = At(r, "page data index");
    return false;
  }
  uint8_t lenType;
  if (!r.Byte(id) || id != 0xA4 || !r.Byte(type) || type != 0xB1 || !r.Byte(lenType) ||
      !ReadValue(r, lenType, v) || (lenType != 0xA1 && lenType != 0xA2 && lenType != 0xA4)) {
    error = At(r, "page data attribute 0xA4");
    return false;
  }
  // A sized length always takes its smallest form; 32767 already takes
  // four bytes.
  const uint8_t smallest = v.a < 256 ? 0xA1 : v.a < 0x7FFF ? 0xA2 : 0xA4;
  // A length of 200 must come as 0xA1, 300 and 32766 as 0xA2, and 32767 as 0xA4; 300 written as
  // 0xA4 is refused although its value is readable.
  if (lenType != smallest) {
    error = At(r, "page data length not in its smallest form");
    return false;
  }
  page.lengthType = lenType;
  page.dataLength = v.a;
  const uint8_t* data;
  // From here on data holds dataLength bytes, and the steps below only need to keep used within
  // that length.
  if (!r.Take(page.dataLength, data)) {
    error = At(r, "page data shorter than its length");
    return false;
  }
  size_t used = 0;
  // Reads the next little-endian word of the page data. used never passes dataLength, so the
  // subtraction cannot wrap.
  auto word = [&](uint32_t& w) {
    if (page.dataLength - used < 4) return false;
    w = 0;
    for (int i = 0; i < 4; ++i) w |= static_cast<uint32_t>(data[used + i]) << (8 * i);
    used += 4;
    return true;
  };
  std::vector<uint32_t> sizes;
  // The first word of a parameter block is its own length in bytes: 24 for the six words here, 32
  // for the eight of the ALLA2 block below.
  if (older && page.compression == 1) {
    page.block.resize(6);
    for (uint32_t& w : page.block)
      if (!word(w)) {
        error = At(r, "short parameter block");
        return false;
      }
    // The mask leaves bits 0 to 5 and bit 8 free, and bit 8 is required, so the flags range from
    // 0x100 to 0x13F: 0x120 passes, 0x140 does not. The ALLA2 check below requires bit 8 but does
    // not restrict the other flags.
    if (page.block[0] != 24 || (page.block[1] & 0x100) == 0 || (page.block[1] & ~0x13Fu) != 0 ||
        page.block[2] != 0x43210 || page.block[3] != 17057 || page.block[4] != 0xFF0000 ||
        page.block[5] != 0) {
      error = At(r, "parameter block values");
      return false;
    }
  } else if (!older && page.compression == 1) {
    page.block.resize(8);
    for (uint32_t& w : page.block)
      if (!word(w)) {
        error = At(r, "short ALLA2 parameter block");
        return false;
      }
    if (page.block[0] != 32) {
      error = At(r, "ALLA2 parameter block length");
      return false;
    }
    // Word 1 carries flags; the others are fixed.
    if ((page.block[1] & 0x100) == 0 || page.block[2] != 0x43210 || page.block[3] != 17057 ||
        page.block[4] != 0xFF0000 || page.block[5] != 0 || page.block[6] != 0 ||
        page.block[7] != 0) {
      error = At(r, "ALLA2 parameter block values");
      return false;
    }
    // Only the sizes of the first planes - 1 streams are stored. Five planes give four words, so
    // the streams start 32 + 16 = 48 bytes into the data.
    for (uint32_t i = 0; i + 1 < page.planes; ++i) {
      uint32_t w;
      if (!word(w)) {
        error = At(r, "short plane sizes");
        return false;
      }
      sizes.push_back(w);
    }
  }
  uint64_t known = 0;
  // Summed in 64 bits because the sizes come straight from the stream and could wrap a 32-bit
  // total, which would then slip past the next check.
  for (uint32_t s : sizes) known += s;
  if (known > page.dataLength - used) {
    error = At(r, "plane sizes exceed the page data");
    return false;
  }
  // The last stream takes what is left. With 1048 bytes of data, 48 of them used, and sizes 200,
  // 300, 100 and 150, it gets 1000 - 750 = 250. Where no sizes were read, as for LRLE2, the whole
  // remainder becomes a single stream, whatever the plane count.
  sizes.push_back(static_cast<uint32_t>(page.dataLength - used - known));
  page.planeSizes = sizes;
  for (uint32_t s : sizes) {
    page.streams.emplace_back(data + used, data + used + s);
    used += s;
  }
  if (!r.Byte(op) || op != 0x53 || !r.Byte(op) || op != 0x44) {
    error = At(r, "missing end of page");
    return false;
  }
  return true;
}

// The set-up of formats 8 and 0x6201: 0x91 to 0x94, 0x95 and 0x96 for a
// custom size, 0x9C for the bi-level codecs, then 0x97.
bool ReadSmallSetup(Reader& r, Page& page, std::string& error) {
  uint8_t op;
  r.Byte(op);
  if (!ReadAttributes(r, page.setup, error)) return false;
  for (const auto& a : page.setup) {
    const uint8_t id = a.first;
    if ((id < 0x91 || id > 0x97) && id != 0x9C) {
      error = At(r, "page set-up has foreign attributes");
      return false;
    }
  }
  bool ok = true;
  // Called only for the check that each is present with a one-byte value; the results are not
  // needed.
  for (uint8_t id : {uint8_t(0x91), uint8_t(0x92), uint8_t(0x93), uint8_t(0x94)})
    Get(page.setup, id, ok, 0xA1);
  const uint32_t size = page.setup.count(0x94) ? page.setup[0x94].a : 0;
  const bool custom = size == 0xFF;
  // 0x94 = 0xFF marks a custom size and needs both 0x95 and 0x96; with any other value neither may
  // appear.
  if (custom != (page.setup.count(0x95) != 0) || custom != (page.setup.count(0x96) != 0))
    ok = false;
  if (custom && (page.setup[0x95].type != 0xC2 || page.setup[0x96].type != 0xA1)) ok = false;
  auto zero = page.setup.find(0x97);
  if (zero == page.setup.end() || zero->second.type != 0xC3 || zero->second.a != 0 ||
      zero->second.b != 0)
    ok = false;
  // 0x9C is optional here; without it page.compression keeps its initial value.
  if (page.setup.count(0x9C) != 0) page.compression = Get(page.setup, 0x9C, ok, 0xA1);
  if (!ok) {
    error = At(r, "page set-up values");
    return false;
  }
  if (!r.Byte(op) || op != 0x51) {
    error = At(r, "missing end of page set-up");
    return false;
  }
  return true;
}

// Embedded data after 0xB1: a sized length in its smallest form and the
// bytes.
bool ReadEmbedded(Reader& r, std::vector<uint8_t>& out, uint8_t& lengthType, std::string& error) {
  Value v;
  // The tag is tested before its value is read, so a type that is not a plain length is never
  // consumed as one.
  if (!r.Byte(lengthType) || (lengthType != 0xA1 && lengthType != 0xA2 && lengthType != 0xA4) ||
      !ReadValue(r, lengthType, v)) {
    error = At(r, "bad embedded length");
    return false;
  }
  const uint8_t smallest = v.a < 256 ? 0xA1 : v.a < 0x7FFF ? 0xA2 : 0xA4;
  const uint8_t* p;
  // A length of 0 is accepted as 0xA1 and gives an empty vector.
  if (lengthType != smallest || !r.Take(v.a, p)) {
    error = At(r, "bad embedded data");
    return false;
  }
  out.assign(p, p + v.a);
  return true;
}

// Reads a page of format 8 or 0x6201 as a run of records up to 0x53 0x44. With quorin set, lines
// come as bare bytes of o.lineBytes each; otherwise each record is 0x52 0xA4 0xB1 with a sized
// length. Format 0x6201 has no blank runs and no line count, but a set mark after the page end.
bool ReadBiLevelPage(Reader& r, Page& page, std::string& error, const Options& o, bool quorin) {
  if (!ReadSmallSetup(r, page, error)) return false;
  const bool kdv = o.format == 0x6201;
  // Bare lines carry no length of their own, and a line length of 0 would keep the loop below from
  // ever advancing.
  if (quorin && o.lineBytes == 0) {
    error = At(r, "pass-through lines need their length");
    return false;
  }
  uint8_t op;
  for (;;) {
    if (!r.Peek(op)) {
      error = At(r, "missing end of page");
      return false;
    }
    // Kept so that the error for a bad record names its first byte, not the place where the check
    // gave up.
    const size_t here = r.Pos();
    if (op == 0x53) {
      // The mark is tried on a copy of the reader, which replaces r only on a full match. On a
      // mismatch r still stands at the first byte and the tests below can look at it afresh.
      Reader end = r;
      uint8_t a, b;
      end.Byte(a);
      if (end.Byte(b) && b == 0x44) {
        r = end;
        break;
      }
    }
    if (!kdv && op == 0x54) {
      Reader run = r;
      uint8_t a, t, lt;
      uint32_t n;
      run.Byte(a);
      if (run.Byte(t) && t == 0xB1 && run.Byte(lt) && lt == 0xA2 && run.LE(2, n)) {
        r = run;
        // Stores the line at which the run starts and its length. With 10 lines read so far, 54 B1
        // A2 05 00 records the pair (10, 5) and brings the count to 15.
        page.blankRuns.emplace_back(page.lines, n);
        page.lines += n;
        continue;
      }
    }
    if (quorin) {
      const uint8_t* p;
      if (!r.Take(o.lineBytes, p)) {
        error = At(r, "short pass-through line");
        return false;
      }
      page.records.emplace_back(p, p + o.lineBytes);
      // Bare lines have no length tag; the 0 keeps recordLengthTypes in step with records, one
      // entry for each.
      page.recordLengthTypes.push_back(0);
      ++page.lines;
      continue;
    }
    uint8_t id, type;
    r.Byte(op);
    if (op != 0x52 || !r.Byte(id) || id != 0xA4 || !r.Byte(type) || type != 0xB1) {
      error = "bad data record at byte " + std::to_string(here);
      return false;
    }
    std::vector<uint8_t> data;
    uint8_t lengthType;
    if (!ReadEmbedded(r, data, lengthType, error)) return false;
    // A lineBytes of 0 means the caller gave no line length, and then records of any length pass.
    if (!kdv && o.lineBytes != 0 && data.size() != o.lineBytes) {
      error = At(r, "line record of another length");
      return false;
    }
    page.records.push_back(std::move(data));
    page.recordLengthTypes.push_back(lengthType);
    if (!kdv) ++page.lines;
  }
  if (kdv) {
    uint8_t id, type, mark;
    if (!r.Byte(id) || id != 0xC1 || !r.Byte(type) || type != 0xA1 || !r.Byte(mark) || mark > 1) {
      error = At(r, "bad set mark of the page end");
      return false;
    }
    page.setEnd = mark;
  }
  return true;
}

// The universal exit that opens and closes the job-control text.
constexpr char kUel[] = "\x1b%-12345X";
constexpr size_t kUelBytes = sizeof kUel - 1;

bool UelAt(const uint8_t* data, size_t size, size_t at) {
  // The size test has to come first: size is unsigned, and size - kUelBytes would wrap for a
  // shorter buffer.
  return size >= kUelBytes && at <= size - kUelBytes && std::memcmp(data + at, kUel, kUelBytes) == 0;
}

// Job-control lines from `at`: each starts with '@' and ends with LF (a CR
// before it is dropped).  Returns where the lines stop, or npos when a line
// has no end or holds a byte that is not text.
size_t ControlLines(const uint8_t* data, size_t size, size_t at, std::vector<std::string>* lines) {
  // Stops without error at the first byte that is not '@', so it may return its own starting
  // position with no lines added. On failure, lines already added stay in the vector.
  while (at < size && data[at] == '@') {
    size_t end = at;
    while (end < size && data[end] != '\n') {
      if (data[end] < 0x20 && data[end] != '\r') return std::string::npos;
      ++end;
    }
    if (end == size) return std::string::npos;
    size_t text = end;
    if (text > at && data[text - 1] == '\r') --text;
    lines->emplace_back(reinterpret_cast<const char*>(data + at), text - at);
    at = end + 1;
  }
  return at;
}

// Splits off the job-control header and trailer, leaving [*begin, *end)
// for the printer's own records.  The trailer is the last universal exit
// after which nothing but job-control lines follows, so an exit's bytes
// inside the coded planes are not taken for it.
// The header's lines after the opening universal exit; returns where they
// stop, or 0 (and no lines) when the bytes hold no whole header.
size_t HeaderLines(const uint8_t* data, size_t size, std::vector<std::string>* lines) {
  // 0 can stand for no header because a header that is found ends at least nine bytes in, after
  // the universal exit.
  if (!UelAt(data, size, 0)) return 0;
  const size_t body = ControlLines(data, size, kUelBytes, lines);
  if (body != std::string::npos) return body;
  lines->clear();
  return 0;
}

void SplitJobControl(const uint8_t* data, size_t size, Job* job, size_t* begin, size_t* end) {
  *end = size;
  const size_t body = HeaderLines(data, size, &job->controlHeader);
  *begin = body;
  if (body == 0) return;
  // Searches backwards from the last place where a whole universal exit fits, down to body itself.
  // at is decremented right after the comparison, which is why it starts one higher and why the
  // unsigned value cannot run below 0.
  for (size_t at = size < kUelBytes ? 0 : size - kUelBytes + 1; at-- > body;) {
    if (!UelAt(data, size, at)) continue;
    std::vector<std::string> lines;
    // The control lines must reach exactly to the end of the buffer. An exit with nothing after it
    // also qualifies and gives a trailer of no lines.
    if (ControlLines(data, size, at + kUelBytes, &lines) == size) {
      job->controlTrailer = std::move(lines);
      *end = at;
    }
    // Only the last exit in the buffer is tried; if it does not qualify, the records run to the
    // end of the buffer.
    break;
  }
}

}  // namespace

// The offset at which the printer's records begin, or 0 when the bytes do not start with a whole
// job-control header. The lines themselves are dropped.
size_t ControlHeaderEnd(const uint8_t* data, size_t size) {
  std::vector<std::string> lines;
  return HeaderLines(data, size, &lines);
}

// Parsing stops at the first error, with job.error set. The pages completed before it stay in
// job.pages, and hasJobStart and hasJobEnd tell how far the parse got; a page that fails is not
// added.
Job ParseJobStream(const uint8_t* data, size_t size, const Options& options) {
  Job job;
  size_t begin = 0;
  size_t end = size;
  SplitJobControl(data, size, &job, &begin, &end);
  Reader r(data + begin, end - begin);
  uint8_t op;
  // Nothing between header and trailer counts as a valid job without pages, unlike a job start and
  // end with no page between them, which is refused further down.
  if (r.AtEnd()) {
    job.ok = true;
    return job;
  }
  r.Peek(op);
  if (op != 0x41) {
    job.error = At(r, "stream does not begin with a job start");
    return job;
  }
  r.Byte(op);
  if (!ReadAttributes(r, job.jobAttributes, job.error)) return job;
  const int32_t format = options.format;
  const bool biLevel = format == 8 || format == 0x6201;
  bool ok = true;
  Get(job.jobAttributes, 0x81, ok, 0xA1);
  bool quorin = false;
  if (biLevel) {
    // Only the bi-level codecs add 0x82 (2: pass-through lines, 3: JBIG)
    // and 0x83.
    if (job.jobAttributes.size() == 3) {
      const uint32_t a82 = Get(job.jobAttributes, 0x82, ok, 0xA2);
      const uint32_t a83 = Get(job.jobAttributes, 0x83, ok, 0xA2);
      const uint32_t want = format == 8 ? 2 : 3;
      if (a82 != want || a83 != 1) ok = false;
      quorin = format == 8;
    } else if (job.jobAttributes.size() != 1) {
      ok = false;
    }
  } else {
    const uint32_t a82 = Get(job.jobAttributes, 0x82, ok, 0xA2);
    const uint32_t a83 = Get(job.jobAttributes, 0x83, ok, 0xA2);
    if (job.jobAttributes.size() != 3 || a82 != (format == 9 ? 1u : 7u) || a83 != 1) ok = false;
  }
  if (!ok) {
    job.error = At(r, "job start attributes");
    return job;
  }
  job.hasJobStart = true;
  while (r.Peek(op) && op == 0x43) {
    Page page;
    if (biLevel) {
      if (!ReadBiLevelPage(r, page, job.error, options, quorin)) return job;
      // The small set-up holds no page number, so pages are numbered by their position, from 1.
      page.number = uint32_t(job.pages.size() + 1);
    } else {
      if (!ReadPage(r, page, job.error, format)) return job;
      // The stored numbers must run 1, 2, 3 without gaps: with two pages read, the next must say
      // 3.
      if (page.number != job.pages.size() + 1) {
        job.error = At(r, "page number out of sequence");
        return job;
      }
    }
    job.pages.push_back(std::move(page));
  }
  if (!r.Byte(op) || op != 0x42) {
    job.error = At(r, "missing end of job");
    return job;
  }
  job.hasJobEnd = true;
  if (job.pages.empty()) {
    job.error = "a job start and end without a page";
    return job;
  }
  // The job-control trailer was cut off before the reader was made, so any byte left here belongs
  // to neither the job nor a trailer.
  if (!r.AtEnd()) {
    job.error = At(r, "bytes after the end of job");
    return job;
  }
  job.ok = true;
  return job;
}

std::string Summary(const Job& job) {
  std::ostringstream o;
  o << "job stream: " << (job.ok ? "valid" : "INVALID: " + job.error) << "\n";
  for (const std::string& line : job.controlHeader) o << "job control: " << line << "\n";
  for (const std::string& line : job.controlTrailer) o << "job control end: " << line << "\n";
  o << "pages: " << job.pages.size() << "\n";
  for (const Page& p : job.pages) {
    // std::hex stays in force on the stream until changed, so std::dec must follow the pixel form
    // or the later numbers would print in hexadecimal.
    o << "page " << p.number << ": " << p.width << " x " << p.height << ", planes " << p.planes
      << ", bits " << p.bits << ", form 0x" << std::hex << p.pixelForm << std::dec
      << ", compression " << (p.compression == 1 ? "ALLA2" : p.compression == 4 ? "LRLE2" : "?")
      << ", data " << p.dataLength << " bytes\n";
    // Pages made of records have no plane streams, so they get a line of totals and skip the plane
    // sizes and flags below.
    if (!p.records.empty() || !p.blankRuns.empty()) {
      size_t bytes = 0;
      for (const auto& r : p.records) bytes += r.size();
      o << "  data records " << p.records.size() << " (" << bytes << " bytes), blank runs "
        << p.blankRuns.size();
      if (p.setEnd >= 0) o << ", set mark " << p.setEnd;
      o << "\n";
      continue;
    }
    o << "  plane sizes:";
    for (uint32_t s : p.planeSizes) o << " " << s;
    o << "\n";
    if (!p.block.empty()) {
      char buf[32];
      // A block that is not empty holds six or eight words, so index 1 exists. The longest text,
      // 0x and eight digits, fits the buffer easily.
      std::snprintf(buf, sizeof buf, "0x%X", p.block[1]);
      o << "  parameter block flags " << buf << "\n";
    }
  }
  return o.str();
}

}  // namespace jobview
