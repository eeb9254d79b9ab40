// The cryptographic-provider calls the network library binds by name from
// "advapi32": handle types, the constants its callers pass, and the
// signatures of the entry points.  The stand-in in this folder implements
// them over libcrypto; the library only ever reaches them through
// GetProcAddress.
#pragma once

#include <cstdint>

#include "platform/wintypes/WinTypes.h"

using HCRYPTPROV = uintptr_t;
using HCRYPTKEY = uintptr_t;
using HCRYPTHASH = uintptr_t;
using ALG_ID = uint32_t;

constexpr DWORD PROV_RSA_FULL = 1;
constexpr DWORD PROV_RSA_SCHANNEL = 12;
constexpr DWORD PROV_DSS_DH = 13;
constexpr DWORD PROV_DH_SCHANNEL = 18;
constexpr DWORD PROV_RSA_AES = 24;
constexpr DWORD CRYPT_NEWKEYSET = 8;
constexpr DWORD CRYPT_EXPORTABLE = 1;
constexpr DWORD AT_KEYEXCHANGE = 1;
constexpr ALG_ID CALG_MD5 = 0x8003;
constexpr ALG_ID CALG_SHA1 = 0x8004;
constexpr ALG_ID CALG_DES = 0x6601;
constexpr ALG_ID CALG_AES_128 = 0x660E;
constexpr ALG_ID CALG_RSA_KEYX = 0xA400;
constexpr DWORD HP_HASHVAL = 2;
constexpr DWORD KP_IV = 1;
constexpr DWORD KP_MODE = 4;
constexpr DWORD CRYPT_MODE_CBC = 1;
constexpr DWORD CRYPT_MODE_ECB = 2;
constexpr BYTE SIMPLEBLOB = 1;
constexpr BYTE CUR_BLOB_VERSION = 2;

// The header of a key blob, followed (for a simple blob) by the wrapping
// algorithm and the wrapped key in little-endian byte order.
struct BLOBHEADER {
  BYTE bType;
  BYTE bVersion;
  WORD reserved;
  ALG_ID aiKeyAlg;
};
static_assert(sizeof(BLOBHEADER) == 8, "BLOBHEADER is 8 bytes");

extern "C" {
using PFN_CryptAcquireContextA = BOOL (*)(HCRYPTPROV*, LPCSTR, LPCSTR, DWORD, DWORD);
using PFN_CryptReleaseContext = BOOL (*)(HCRYPTPROV, DWORD);
using PFN_CryptCreateHash = BOOL (*)(HCRYPTPROV, ALG_ID, HCRYPTKEY, DWORD, HCRYPTHASH*);
using PFN_CryptHashData = BOOL (*)(HCRYPTHASH, const BYTE*, DWORD, DWORD);
using PFN_CryptGetHashParam = BOOL (*)(HCRYPTHASH, DWORD, BYTE*, DWORD*, DWORD);
using PFN_CryptDestroyHash = BOOL (*)(HCRYPTHASH);
using PFN_CryptDeriveKey = BOOL (*)(HCRYPTPROV, ALG_ID, HCRYPTHASH, DWORD, HCRYPTKEY*);
using PFN_CryptGetUserKey = BOOL (*)(HCRYPTPROV, DWORD, HCRYPTKEY*);
using PFN_CryptGenKey = BOOL (*)(HCRYPTPROV, ALG_ID, DWORD, HCRYPTKEY*);
using PFN_CryptEncrypt = BOOL (*)(HCRYPTKEY, HCRYPTHASH, BOOL, DWORD, BYTE*, DWORD*, DWORD);
using PFN_CryptDecrypt = BOOL (*)(HCRYPTKEY, HCRYPTHASH, BOOL, DWORD, BYTE*, DWORD*);
using PFN_CryptImportKey = BOOL (*)(HCRYPTPROV, const BYTE*, DWORD, HCRYPTKEY, DWORD, HCRYPTKEY*);
using PFN_CryptSetKeyParam = BOOL (*)(HCRYPTKEY, DWORD, const BYTE*, DWORD);
using PFN_CryptGenRandom = BOOL (*)(HCRYPTPROV, DWORD, BYTE*);
using PFN_CryptDestroyKey = BOOL (*)(HCRYPTKEY);
}
