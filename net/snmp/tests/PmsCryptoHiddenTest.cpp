// Without the cryptographic-provider library every primitive says so.
#include <gtest/gtest.h>

#include "net/snmp/PmsCrypto.h"

namespace pmc {
namespace {

// Calls the binding function, then the hash, HMAC, random and cipher functions with valid buffers,
// so that the absent provider is the one reason left for failing. The first group returns the
// unavailable code directly; the ciphers return -1 in place of a length and put the code in their
// last argument, which starts at 0 to prove it gets written.
TEST(PmsCryptoHidden, EveryPrimitiveAnswersUnavailable) {
  EXPECT_EQ(pmc_bind_advapi(), 0);
  EXPECT_FALSE(pmc_crypto_available());
  uint8_t in[16] = {}, out[32] = {}, key[16] = {}, iv[16] = {};
  size_t n = 20;
  EXPECT_EQ(pmc_crypto_hash(kCryptoMd5, in, sizeof in, out, &n), kCryptoUnavailable);
  EXPECT_EQ(pmc_crypto_hash_expanded(kCryptoSha1, 64, in, sizeof in, out, &n), kCryptoUnavailable);
  EXPECT_EQ(pmc_crypto_hmac(kCryptoMd5, key, 16, in, sizeof in, out, &n), kCryptoUnavailable);
  EXPECT_EQ(pmc_crypto_random(out, 8), kCryptoUnavailable);
  using Cipher = int32_t (*)(const uint8_t*, uint8_t*, size_t, const uint8_t*, const uint8_t*, int32_t*);
  for (Cipher c : {static_cast<Cipher>(pmc_crypto_des_encrypt), static_cast<Cipher>(pmc_crypto_des_decrypt),
                   static_cast<Cipher>(pmc_crypto_aes_encrypt), static_cast<Cipher>(pmc_crypto_aes_decrypt)}) {
    int32_t code = 0;
    EXPECT_EQ(c(in, out, 16, key, iv, &code), -1);
    EXPECT_EQ(code, kCryptoUnavailable);
  }
}

}  // namespace
}  // namespace pmc
