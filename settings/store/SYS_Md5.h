// MD5 message digest (RFC 1321), for the printer identity.
#pragma once

#include <cstddef>
#include <cstdint>

struct SYS_MD5 {
  uint32_t state[4];
  uint64_t bytes;
  uint8_t block[64];
};

void sys_Md5Init(SYS_MD5* md5);
void sys_Md5Update(SYS_MD5* md5, const void* data, size_t n);
void sys_Md5Final(SYS_MD5* md5, uint8_t digest[16]);
void sys_Md5(const void* data, size_t n, uint8_t digest[16]);
