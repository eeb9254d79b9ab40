// The scrambled text form of stored password-type settings: the bytes are
// XORed with a repeating four-byte key and written as Base64.  It keeps a
// value from being read at a glance in a settings file; it is not
// protection, and nothing in the package treats it as such.
//
// The key is a setting: VOR_SCRAMBLE_KEY, eight hexadecimal digits (byte 0
// first), read once per process.  When it is unset or malformed the
// default key 5A C3 1E 96 is used, the one every installation shares, so
// values stored by one build stay readable by another.
//
// Every routine answers 0, -1 for a null pointer, -2 for a length or
// capacity that is not positive, -3 when the output does not fit.
#pragma once

#include <array>
#include <cstdint>

constexpr std::array<uint8_t, 4> kDefaultScrambleKey = {0x5A, 0xC3, 0x1E, 0x96};

// The key in force.
std::array<uint8_t, 4> SCR_GetKey();
// Replaces the key for this process (tests); SCR_ResetKey goes back to the
// setting.
void SCR_SetKey(const std::array<uint8_t, 4>& key);
void SCR_ResetKey();

// XORs byte i with key byte i mod 4; its own inverse.  *written counts the
// bytes written (also on -3: the groups that fitted).
int SCR_Scramble(const uint8_t* src, int length, uint8_t* dst, int* written, int capacity);
// Standard Base64 with '=' padding, no terminator; 4 x ceil(n / 3)
// characters.  The capacity must be at least the larger of n x 4 / 3 + 1 and
// 4 x ceil(n / 3).
int SCR_Base64Encode(const uint8_t* src, int length, char* dst, int* written, int capacity);
// Decodes what SCR_Base64Encode writes, skipping white space; stops at a
// zero character, at padding or after (length + 3) / 4 x 4 source bytes.
// The capacity must be at least (length + 3) / 4 x 3.
int SCR_Base64Decode(const char* src, int length, uint8_t* dst, int* written, int capacity);
// Characters 9 to 13 and 32.
bool SCR_IsSpace(int c);
