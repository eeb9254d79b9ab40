// Monitor utilities: CRC-16/ARC against a bitwise reference, both job
// identifier forms, growing buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "langmon/LM_Util.h"

namespace {

// Bitwise CRC-16/ARC written from its definition, independent of the
// monitor's nibble tables.
uint16_t ReferenceCrc(const std::string& s) {
  uint16_t crc = 0;
  for (unsigned char c : s) {
    crc ^= c;
    // The register shifts right, so 0xA001 is the polynomial 0x8005 with its bits reversed, and
    // the bit to test is the lowest one.
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

uint16_t Crc(const std::string& s) { return LmCrc16(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

TEST(LmCrc, PublishedCheckValueAndReference) {
  EXPECT_EQ(Crc("123456789"), 0xBB3D);
  // The empty string must give the start value 0, and the bytes above 0x7F would show up a sign
  // extension on the way into the CRC.
  for (const char* s : {"", "PC", "********", "WORKSTATION-0042", "\xFF\x80\x01"}) EXPECT_EQ(Crc(s), ReferenceCrc(s)) << s;
}

// chars3to12 holds the first five bytes of the name as ten hex digits, padded with zeros: "PC"
// gives 50 43 00 00 00. crcOf is what the CRC runs over, the whole name or eight asterisks when
// there is no name.
struct HostIdCase {
  const char* name;  // nullptr: the name cannot be read
  const char* chars3to12;
  const char* crcOf;
};

TEST(LmJobId, HostFormFields) {
  const HostIdCase cases[] = {
      {"PC", "5043000000", "PC"},
      {"ABCDEFG", "4142434445", "ABCDEFG"},
      {"\xC4X", "FF58000000", "\xC4X"},
      {"", "0000000000", "********"},
      {nullptr, "0000000000", "********"},
  };
  for (const HostIdCase& c : cases) {
    KRN_SetComputerName(c.name != nullptr ? c.name : "");
    KRN_FailComputerName(c.name == nullptr);
    char id[kLmIdChars + 1];
    LmMakeJobIdFromHostAt(id, 0x00ABCDEF);
    char crc[8];
    std::snprintf(crc, sizeof crc, "%04X", ReferenceCrc(c.crcOf));
    // The parts add up to 24 characters: "03", ten digits of the name, four of the CRC and eight
    // of the tick.
    EXPECT_EQ(std::string(id), std::string("03") + c.chars3to12 + crc + "00ABCDEF") << (c.name ? c.name : "(none)");
  }
  KRN_FailComputerName(false);
  KRN_SetComputerName(nullptr);
}

TEST(LmJobId, SameTickSameIdOtherTickOther) {
  KRN_SetComputerName("PC");
  char a[kLmIdChars + 1], b[kLmIdChars + 1], c[kLmIdChars + 1];
  LmMakeJobIdFromHostAt(a, 1000);
  LmMakeJobIdFromHostAt(b, 1000);
  LmMakeJobIdFromHostAt(c, 1001);
  EXPECT_STREQ(a, b);
  EXPECT_STRNE(a, c);
  EXPECT_EQ(std::strlen(a), 24u);
  KRN_SetComputerName(nullptr);
}

TEST(LmJobId, GuidFormIsUpperHexUpTo32) {
  // The length varies from one GUID to the next, so a single round would prove little.
  for (int i = 0; i < 32; ++i) {
    char id[kLmIdChars + 1];
    LmMakeJobIdFromGuid(id);
    const size_t n = std::strlen(id);
    EXPECT_GE(n, 24u);  // 8 + 4 + 4 and eight digits of at least one
    EXPECT_LE(n, 32u);
    EXPECT_EQ(std::strspn(id, "0123456789ABCDEF"), n);
  }
}

TEST(LmBuffers, AppendDropAndIdentifierCut) {
  uint8_t* buf = nullptr;
  DWORD len = 0;
  ASSERT_TRUE(LmBufferAppend(&buf, &len, reinterpret_cast<const uint8_t*>("abcdef"), 6));
  ASSERT_TRUE(LmBufferAppend(&buf, &len, reinterpret_cast<const uint8_t*>("gh"), 2));
  ASSERT_TRUE(LmBufferDropFront(&buf, &len, 3));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), len), "defgh");
  // Dropping 99 of the 5 bytes left is no error: the buffer ends empty with a null pointer.
  ASSERT_TRUE(LmBufferDropFront(&buf, &len, 99));
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(buf, nullptr);
  char field[kLmIdChars + 1];
  LmCopyId(field, std::string(200, 'x').c_str());
  EXPECT_EQ(std::strlen(field), kLmIdChars);
}

}  // namespace
