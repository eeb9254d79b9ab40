// The security model's primitives over the cryptographic providers.
#include "net/snmp/PmsCrypto.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "net/log/PmcLog.h"
#include "net/sys/PmcLoader.h"
#include "platform/advapi/CryptApi.h"

namespace pmc {

namespace {

// MD5 and SHA-1 both work on 64-byte blocks, so one HMAC block size serves either hash.
constexpr size_t kHmacBlock = 64;
// The longest digest that algorithm_of can select is SHA-1's 20 bytes; MD5 gives 16. Buffers of
// this size hold either.
constexpr size_t kMaxDigest = 20;

// The pointers may be called once crypto is true. With bound alone the library is loaded, but some
// of them can still be null.
struct Api {
  HMODULE module = nullptr;
  bool bound = false;
  bool crypto = false;
  PFN_CryptAcquireContextA acquire = nullptr;
  PFN_CryptCreateHash create_hash = nullptr;
  PFN_CryptHashData hash_data = nullptr;
  PFN_CryptGetHashParam get_hash = nullptr;
  PFN_CryptDeriveKey derive_key = nullptr;
  PFN_CryptGetUserKey get_user_key = nullptr;
  PFN_CryptGenKey gen_key = nullptr;
  PFN_CryptEncrypt encrypt = nullptr;
  PFN_CryptImportKey import_key = nullptr;
  PFN_CryptSetKeyParam set_key_param = nullptr;
  PFN_CryptDecrypt decrypt = nullptr;
  PFN_CryptGenRandom gen_random = nullptr;
  PFN_CryptDestroyKey destroy_key = nullptr;
  PFN_CryptDestroyHash destroy_hash = nullptr;
  PFN_CryptReleaseContext release_context = nullptr;
};

// One provider context with the keys and the hash made in it.
struct Holder {
  // The keys and the hash belong to this context and must be destroyed before it is released, an
  // order that State::drop keeps.
  HCRYPTPROV prov = 0;
  bool acquired = false;
  HCRYPTKEY exchange = 0;
  HCRYPTKEY session = 0;
  // The last digest's hash object stays here until the next digest replaces it or the context is
  // dropped.
  HCRYPTHASH hash = 0;
  int entry = -1;  // the provider table entry it was acquired for
};

// The providers tried, in order; DES marks those serving DES, the others
// serve AES.
struct ProviderEntry {
  bool des;
  DWORD type;
  const char* name;
};
// A null name asks for the default provider of that type. Holder::entry is an index into this
// table, and with_providers skips the rows of the other cipher kind.
constexpr ProviderEntry kProviders[] = {
    {true, PROV_RSA_FULL, "Microsoft Enhanced Cryptographic Provider v1.0"},
    {true, PROV_RSA_FULL, "Microsoft Base Cryptographic Provider v1.0"},
    {true, PROV_RSA_FULL, nullptr},
    {true, PROV_RSA_SCHANNEL, "Microsoft RSA SChannel Cryptographic Provider"},
    {true, PROV_RSA_SCHANNEL, nullptr},
    {true, PROV_DH_SCHANNEL, nullptr},
    {false, PROV_RSA_AES, nullptr},
    {false, PROV_RSA_AES, "Microsoft Enhanced RSA and AES Cryptographic Provider"},
};

// The process-wide state behind all the primitives. The lock guards the entry points and the three
// contexts. It is not recursive, so a public function that holds it must call the _locked helpers
// and not another public function.
struct State {
  std::mutex lock;
  Api api;
  Holder default_context, des, aes;
  ~State() {
    // The contexts go first, because dropping them calls functions that live in the library freed
    // on the next line.
    for (Holder* h : {&default_context, &des, &aes}) drop(h);
    if (api.module != nullptr) pmc_free_library(api.module);
  }
  // Destroys what the context made, then the context, and resets the holder to its unacquired
  // state with entry -1. Without the full set of entry points nothing can have been acquired, so
  // there is nothing to undo.
  void drop(Holder* h) const {
    if (!api.crypto) return;
    if (h->session != 0) api.destroy_key(h->session);
    if (h->exchange != 0) api.destroy_key(h->exchange);
    if (h->hash != 0) api.destroy_hash(h->hash);
    if (h->acquired) api.release_context(h->prov, 0);
    *h = Holder();
  }
};

State& state() {
  static State s;
  return s;
}

template <class F>
bool bind_one(HMODULE m, const char* name, F* out) {
  *out = reinterpret_cast<F>(pmc_get_proc(m, name));
  return *out != nullptr;
}

// Under the lock.
int32_t bind_locked(State& s) {
  // A library that loaded is not loaded again, even if functions were missing. A failed load
  // leaves bound false, so the next call tries once more.
  if (s.api.bound) return 1;
  Api& a = s.api;
  a.module = pmc_load_library("advapi32.dll", kLoadAny);
  if (a.module == nullptr) return 0;
  a.bound = true;
  HMODULE m = a.module;
  bool all = bind_one(m, "CryptAcquireContextA", &a.acquire);
  // The call stands to the left of && so that it runs even after an earlier miss; with the
  // operands swapped, one missing function would leave all the later pointers unbound.
  all = bind_one(m, "CryptCreateHash", &a.create_hash) && all;
  all = bind_one(m, "CryptHashData", &a.hash_data) && all;
  all = bind_one(m, "CryptGetHashParam", &a.get_hash) && all;
  all = bind_one(m, "CryptDeriveKey", &a.derive_key) && all;
  all = bind_one(m, "CryptGetUserKey", &a.get_user_key) && all;
  all = bind_one(m, "CryptGenKey", &a.gen_key) && all;
  all = bind_one(m, "CryptEncrypt", &a.encrypt) && all;
  all = bind_one(m, "CryptImportKey", &a.import_key) && all;
  all = bind_one(m, "CryptSetKeyParam", &a.set_key_param) && all;
  all = bind_one(m, "CryptDecrypt", &a.decrypt) && all;
  all = bind_one(m, "CryptGenRandom", &a.gen_random) && all;
  all = bind_one(m, "CryptDestroyKey", &a.destroy_key) && all;
  all = bind_one(m, "CryptDestroyHash", &a.destroy_hash) && all;
  all = bind_one(m, "CryptReleaseContext", &a.release_context) && all;
  a.crypto = all;
  if (!all) pmc_log_to(g_log_snmp, kLevelError, "%s", "advapi32: cryptographic functions missing");
  // The result reports the library alone, hence 1 even when functions are missing; ready_locked
  // adds the check of crypto.
  return 1;
}

bool ready_locked(State& s) { return bind_locked(s) == 1 && s.api.crypto; }

// Opens a provider context in the holder. Handles of an earlier context are forgotten here and not
// destroyed, so a holder with live keys has to pass through State::drop first, as with_providers
// does.
bool acquire(const Api& a, Holder* h, DWORD type, const char* name) {
  if (h->acquired) a.release_context(h->prov, 0);
  h->acquired = false;
  h->exchange = h->session = 0;
  h->hash = 0;
  // The first call opens the existing default key container; where that fails, for instance
  // because there is none yet, the second creates it.
  if (a.acquire(&h->prov, nullptr, name, type, 0) == 0 && a.acquire(&h->prov, nullptr, name, type, CRYPT_NEWKEYSET) == 0)
    return false;
  h->acquired = true;
  return true;
}

// Hashing and random bytes share this context, which is acquired at the first need and then kept.
bool ensure_default(State& s) {
  return s.default_context.acquired || acquire(s.api, &s.default_context, PROV_RSA_FULL, nullptr);
}

// An unknown selector gives 0, which digest_locked turns into -2.
ALG_ID algorithm_of(int32_t hash) { return hash == kCryptoMd5 ? CALG_MD5 : hash == kCryptoSha1 ? CALG_SHA1 : 0; }

// One digest in the default context.
int32_t digest_locked(State& s, int32_t hash, const uint8_t* data, size_t n, uint8_t* out, size_t* length) {
  const ALG_ID alg = algorithm_of(hash);
  if (alg == 0 || out == nullptr || length == nullptr || (data == nullptr && n != 0)) return -2;
  if (!ensure_default(s)) return -1;
  Holder& h = s.default_context;
  // The previous digest's object is released before its handle is overwritten, and the zero keeps
  // a failed create from leaving a stale handle to be destroyed twice.
  if (h.hash != 0) s.api.destroy_hash(h.hash);
  h.hash = 0;
  // The provider reads this as the capacity of the output and replaces it with the digest's size,
  // so a buffer that is too small makes the call fail instead of being overrun.
  DWORD got = static_cast<DWORD>(*length);
  if (s.api.create_hash(h.prov, alg, 0, 0, &h.hash) == 0 ||
      s.api.hash_data(h.hash, data, static_cast<DWORD>(n), 0) == 0 ||
      s.api.get_hash(h.hash, HP_HASHVAL, out, &got, 0) == 0)
    return -1;
  *length = got;
  return 0;
}

// Imports RAW as a session key of ALG, wrapped with the context's exchange
// key as a simple blob.
bool import_key(const Api& a, Holder* h, const uint8_t* raw, size_t n, ALG_ID alg) {
  // The exchange key is fetched anew for each import, so the handle of the last import is given
  // back first.
  if (h->exchange != 0) a.destroy_key(h->exchange);
  h->exchange = 0;
  // A fresh key container has no exchange key pair yet; one is generated then.
  if (a.get_user_key(h->prov, AT_KEYEXCHANGE, &h->exchange) == 0 &&
      a.gen_key(h->prov, AT_KEYEXCHANGE, CRYPT_EXPORTABLE, &h->exchange) == 0)
    return false;
  DWORD size = static_cast<DWORD>(n);
  // Encrypting with a null buffer just asks for the output size. With a 1024-bit exchange key, a
  // 16-byte session key needs 128 bytes.
  if (a.encrypt(h->exchange, 0, 1, 0, nullptr, &size, 0) == 0) return false;
  // The encryption works in place, so the buffer must hold the larger of the plain key and the
  // wrapped result.
  std::vector<BYTE> wrapped(size > n ? size : n);
  std::memcpy(wrapped.data(), raw, n);
  DWORD used = static_cast<DWORD>(n);
  const bool ok = a.encrypt(h->exchange, 0, 1, 0, wrapped.data(), &used, static_cast<DWORD>(wrapped.size())) != 0;
  // A simple blob is the header, the algorithm of the wrapping key and the wrapped key, without
  // gaps. For 128 wrapped bytes that makes 8 + 4 + 128 = 140.
  std::vector<BYTE> blob(sizeof(BLOBHEADER) + sizeof(ALG_ID) + used);
  if (ok) {
    const BLOBHEADER header{SIMPLEBLOB, CUR_BLOB_VERSION, 0, alg};
    const ALG_ID wrapping = CALG_RSA_KEYX;
    std::memcpy(blob.data(), &header, sizeof header);
    std::memcpy(blob.data() + sizeof header, &wrapping, sizeof wrapping);
    std::memcpy(blob.data() + sizeof header + sizeof wrapping, wrapped.data(), used);
  }
  // This runs before the failure is reported, because after a failed encryption the buffer may
  // still hold the plain key.
  std::memset(wrapped.data(), 0, wrapped.size());
  if (!ok) return false;
  HCRYPTKEY key = 0;
  if (a.import_key(h->prov, blob.data(), static_cast<DWORD>(blob.size()), h->exchange, CRYPT_EXPORTABLE, &key) == 0)
    return false;
  // The old session key is replaced only after the new one was imported, so a failure leaves the
  // holder's handle valid.
  if (h->session != 0) a.destroy_key(h->session);
  h->session = key;
  return true;
}

// DES-CBC over whole blocks in one provider; false to try the next.
bool des_run(const Api& a, Holder* h, bool encrypt, const uint8_t* data, uint8_t* out, size_t length,
             const uint8_t* key, const uint8_t* iv0, size_t* written) {
  if (!import_key(a, h, key, 8, CALG_DES)) return false;
  BYTE iv[8];
  std::memcpy(iv, iv0, 8);
  size_t at = 0;
  for (; at < length; at += 8) {
    BYTE block[8];
    // For 13 bytes the second round has n = 5 and appends three bytes of value 3, so 16 bytes are
    // written and the output needs room for them. A length that is a multiple of 8 gets no padding
    // block.
    const size_t n = length - at < 8 ? length - at : 8;
    std::memcpy(block, data + at, n);
    // An encryption pads its short last block with bytes counting the
    // padding; a decryption only ever sees whole blocks.
    if (n < 8) std::memset(block + n, static_cast<int>(8 - n), 8 - n);
    const DWORD mode = CRYPT_MODE_CBC;
    DWORD len = 8;
    // The chaining is done here by hand: mode and IV are set again for every block, and each block
    // is passed as not final, so the provider adds no padding of its own.
    if (a.set_key_param(h->session, KP_MODE, reinterpret_cast<const BYTE*>(&mode), 0) == 0 ||
        a.set_key_param(h->session, KP_IV, iv, 0) == 0)
      return false;
    // Decryption overwrites the block in place, but the next IV is this block's ciphertext, so a
    // copy is kept.
    BYTE input[8];
    std::memcpy(input, block, 8);
    if (encrypt ? a.encrypt(h->session, 0, 0, 0, block, &len, 8) == 0 : a.decrypt(h->session, 0, 0, 0, block, &len) == 0)
      return false;
    std::memcpy(out + at, block, 8);
    // In CBC the next IV is the ciphertext: the result when encrypting, the input when decrypting.
    std::memcpy(iv, encrypt ? block : input, 8);
  }
  *written = at;
  return true;
}

// AES-128-CFB in one provider: the key is imported afresh for every block,
// so each encryption of the IV starts from a clean key state.
bool aes_run(const Api& a, Holder* h, bool encrypt, const uint8_t* data, uint8_t* out, size_t length,
             const uint8_t* key, const uint8_t* iv0) {
  BYTE iv[16];
  std::memcpy(iv, iv0, 16);
  for (size_t at = 0; at < length; at += 16) {
    if (!import_key(a, h, key, 16, CALG_AES_128)) return false;
    BYTE stream[16];
    std::memcpy(stream, iv, 16);
    DWORD len = 16;
    // CFB turns the IV into key stream with the encrypting direction for both encryption and
    // decryption. No mode is set: under the provider's default, CBC with a zero IV, the first
    // block after an import is the plain block cipher.
    if (a.encrypt(h->session, 0, 0, 0, stream, &len, 16) == 0) return false;
    // No padding is added: 20 bytes take two rounds, the second using 4 bytes of its key stream,
    // and the output is as long as the input.
    const size_t n = length - at < 16 ? length - at : 16;
    BYTE input[16] = {};
    std::memcpy(input, data + at, n);
    for (size_t i = 0; i < n; ++i) out[at + i] = static_cast<uint8_t>(input[i] ^ stream[i]);
    // The next IV is the ciphertext block. A short block is the last one, so it needs no
    // successor.
    if (n == 16) std::memcpy(iv, encrypt ? out + at : input, 16);
  }
  return true;
}

// Runs a cipher through the providers of its kind in table order.
template <class Run>
int32_t with_providers(State& s, Holder* h, bool des, int32_t* code, Run run) {
  // Each call starts at the first row of its kind. The kept context is reused if it belongs to the
  // row being tried; otherwise it is dropped before that row is acquired.
  for (int i = 0; i < static_cast<int>(sizeof kProviders / sizeof kProviders[0]); ++i) {
    const ProviderEntry& e = kProviders[i];
    if (e.des != des) continue;
    if (h->entry != i || !h->acquired) {
      s.drop(h);
      if (!acquire(s.api, h, e.type, e.name)) continue;
      h->entry = i;
    }
    // A failed run may have written part of the output; the next provider starts again from the
    // first block and the original IV.
    if (run(h)) {
      if (code != nullptr) *code = 0;
      return 0;
    }
    s.drop(h);
  }
  if (code != nullptr) *code = -1;
  return -1;
}

int32_t cipher(bool des, bool encrypt, const uint8_t* data, uint8_t* out, size_t length, const uint8_t* key,
               const uint8_t* iv, int32_t* code) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  // Availability is tested before the arguments, so without the entry points the code is -66 even
  // for null pointers.
  if (!ready_locked(s)) {
    if (code != nullptr) *code = kCryptoUnavailable;
    return -1;
  }
  if (data == nullptr || out == nullptr || key == nullptr || iv == nullptr || (des && !encrypt && length % 8 != 0)) {
    if (code != nullptr) *code = -2;
    return -1;
  }
  // AES writes as many bytes as it reads, so this stays the length; des_run replaces it with the
  // padded count.
  size_t written = length;
  const int32_t r = des ? with_providers(s, &s.des, true, code,
                                         [&](Holder* h) { return des_run(s.api, h, encrypt, data, out, length, key, iv, &written); })
                        : with_providers(s, &s.aes, false, code,
                                         [&](Holder* h) { return aes_run(s.api, h, encrypt, data, out, length, key, iv); });
  return r != 0 ? -1 : static_cast<int32_t>(written);
}

}  // namespace

int32_t pmc_bind_advapi() {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  return bind_locked(s);
}

bool pmc_crypto_available() {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  return ready_locked(s);
}

int32_t pmc_crypto_hash_expanded(int32_t hash, size_t expanded, const uint8_t* pass, size_t pass_length, uint8_t* out,
                                 size_t* length) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!ready_locked(s)) return kCryptoUnavailable;
  if (pass == nullptr || pass_length == 0 || expanded == 0) return -2;
  std::vector<uint8_t> buf;
  try {
    buf.resize(expanded);
  } catch (const std::bad_alloc&) {
    return -3;
  }
  // The repetition is built by doubling copies, not byte by byte.
  size_t have = pass_length < expanded ? pass_length : expanded;
  // A pass phrase longer than the wanted length is cut to it.
  std::memcpy(buf.data(), pass, have);
  while (have < expanded) {
    // Before each copy the filled part is a whole number of repetitions, so copying from the start
    // continues the pattern. With 3 bytes expanded to 10 the fill grows 3, 6, 10, the last copy
    // being cut to 4.
    const size_t n = have < expanded - have ? have : expanded - have;
    std::memcpy(buf.data() + have, buf.data(), n);
    have += n;
  }
  const int32_t r = digest_locked(s, hash, buf.data(), buf.size(), out, length);
  // The buffer is full of repetitions of the pass phrase, so it is cleared whether or not the
  // digest succeeded.
  std::memset(buf.data(), 0, buf.size());
  return r;
}

int32_t pmc_crypto_hash(int32_t hash, const uint8_t* data, size_t data_length, uint8_t* out, size_t* length) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!ready_locked(s)) return kCryptoUnavailable;
  return digest_locked(s, hash, data, data_length, out, length);
}

int32_t pmc_crypto_hmac(int32_t hash, const uint8_t* key, size_t key_length, const uint8_t* data, size_t data_length,
                        uint8_t* out, size_t* length) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!ready_locked(s)) return kCryptoUnavailable;
  if ((key == nullptr && key_length != 0) || (data == nullptr && data_length != 0) || out == nullptr ||
      length == nullptr)
    return -2;
  uint8_t k[kHmacBlock] = {};
  // A key longer than the block is replaced by its digest; a shorter one is used as it is. Either
  // way the rest of k stays zero, as HMAC requires.
  if (key_length > kHmacBlock) {
    size_t n = kMaxDigest;
    if (const int32_t r = digest_locked(s, hash, key, key_length, k, &n); r != 0) return r;
  } else if (key_length != 0) {
    std::memcpy(k, key, key_length);
  }
  std::vector<uint8_t> inner(kHmacBlock + data_length);
  for (size_t i = 0; i < kHmacBlock; ++i) inner[i] = static_cast<uint8_t>(k[i] ^ 0x36);
  if (data_length != 0) std::memcpy(inner.data() + kHmacBlock, data, data_length);
  uint8_t digest[kMaxDigest];
  size_t dn = sizeof digest;
  // The inner digest covers 64 bytes of padded key and then the data; the outer one covers 64
  // bytes of padded key and then this digest, for example 64 + 16 bytes with MD5.
  int32_t r = digest_locked(s, hash, inner.data(), inner.size(), digest, &dn);
  if (r == 0) {
    uint8_t outer[kHmacBlock + kMaxDigest];
    for (size_t i = 0; i < kHmacBlock; ++i) outer[i] = static_cast<uint8_t>(k[i] ^ 0x5c);
    std::memcpy(outer + kHmacBlock, digest, dn);
    r = digest_locked(s, hash, outer, kHmacBlock + dn, out, length);
    std::memset(outer, 0, sizeof outer);
  }
  std::memset(k, 0, sizeof k);
  // Only the first block is derived from the key; what follows is a copy of the caller's data.
  std::memset(inner.data(), 0, kHmacBlock);
  return r;
}

int32_t pmc_crypto_des_encrypt(const uint8_t* data, uint8_t* out, size_t length, const uint8_t key[8],
                               const uint8_t iv[8], int32_t* code) {
  return cipher(true, true, data, out, length, key, iv, code);
}

int32_t pmc_crypto_des_decrypt(const uint8_t* data, uint8_t* out, size_t length, const uint8_t key[8],
                               const uint8_t iv[8], int32_t* code) {
  return cipher(true, false, data, out, length, key, iv, code);
}

int32_t pmc_crypto_aes_encrypt(const uint8_t* data, uint8_t* out, size_t length, const uint8_t key[16],
                               const uint8_t iv[16], int32_t* code) {
  return cipher(false, true, data, out, length, key, iv, code);
}

int32_t pmc_crypto_aes_decrypt(const uint8_t* data, uint8_t* out, size_t length, const uint8_t key[16],
                               const uint8_t iv[16], int32_t* code) {
  return cipher(false, false, data, out, length, key, iv, code);
}

int32_t pmc_crypto_random(uint8_t* out, size_t length) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!ready_locked(s)) return kCryptoUnavailable;
  // A null output is accepted for a length of zero.
  if (out == nullptr && length != 0) return -2;
  if (!ensure_default(s)) return -1;
  return s.api.gen_random(s.default_context.prov, static_cast<DWORD>(length), out) != 0 ? 0 : -1;
}

}  // namespace pmc
