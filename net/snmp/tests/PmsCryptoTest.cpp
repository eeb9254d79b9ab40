// The security model's primitives against published vectors, Net-SNMP's
// own password-to-key function and libcrypto's AES-CFB.
#include <gtest/gtest.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/snmp/PmsCrypto.h"

namespace pmc {
namespace {

using Bytes = std::vector<uint8_t>;

// Reads two digits per byte and stops at the end of the string; an odd last digit is dropped
// without notice. A pair that does not start as a number makes std::stoi throw, which fails the
// test.
Bytes hex(const char* h) {
  Bytes b;
  for (; h[0] != '\0' && h[1] != '\0'; h += 2) b.push_back(static_cast<uint8_t>(std::stoi(std::string(h, 2), nullptr, 16)));
  return b;
}

// The terminating zero is left out, since it would change every digest.
Bytes text(const char* t) { return Bytes(t, t + std::strlen(t)); }

TEST(PmsCrypto, PasswordToKeyMatchesThePublishedKeysAndNetSnmp) {
  const struct {
    int32_t hash;
    const oid* proto;
    size_t proto_length;
    const char* ku;         // maplesyrup
    const char* localised;  // for engine 00..02
  } cases[] = {
      {kCryptoMd5, usmHMACMD5AuthProtocol, USM_AUTH_PROTO_MD5_LEN, "9faf3283884e92834ebc9847d8edd963",
       "526f5eed9fcce26f8964c2930787d82b"},
      {kCryptoSha1, usmHMACSHA1AuthProtocol, USM_AUTH_PROTO_SHA_LEN, "9fb5cc0381497b3793528939ff788d5d79145211",
       "6695febc9288e36282235fc7151f128497b38f3f"},
  };
  const Bytes pass = text("maplesyrup");
  const Bytes engine = hex("000000000000000000000002");
  for (const auto& c : cases) {
    uint8_t ku[20];
    // Set to the room in the buffer before the call; afterwards it holds the digest length, 16 for
    // MD5 and 20 for SHA-1.
    size_t n = sizeof ku;
    // The password is repeated until the expanded length is filled, and that stream is hashed. The
    // result agrees with Net-SNMP only if both sides expand to the same length.
    ASSERT_EQ(pmc_crypto_hash_expanded(c.hash, kCryptoExpandedLength, pass.data(), pass.size(), ku, &n), 0);
    EXPECT_EQ(Bytes(ku, ku + n), hex(c.ku));
    u_char theirs[USM_AUTH_KU_LEN];
    size_t their_length = sizeof theirs;
    ASSERT_EQ(generate_Ku(c.proto, static_cast<u_int>(c.proto_length), pass.data(), pass.size(), theirs, &their_length),
              SNMPERR_SUCCESS);
    // The published key shows the result is right for this password; Net-SNMP's answer checks it
    // against a second implementation.
    EXPECT_EQ(Bytes(ku, ku + n), Bytes(theirs, theirs + their_length));
    // Localised: the digest of key, engine and key.
    Bytes joined(ku, ku + n);
    // The engine identifier goes between two copies of the key, so the input is 16 + 12 + 16 = 44
    // bytes for MD5 and 20 + 12 + 20 = 52 for SHA-1. This ties the key to one engine.
    joined.insert(joined.end(), engine.begin(), engine.end());
    joined.insert(joined.end(), ku, ku + n);
    uint8_t kul[20];
    size_t m = sizeof kul;
    ASSERT_EQ(pmc_crypto_hash(c.hash, joined.data(), joined.size(), kul, &m), 0);
    EXPECT_EQ(Bytes(kul, kul + m), hex(c.localised));
  }
  uint8_t out[20];
  size_t n = sizeof out;
  // An empty password has nothing to repeat, so it is refused before any expansion.
  EXPECT_EQ(pmc_crypto_hash_expanded(kCryptoMd5, kCryptoExpandedLength, pass.data(), 0, out, &n), -2);
}

TEST(PmsCrypto, HmacMatchesThePublishedVectors) {
  // Longer than the 64-byte block of both hashes, so HMAC has to hash the key before using it.
  const Bytes long_key(80, 0xaa);
  const struct {
    int32_t hash;
    Bytes key;
    Bytes data;
    const char* mac;
  } cases[] = {
      {kCryptoMd5, Bytes(16, 0x0b), text("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d"},
      {kCryptoMd5, text("Jefe"), text("what do ya want for nothing?"), "750c783e6ab0b503eaa86e310a5db738"},
      {kCryptoMd5, long_key, text("Test Using Larger Than Block-Size Key - Hash Key First"),
       "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {kCryptoSha1, Bytes(20, 0x0b), text("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
      {kCryptoSha1, text("Jefe"), text("what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {kCryptoSha1, long_key, text("Test Using Larger Than Block-Size Key - Hash Key First"),
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
  };
  for (const auto& c : cases) {
    uint8_t mac[20];
    size_t n = sizeof mac;
    // The full digest comes back, 16 or 20 bytes; a caller that needs a shorter code has to cut it
    // itself.
    ASSERT_EQ(pmc_crypto_hmac(c.hash, c.key.data(), c.key.size(), c.data.data(), c.data.size(), mac, &n), 0);
    EXPECT_EQ(Bytes(mac, mac + n), hex(c.mac)) << c.mac;
  }
}

TEST(PmsCrypto, HmacWithALongKeyEqualsHmacWithItsDigest) {
  Bytes key(100);
  // The values wrap at 256, so byte 37 is 260 - 256 = 4. A varied key shows up bytes that are
  // skipped or read out of order, which a constant one would hide.
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
  const Bytes data = text("some message");
  for (int32_t hash : {kCryptoMd5, kCryptoSha1}) {
    uint8_t digest[20], a[20], b[20];
    size_t dn = sizeof digest, an = sizeof a, bn = sizeof b;
    ASSERT_EQ(pmc_crypto_hash(hash, key.data(), key.size(), digest, &dn), 0);
    ASSERT_EQ(pmc_crypto_hmac(hash, key.data(), key.size(), data.data(), data.size(), a, &an), 0);
    // A key of 100 bytes is replaced by its digest inside HMAC, so passing that digest as the key
    // must give the same result. The length passed is dn, not the size of the array.
    ASSERT_EQ(pmc_crypto_hmac(hash, digest, dn, data.data(), data.size(), b, &bn), 0);
    EXPECT_EQ(Bytes(a, a + an), Bytes(b, b + bn));
  }
}

TEST(PmsCrypto, AesCfbMatchesTheStandardAndLibcrypto) {
  // With an all-zero input the first block is the cipher of the IV: the
  // FIPS 197 example block.
  const Bytes key = hex("000102030405060708090a0b0c0d0e0f");
  const Bytes block = hex("00112233445566778899aabbccddeeff");
  uint8_t zero[16] = {}, out[16];
  // Starts at 1, so the check for 0 below proves that the call writes it.
  int32_t code = 1;
  // CFB encrypts the IV and XORs the result with the input, so the example's plain block is passed
  // as the IV.
  ASSERT_EQ(pmc_crypto_aes_encrypt(zero, out, 16, key.data(), block.data(), &code), 16);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Bytes(out, out + 16), hex("69c4e0d86a7b0430d8cdb78070b4c55a"));

  // A full block and 4 bytes, less than one block, and three full blocks: CFB must keep the length
  // in each case.
  for (size_t length : {20u, 1u, 48u}) {
    Bytes plain(length);
    for (size_t i = 0; i < length; ++i) plain[i] = static_cast<uint8_t>(i * 13 + 5);
    // The extra 16 bytes act as a guard. Code that wrote whole blocks would turn 20 bytes into 32
    // and overwrite the marker at position 20.
    Bytes mine(length + 16, 0xEE), back(length);
    ASSERT_EQ(pmc_crypto_aes_encrypt(plain.data(), mine.data(), length, key.data(), block.data(), &code),
              static_cast<int32_t>(length));
    EXPECT_EQ(mine[length], 0xEE) << "wrote past the data";
    Bytes theirs(length + 16);
    int n = 0;
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(c, EVP_aes_128_cfb128(), nullptr, key.data(), block.data());
    // No final call is needed: in this mode libcrypto returns every byte at once, so n equals the
    // length.
    EVP_EncryptUpdate(c, theirs.data(), &n, plain.data(), static_cast<int>(length));
    EVP_CIPHER_CTX_free(c);
    EXPECT_EQ(Bytes(mine.begin(), mine.begin() + static_cast<long>(length)),
              Bytes(theirs.begin(), theirs.begin() + n));
    // Decryption starts from the same IV, and the output buffer has exactly the data length, with
    // no room for padding.
    ASSERT_EQ(pmc_crypto_aes_decrypt(mine.data(), back.data(), length, key.data(), block.data(), &code),
              static_cast<int32_t>(length));
    EXPECT_EQ(back, plain);
  }
}

TEST(PmsCrypto, DesCbcMatchesThePublishedBlockAndRoundTrips) {
  const Bytes key = hex("133457799bbcdff1");
  // With a zero IV the first CBC block is the plain cipher of the input, which allows a comparison
  // with a published single-block result.
  const uint8_t zero_iv[8] = {};
  const Bytes plain = hex("0123456789abcdef");
  uint8_t out[8];
  int32_t code = 1;
  // Returns 8, not 16: input that already fills its last block gets no padding block.
  ASSERT_EQ(pmc_crypto_des_encrypt(plain.data(), out, 8, key.data(), zero_iv, &code), 8);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Bytes(out, out + 8), hex("85e813540f0ab405"));

  const Bytes iv = hex("fedcba9876543210");
  // 13 bytes leave the second block 3 short, so three bytes of value 3 are added and 16 come out.
  // The output buffer must have room for the rounded-up length.
  Bytes data(13);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x30 + i);
  Bytes cipher(16), back(16);
  // A short last block is padded with bytes counting the padding.
  ASSERT_EQ(pmc_crypto_des_encrypt(data.data(), cipher.data(), data.size(), key.data(), iv.data(), &code), 16);
  // Decryption returns all 16 bytes with the padding still in place, so the caller has to know
  // where the data ends.
  ASSERT_EQ(pmc_crypto_des_decrypt(cipher.data(), back.data(), 16, key.data(), iv.data(), &code), 16);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 13), data);
  EXPECT_EQ(Bytes(back.begin() + 13, back.end()), Bytes(3, 3));
  // Chained: the second block depends on the first.
  Bytes twice(16, 0x41), c2(16);
  ASSERT_EQ(pmc_crypto_des_encrypt(twice.data(), c2.data(), 16, key.data(), iv.data(), &code), 16);
  // Both plain blocks are equal, so equal cipher blocks would mean that each was encrypted on its
  // own.
  EXPECT_NE(Bytes(c2.begin(), c2.begin() + 8), Bytes(c2.begin() + 8, c2.end()));
}

TEST(PmsCrypto, RandomBytesDiffer) {
  // Both buffers start as zeros, so a call that reports success without writing leaves them equal
  // and fails the test. Two real random values of 16 bytes match with a chance of 1 in 2^128.
  uint8_t a[16] = {}, b[16] = {};
  ASSERT_EQ(pmc_crypto_random(a, sizeof a), 0);
  ASSERT_EQ(pmc_crypto_random(b, sizeof b), 0);
  EXPECT_NE(Bytes(a, a + 16), Bytes(b, b + 16));
}

}  // namespace
}  // namespace pmc
