// The renderer's test kit.
#include "Library/Decomposer/Renderer/tests/RND_TestKit.h"

#include <cstring>
#include <random>

#include "Library/Decomposer/EdgeSink/Distributor/ES_Distributor.h"
#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/PageManager/PM_DLRasterManager.h"
#include "platform/tests/TestFolder.h"
#include "rast/sys/ES_Sys.h"
#include "rast/sys/IMG_Sys.h"

namespace rndtest {

// The capturing sink and its state in one block, so that callbacks handed only an ES_Sink pointer
// can reach the owning CaptureDistributor. The row counter lives here because PutLine takes each
// line's position from the order of arrival.
struct CaptureDistributor::Sink {
  ES_Sink sink;
  CaptureDistributor* owner;
  ES_LineStore* store;
  int32_t row;
  std::vector<uint32_t> previous;
};

namespace {

// The cast holds only while sink is the first member of CaptureDistributor::Sink; a field placed
// before it would shift every callback onto the wrong address.
CaptureDistributor::Sink* S(ES_Sink* s) { return reinterpret_cast<CaptureDistributor::Sink*>(s); }

// With keep unset no page is pushed and just the start colour is recorded. PutLine writes into
// pages.back(), so keep must not be switched on in the middle of a page.
int StartPage(ES_Sink* s, void*, size_t, int32_t width, int32_t height, const int32_t* colour,
              int32_t*, int32_t*, int32_t*) {
  CaptureDistributor* o = S(s)->owner;
  CapturedPage p;
  p.width = width;
  p.height = height;
  S(s)->row = 0;
  std::memcpy(o->startColour, colour, sizeof o->startColour);
  if (!o->keep) return 0;
  // Both fills mark pixels that no span has written. PutLine stores tags masked with 3, so a 9
  // left in the tags can't have come from a span.
  p.pixels.assign(static_cast<size_t>(width) * height, 0xDEADBEEF);
  p.tags.assign(static_cast<size_t>(width) * height, 9);
  o->pages.push_back(p);
  std::memcpy(o->startColour, colour, sizeof o->startColour);
  S(s)->row = 0;
  return 0;
}

int EndPage(ES_Sink* s) {
  S(s)->owner->ended++;
  return 0;
}

// Keeps the first fault of a page and drops later ones, since one bad span tends to set off
// further complaints.
void Fault(CapturedPage& p, int32_t row, const std::string& why) {
  if (p.fault.empty()) p.fault = "row " + std::to_string(row) + ": " + why;
}

// Checks one finished line and copies it into the current page. Faults are recorded in the page,
// not returned, so the result is 0 either way and rendering carries on. Each path hands the line
// back to the store, the faulty ones included.
int PutLine(ES_Sink* s, ES_SpanLine* line) {
  CaptureDistributor::Sink* k = S(s);
  if (!k->owner->keep) {
    ES_LineStorePutSpanLine(k->store, line);
    return 0;
  }
  CapturedPage& p = k->owner->pages.back();
  const int32_t bpp = k->owner->bytesPerPixel;
  const int32_t y = k->row++;
  if (y >= p.height) {
    Fault(p, y, "more lines than rows");
  } else {
    p.kinds.push_back(line->imageKind);
    int32_t next = 0;
    for (int32_t i = 0; i < line->spanCount; ++i) {
      const ES_Span& sp = line->spans[i];
      // Spans must cover the row from left to right without gap or overlap, with x1 inclusive. On
      // a page 10 wide, 0..3 then 4..9 passes: next goes 0, 4, 10 and ends equal to the width. The
      // test also keeps the pixel writes below inside the row, so it has to come first.
      if (sp.x0 != next || sp.x1 < sp.x0 || sp.x1 >= p.width) {
        Fault(p, y, "span " + std::to_string(i) + " at " + std::to_string(sp.x0) + ".." +
                        std::to_string(sp.x1) + " after " + std::to_string(next));
        break;
      }
      const bool image = (sp.flags & ES_SPAN_IMAGE) != 0;
      // An image span must point into the line's own pixel buffer at its x0; with 4 bytes per
      // pixel, a span starting at 5 points 20 bytes in.
      if (image && sp.pixels != line->pixels + static_cast<size_t>(sp.x0) * bpp) {
        Fault(p, y, "image span pixels away from x0");
      }
      for (int32_t x = sp.x0; x <= sp.x1; ++x) {
        uint32_t v = 0;
        // Image spans advance through their pixels, while other spans repeat the one colour. Only
        // bytesPerPixel bytes are copied, which may be at most 4, and the rest of v stays zero so
        // that whole words can be compared.
        std::memcpy(&v, image ? sp.pixels + static_cast<size_t>(x - sp.x0) * bpp : sp.color,
                    static_cast<size_t>(bpp));
        p.pixels[static_cast<size_t>(y) * p.width + x] = v;
        p.tags[static_cast<size_t>(y) * p.width + x] = sp.flags & 3;
      }
      // A marked span claims to repeat the row above. The claim is tested against the pixels just
      // stored, so this must follow the copy loop; on row 0 there is nothing to repeat and the
      // mark is a fault.
      if ((sp.flags & ES_SPAN_MARK) != 0) {
        p.repeats++;
        bool same = y > 0;
        for (int32_t x = sp.x0; same && x <= sp.x1; ++x) {
          same = p.pixels[static_cast<size_t>(y) * p.width + x] ==
                 p.pixels[static_cast<size_t>(y - 1) * p.width + x];
        }
        if (!same) Fault(p, y, "span flagged as the row above differs from it");
      }
      next = sp.x1 + 1;
    }
    // A break out of the span loop leaves next short of the width, so this is reported only when
    // the page has no fault yet.
    if (next != p.width && p.fault.empty()) Fault(p, y, "spans end at " + std::to_string(next));
  }
  ES_LineStorePutSpanLine(k->store, line);
  return 0;
}

int Nothing(ES_Sink*) { return 0; }

}  // namespace

// The sink stores a raw pointer to this object, so the object must stay at its address for as long
// as the distributor may call back.
CaptureDistributor::CaptureDistributor(int32_t width, int32_t height, int32_t bytes)
    : bytesPerPixel(bytes) {
  ES_BufferNeeds needs{ES_KIND_SPAN, ES_KIND_SPAN, 1, 0, 0, 0, 1, 1};
  store_ = ES_LineStoreCreate(env_.sys(), width, height, 4, &needs);
  sink_ = new Sink{};
  sink_->owner = this;
  sink_->store = store_;
  sink_->sink.ops.StartPage = StartPage;
  sink_->sink.ops.EndPage = EndPage;
  sink_->sink.ops.PutLine = PutLine;
  // Destroy does nothing because the destructor deletes sink_ itself.
  sink_->sink.ops.Destroy = Nothing;
  ES_SinkSpec spec{};
  // A code no formatter answers to, so the factory leaves the capturing
  // sink's table alone.
  spec.formatCode = 0x6003;
  distributor_ = ES_DistributorCreate(&spec, &sink_->sink, &spec, nullptr, nullptr, nullptr,
                                      store_, env_.sys());
}

// Teardown runs against the order of creation: the distributor was given both the sink and the
// store, so it goes first.
CaptureDistributor::~CaptureDistributor() {
  if (distributor_ != nullptr) ES_DistributorDestroy(distributor_);
  if (store_ != nullptr) ES_LineStoreRelease(store_);
  delete sink_;
}

// For example, code 12 sets the two minterms with s and yields s, a plain copy; code 6 yields s
// XOR d; code 10 yields d and leaves the pixel's colour as it was.
uint32_t Reference::Rule(uint32_t code, uint32_t d, uint32_t s) {
  // Code bit 2 * s + d gives the result for that pair of source and
  // destination bits: the union of the minterms the code sets, taken for
  // all 32 bits at once.
  uint32_t r = 0;
  if (code & 1) r |= ~s & ~d;
  if (code & 2) r |= ~s & d;
  if (code & 4) r |= s & ~d;
  if (code & 8) r |= s & d;
  return r;
}

// Points off the page are ignored, so callers need not clip. The tag is replaced even when the
// code leaves the colour unchanged.
void Reference::Paint(int x, int y, uint32_t s, uint32_t code, int tag) {
  if (x < 0 || y < 0 || x >= w || y >= h) return;
  uint32_t& d = px[static_cast<size_t>(y) * w + x];
  d = Rule(code, d, s) & mask;
  tags[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(tag);
}

// The ES_Sys is built over the memory of area, whose elements count 8 bytes each in the size
// passed. If it can't be created, no colour object is made either.
ColourFixture::ColourFixture(uint32_t control, DCP_Job* job) : area(200000 / 8) {
  void* const addresses[1] = {area.data()};
  const size_t sizes[1] = {area.size() * 8};
  sys = ES_Sys_Create(addresses, sizes, 1, TST_Folder().c_str());
  QR_ColorParams params;
  CST_SetDefaults(&params);
  params.control = control;
  if (sys != nullptr) colour = CST_Create(&params, sys, job);
}

// The colour object was created on sys, so it is ended and destroyed before sys; area, being a
// member, is released only after this body.
ColourFixture::~ColourFixture() {
  CST_EndJob(colour);
  CST_Destroy(colour);
  ES_Sys_Destroy(sys);
}

RenderFixture::RenderFixture(int32_t width, int32_t height, void* distributor, size_t dlBytes,
                             int32_t colourType)
    : services(dlBytes, 6u << 20), w(width), h(height) {
  renderer = RND_Renderer_Create(services.sys, 1, 1, width, height,
                                 colour.colour);
  handle = PM_DLGenerator_Create(services.sys, renderer, distributor, width + 1, height + 1);
  if (handle != nullptr) PM_Generator_StartPage(handle, width, height, 0, &colourType);
}

// The generator was created with the renderer, so it is destroyed before it.
RenderFixture::~RenderFixture() {
  if (handle != nullptr) PM_Generator_Destroy(handle);
  if (renderer != nullptr) RND_Renderer_Destroy(renderer);
}

// Closes the page that the constructor started, then renders it. A failed close gives -1 and
// leaves *out untouched; otherwise *out is set before rendering, so the caller has the page even
// if rendering fails.
int RenderFixture::Render(void* distributor, const RND_Parameter& p, RND_PageDescription** out) {
  RND_PageDescription* page = nullptr;
  if (PM_Generator_ClosePage(handle, &page) != 0) return -1;
  if (out != nullptr) *out = page;
  return RND_Renderer_RenderPage(renderer, distributor, page, &p, 0, nullptr);
}

namespace {

struct Image {
  int x, y, w, h, sw, sh, type;
  std::vector<uint8_t> palette, rows;
  // Maps a destination offset back to its source pixel by integer division: at scale 2 with sw 10
  // and w 20, dx 5 reads source column 2. Rows are packed without padding, except that mono rows
  // round up to whole bytes with the leftmost pixel in the top bit. Mono and the default case go
  // through the palette of 3-byte entries.
  uint32_t Sample(int dx, int dy) const {
    const int sx = dx * sw / w, sy = dy * sh / h;  // whole-number scales only
    auto rgb = [](const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16); };
    switch (type) {
      case PM_IMAGE_RGB: return static_cast<uint32_t>(rgb(&rows[(static_cast<size_t>(sy) * sw + sx) * 3]));
      case PM_IMAGE_RGBX: return static_cast<uint32_t>(rgb(&rows[(static_cast<size_t>(sy) * sw + sx) * 4]));
      case PM_IMAGE_MONO: {
        const int bit = (rows[static_cast<size_t>(sy) * ((sw + 7) / 8) + sx / 8] >> (7 - sx % 8)) & 1;
        return static_cast<uint32_t>(rgb(&palette[3 * bit]));
      }
      default: return static_cast<uint32_t>(rgb(&palette[3 * rows[static_cast<size_t>(sy) * sw + sx]]));
    }
  }
};

}  // namespace

// Draws a random scene through the generator and paints the same objects into ref as the expected
// result. Returns 1 at the first failing call, leaving ref partly painted. Trapezoids need a page
// of at least 2 by 2, or the random ranges turn upside down.
int DrawScene(PM_Generator* g, IMG_Sys* sys, const Scene& scene, Reference* ref) {
  std::mt19937 rng(scene.seed);
  // Both bounds are inclusive. Every choice comes from this one generator, so adding, removing or
  // reordering a draw changes all that follows for the same seed.
  auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int w = ref->w, h = ref->h;
  const int objects = scene.objects > 0 ? scene.objects : rnd(10, 40);
  // Code 12, the plain copy, is listed twice and so comes up twice as often as the others.
  static const uint32_t kRops[] = {12, 12, 6, 8, 14, 5, 0, 3, 9, 15, 10, 2};
  for (int o = 0; o < objects; ++o) {
    const uint32_t colour = static_cast<uint32_t>(rng()) & (scene.device ? 0xFFFFFFFFu : 0xFFFFFF00u);
    const uint32_t code = scene.rops ? kRops[rnd(0, 11)] : 12;
    const int tag = rnd(0, 2);
    int shape = rnd(0, scene.images ? 4 : 3);
    // The override comes after the draw, so forcing a shape doesn't shift the random sequence at
    // this point.
    if (scene.onlyShape >= 0) shape = scene.onlyShape;
    // A third of the objects of working-colour scenes paint with a pattern.
    std::vector<uint8_t> tile;
    PM_Pattern pattern{};
    const bool patterned = !scene.device && shape != 4 && rnd(0, 2) == 0;
    if (patterned) {
      pattern.x = rnd(0, 20);
      pattern.y = rnd(0, 20);
      pattern.width = rnd(1, 9);
      pattern.height = rnd(1, 9);
      pattern.transparencyMode = rnd(0, 2);
      pattern.foreground = static_cast<uint32_t>(rng()) & 0xFFFFFF00u;
      pattern.background = static_cast<uint32_t>(rng()) & 0xFFFFFF00u;
      pattern.id = -1;
      const size_t n = static_cast<size_t>(pattern.width) * pattern.height;
      // Mode 2 holds 4 bytes per tile pixel, the other modes one mask byte. About half the mask
      // bytes are forced to 0xFF, the only value that counts as set; random values alone would
      // rarely hit it.
      tile.resize(pattern.transparencyMode == 2 ? 4 * n : n);
      for (auto& v : tile) v = (pattern.transparencyMode != 2 && (rng() & 1)) ? 0xFF : static_cast<uint8_t>(rng());
      pattern.handle = tile.data();
    }
    if (PM_Generator_StartObject(g, tag, colour, patterned ? &pattern : nullptr, code) != 0) return 1;
    // Device colours also carry their low byte, moved to the top: 0x11223344 puts 0x44 in bits 24
    // to 31.
    const uint32_t s = Working(colour) | (scene.device ? (colour & 0xFF) << 24 : 0u);
    // The pixel an object paints at (x, y), or false where it leaves it.
    auto source = [&](int x, int y, uint32_t* v) {
      if (!patterned) {
        *v = s;
        return true;
      }
      // The remainder is taken twice because C++ gives a negative one left of the pattern's
      // origin: x 3, origin 10 and width 4 give -3, then 1.
      const int tx = ((x - pattern.x) % pattern.width + pattern.width) % pattern.width;
      const int ty = ((y - pattern.y) % pattern.height + pattern.height) % pattern.height;
      const size_t i = static_cast<size_t>(ty) * pattern.width + tx;
      if (pattern.transparencyMode == 2) {
        *v = tile[4 * i] | tile[4 * i + 1] << 8 | tile[4 * i + 2] << 16;
        return true;
      }
      if (tile[i] == 0xFF) {
        *v = Working(pattern.foreground);
        return true;
      }
      *v = Working(pattern.background);
      return pattern.transparencyMode == 1;
    };
    pmtest::Bits cover(w, h);
    int rc = 0;
    if (shape == 0) {  // pixel box, partly off the page at times
      const int x0 = rnd(-5, w - 1), y0 = rnd(-5, h - 1);
      const int x1 = x0 + rnd(0, w / 2), y1 = y0 + rnd(0, h / 2);
      // Clipping can leave an empty box: x from -5 to -3 becomes 0 to -3. It is passed on as it
      // is.
      PM_PixelBox clipped{std::max(y0, 0), std::min(y1, h - 1), std::max(x0, 0),
                          std::min(x1, w - 1)};
      rc = PM_Generator_FillPixelBox(g, &clipped);
      for (int y = clipped.y0; y <= clipped.y1; ++y) cover.Run(y, clipped.x0, clipped.x1);
    } else if (shape == 1 || shape == 2) {  // trapezoids, tall enough for edge records
      PM_TrapezoidRecord t{rnd(0, h - 2), 0, rnd(0, w / 2) + 0.25, 0, 0, 0};
      // y0 is at most h - 2, so the trapezoid spans at least two rows.
      t.y1 = std::min(h - 1, t.y0 + rnd(1, h / 2));
      t.rightX = t.leftX + rnd(1, w / 2) + 0.5;
      t.leftSlope = rnd(-8, 8) / 8.0;
      t.rightSlope = rnd(-8, 8) / 8.0;
      // Kept on the page: the clip manager's part, not the generator's.
      const double rows = t.y1 - t.y0 + 1;
      // Tests where the edges end up after all rows. A left edge at 10.25 with slope -1 over 20
      // rows would reach -9.75, so both slopes are dropped and the sides become vertical.
      if (t.leftX + t.leftSlope * rows < 1 || t.rightX + t.rightSlope * rows > w - 2 ||
          t.rightX > w - 2) {
        t.leftSlope = 0;
        t.rightSlope = 0;
        t.rightX = std::min(t.rightX, w - 2.0);
      }
      if (shape == 1) {
        rc = PM_Generator_FillTrapezoid(g, &t);
        cover = pmtest::ModelTrapezoid(w, h, t);
      } else {
        rc = PM_Generator_FillTrapezoidFloor(g, &t);
        cover = pmtest::ModelTrapezoidFloor(w, h, t);
      }
    } else if (shape == 3) {  // a ragged run of spans (span-run records)
      int x = rnd(0, w / 2);
      const int y0 = rnd(0, h - 1);
      const int rows = rnd(1, 30);
      for (int y = y0; y < h && y < y0 + rows && rc == 0; ++y) {
        const int a = std::max(0, std::min(w - 1, x + rnd(-3, 3)));
        const int b = std::min(w - 1, a + rnd(0, 12));
        PM_SpanTriple t{static_cast<int16_t>(y), static_cast<int16_t>(a), static_cast<int16_t>(b)};
        rc = PM_Generator_DrawSpan(g, &t);
        cover.Run(y, a, b);
        // Together with the loop's own step this skips one row.
        if (rnd(0, 5) == 0) ++y;  // a gap
        x = a;
      }
    } else {  // an image at scale 1 or 2, in memory or in the store
      Image im;
      const int scale = rnd(1, 2);
      static const int kTypes[] = {PM_IMAGE_RGB, PM_IMAGE_RGBX, PM_IMAGE_MONO, PM_IMAGE_INDEXED};
      im.type = kTypes[rnd(0, 3)];
      im.sw = rnd(1, 40);
      im.sh = rnd(1, 30);
      im.w = im.sw * scale;
      im.h = im.sh * scale;
      // An image larger than the page is placed at 0 and overhangs; the span loop below cuts it at
      // the right and bottom edges.
      im.x = rnd(0, std::max(0, w - im.w));
      im.y = rnd(0, std::max(0, h - im.h));
      PM_ImageRecord rec{im.x, im.y, im.w, im.h, im.sw, im.sh, static_cast<uint8_t>(im.type), 0,
                         nullptr, nullptr};
      if (PM_Generator_StartImage(g, &rec) != 0) return 1;
      int64_t pb = 0, db = 0;
      PM_DLRasterManager_ImageBytes(static_cast<uint8_t>(im.type), im.sw, im.sh, &pb, &db);
      im.palette.resize(static_cast<size_t>(pb));
      im.rows.resize(static_cast<size_t>(db));
      for (auto& v : im.palette) v = static_cast<uint8_t>(rng());
      for (auto& v : im.rows) v = static_cast<uint8_t>(rng());
      // The palette goes to the buffer in either case. The rows follow it there, or go to the file
      // when StartImage has marked the record as stored.
      if (!im.palette.empty()) std::memcpy(rec.buffer, im.palette.data(), im.palette.size());
      if (rec.stored) {
        if (std::fwrite(im.rows.data(), 1, im.rows.size(), static_cast<std::FILE*>(rec.store)) !=
            im.rows.size()) {
          return 1;
        }
      } else {
        std::memcpy(static_cast<uint8_t*>(rec.buffer) + im.palette.size(), im.rows.data(),
                    im.rows.size());
      }
      std::vector<PM_SpanTriple> spans;
      for (int y = im.y; y < im.y + im.h && y < h; ++y) {
        // Trims up to a quarter of the width from each side, and about one row in ten is left out,
        // so the spans cover the image only in part.
        const int a = im.x + rnd(0, im.w / 4), b = std::min(w - 1, im.x + im.w - 1 - rnd(0, im.w / 4));
        if (a > b || rnd(0, 9) == 0) continue;
        spans.push_back({static_cast<int16_t>(y), static_cast<int16_t>(a), static_cast<int16_t>(b)});
        // Images are painted into ref here, row by row, and then skip the shared cover pass at the
        // end of the loop.
        for (int x = a; x <= b; ++x) ref->Paint(x, y, im.Sample(x - im.x, y - im.y), code, tag);
      }
      rc = PM_Generator_EndImage(g, spans.data(), static_cast<int32_t>(spans.size()));
      if (rc != 0 || PM_Generator_EndObject(g) != 0) return 1;
      continue;
    }
    (void)sys;
    if (rc != 0 || PM_Generator_EndObject(g) != 0) return 1;
    // Only the covered stretch of each row can change; a scene of thousands
    // of small objects otherwise spends its time looking at empty rows.
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = cover.v.data() + static_cast<size_t>(y) * w;
      const void* first = std::memchr(row, 1, static_cast<size_t>(w));
      if (first == nullptr) continue;
      const int x0 = static_cast<int>(static_cast<const uint8_t*>(first) - row);
      // memrchr can't return null here, since memchr has already found a covered pixel in this
      // row.
      const int x1 = static_cast<int>(static_cast<const uint8_t*>(memrchr(row, 1, static_cast<size_t>(w))) - row);
      for (int x = x0; x <= x1; ++x) {
        uint32_t v = 0;
        if (cover.Get(y, x) && source(x, y, &v)) ref->Paint(x, y, v, code, tag);
        // A mask's unset pixels keep their colour but take the tag.
        else if (cover.Get(y, x) && !ref->SkipTags()) ref->Tag(x, y, tag);
      }
    }
  }
  return 0;
}

}  // namespace rndtest
