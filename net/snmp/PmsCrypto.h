// The cryptographic primitives of the user-based security model (hash,
// password expansion, HMAC, DES-CBC, AES-128-CFB, random bytes) over the
// platform's cryptographic providers, bound by name from "advapi32".
//
// Every primitive binds first; without the providers' entry points it
// answers -66 (the ciphers: result -1 and code -66).  A provider failure
// gives -1.  All calls are serialised under one lock, which also guards the
// three provider contexts (hashing and random bytes, DES, AES).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pmc {

constexpr int32_t kCryptoUnavailable = -66;
// Hash selectors, as the authentication protocols number them.
constexpr int32_t kCryptoMd5 = 1;
constexpr int32_t kCryptoSha1 = 2;
// The password expansion of the security model.
constexpr size_t kCryptoExpandedLength = 0x100000;

// 1 when the library is bound (the Crypt functions may still be missing).
int32_t pmc_bind_advapi();
bool pmc_crypto_available();

// The digest of PASS repeated to exactly EXPANDED bytes; PASS not empty.
// LENGTH holds OUT's size and receives the digest's.
int32_t pmc_crypto_hash_expanded(int32_t hash, size_t expanded, const uint8_t* pass, size_t pass_length, uint8_t* out,
                                 size_t* length);
int32_t pmc_crypto_hash(int32_t hash, const uint8_t* data, size_t data_length, uint8_t* out, size_t* length);
// HMAC over a 64-byte block; the full digest is written.
int32_t pmc_crypto_hmac(int32_t hash, const uint8_t* key, size_t key_length, const uint8_t* data, size_t data_length,
                        uint8_t* out, size_t* length);
// The number of bytes written (a short last block of an encryption padded
// with bytes counting the padding), or -1 with CODE set.
int32_t pmc_crypto_des_encrypt(const uint8_t* data, uint8_t* out, size_t length, const uint8_t key[8],
                               const uint8_t iv[8], int32_t* code);
int32_t pmc_crypto_des_decrypt(const uint8_t* data, uint8_t* out, size_t length, const uint8_t key[8],
                               const uint8_t iv[8], int32_t* code);
int32_t pmc_crypto_aes_encrypt(const uint8_t* data, uint8_t* out, size_t length, const uint8_t key[16],
                               const uint8_t iv[16], int32_t* code);
int32_t pmc_crypto_aes_decrypt(const uint8_t* data, uint8_t* out, size_t length, const uint8_t key[16],
                               const uint8_t iv[16], int32_t* code);
int32_t pmc_crypto_random(uint8_t* out, size_t length);

}  // namespace pmc
