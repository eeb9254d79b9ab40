/* The JPEG coding of one image band, kept in C so that libjpeg's fatal
 * errors can unwind with longjmp through C frames only: libjpeg gives the
 * error exit no way back, and a jump across C++ frames would skip their
 * clean-up. */
#ifndef VOR_GFX_IMC_JPEGSHIM_H
#define VOR_GFX_IMC_JPEGSHIM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes n bytes at the given offset of the scratch file: 0 when all were
 * written, anything else ends the coding at once. */
typedef int (*imc_JpegWriteFn)(void* context, uint32_t offset, const uint8_t* bytes, uint32_t n);

struct imc_JpegJob {
  uint32_t width;
  uint32_t rows;
  int components;        /* 3: RGB, 1: grey */
  const uint8_t* data;   /* rows one after the other */
  size_t rowBytes;
  imc_JpegWriteFn write;
  void* context;
  uint32_t count;        /* out: coded bytes written from offset 0 */
  int libraryError;      /* out: libjpeg's message code of a fatal error */
  int writeFailed;       /* out: the destination's write was refused */
};

enum {
  kImcJpegDone = 0,
  kImcJpegWriteFailed = 1, /* the destination could not write */
  kImcJpegLibraryFailed = 2
};

/* Codes the band: fast integer DCT, quality 83, baseline, one row per
 * call, output through one 4096-byte buffer.  The compress object is
 * destroyed on every path. */
int imc_JpegRun(struct imc_JpegJob* job);

#ifdef __cplusplus
}
#endif

#endif
