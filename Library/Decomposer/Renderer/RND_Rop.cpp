// Raster operations: the code is decided once per run, so each loop runs
// without a branch on it.
#include "Library/Decomposer/Renderer/RND_Rop.h"

namespace {

// Each operation arrives as its own lambda type, so every code gets its own instantiation with the
// operation fixed at compile time. An element is read before it is stored, so d and s may be the
// same array. A count of zero or less writes nothing.
template <typename T, typename Op>
void Loop2(int32_t n, T* d, const T* s, Op op) {
  for (int32_t i = 0; i < n; ++i) d[i] = static_cast<T>(op(d[i], s[i]));
}

template <typename T, typename Op>
void Loop2C(int32_t n, T* d, T s, Op op) {
  for (int32_t i = 0; i < n; ++i) d[i] = static_cast<T>(op(d[i], s));
}

// Dispatches a two-operand code to a loop specialised for it; `apply` gets
// the operation as a callable on (D, S).
template <typename T, typename Apply>
void Rop2(uint32_t code, Apply apply) {
  // Only the low byte selects: 0x10C runs as 12, while 0x1C matches no case and leaves D alone.
  switch (code & 0xFF) {
    case 0: apply([](T, T) { return T(0); }); break;
    // Byte operands are promoted to int before the complement, so the cast back to T drops the
    // extra high bits.
    case 1: apply([](T d, T s) { return T(~(d | s)); }); break;
    case 2: apply([](T d, T s) { return T(d & ~s); }); break;
    case 3: apply([](T, T s) { return T(~s); }); break;
    // Code 4 has only bit 2 set, and 2 s + d = 2 means s = 1 and d = 0, hence ~d & s.
    case 4: apply([](T d, T s) { return T(~d & s); }); break;
    case 5: apply([](T d, T) { return T(~d); }); break;
    case 6: apply([](T d, T s) { return T(d ^ s); }); break;
    case 7: apply([](T d, T s) { return T(~(d & s)); }); break;
    case 8: apply([](T d, T s) { return T(d & s); }); break;
    case 9: apply([](T d, T s) { return T(~(d ^ s)); }); break;
    case 10: break;  // D stays; nothing is written
    case 11: apply([](T d, T s) { return T(d | ~s); }); break;
    case 12: apply([](T, T s) { return s; }); break;
    case 13: apply([](T d, T s) { return T(~d | s); }); break;
    case 14: apply([](T d, T s) { return T(d | s); }); break;
    case 15: apply([](T, T) { return T(~T(0)); }); break;
    default: break;
  }
}

// The cases are closed forms that must agree with the general loop below; any code without one
// falls through to it. That loop loads all three operands for every element, so S and P must be
// readable there even when the code ignores one.
template <typename T>
void Rop3(int32_t n, T* d, const T* s, const T* p, uint32_t code) {
  code &= 0xFF;
  switch (code) {
    case 0x00: for (int32_t i = 0; i < n; ++i) d[i] = 0; return;
    case 0xFF: for (int32_t i = 0; i < n; ++i) d[i] = T(~T(0)); return;
    case 0xAA: return;
    case 0xCC: for (int32_t i = 0; i < n; ++i) d[i] = s[i]; return;
    case 0xF0: for (int32_t i = 0; i < n; ++i) d[i] = p[i]; return;
    case 0x33: for (int32_t i = 0; i < n; ++i) d[i] = T(~s[i]); return;
    case 0x0F: for (int32_t i = 0; i < n; ++i) d[i] = T(~p[i]); return;
    case 0x55: for (int32_t i = 0; i < n; ++i) d[i] = T(~d[i]); return;
    case 0x66: for (int32_t i = 0; i < n; ++i) d[i] = T(d[i] ^ s[i]); return;
    case 0x5A: for (int32_t i = 0; i < n; ++i) d[i] = T(d[i] ^ p[i]); return;
    case 0x88: for (int32_t i = 0; i < n; ++i) d[i] = T(d[i] & s[i]); return;
    case 0xEE: for (int32_t i = 0; i < n; ++i) d[i] = T(d[i] | s[i]); return;
    case 0xC0: for (int32_t i = 0; i < n; ++i) d[i] = T(p[i] & s[i]); return;
    // 0xFB has only bit 2 clear: the result is 0 just where p = 0, s = 1 and d = 0.
    case 0xFB: for (int32_t i = 0; i < n; ++i) d[i] = T(d[i] | p[i] | T(~s[i])); return;
    // S selects bit by bit: D stays where S is 1, P is taken where it is 0.
    case 0xB8: for (int32_t i = 0; i < n; ++i) d[i] = T((d[i] & s[i]) | (p[i] & ~s[i])); return;
    default: break;
  }
  // The general rule: the sum of the code's minterms.
  for (int32_t i = 0; i < n; ++i) {
    const T dv = d[i], sv = s[i], pv = p[i];
    T r = 0;
    for (int m = 0; m < 8; ++m) {
      if ((code >> m) & 1) {
        // Term m is 1 only at bits where p, s and d spell m, so at most one term applies per bit.
        // With code 0x96, p = 1, s = 0, d = 0 gives m = 4, whose bit is set, so the result is 1.
        r = T(r | ((m & 4 ? pv : T(~pv)) & (m & 2 ? sv : T(~sv)) & (m & 1 ? dv : T(~dv))));
      }
    }
    d[i] = r;
  }
}

}  // namespace

int RND_Rop2Words(int32_t count, uint32_t* d, const uint32_t* s, uint32_t code) {
  // The generic lambda is instantiated once per operation; for code 10 it is never called.
  Rop2<uint32_t>(code, [&](auto op) { Loop2(count, d, s, op); });
  return 0;
}

int RND_Rop2WordsConst(int32_t count, uint32_t* d, uint32_t s, uint32_t code) {
  Rop2<uint32_t>(code, [&](auto op) { Loop2C(count, d, s, op); });
  return 0;
}

int RND_Rop2Bytes(int32_t count, uint8_t* d, const uint8_t* s, uint32_t code) {
  Rop2<uint8_t>(code, [&](auto op) { Loop2(count, d, s, op); });
  return 0;
}

int RND_Rop3Words(int32_t count, uint32_t* d, const uint32_t* s, const uint32_t* p,
                  uint32_t code) {
  Rop3(count, d, s, p, code);
  return 0;
}

int RND_Rop3Bytes(int32_t count, uint8_t* d, const uint8_t* s, const uint8_t* p, uint32_t code) {
  Rop3(count, d, s, p, code);
  return 0;
}
