// Encoder and decoder runs over temporary files, shared by the codec tests.
#pragma once

#include <string>
#include <vector>

#include "Library/Decomposer/EdgeSink/Codec/ALLA/ES_ALLADecoder.h"
#include "Library/Decomposer/EdgeSink/Codec/ALLA/ES_ALLAEncoder.h"
#include "Library/Decomposer/EdgeSink/Codec/ALLA/tests/ALLATestPages.h"

// Runs a single page through the ALLA encoder or decoder over a temporary file and gathers the
// results for tests to compare. The format helpers turn a PageFormat into the values and tag word
// that both codecs are created with, so bytes from Encode can be given to Decode under the same
// format. Each run has its own pool, line store and file. The calls go in a fixed order: open the
// file, set the page mode, start the page, pass the lines, end the page, then destroy the codec
// before its writer and release the store.
inline void SetValues(const PageFormat& pf, int32_t v[4]) {
  v[0] = pf.f.pixelType;
  v[1] = pf.f.pixelType <= 1 ? 1 : pf.f.pixelType == 4 ? 4 : pf.inBytes;
  v[2] = pf.f.byteOrder;
  v[3] = 1;
}

inline int32_t TagWord(const PageFormat& pf) {
  // The tag mode sits in the low bits and the order in bit 24: mode 8 with order 1 gives
  // 0x01000008.
  return pf.f.tagMode | (pf.f.tagOrder ? int32_t(1u << 24) : 0);
}

// Enough pool for the store, the writer and the coder rows of one width.
inline size_t PoolBytes(int width) {
  const size_t n = size_t(width > 0 ? width : 1) * 256;
  // The 1 MiB minimum holds up to width 4096; beyond that the pool grows by 256 bytes per pixel of
  // width.
  return n < (size_t(1) << 20) ? size_t(1) << 20 : n;
}

struct EncodeResult {
  int startPage = 0;
  std::vector<int> putLine;
  int endPage = 0;
  std::vector<uint8_t> bytes;
};

// Codes a page with a file writer of the given own-buffer size.
inline EncodeResult Encode(const std::vector<TestLine>& page, const PageFormat& pf,
                           size_t writerBuffer = 4096) {
  EncodeResult r;
  const int w = page.empty() ? 1 : int(page[0].size());
  TestPool pool(PoolBytes(w));
  ES_LineStore* store = MakeStore(pool.sys(), w, 3);
  TempFd file;
  ES_Writer* out = ES_FileWriterCreate(writerBuffer, nullptr, pool.sys());
  int32_t v[4];
  SetValues(pf, v);
  ES_ALLAEncoder* e = ES_ALLAEncoderCreate(0, 8, TagWord(pf), v, 8, TagWord(pf), v, store, out,
                                           nullptr, pool.sys());
  if (e == nullptr) {
    // -100 marks an encoder that could not be created, and in putLine a line that GetLine did not
    // supply.
    r.startPage = -100;
    return r;
  }
  ES_Codec* c = &e->base;
  out->ops.Open(out, nullptr, 0, ES_WRITER_WRITE, file.fd());
  // Both sets are created from the same values, so the page mode flag does not change the format
  // in use.
  c->ops.SetPageMode(c, 1, nullptr);
  r.startPage = c->ops.StartPage(c, w, int32_t(page.size()), v);
  for (const TestLine& l : page) {
    ES_SpanLine* line = c->ops.GetLine(c);
    if (line == nullptr) {
      r.putLine.push_back(-100);
      continue;
    }
    FillSpanLine(line, l, pf);
    r.putLine.push_back(c->ops.PutLine(c, line));
  }
  r.endPage = c->ops.EndPage(c);
  out->ops.Close(out);
  // Read after Close, because the writer collects output in a buffer of its own.
  r.bytes = file.Contents();
  c->ops.Destroy(c);
  out->ops.Destroy(out);
  ES_LineStoreRelease(store);
  return r;
}

struct DecodeResult {
  int startPage = 0;
  int endPage = 0;
  int32_t state = 0;
  int64_t pageBytes = 0;
  std::vector<TestLine> lines;
  std::string spanFault;  // first broken span-line invariant
  int freeAfter = 0;      // free span lines of the store after the page
  int spanLines = 0;
};

// Decodes a page from bytes through a file reader with the given buffer.
inline DecodeResult Decode(const std::vector<uint8_t>& bytes, int width, int height,
                           const PageFormat& pf, size_t readerBuffer = 4096,
                           int storeWidth = 0) {
  DecodeResult r;
  TestPool pool(PoolBytes(storeWidth > 0 ? storeWidth : width));
  ES_LineStore* store = MakeStore(pool.sys(), storeWidth > 0 ? storeWidth : width, 4);
  r.spanLines = store->spanLinesFree;
  TempFd file;
  file.Replace(bytes);
  ES_Writer* in = ES_FileReaderCreate(readerBuffer, nullptr, pool.sys());
  int32_t v[4];
  SetValues(pf, v);
  // The added reference goes to the decoder; the one from MakeStore is kept here until the release
  // at the end.
  ES_ALLADecoder* d = ES_ALLADecoderCreate(8, TagWord(pf), v, 8, TagWord(pf), v,
                                           ES_LineStoreAddRef(store), in, nullptr, pool.sys());
  ES_Codec* c = &d->base;
  in->ops.Open(in, nullptr, 0, ES_WRITER_READ, file.fd());
  c->ops.SetPageMode(c, 0, nullptr);
  r.startPage = c->ops.StartPage(c, width, height, v);
  const int ps = pf.f.pixelType <= 1 ? 1 : pf.f.pixelType == 4 ? 4 : pf.inBytes;
  if (r.startPage == 0) {
    for (int y = 0; y < height; ++y) {
      ES_SpanLine* line = c->ops.GetLine(c);
      // An early NULL leaves fewer lines than height, yet EndPage still runs and state is still
      // recorded.
      if (line == nullptr) break;
      const std::string fault = CheckSpanLine(line, width, ps);
      if (r.spanFault.empty() && !fault.empty()) r.spanFault = fault;
      r.lines.push_back(ReadSpanLine(line, width, pf));
      c->ops.PutLine(c, line);
    }
    r.endPage = c->ops.EndPage(c);
    r.pageBytes = ES_ALLADecoderPageBytes(d);
  }
  r.state = d->state;
  ES_ALLADecoderCancel(d);
  // Counted after Cancel and before Destroy; it equals spanLines when every line went back to the
  // store.
  r.freeAfter = store->spanLinesFree;
  c->ops.Destroy(c);
  in->ops.Destroy(in);
  ES_LineStoreRelease(store);
  return r;
}

// Bits written as a string of '0' and '1', padded with 1 bits to a byte.
inline std::vector<uint8_t> BitsToBytes(const std::string& bits) {
  std::vector<uint8_t> out;
  // An empty string gives no bytes, and "110" is padded to 11011111, or 0xDF.
  std::string s = bits;
  while (s.size() % 8) s += '1';
  for (size_t i = 0; i < s.size(); i += 8) {
    uint8_t b = 0;
    // The first character becomes the highest bit. Any character other than '1' counts as 0, so
    // separators are not skipped.
    for (size_t j = 0; j < 8; ++j) b = uint8_t(b << 1 | (s[i + j] == '1'));
    out.push_back(b);
  }
  return out;
}
