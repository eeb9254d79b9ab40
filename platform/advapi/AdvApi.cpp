// The cryptographic-provider entry points over libcrypto: contexts, MD5 and
// SHA-1 hashes, an RSA key-exchange key per context, session keys imported
// from simple blobs wrapped with it, DES and AES-128 block encryption with
// the chaining state kept in the key between calls, and random bytes.
//
// Handles are the addresses of the objects behind them.  A failing call
// returns FALSE.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/advapi/CryptApi.h"

namespace {

// Codes from 0x8009 upwards follow the platform's cryptographic error numbers, while the small
// ones below are its general system errors. Both kinds go through fail(), so a caller sees FALSE
// whichever was stored.
constexpr uint32_t kBadAlgorithm = 0x80090008;  // NTE_BAD_ALGID
constexpr uint32_t kNoKey = 0x8009000D;         // NTE_NO_KEY
constexpr uint32_t kBadData = 0x80090005;       // NTE_BAD_DATA
constexpr uint32_t kBadKeyset = 0x80090016;     // NTE_BAD_KEYSET
constexpr uint32_t kBadType = 0x8009000A;       // NTE_BAD_TYPE
constexpr int kExchangeBits = 1024;

constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_MORE_DATA = 234;

// The stand-in's own last error: the library that binds it reads only the
// results.
thread_local uint32_t last_error = 0;

// Stores the code for the current thread and yields FALSE, so an entry point can leave with
// "return fail(code)". A successful call doesn't reset last_error, so the value means something
// only right after a failure.
BOOL fail(uint32_t error) {
  last_error = error;
  return 0;
}

struct Key;

// Holds the context's type and its one RSA exchange key. The type is kept because CryptImportKey
// accepts AES keys just for PROV_RSA_AES. The provider owns the exchange key, and the key handles
// that CryptGetUserKey gives out borrow it.
struct Provider {
  DWORD type;
  EVP_PKEY* exchange = nullptr;
  ~Provider() { EVP_PKEY_free(exchange); }
};

// One type serves two kinds of key. An exchange key has rsa set and an empty secret; an imported
// session key has rsa null and its 8 or 16 raw bytes in secret. The entry points tell them apart
// by these two fields, so exactly one of them must be filled.
struct Key {
  ALG_ID alg = 0;
  EVP_PKEY* rsa = nullptr;  // the exchange key (not owned: the provider's)
  std::vector<BYTE> secret;
  DWORD mode = CRYPT_MODE_CBC;
  // Kept apart from feedback so that the chain can be restarted: a final call, a new IV or a
  // change of mode copies iv back into feedback.
  std::vector<BYTE> iv;        // as set
  std::vector<BYTE> feedback;  // the chaining state between calls
  ~Key() { std::fill(secret.begin(), secret.end(), 0); }
  // Meaningful for session keys alone: 8 for DES, 16 for AES-128. For an exchange key it would
  // also say 16, so callers rule that kind out first.
  size_t block() const { return alg == CALG_DES ? 8 : 16; }
};

// An empty digest marks a hash that still takes data. Once CryptGetHashParam has filled it, the
// context is finished and the stored bytes answer later reads.
struct Hash {
  EVP_MD_CTX* ctx = nullptr;
  std::vector<BYTE> digest;
  ~Hash() { EVP_MD_CTX_free(ctx); }
};

// The provider names this stand-in answers to, with the types that serve
// each (an empty name is the type's default provider).
bool known_provider(const char* name, DWORD type) {
  if (type != PROV_RSA_FULL && type != PROV_RSA_SCHANNEL && type != PROV_DH_SCHANNEL && type != PROV_RSA_AES)
    return false;
  // A missing name picks the default provider of a type that passed the check above.
  // PROV_DH_SCHANNEL can be opened in this way alone, as no name below matches it.
  if (name == nullptr || name[0] == '\0') return true;
  const std::string n = name;
  if (type == PROV_RSA_FULL)
    return n == "Microsoft Enhanced Cryptographic Provider v1.0" || n == "Microsoft Base Cryptographic Provider v1.0";
  if (type == PROV_RSA_SCHANNEL) return n == "Microsoft RSA SChannel Cryptographic Provider";
  if (type == PROV_RSA_AES) return n == "Microsoft Enhanced RSA and AES Cryptographic Provider";
  return false;
}

// Encrypts one raw block with no chaining; CryptEncrypt does the CBC exclusive-or itself. This
// keeps the chaining state in the Key, where it lasts from one call to the next. Both buffers must
// hold block() bytes.
void encrypt_block(const Key& k, const BYTE* in, BYTE* out) {
  if (k.alg == CALG_DES) {
    DES_cblock key;
    std::memcpy(key, k.secret.data(), 8);
    DES_key_schedule ks;
    // The unchecked form takes the 8 bytes as they are, without refusing a key for wrong parity
    // bits or for being on the weak-key list.
    DES_set_key_unchecked(&key, &ks);
    DES_cblock block, result;
    std::memcpy(block, in, 8);
    DES_ecb_encrypt(&block, &result, &ks, DES_ENCRYPT);
    std::memcpy(out, result, 8);
    return;
  }
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  int n = 0;
  EVP_EncryptInit_ex(c, EVP_aes_128_ecb(), nullptr, k.secret.data(), nullptr);
  // With padding left on, libcrypto would treat the block as part of a padded message. Padding is
  // added in CryptEncrypt instead, so 16 bytes in must give 16 bytes out here.
  EVP_CIPHER_CTX_set_padding(c, 0);
  EVP_EncryptUpdate(c, out, &n, in, 16);
  EVP_CIPHER_CTX_free(c);
}

// The inverse of encrypt_block for a single block, again without chaining. CryptDecrypt applies
// the feedback to the result afterwards.
void decrypt_block(const Key& k, const BYTE* in, BYTE* out) {
  if (k.alg == CALG_DES) {
    DES_cblock key;
    std::memcpy(key, k.secret.data(), 8);
    DES_key_schedule ks;
    DES_set_key_unchecked(&key, &ks);
    DES_cblock block, result;
    std::memcpy(block, in, 8);
    DES_ecb_encrypt(&block, &result, &ks, DES_DECRYPT);
    std::memcpy(out, result, 8);
    return;
  }
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  int n = 0;
  EVP_DecryptInit_ex(c, EVP_aes_128_ecb(), nullptr, k.secret.data(), nullptr);
  // Without this, libcrypto would hold back the last full block until a final call, waiting to
  // strip padding from it, and out would stay unwritten.
  EVP_CIPHER_CTX_set_padding(c, 0);
  EVP_DecryptUpdate(c, out, &n, in, 16);
  EVP_CIPHER_CTX_free(c);
}

// Wraps a short message, such as a session key, with the exchange key, in place. The first
// EVP_PKEY_encrypt call has no output buffer and just reports the size: 128 bytes for a 1024-bit
// key. A null data pointer stops there and returns that size in length. PKCS #1 padding takes at
// least 11 bytes, so such a key wraps at most 117 bytes.
BOOL rsa_encrypt(Key* k, BYTE* data, DWORD* length, DWORD size) {
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(k->rsa, nullptr);
  size_t out = 0;
  BOOL ok = c != nullptr && EVP_PKEY_encrypt_init(c) > 0 && EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PADDING) > 0 &&
            EVP_PKEY_encrypt(c, nullptr, &out, data, *length) > 0;
  if (ok && data != nullptr && out <= size) {
    // The result goes to a separate buffer because data is still the input of this call, and
    // because it has to be reversed on its way back.
    std::vector<BYTE> buf(out);
    ok = EVP_PKEY_encrypt(c, buf.data(), &out, data, *length) > 0;
    // Key blobs carry the wrapped key least significant byte first.
    if (ok) std::reverse_copy(buf.begin(), buf.begin() + static_cast<long>(out), data);
  } else if (ok && data != nullptr) {
    ok = fail(ERROR_MORE_DATA);
  }
  EVP_PKEY_CTX_free(c);
  if (ok) *length = static_cast<DWORD>(out);
  return ok ? 1 : fail(kBadData);
}

}  // namespace

#pragma GCC visibility push(default)
extern "C" {

// Creates a context that has no exchange key yet; CryptGenKey must run before CryptGetUserKey can
// succeed. Named key containers are refused, as is a flag other than CRYPT_NEWKEYSET, which is
// accepted but changes nothing.
BOOL CryptAcquireContextA(HCRYPTPROV* prov, LPCSTR container, LPCSTR name, DWORD type, DWORD flags) {
  if (prov == nullptr || container != nullptr || (flags & ~CRYPT_NEWKEYSET) != 0) return fail(ERROR_INVALID_PARAMETER);
  if (!known_provider(name, type)) return fail(kBadKeyset);
  auto* p = new (std::nothrow) Provider{type};
  if (p == nullptr) return fail(ERROR_NOT_ENOUGH_MEMORY);
  *prov = reinterpret_cast<HCRYPTPROV>(p);
  return 1;
}

// Deletes the provider together with its exchange key. Key handles from CryptGetUserKey point at
// that same RSA key, so they must not be used for encryption or import after this. Session keys
// hold their own bytes and don't depend on the provider.
BOOL CryptReleaseContext(HCRYPTPROV prov, DWORD) {
  if (prov == 0) return fail(ERROR_INVALID_HANDLE);
  delete reinterpret_cast<Provider*>(prov);
  return 1;
}

// Starts an MD5 or SHA-1 hash. Keyed hashes aren't offered, so key must be 0. The unique_ptr frees
// the object if libcrypto fails, and ownership passes to the handle only at release(), to end in
// CryptDestroyHash.
BOOL CryptCreateHash(HCRYPTPROV prov, ALG_ID alg, HCRYPTKEY key, DWORD, HCRYPTHASH* out) {
  if (prov == 0 || out == nullptr || key != 0) return fail(ERROR_INVALID_PARAMETER);
  const EVP_MD* md = alg == CALG_MD5 ? EVP_md5() : alg == CALG_SHA1 ? EVP_sha1() : nullptr;
  if (md == nullptr) return fail(kBadAlgorithm);
  auto h = std::make_unique<Hash>();
  h->ctx = EVP_MD_CTX_new();
  if (h->ctx == nullptr || EVP_DigestInit_ex(h->ctx, md, nullptr) <= 0) return fail(ERROR_NOT_ENOUGH_MEMORY);
  *out = reinterpret_cast<HCRYPTHASH>(h.release());
  return 1;
}

BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD) {
  auto* h = reinterpret_cast<Hash*>(hash);
  if (h == nullptr || (data == nullptr && length != 0)) return fail(ERROR_INVALID_PARAMETER);
  // Reading the value finalised the libcrypto context, so it can't take more data; a new hash has
  // to be created instead.
  if (!h->digest.empty()) return fail(0x80090003);  // NTE_BAD_HASH_STATE: the value was read
  return EVP_DigestUpdate(h->ctx, data, length) > 0 ? 1 : fail(kBadData);
}

// The first call finalises the hash and caches the digest, even when it just asks for the size
// with a null out. That closes the hash to CryptHashData. Later calls copy the cached bytes, so
// asking for the size and then the value works: 16 bytes for MD5, 20 for SHA-1.
BOOL CryptGetHashParam(HCRYPTHASH hash, DWORD param, BYTE* out, DWORD* length, DWORD) {
  auto* h = reinterpret_cast<Hash*>(hash);
  if (h == nullptr || length == nullptr || param != HP_HASHVAL) return fail(ERROR_INVALID_PARAMETER);
  if (h->digest.empty()) {
    BYTE d[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    if (EVP_DigestFinal_ex(h->ctx, d, &n) <= 0) return fail(kBadData);
    h->digest.assign(d, d + n);
  }
  const DWORD n = static_cast<DWORD>(h->digest.size());
  if (out == nullptr) {
    *length = n;
    return 1;
  }
  // A short buffer gets the needed size in length and no digest bytes; the cached digest lets the
  // caller try again with more room.
  if (*length < n) {
    *length = n;
    return fail(ERROR_MORE_DATA);
  }
  std::memcpy(out, h->digest.data(), n);
  *length = n;
  return 1;
}

BOOL CryptDestroyHash(HCRYPTHASH hash) {
  if (hash == 0) return fail(ERROR_INVALID_HANDLE);
  delete reinterpret_cast<Hash*>(hash);
  return 1;
}

// Keys come only from simple blobs here.
BOOL CryptDeriveKey(HCRYPTPROV, ALG_ID, HCRYPTHASH, DWORD, HCRYPTKEY*) { return fail(kBadAlgorithm); }

// Gives out a new Key object on each call, to be freed with CryptDestroyKey. It shares the
// provider's RSA key without owning it, so destroying the handle leaves the exchange key in place.
BOOL CryptGetUserKey(HCRYPTPROV prov, DWORD spec, HCRYPTKEY* out) {
  auto* p = reinterpret_cast<Provider*>(prov);
  if (p == nullptr || out == nullptr || spec != AT_KEYEXCHANGE) return fail(ERROR_INVALID_PARAMETER);
  if (p->exchange == nullptr) return fail(kNoKey);
  auto* k = new (std::nothrow) Key;
  if (k == nullptr) return fail(ERROR_NOT_ENOUGH_MEMORY);
  k->alg = CALG_RSA_KEYX;
  k->rsa = p->exchange;
  *out = reinterpret_cast<HCRYPTKEY>(k);
  return 1;
}

// Makes a fresh exchange key for the provider and returns a handle to it through CryptGetUserKey.
// The algorithm argument is compared with AT_KEYEXCHANGE, not with a CALG_ value.
BOOL CryptGenKey(HCRYPTPROV prov, ALG_ID alg, DWORD, HCRYPTKEY* out) {
  auto* p = reinterpret_cast<Provider*>(prov);
  if (p == nullptr || out == nullptr) return fail(ERROR_INVALID_PARAMETER);
  if (alg != AT_KEYEXCHANGE) return fail(kBadAlgorithm);
  EVP_PKEY* pkey = nullptr;
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
  const bool ok = c != nullptr && EVP_PKEY_keygen_init(c) > 0 && EVP_PKEY_CTX_set_rsa_keygen_bits(c, kExchangeBits) > 0 &&
                  EVP_PKEY_keygen(c, &pkey) > 0;
  EVP_PKEY_CTX_free(c);
  if (!ok) return fail(ERROR_NOT_ENOUGH_MEMORY);
  // The old key goes only after the new one exists, so a failed generation leaves the provider as
  // it was. Handles taken earlier still point at the replaced key and must not be used from here
  // on.
  EVP_PKEY_free(p->exchange);
  p->exchange = pkey;
  return CryptGetUserKey(prov, AT_KEYEXCHANGE, out);
}

// Unwraps a session key from a simple blob: an 8-byte header, 4 bytes naming the wrapping
// algorithm, then the RSA-encrypted key. The wrap handle must be an exchange key, since its
// private half does the decryption. The new key starts in CBC mode with an IV of zero bytes until
// CryptSetKeyParam changes them.
BOOL CryptImportKey(HCRYPTPROV prov, const BYTE* blob, DWORD length, HCRYPTKEY wrap, DWORD, HCRYPTKEY* out) {
  auto* p = reinterpret_cast<Provider*>(prov);
  auto* w = reinterpret_cast<Key*>(wrap);
  if (p == nullptr || blob == nullptr || out == nullptr || w == nullptr || w->rsa == nullptr ||
      length < sizeof(BLOBHEADER) + 4)
    return fail(ERROR_INVALID_PARAMETER);
  BLOBHEADER h;
  // Copied out instead of cast, because blob is a plain byte pointer with no promised alignment.
  std::memcpy(&h, blob, sizeof h);
  ALG_ID wrapping = 0;
  std::memcpy(&wrapping, blob + sizeof h, 4);
  if (h.bType != SIMPLEBLOB || h.bVersion != CUR_BLOB_VERSION || wrapping != CALG_RSA_KEYX) return fail(kBadType);
  size_t size = h.aiKeyAlg == CALG_DES ? 8 : h.aiKeyAlg == CALG_AES_128 ? 16 : 0;
  if (size == 0) return fail(kBadAlgorithm);
  if (h.aiKeyAlg == CALG_AES_128 && p->type != PROV_RSA_AES) return fail(kBadAlgorithm);
  std::vector<BYTE> wrapped(blob + sizeof h + 4, blob + length);
  // The blob stores the number least significant byte first, while libcrypto expects the most
  // significant first. This undoes the reversal made in rsa_encrypt.
  std::reverse(wrapped.begin(), wrapped.end());
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(w->rsa, nullptr);
  std::vector<BYTE> raw(static_cast<size_t>(EVP_PKEY_get_size(w->rsa)));
  size_t n = raw.size();
  const bool ok = c != nullptr && EVP_PKEY_decrypt_init(c) > 0 &&
                  EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PADDING) > 0 &&
                  EVP_PKEY_decrypt(c, raw.data(), &n, wrapped.data(), wrapped.size()) > 0;
  EVP_PKEY_CTX_free(c);
  // The unwrapped length must match the algorithm in the header exactly. A blob marked AES-128
  // that unwraps to 8 bytes is refused, not filled up to 16.
  if (!ok || n != size) {
    std::fill(raw.begin(), raw.end(), 0);
    return fail(kBadData);
  }
  auto* k = new (std::nothrow) Key;
  if (k == nullptr) return fail(ERROR_NOT_ENOUGH_MEMORY);
  k->alg = h.aiKeyAlg;
  k->secret.assign(raw.begin(), raw.begin() + static_cast<long>(n));
  std::fill(raw.begin(), raw.end(), 0);
  k->iv.assign(k->block(), 0);
  k->feedback = k->iv;
  *out = reinterpret_cast<HCRYPTKEY>(k);
  return 1;
}

// Works on session keys alone; an exchange key has no secret and is refused. The length argument
// is ignored, so for KP_IV data must hold a whole block (8 or 16 bytes) and for KP_MODE a DWORD.
BOOL CryptSetKeyParam(HCRYPTKEY key, DWORD param, const BYTE* data, DWORD) {
  auto* k = reinterpret_cast<Key*>(key);
  if (k == nullptr || data == nullptr || k->secret.empty()) return fail(ERROR_INVALID_PARAMETER);
  if (param == KP_IV) {
    k->iv.assign(data, data + k->block());
    k->feedback = k->iv;
    return 1;
  }
  if (param == KP_MODE) {
    DWORD mode = 0;
    std::memcpy(&mode, data, sizeof mode);
    if (mode != CRYPT_MODE_CBC && mode != CRYPT_MODE_ECB) return fail(kBadData);
    k->mode = mode;
    // A change of mode restarts the chain at the IV, so feedback from earlier blocks can't leak
    // into the next message.
    k->feedback = k->iv;
    return 1;
  }
  return fail(kBadType);
}

// Encrypts in place. On entry length is the count of plain bytes and size the room in data; on
// success length is the count of encrypted bytes. A long message can be split over calls: those
// before the last must pass whole blocks, and feedback links them. With DES, a final call on 10
// bytes gives (10 / 8 + 1) * 8 = 16 bytes, and one on 16 bytes gives 24.
BOOL CryptEncrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD, BYTE* data, DWORD* length, DWORD size) {
  auto* k = reinterpret_cast<Key*>(key);
  if (k == nullptr || length == nullptr || hash != 0) return fail(ERROR_INVALID_PARAMETER);
  if (k->rsa != nullptr) return rsa_encrypt(k, data, length, size);
  const size_t b = k->block();
  const size_t in = *length;
  // The final call pads with bytes that count the padding (a whole block
  // when the data ends on a block boundary).
  const size_t out = final ? (in / b + 1) * b : in;
  if (!final && in % b != 0) return fail(kBadData);
  if (data == nullptr) {
    *length = static_cast<DWORD>(out);
    return 1;
  }
  if (out > size) {
    *length = static_cast<DWORD>(out);
    return fail(ERROR_MORE_DATA);
  }
  // The value of each added byte is the number added: 10 bytes with DES get six bytes of 6, and 16
  // bytes get eight bytes of 8. CryptDecrypt reads that count back from the last byte.
  if (final) std::memset(data + in, static_cast<int>(out - in), out - in);
  for (size_t at = 0; at < out; at += b) {
    BYTE x[16];
    for (size_t i = 0; i < b; ++i) x[i] = static_cast<BYTE>(data[at + i] ^ (k->mode == CRYPT_MODE_CBC ? k->feedback[i] : 0));
    encrypt_block(*k, x, data + at);
    // In CBC the block just encrypted masks the next one. Keeping it in the key lets a following
    // call go on where this one stopped.
    if (k->mode == CRYPT_MODE_CBC) std::memcpy(k->feedback.data(), data + at, b);
  }
  if (final) k->feedback = k->iv;
  *length = static_cast<DWORD>(out);
  return 1;
}

// Decrypts session-key data in place, undoing CryptEncrypt. Input must be whole blocks, and a
// final call needs at least one, as the padding count sits in the last byte. With DES, 16 bytes
// ending in 6 leave a length of 10.
BOOL CryptDecrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD, BYTE* data, DWORD* length) {
  auto* k = reinterpret_cast<Key*>(key);
  if (k == nullptr || length == nullptr || data == nullptr || hash != 0 || k->rsa != nullptr)
    return fail(ERROR_INVALID_PARAMETER);
  const size_t b = k->block();
  const size_t in = *length;
  if (in % b != 0 || (final && in == 0)) return fail(kBadData);
  for (size_t at = 0; at < in; at += b) {
    BYTE c[16];
    // The encrypted block is saved first because decryption overwrites it in data, yet it's needed
    // as the feedback for the next block.
    std::memcpy(c, data + at, b);
    decrypt_block(*k, c, data + at);
    if (k->mode == CRYPT_MODE_CBC) {
      for (size_t i = 0; i < b; ++i) data[at + i] ^= k->feedback[i];
      std::memcpy(k->feedback.data(), c, b);
    }
  }
  size_t out = in;
  if (final) {
    const BYTE pad = data[in - 1];
    if (pad == 0 || pad > b) return fail(kBadData);
    out -= pad;
    k->feedback = k->iv;
  }
  *length = static_cast<DWORD>(out);
  return 1;
}

BOOL CryptGenRandom(HCRYPTPROV prov, DWORD length, BYTE* out) {
  if (prov == 0 || (out == nullptr && length != 0)) return fail(ERROR_INVALID_PARAMETER);
  return RAND_bytes(out, static_cast<int>(length)) == 1 ? 1 : fail(kBadData);
}

// Frees either kind of key. The RSA key behind an exchange handle stays with its provider.
BOOL CryptDestroyKey(HCRYPTKEY key) {
  if (key == 0) return fail(ERROR_INVALID_HANDLE);
  delete reinterpret_cast<Key*>(key);
  return 1;
}

}  // extern "C"
#pragma GCC visibility pop
