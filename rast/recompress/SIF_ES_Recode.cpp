// The ALLA2 page recompressor: measuring pass with four candidate levels,
// level decision, single-level pass and one adjusted pass.
#include "rast/recompress/SIF_ES_Recode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Recompresses a page by decoding it line by line, flattening each group of three lines in place
// with the model and encoding the result again. While no candidate is chosen, four encoders code
// every group at successive levels, and once enough source was read one of them is picked; the
// page is then read again from its top at one level. Each run call handles one strip through Pass,
// which keeps the line counters, a partly filled group and the byte totals in the recoder between
// strips. A caller creates the recoder, runs strips until a candidate index appears, starts a
// level and runs the strips again. When a strip reports an overshoot, the adjust call rewinds for
// a further pass at a level the model picks from the achieved size.
constexpr int32_t kInitialLevel = 32;
constexpr int32_t kDefaultLevel = 255;
constexpr int32_t kLevelLimit = 256;
constexpr int32_t kDefaultStripLines = 60;
constexpr int32_t kPredictorFlag = 1;
// Share of the source by which the decision point moves: a source of 1,000,000 bytes gives steps
// of 50,000.
constexpr double kStepFraction = 0.05;
constexpr double kDefaultRatio = 5.7;
constexpr double kGoodRatio = 0.4;    // candidate 3 this small decides at once
constexpr double kLimitFactor = 0.85; // share of the target a candidate aims at
// With this cap the step can grow from one to five twentieths of the source, so a 1,000,000 byte
// source is decided on no later than the first group after 250,000 bytes read.
constexpr int64_t kMaxMarginSteps = 4;
constexpr int64_t kLineRoomBefore = 32;
constexpr int64_t kLineRoomPixels = 64;
// One line above, three group lines, four level lines and one spare; LayOutLines and the work size
// both depend on this sum.
constexpr int32_t kLines = 9;

int64_t Round8(int64_t n) { return (n + 7) / 8 * 8; }

// Distance between two line buffers, in bytes. The room is counted in pixels: 1000 pixels of 4
// bytes give (1000 + 64) * 4 = 4256.
int64_t LineBytes(const SIF_ES_Recoder* r) {
  return (static_cast<int64_t>(r->width) + kLineRoomPixels) * r->planes;
}

void* Allocate(const SIF_ES_Recoder* r, size_t size) {
  return r->allocate != nullptr ? r->allocate(size, r->allocateUser) : std::malloc(size);
}

void Release(const SIF_ES_Recoder* r, void* block) {
  if (block == nullptr) return;
  if (r->release != nullptr)
    r->release(block, r->releaseUser);
  else
    std::free(block);
}

// Mode 1 keeps one code stream: its count stands for component 0.
int32_t SharedWrittenOf(const ALLA_EncContext* e, int32_t c) {
  return c == 0 ? ALLA_EncWrittenBytes(e) : 0;
}
int32_t SharedReadOf(const ALLA_DecContext* d, int32_t c) {
  return c == 0 ? ALLA_DecReadBytes(d) : 0;
}
int32_t SharedUnreadOf(const ALLA_DecContext* d, int32_t c) {
  return c == 0 ? ALLA_DecUnreadBytes(d) : 0;
}

// Fills the entries both modes share. The binders add the creators and the per-stream counters,
// which differ between one shared code stream and separate ones.
void BindCommon(SIF_ES_RecodeCodecTable* t) {
  t->encDestroy = ALLA_EncDestroy;
  t->encCheck = ALLA_EncCheck;
  t->encStart = ALLA_EncStart;
  t->encEncodeLineRef = ALLA_EncEncodeLineRef;
  t->encEncodeLine = ALLA_EncEncodeLine;
  t->encTerminate = ALLA_EncTerminate;
  t->encWrittenBytes = ALLA_EncWrittenBytes;
  t->decDestroy = ALLA_DecDestroy;
  t->decCheck = ALLA_DecCheck;
  t->decStart = ALLA_DecStart;
  t->decDecodeLineRef = ALLA_DecDecodeLineRef;
  t->decDecodeLine = ALLA_DecDecodeLine;
  t->decTerminate = ALLA_DecTerminate;
  t->decStripLines = ALLA_DecStripLines;
  t->decReadBytes = ALLA_DecReadBytes;
}

// The nine line buffers lie back to back, the first 32 bytes into the
// area, so every line has room on the left for the kernels' left neighbour
// and room on the right for the padded last block.
void LayOutLines(SIF_ES_Recoder* r) {
  // The shift of 32 bytes comes out of the last line's right-hand room: with one-byte pixels the
  // spare line keeps 64 - 32 = 32 bytes behind its last pixel. Pass swaps above and spare, so
  // calling this again also restores their order.
  const int64_t L = LineBytes(r);
  uint8_t* base = r->work + kLineRoomBefore;
  r->above = base;
  for (int i = 0; i < 3; ++i) r->group[i] = base + (1 + i) * L;
  for (int i = 0; i < SIF_ES_RECODER_CANDIDATES; ++i) r->levelAbove[i] = base + (4 + i) * L;
  r->spare = base + 8 * L;
}

int64_t CandidateBytes(const SIF_ES_Recoder* r, int i) {
  int64_t total = 0;
  for (int64_t b : r->written[i]) total += b;
  return total;
}

// Bytes candidate i has produced so far: finished passes plus its encoder.
int64_t CandidateSoFar(const SIF_ES_Recoder* r, int i) {
  // Valid only while the encoder's current strip is not yet added to written. After Pass has added
  // it, CandidateBytes alone is the total; this sum would count the strip twice.
  return CandidateBytes(r, i) + r->codec.encWrittenBytes(r->enc[i]);
}

void SetDecoderImage(SIF_ES_Recoder* r) {
  if (r->mode == 1 || r->mode == 2) ALLA_DecSetImage(r->dec, r->width, r->height, r->planes * 8);
}

// Rewinds the recoder to the top of the page at r->level, so the caller must set the level first.
// The source byte totals are not cleared and run on through later passes.
void ResetPass(SIF_ES_Recoder* r, int32_t neighbourTest) {
  r->result = SIF_ES_RECODE_OK;
  // The whole area, so that the line above of the first group and every
  // level's line above start as the cleared line whatever the pointers were.
  std::memset(r->work, 0, static_cast<size_t>(kLines * LineBytes(r)));
  LayOutLines(r);
  r->linesEncoded = 0;
  r->linesDecoded = 0;
  std::memset(r->written, 0, sizeof r->written);
  SIF_ES_RecodeModelReset(r->model, r->level, neighbourTest);
  SetDecoderImage(r);
}

// Decodes the next line into the group buffer of its phase; past the last
// line the bottom group is padded with copies of the line before.
int DecodeLine(SIF_ES_Recoder* r) {
  // The phase follows the page's line count, not the strip's, so a group begun in one strip is
  // completed in the next. For phase 0 the line before is group[2], from (0 + 2) % 3.
  const int k = r->linesDecoded % 3;
  uint8_t* to = r->group[k];
  uint8_t* before = r->group[(k + 2) % 3];
  if (r->linesDecoded < r->height) {
    const int e = r->firstDecodeOfPass != 0 ? r->codec.decDecodeLine(r->dec, to)
                                            : r->codec.decDecodeLineRef(r->dec, to, before);
    r->firstDecodeOfPass = 0;
    if (e != 0) return SIF_ES_RECODE_DECODER_FAILED;
  } else {
    std::memcpy(to, before, static_cast<size_t>(r->width) * r->planes);
  }
  ++r->linesDecoded;
  return SIF_ES_RECODE_OK;
}

// Encodes the group with candidate i, after flattening it further for the
// candidate's level when atLevel is set.
int EncodeGroup(SIF_ES_Recoder* r, int i, bool atLevel) {
  // Entry j is the line above group line j: the candidate's own previous line for j = 0, otherwise
  // the group line before.
  uint8_t* const lines[4] = {r->levelAbove[i], r->group[0], r->group[1], r->group[2]};
  if (atLevel) SIF_ES_RecodeModelApplyLevel(r->model, lines, kSIF_ES_RecodeLevels[i]);
  // Keeps padded lines out of the code stream: with height 100 and 99 lines encoded, the count is
  // 1.
  const int32_t count = std::min(3, r->height - r->linesEncoded);
  for (int32_t j = 0; j < count; ++j) {
    // The first line of a strip is coded without a reference line, since the encoder was just
    // started.
    const bool first = j == 0 && r->firstLineOfPass != 0;
    const int e = first ? r->codec.encEncodeLine(r->enc[i], r->group[j])
                        : r->codec.encEncodeLineRef(r->enc[i], r->group[j], lines[j]);
    if (e != 0) return SIF_ES_RECODE_ENCODER_FAILED;
  }
  // Only the flattening for a level reads the line above the group (the
  // layer's encoder takes no reference line), and a candidate flattened for
  // its level once is flattened so in every group of the pass.
  if (atLevel && count > 0)
    std::memcpy(r->levelAbove[i], r->group[count - 1], static_cast<size_t>(r->width) * r->planes);
  return SIF_ES_RECODE_OK;
}

int64_t Consumed(const SIF_ES_Recoder* r) {
  // The decoder counts from its last start only, so the bytes of earlier strips are added here.
  return static_cast<int64_t>(r->codec.decReadBytes(r->dec)) + r->extraBytes + r->earlierSourceBytes;
}

void PickLevel(SIF_ES_Recoder* r, int64_t consumed) {
  // Scales the page's target to the part read so far. With target 100,000, source size 200,000 and
  // 20,000 bytes consumed, the share is 0.1 and the limit 100,000 * 0.85 * 0.1 = 8,500 bytes.
  const double share = r->sourceSize > 0 ? static_cast<double>(consumed) / r->sourceSize : 1.0;
  const auto limit = static_cast<int64_t>(std::trunc(static_cast<double>(r->target) * kLimitFactor * share));
  for (int i = 0; i < SIF_ES_RECODER_CANDIDATES; ++i) r->decisionSize[i] = CandidateSoFar(r, i);
  int chosen = -1;
  // The first candidate under the limit wins, so the search stops at the least flattened one that
  // fits, as each candidate adds its flattening to the one before.
  for (int i = 0; i < SIF_ES_RECODER_CANDIDATES && chosen < 0; ++i)
    if (r->decisionSize[i] < limit) chosen = i;
  // Nothing fits: the last candidate is taken all the same, so a decision always results.
  if (chosen < 0) {
    r->chosen = SIF_ES_RECODER_CANDIDATES - 1;
    r->interpolatedLevel = kSIF_ES_RecodeLevels[SIF_ES_RECODER_CANDIDATES - 1];
  } else if (chosen == 0) {
    r->chosen = 0;
    r->interpolatedLevel = kSIF_ES_RecodeLevels[0];
  } else {
    r->chosen = chosen;
    // Places the limit linearly between the two neighbouring sizes. With example levels 64 and
    // 128, sizes 10,000 and 8,000 and limit 8,500 this gives 64 + 64 * (-1500) / (-2000) = 112.
    // Only the reported level is interpolated; the index names the table level.
    const int64_t lo = kSIF_ES_RecodeLevels[chosen - 1], hi = kSIF_ES_RecodeLevels[chosen];
    const int64_t below = r->decisionSize[chosen - 1], here = r->decisionSize[chosen];
    // here < limit <= below, so the sizes differ.
    r->interpolatedLevel =
        static_cast<int32_t>(lo + (hi - lo) * (limit - below) / (here - below));
  }
}

// After a group of the measuring pass: decides once enough source was
// read, or lets the step grow while the strongest level still compresses
// poorly.
void ChooseLevel(SIF_ES_Recoder* r) {
  const int64_t consumed = Consumed(r);
  // Too little source read yet to judge. As the step is never negative, this also keeps the
  // division below from a zero divisor.
  if (consumed <= r->step) return;
  const double ratio3 = static_cast<double>(CandidateSoFar(r, SIF_ES_RECODER_CANDIDATES - 1)) /
                        static_cast<double>(consumed);
  // Waits for more source only while the step has not passed the margin; beyond it the decision is
  // made whatever the ratio. The step grows at most once per group.
  if (ratio3 > kGoodRatio && r->step <= r->margin) {
    r->step += static_cast<int64_t>(std::trunc(static_cast<double>(r->sourceSize) * kStepFraction));
    return;
  }
  PickLevel(r, consumed);
  // From here on the table level of the chosen candidate is current. The model and the decoder's
  // image are set anew because the groups coded so far served only for measuring.
  r->level = kSIF_ES_RecodeLevels[r->chosen];
  SIF_ES_RecodeModelReset(r->model, r->level, 1);
  SetDecoderImage(r);
}

// One pass over the source.  lineCount < 0: a pass of the decoder's strip
// lines; resume > 0: lines to decode again without encoding first.
int Pass(SIF_ES_Recoder* r, ALLA_ReadFn read, void* const* readUsers, ALLA_WriteFn write,
         void* const* writeUsers, int32_t flag, int32_t lineCount, int32_t resume) {
  // Every failure is also kept in r->result, which stays until ResetPass, so a later strip that
  // succeeds still answers the earlier failure or overshoot.
  auto fail = [r](int code) { return r->result = code; };
  ++r->passes;
  if (r->codec.decCheck(r->dec) != 0) return fail(SIF_ES_RECODE_DECODER_FAILED);
  // A resumed pass does not start the encoders, so it does not check them either.
  if (resume <= 0)
    for (ALLA_EncContext* e : r->enc)
      if (r->codec.encCheck(e) != 0) return fail(SIF_ES_RECODE_ENCODER_FAILED);
  if (r->codec.decStart(r->dec, read, readUsers) != 0) return fail(SIF_ES_RECODE_DECODER_FAILED);

  int64_t n, m;
  if (lineCount >= 0) {
    n = lineCount;
    m = r->savedCount;
    r->savedCount = 0;
  } else {
    n = r->codec.decStripLines(r->dec);
    // Lines this strip will encode: the new ones plus up to two decoded earlier but not yet
    // encoded.
    m = n + r->linesDecoded - r->linesEncoded;
    // Only full groups are encoded before the page's end. With 64-line strips on a 200-line page,
    // the first strip encodes 63 lines; the second has 64 + 64 - 63 = 65 waiting and again encodes
    // 63. The last strip is not rounded, as padding completes its group.
    if (n + r->linesDecoded < r->height) m -= m % 3;
  }
  const int32_t decodedBefore = r->linesDecoded;
  r->firstDecodeOfPass = 1;
  r->firstLineOfPass = 1;
  if (resume <= 0) {
    // All four encoders are started even when one is chosen. writeUsers therefore holds four
    // consecutive blocks of SIF_ES_RECODER_STREAMS entries, candidate i's block beginning at i
    // times that number.
    for (int i = 0; i < SIF_ES_RECODER_CANDIDATES; ++i)
      if (r->codec.encStart(r->enc[i], write, writeUsers + i * SIF_ES_RECODER_STREAMS,
                            static_cast<int32_t>(std::clamp<int64_t>(m, 0, INT32_MAX)), flag) != 0)
        return fail(SIF_ES_RECODE_ENCODER_FAILED);
  } else {
    n = std::min<int64_t>(r->codec.decStripLines(r->dec) - resume, r->height - r->linesDecoded);
    for (int32_t k = 0; k < resume; ++k) {
      // The lines alternate between group[1] and group[2], so each repeated line finds the one
      // before it in the other buffer as its reference.
      uint8_t* to = r->group[1 + k % 2];
      const int e = r->firstDecodeOfPass != 0 ? r->codec.decDecodeLine(r->dec, to)
                                              : r->codec.decDecodeLineRef(r->dec, to, r->group[2 - k % 2]);
      r->firstDecodeOfPass = 0;
      if (e != 0) return fail(SIF_ES_RECODE_DECODER_FAILED);
    }
    r->resumeLines = 0;
    r->firstLineOfPass = 0;
  }

  const bool readjusted = r->state == SIF_ES_RECODE_ADJUSTED;
  bool decidedHere = false;
  // Runs on after the strip's lines are used up if the page is fully decoded, because DecodeLine
  // must still pad the last group to three lines.
  while (r->linesEncoded < r->height && (n > 0 || r->linesDecoded >= r->height)) {
    if (DecodeLine(r) != SIF_ES_RECODE_OK) return fail(SIF_ES_RECODE_DECODER_FAILED);
    --n;
    // An incomplete group stays in its buffers; if the strip ends here, the next pass fills the
    // rest.
    if (r->linesDecoded % 3 != 0) continue;
    // The next group's neighbour tests see this group's last line as
    // decoded, not as modelled.
    std::memcpy(r->spare, r->group[2], static_cast<size_t>(r->width) * r->planes);
    uint8_t* const lines[4] = {r->above, r->group[0], r->group[1], r->group[2]};
    SIF_ES_RecodeModelRun(r->model, lines, readjusted ? 1 : 0);
    // The saved copy becomes the line above for the next group, and the old one becomes the buffer
    // for the next copy. No line is moved, but the pointers no longer follow the layout.
    std::swap(r->above, r->spare);
    if (r->chosen < 0) {
      // Flattening is cumulative and in place: each candidate codes the
      // previous one's lines plus its own flattening.
      if (EncodeGroup(r, 0, false) != SIF_ES_RECODE_OK) return fail(SIF_ES_RECODE_ENCODER_FAILED);
      for (int i = 1; i < SIF_ES_RECODER_CANDIDATES; ++i)
        if (EncodeGroup(r, i, true) != SIF_ES_RECODE_OK) return fail(SIF_ES_RECODE_ENCODER_FAILED);
      r->firstLineOfPass = 0;
      // Comes after all four candidates have coded the same group, so that their sizes can be
      // compared.
      ChooseLevel(r);
      if (r->chosen >= 0) {
        decidedHere = true;
        // Leaves before linesEncoded moves on; the page has to be started again with a start-level
        // call.
        break;
      }
    } else {
      if (EncodeGroup(r, r->chosen, false) != SIF_ES_RECODE_OK)
        return fail(SIF_ES_RECODE_ENCODER_FAILED);
      r->firstLineOfPass = 0;
    }
    r->linesEncoded = std::min(r->linesEncoded + 3, r->height);
  }
  // Terminating requires the end marker, which a pass left at its decision has not reached.
  if (!decidedHere && r->codec.decTerminate(r->dec) != 0) return fail(SIF_ES_RECODE_DECODER_FAILED);

  if (lineCount < 0) {
    // Closes every candidate's strip and adds its size to the totals, which must happen before the
    // overshoot test below reads them.
    for (int i = 0; i < SIF_ES_RECODER_CANDIDATES; ++i) {
      // An encoder that coded nothing since its start writes nothing.
      if (r->codec.encTerminate(r->enc[i]) != 0) return fail(SIF_ES_RECODE_ENCODER_FAILED);
      for (int c = 0; c < SIF_ES_RECODER_STREAMS; ++c)
        r->written[i][c] += r->codec.encWrittenBytesOf(r->enc[i], c) + (c == 0 ? r->extraBytes : 0);
    }
  }
  // The size is tested once the streams are complete: counted before the
  // end marker and the last buffered bytes, a page just over its target
  // would pass as fitting.  A pass left at its decision has coded part of
  // the page only, and an index of -1 has no candidate to test.
  if (r->chosen >= 0 && !decidedHere) {
    const double total = static_cast<double>(lineCount < 0 ? CandidateBytes(r, r->chosen)
                                                           : CandidateSoFar(r, r->chosen));
    // The product is the raw size divided by the second ratio. A level at the limit is not
    // reported, since nothing stronger could be tried. The total covers all strips since the
    // reset, so a page can overshoot before its last strip.
    if (total > static_cast<double>(r->target) * r->ratioF && r->level < kLevelLimit) {
      r->resumeLines = r->linesDecoded - decodedBefore;
      r->savedCount = static_cast<int32_t>(std::clamp<int64_t>(m, 0, INT32_MAX));
      r->result = SIF_ES_RECODE_OVERSHOOT;
    }
  }
  int64_t passRead = 0;
  for (int c = 0; c < SIF_ES_RECODER_STREAMS; ++c) {
    const int64_t got = r->codec.decReadBytesOf(r->dec, c) + (c == 0 ? r->extraBytes : 0);
    // Read bytes add up over strips, while the unread count below is replaced by that of the
    // latest strip.
    r->readBytes[c] += got;
    passRead += got;
    r->unread[c] = r->codec.decUnreadBytesOf(r->dec, c);
  }
  r->earlierSourceBytes += passRead;
  return r->result;
}

}  // namespace

// Mode 1, one shared code stream: the per-stream counters report the whole count as stream 0 and
// zero for the others.
void SIF_ES_RecodeBindAlla(SIF_ES_RecodeCodecTable* t) {
  BindCommon(t);
  t->encCreate = ALLA_EncCreate;
  t->encWrittenBytesOf = SharedWrittenOf;
  t->decCreate = ALLA_DecCreate;
  t->decReadBytesOf = SharedReadOf;
  t->decUnreadBytesOf = SharedUnreadOf;
}

// Mode 2, separate code streams, each with its own count.
void SIF_ES_RecodeBindAllaSeparate(SIF_ES_RecodeCodecTable* t) {
  BindCommon(t);
  t->encCreate = ALLA_EncCreateSeparate;
  t->encWrittenBytesOf = ALLA_EncWrittenBytesOf;
  t->decCreate = ALLA_DecCreateSeparate;
  t->decReadBytesOf = ALLA_DecReadBytesOf;
  t->decUnreadBytesOf = ALLA_DecUnreadBytesOf;
}

// Answers null for arguments out of range or when any part cannot be allocated; parts already made
// are then released.
SIF_ES_Recoder* SIF_ES_RecodeCreate(int32_t width, int32_t height, int32_t planes,
                                    int32_t sourceSize, int32_t mode,
                                    SIF_ES_RecoderAllocFn allocate, void* allocateUser,
                                    SIF_ES_RecoderReleaseFn release, void* releaseUser) {
  if (width < 1 || width > alla::kMaxWidth || height < 1 || (planes != 1 && planes != 4) ||
      (mode != 1 && mode != 2) || sourceSize < 0)
    return nullptr;
  // The hooks are needed before the record exists, so a zeroed copy on the stack carries them into
  // the first allocation. Copying it over the new block also leaves every handle null, which lets
  // a failure at any later step go through the destroy function.
  SIF_ES_Recoder init{};
  init.allocate = allocate;
  init.allocateUser = allocateUser;
  init.release = release;
  init.releaseUser = releaseUser;
  auto* r = static_cast<SIF_ES_Recoder*>(Allocate(&init, sizeof(SIF_ES_Recoder)));
  if (r == nullptr) return nullptr;
  *r = init;
  r->width = width;
  r->height = height;
  r->planes = planes;
  r->sourceSize = sourceSize;
  r->step = static_cast<int64_t>(std::trunc(static_cast<double>(sourceSize) * kStepFraction));
  r->mode = mode;
  if (mode == 1)
    SIF_ES_RecodeBindAlla(&r->codec);
  else
    SIF_ES_RecodeBindAllaSeparate(&r->codec);
  r->chosen = -1;
  r->state = SIF_ES_RECODE_FRESH;

  bool ok = true;
  for (int i = 0; i < SIF_ES_RECODER_CANDIDATES && ok; ++i) {
    r->enc[i] = r->codec.encCreate(width, height, planes * 8, kPredictorFlag, 0, 0, allocate,
                                   allocateUser, release, releaseUser);
    ok = r->enc[i] != nullptr;
  }
  if (ok) {
    r->dec = r->codec.decCreate(0, allocate, allocateUser, release, releaseUser);
    ok = r->dec != nullptr;
  }
  if (ok) {
    r->model = SIF_ES_RecodeModelCreate(width, height, planes, kInitialLevel, 1, 0, 1, 1, 0,
                                        allocate, allocateUser, release, releaseUser);
    ok = r->model != nullptr;
  }
  if (ok) {
    ALLA_DecSetStripLines(r->dec, kDefaultStripLines);
    SetDecoderImage(r);
    r->work = static_cast<uint8_t*>(Allocate(r, static_cast<size_t>(kLines * LineBytes(r))));
    ok = r->work != nullptr;
  }
  if (!ok) {
    SIF_ES_RecodeDestroy(r);
    return nullptr;
  }
  std::memset(r->work, 0, static_cast<size_t>(kLines * LineBytes(r)));
  LayOutLines(r);
  // Has to follow the setting of step, from which the margin is derived.
  SIF_ES_RecodeSetRatio(r, kDefaultRatio, kDefaultRatio);
  return r;
}

SIF_ES_Recoder* SIF_ES_RecodeCreateDefault(int32_t width, int32_t height, int32_t planes,
                                           int32_t sourceSize, int32_t mode) {
  return SIF_ES_RecodeCreate(width, height, planes, sourceSize, mode, nullptr, nullptr, nullptr,
                             nullptr);
}

// The record goes last, because the codec table and the release hook used for the other parts are
// stored in it. Null is accepted.
int SIF_ES_RecodeDestroy(SIF_ES_Recoder* r) {
  if (r == nullptr) return 0;
  for (ALLA_EncContext*& e : r->enc) e = r->codec.encDestroy != nullptr ? r->codec.encDestroy(e) : nullptr;
  r->model = SIF_ES_RecodeModelDestroy(r->model);
  if (r->codec.decDestroy != nullptr) r->dec = r->codec.decDestroy(r->dec);
  Release(r, r->work);
  Release(r, r);
  return 0;
}

void SIF_ES_RecodeSetRatio(SIF_ES_Recoder* r, double r1, double r2) {
  // Written as negated comparisons so that NaN is refused too; bad ratios leave the former
  // settings in place.
  if (!(r1 > 0.0) || !(r2 > 0.0) || !std::isfinite(r1) || !std::isfinite(r2)) return;
  // The target follows the larger ratio and the overshoot test the second one. For 4,000,000 raw
  // bytes and ratios 8 and 5, the target is 500,000, ratioF is 1.6 and a page overshoots above
  // 800,000 bytes.
  const double rmax = std::max(r1, r2);
  r->ratioB = r2;
  r->ratioF = rmax / r2;
  const double pixels = static_cast<double>(static_cast<int64_t>(r->width) * r->height * r->planes);
  r->target = static_cast<int64_t>(std::trunc(pixels / rmax));
  if (r->step > 0) {
    // Counts how many steps fit into the allowed size, less one. An allowed size of 800,000 with
    // steps of 100,000 gives 7, capped to 4, so the margin is 400,000; 150,000 gives 0, and the
    // step then never grows.
    const double k = std::trunc(static_cast<double>(r->target) * r->ratioF / static_cast<double>(r->step) - 1.0);
    r->margin = static_cast<int64_t>(std::min(k, static_cast<double>(kMaxMarginSteps))) * r->step;
  } else {
    r->margin = 0;
  }
}

// Pass takes its line count from the decoder's strip, so this sets how much of the page one run
// call handles.
void SIF_ES_RecodeSetStripLines(SIF_ES_Recoder* r, int32_t lines) { ALLA_DecSetStripLines(r->dec, lines); }

void SIF_ES_RecodeSetLeftMargin(SIF_ES_Recoder* r, int32_t bytes) {
  SIF_ES_RecodeModelSetMargin(r->model, bytes);
}

// Handles one strip per call, and the caller repeats it until the page is encoded or a result
// other than OK comes back. A missing callback or user list answers the decoder failure code
// without touching the streams.
int SIF_ES_RecodeRun(SIF_ES_Recoder* r, ALLA_ReadFn read, void* const* readUsers,
                     ALLA_WriteFn write, void* const* writeUsers, int32_t flag) {
  if (read == nullptr || write == nullptr || readUsers == nullptr || writeUsers == nullptr)
    return r->result = SIF_ES_RECODE_DECODER_FAILED;
  if (r->state != SIF_ES_RECODE_ADJUSTED) {
    // Remembers where this strip began. If it overshoots and the level is adjusted, the new pass
    // compares its decoded lines with this value to see when it has caught up.
    r->stripEnd = r->linesEncoded;
    return Pass(r, read, readUsers, write, writeUsers, flag, -1, r->resumeLines);
  }
  if (r->linesDecoded < r->stripEnd || r->stripResume == 0) {
    const int result = Pass(r, read, readUsers, write, writeUsers, flag, -1, r->resumeLines);
    // Caught up with the strip that was being run before the adjustment: later calls take the
    // ordinary path again.
    if (r->linesDecoded == r->stripEnd) r->state = SIF_ES_RECODE_STRIP_DONE;
    return result;
  }
  const int result = Pass(r, read, readUsers, write, writeUsers, flag,
                          std::max(0, r->stripResume - r->linesEncoded), r->resumeLines);
  if (r->stripEnd != 0) {
    r->state = SIF_ES_RECODE_STRIP_DONE;
    ALLA_DecNextStrip(r->dec);
  }
  return result;
}

// Codes the page with candidate 0's encoder at the given level, whatever index the measuring pass
// chose, so the output goes to the first block of writeUsers. A second start counts as adjusted,
// after which the adjust call refuses.
int SIF_ES_RecodeStartLevel(SIF_ES_Recoder* r, int32_t level) {
  r->chosen = 0;
  r->level = level;
  r->state = r->state == SIF_ES_RECODE_FRESH ? SIF_ES_RECODE_SINGLE_LEVEL : SIF_ES_RECODE_ADJUSTED;
  // The single-level pass reads and writes the whole page from its start:
  // an overshoot that the measuring pass may have noted must not make it
  // skip lines.
  r->resumeLines = 0;
  r->savedCount = 0;
  ResetPass(r, 1);
  return r->result;
}

// Like the start at a given level, but at level 255 and with the model's neighbour test left to
// the caller.
int SIF_ES_RecodeStartDefaultLevel(SIF_ES_Recoder* r, int32_t neighbourTest) {
  r->chosen = 0;
  r->level = kDefaultLevel;
  r->state = r->state == SIF_ES_RECODE_FRESH ? SIF_ES_RECODE_SINGLE_LEVEL : SIF_ES_RECODE_ADJUSTED;
  r->resumeLines = 0;
  r->savedCount = 0;
  ResetPass(r, neighbourTest);
  return r->result;
}

int SIF_ES_RecodeAdjust(SIF_ES_Recoder* r) {
  // One adjusted pass at most, and none before a level was chosen and a
  // page was coded at it.
  if (r->chosen < 0 || r->state == SIF_ES_RECODE_ADJUSTED || r->linesEncoded <= 0)
    return SIF_ES_RECODE_NO_STRONGER_LEVEL;
  // Both values are bits per pixel: 900,000 bytes for 1000 lines of 1000 pixels are 7.2, while
  // four planes at ratio 5 want 32 / 5 = 6.4. This must be read before ResetPass clears the sizes
  // and the line count.
  const double achieved = static_cast<double>(CandidateBytes(r, r->chosen)) / r->linesEncoded /
                          r->width * 8.0;
  const double wanted = r->planes * 8.0 / r->ratioB * 1.0;
  const int32_t next = SIF_ES_RecodeModelNextLevel(r->model, r->level, achieved, wanted);
  // Refusing here leaves the level, the counters and the coded sizes as they were.
  if (SIF_ES_RecodeModelStatus(r->model) == SIF_ES_RECODE_STATUS_PAST_LIMIT)
    return SIF_ES_RECODE_NO_STRONGER_LEVEL;
  r->level = next;
  r->resumeLines = 0;
  r->savedCount = 0;
  r->stripResume = 0;
  ResetPass(r, 1);
  r->state = SIF_ES_RECODE_ADJUSTED;
  return SIF_ES_RECODE_OK;
}

// Answers the candidate's index, not its level: -1 while undecided, and 0 after either start call.
// The level itself comes from the current-level getter.
int SIF_ES_RecodeGetLevel(SIF_ES_Recoder* r) { return r->chosen; }

void SIF_ES_RecodeIgnoreFirstPlane(SIF_ES_Recoder* r) { SIF_ES_RecodeModelIgnoreFirstPlane(r->model); }

// Total of what one recoder allocates: four encoders, one decoder, the line area, the model and
// the record. Answers 0 for arguments the creator would refuse or when the codec reports a
// negative size.
int64_t SIF_ES_RecodeWorkSize(int32_t width, int32_t planes, int32_t mode) {
  if ((mode != 1 && mode != 2) || (planes != 1 && planes != 4) || width < 1 || width > alla::kMaxWidth)
    return 0;
  const int32_t bits = planes * 8;
  const int64_t enc = mode == 2 ? ALLA_EncMemorySizeSeparate(width, bits) : ALLA_EncMemorySize(width, bits);
  const int64_t dec = mode == 2 ? ALLA_DecMemorySizeSeparate(width, bits) : ALLA_DecMemorySize(width, bits);
  if (enc < 0 || dec < 0) return 0;
  const int64_t lines = Round8(kLines * (static_cast<int64_t>(width) + kLineRoomPixels) * planes);
  return 4 * enc + dec + lines + SIF_ES_RecodeModelWorkSize(width, planes, 0) +
         Round8(static_cast<int64_t>(sizeof(SIF_ES_Recoder)));
}

int32_t SIF_ES_RecodeGetLinesEncoded(const SIF_ES_Recoder* r) { return r->linesEncoded; }

// Counts finished strips only, and is 0 while no candidate is chosen.
int64_t SIF_ES_RecodeGetWrittenBytesOf(const SIF_ES_Recoder* r, int32_t stream) {
  if (r->chosen < 0 || stream < 0 || stream >= SIF_ES_RECODER_STREAMS) return 0;
  return r->written[r->chosen][stream];
}
int64_t SIF_ES_RecodeGetWrittenBytes0(const SIF_ES_Recoder* r) { return SIF_ES_RecodeGetWrittenBytesOf(r, 0); }
int64_t SIF_ES_RecodeGetWrittenBytes1(const SIF_ES_Recoder* r) { return SIF_ES_RecodeGetWrittenBytesOf(r, 1); }

// Includes the measuring pass and any pass before a restart, since ResetPass keeps these totals.
int64_t SIF_ES_RecodeGetReadBytesOf(const SIF_ES_Recoder* r, int32_t stream) {
  return stream >= 0 && stream < SIF_ES_RECODER_STREAMS ? r->readBytes[stream] : 0;
}
int64_t SIF_ES_RecodeGetReadBytes0(const SIF_ES_Recoder* r) { return SIF_ES_RecodeGetReadBytesOf(r, 0); }
int64_t SIF_ES_RecodeGetReadBytes1(const SIF_ES_Recoder* r) { return SIF_ES_RecodeGetReadBytesOf(r, 1); }

// Refers to the latest completed pass only.
int64_t SIF_ES_RecodeGetUnreadBytesOf(const SIF_ES_Recoder* r, int32_t stream) {
  return stream >= 0 && stream < SIF_ES_RECODER_STREAMS ? r->unread[stream] : 0;
}
int64_t SIF_ES_RecodeGetUnreadBytes0(const SIF_ES_Recoder* r) { return SIF_ES_RecodeGetUnreadBytesOf(r, 0); }
int64_t SIF_ES_RecodeGetUnreadBytes1(const SIF_ES_Recoder* r) { return SIF_ES_RecodeGetUnreadBytesOf(r, 1); }

// Set when the measuring pass decides. Nothing here codes at this level unless the caller hands it
// to the start-level call.
int32_t SIF_ES_RecodeGetInterpolatedLevel(const SIF_ES_Recoder* r) { return r->interpolatedLevel; }
int32_t SIF_ES_RecodeGetResult(const SIF_ES_Recoder* r) { return r->result; }
int64_t SIF_ES_RecodeGetTargetSize(const SIF_ES_Recoder* r) { return r->target; }
int64_t SIF_ES_RecodeGetSourceSize(const SIF_ES_Recoder* r) { return r->sourceSize; }
// Bytes the candidate had produced at the moment of decision, not for the whole page; 0 for an
// index out of range.
int64_t SIF_ES_RecodeGetDecisionSize(const SIF_ES_Recoder* r, int32_t candidate) {
  return candidate >= 0 && candidate < SIF_ES_RECODER_CANDIDATES ? r->decisionSize[candidate] : 0;
}
int32_t SIF_ES_RecodeGetCurrentLevel(const SIF_ES_Recoder* r) { return r->level; }
