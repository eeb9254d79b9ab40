// The line-kernel frame as one template over a pixel member, and the byte
// rules of the plain members.  Private to the kernel module's files: a
// member supplies the whole-pixel comparison, the distance, the replacement
// with its error word, the diffusion and the literal codes; the frame does
// the searches, runs, literals and the line's end.
#pragma once

#include <cstdint>
#include <cstring>

#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Kernel.h"

namespace sq21 {

inline int32_t Signed(uint8_t b) { return b < 128 ? int32_t(b) : int32_t(b) - 256; }
inline int32_t FloorHalf(int32_t x) { return x >= 0 ? x / 2 : -((1 - x) / 2); }
inline int32_t FloorEighth(int32_t x) { return x >= 0 ? x / 8 : -((7 - x) / 8); }
inline uint8_t Clamp(int32_t v, int32_t top) { return uint8_t(v < 0 ? 0 : v > top ? top : v); }

// The three diffusion arithmetics on one byte p with the same byte of the
// error words at the four taps (left, up, up-right, up + 3).
inline uint8_t DiffuseS(uint8_t p, uint8_t l, uint8_t u, uint8_t q1, uint8_t q3) {
  const int32_t d = (4 * Signed(l) + 2 * Signed(u) + Signed(q1) + Signed(q3)) / 8;
  return Clamp(int32_t(p) + d, 255);
}

inline uint8_t DiffuseW(uint8_t p, uint8_t l, uint8_t u, uint8_t q1, uint8_t q3, int32_t top) {
  int32_t a = FloorHalf(Signed(q3) + Signed(q1));
  a = FloorHalf(Signed(u) + a);
  return Clamp(int32_t(p) + FloorHalf(Signed(l) + a), top);
}

// The MMX arithmetic in closed form: the sum of the taps' 16-bit widenings
// with their shifts, before the final shift by 3.
inline uint8_t DiffuseM(uint8_t p, uint8_t l, uint8_t u, uint8_t q1, uint8_t q3) {
  const int32_t e = 4 * Signed(l) + 2 * Signed(u) + Signed(q1) + Signed(q3) +
                    (int32_t(p ^ 0x80u) >> 5) + (int32_t(l) >> 6) + (Signed(u) < 0 ? 1 : 0);
  return Clamp(int32_t(p) + FloorEighth(e), 255);
}

template <int B>
inline bool Equal(const uint8_t* a, const uint8_t* b) {
  if constexpr (B == 1) {
    return *a == *b;
  } else if constexpr (B == 2) {
    uint16_t x, y;
    std::memcpy(&x, a, 2);
    std::memcpy(&y, b, 2);
    return x == y;
  } else {
    uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x == y;
  }
}

enum class Arith { S, W };

// A plain member, by the bytes (bit i = byte i) of each rule.  Cap254 is the
// type whose value 255 is reserved: a predictor holding 255 in a distance
// byte counts only under tolerance 255, and diffusion stops at 254.
template <int B, unsigned DistBytes, unsigned ReplBytes, unsigned ErrBytes, Arith A,
          unsigned DiffBytes, unsigned LitBytes, int TagBits, bool Cap254 = false>
struct PlainMember {
  static constexpr int32_t kBytes = B;

  static bool Same(const uint8_t* a, const uint8_t* b) { return Equal<B>(a, b); }

  static int32_t Distance(const uint8_t* px, const uint8_t* q) {
    int32_t d = 0;
    for (int i = 0; i < B; ++i) {
      if (!(DistBytes & (1u << i))) continue;
      if (Cap254 && q[i] == 255) return 255;
      const int32_t v = px[i] > q[i] ? px[i] - q[i] : q[i] - px[i];
      if (v > d) d = v;
    }
    return d;
  }

  // Copies the replaced bytes and fills the error word; true when it is not 0.
  static bool Replace(uint8_t* px, const uint8_t* q, uint8_t* err) {
    bool any = false;
    for (int i = 0; i < B; ++i) {
      err[i] = 0;
      if (ReplBytes & (1u << i)) {
        if (ErrBytes & (1u << i)) err[i] = uint8_t(px[i] - q[i]);
        px[i] = q[i];
      }
      any = any || err[i] != 0;
    }
    return any;
  }

  static void Diffuse(uint8_t* px, const uint8_t* l, const uint8_t* u, const uint8_t* q1,
                      const uint8_t* q3) {
    for (int i = 0; i < B; ++i) {
      if (!(DiffBytes & (1u << i))) continue;
      px[i] = A == Arith::S ? DiffuseS(px[i], l[i], u[i], q1[i], q3[i])
                            : DiffuseW(px[i], l[i], u[i], q1[i], q3[i], Cap254 ? 254 : 255);
    }
  }

  static void Literal(ES_SQ21LineState* s, const uint8_t* px, const uint8_t* left) {
    for (int i = 0; i < B; ++i) {
      if (LitBytes & (1u << i))
        ES_SQ21PutCode(s, ES_SQ21DiffCodes[uint8_t(px[i] - left[i])]);
    }
    if constexpr (TagBits == 2) {
      ES_SQ21PutCode(s, ES_SQ21TagCodes2[(px[1] ^ left[1]) & 3u]);
    } else if constexpr (TagBits == 3) {
      ES_SQ21PutCode(s, ES_SQ21TagCodes3[(px[1] ^ left[1]) & 7u]);
    }
  }
};

template <class M>
ES_SQ21LineState* CodeLine(ES_SQ21LineState* s, const uint8_t* source) {
  constexpr int32_t B = M::kBytes;
  ES_SQ21LineSetup(s);
  ES_SQ21CopyIn(s, source);
  const int32_t width = s->width;
  uint8_t* const line = s->curLine;
  uint8_t* const errors = s->curErrors;
  const ES_SQ21Code* const sym = ES_SQ21SymbolCodes[s->symbolSet & 1];
  const int32_t* const taps = s->taps;
  int32_t pending = s->pendingRun;
  int32_t runSymbol = s->runSymbol;
  int32_t previousRun = s->previousRun;
  int32_t balance = 0;
  bool lastError = false;
  ES_SQ21EndMarker(s, width);

  auto putPending = [&] {
    ES_SQ21PutCode(s, sym[runSymbol]);
    ES_SQ21PutRun(s, pending);
  };
  auto run = [&](int32_t j, int32_t n) {
    if (j == 0 && pending > 0) {
      pending += n;
    } else {
      if (pending > 0) {
        putPending();
        previousRun = 1;
      }
      runSymbol = j - previousRun;
      if (runSymbol == 0) ++balance;
      const int32_t moved = s->order[j];
      for (int32_t i = j; i > 0; --i) s->order[i] = s->order[i - 1];
      s->order[0] = moved;
      pending = n;
    }
    if (pending >= ES_SQ21_MAX_RUN) {
      const int32_t chunks = pending / ES_SQ21_MAX_RUN;
      for (int32_t i = 0; i < chunks; ++i) {
        ES_SQ21PutCode(s, sym[i == 0 ? runSymbol : 0]);
        ES_SQ21PutRun(s, ES_SQ21_MAX_RUN);
      }
      balance += chunks;
      previousRun = 0;
      runSymbol = 0;
      pending %= ES_SQ21_MAX_RUN;
    }
  };
  auto literal = [&](int32_t p) {
    if (pending > 0) {
      putPending();
      pending = 0;
    }
    ES_SQ21PutCode(s, sym[ES_SQ21_SYM_LITERAL]);
    M::Literal(s, line + p * B, line + (p - 1) * B);
    --balance;
    previousRun = 0;
  };
  auto diffuse = [&](int32_t p) {
    const uint8_t* e = errors + p * B;
    M::Diffuse(line + p * B, e + taps[0] * B, e + taps[1] * B, e + taps[2] * B, e + taps[3] * B);
  };

  int32_t p = 0;
  while (p < width) {
    uint8_t* const px = line + p * B;
    const int32_t w = pending < ES_SQ21_TOLERANCE_ENTRIES ? s->toleranceTable[pending] : 0;
    if (w == 0 || !lastError) {
      // The line's last pixels may have changed since the marker was made.
      if (width - p < ES_SQ21_MAX_REACH) ES_SQ21EndMarker(s, width);
      int32_t best = 0;
      int32_t bestJ = 0;
      for (int32_t j = 0; j < 5; ++j) {
        const int32_t step = s->predictors[s->order[j]].offset * B;
        const uint8_t* a = px;
        while (M::Same(a, a + step)) a += B;
        const int32_t n = int32_t((a - px) / B);
        if (n > best) {
          best = n;
          bestJ = j;
        }
      }
      if (best > 0) {
        run(bestJ, best);
        p += best;
        continue;
      }
      if (w == 0) {
        literal(p);
        ++p;
        continue;
      }
    }
    int32_t bestD = 256;
    int32_t bestJ = 0;
    for (int32_t j = 0; j < 5; ++j) {
      const int32_t d = M::Distance(px, px + s->predictors[s->order[j]].offset * B);
      if (d < bestD) {
        bestD = d;
        bestJ = j;
      }
    }
    if (bestD <= w) {
      const uint8_t* q = px + s->predictors[s->order[bestJ]].offset * B;
      uint8_t err[B];
      const bool nonZero = M::Replace(px, q, err);
      std::memcpy(errors + p * B, err, B);
      if (M::Same(px, q)) {
        lastError = nonZero;
        run(bestJ, 1);
        ++p;
        continue;
      }
    }
    diffuse(p);
    literal(p);
    ++p;
  }

  line[width * B] = uint8_t(s->fillByte);
  s->pendingRun = pending;
  s->runSymbol = runSymbol;
  s->previousRun = previousRun;
  ES_SQ21SwitchSymbolSet(s, balance);
  ++s->lineCounter;
  return s;
}

// Byte masks of the member table.
constexpr unsigned kB0 = 0x1, kB01 = 0x3, kB02 = 0x7, kB03 = 0xF, kB13 = 0xE;

}  // namespace sq21
