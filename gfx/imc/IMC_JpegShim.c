/* JPEG coding of an image band through libjpeg, with a destination that
 * writes the image store's scratch file in 4096-byte pieces. */
#include "gfx/imc/IMC_JpegShim.h"

#include <setjmp.h>
#include <stdio.h>

#include <jerror.h>
#include <jpeglib.h>

enum { kImcJpegPiece = 4096, kImcJpegQuality = 83 };

/* The error manager: fatal errors jump back to imc_JpegRun. */
struct imc_JpegError {
  struct jpeg_error_mgr pub; /* public fields */
  jmp_buf back;
};

struct imc_JpegDestination {
  struct jpeg_destination_mgr pub; /* public fields */
  struct imc_JpegJob* job;
  uint32_t count;  /* bytes written so far */
  uint32_t offset; /* file offset of the next write */
  JOCTET* buffer;
};

static void imc_JpegErrorExit(j_common_ptr cinfo) {
  struct imc_JpegError* err = (struct imc_JpegError*)cinfo->err;
  longjmp(err->back, 1);
}

/* A printer driver has no console: warnings and traces are dropped. */
static void imc_JpegQuiet(j_common_ptr cinfo) { (void)cinfo; }

/* Writes n bytes of the buffer; a refused write ends the coding through
 * the error exit, so that nothing after it works on a short file. */
static void imc_JpegFlush(j_compress_ptr cinfo, uint32_t n) {
  struct imc_JpegDestination* dest = (struct imc_JpegDestination*)cinfo->dest;
  if (n == 0) return;
  if ((uint64_t)dest->offset + n > 0xFFFFFFFFu ||
      dest->job->write(dest->job->context, dest->offset, dest->buffer, n) != 0) {
    dest->job->writeFailed = 1;
    ERREXIT(cinfo, JERR_FILE_WRITE);
  }
  dest->offset += n;
  dest->count += n;
}

/* Called by jpeg_start_compress before the first byte. */
static void imc_JpegInitDestination(j_compress_ptr cinfo) {
  struct imc_JpegDestination* dest = (struct imc_JpegDestination*)cinfo->dest;
  dest->buffer = (JOCTET*)(*cinfo->mem->alloc_small)((j_common_ptr)cinfo, JPOOL_IMAGE, kImcJpegPiece);
  dest->count = 0;
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kImcJpegPiece;
}

/* Called whenever the buffer is full: it must leave the whole buffer free. */
static boolean imc_JpegEmptyBuffer(j_compress_ptr cinfo) {
  struct imc_JpegDestination* dest = (struct imc_JpegDestination*)cinfo->dest;
  imc_JpegFlush(cinfo, kImcJpegPiece);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kImcJpegPiece;
  return TRUE;
}

/* Called by jpeg_finish_compress: writes what is left in the buffer. */
static void imc_JpegTermDestination(j_compress_ptr cinfo) {
  struct imc_JpegDestination* dest = (struct imc_JpegDestination*)cinfo->dest;
  imc_JpegFlush(cinfo, (uint32_t)(kImcJpegPiece - dest->pub.free_in_buffer));
}

static void imc_JpegSetDestination(j_compress_ptr cinfo, struct imc_JpegJob* job) {
  struct imc_JpegDestination* dest = (struct imc_JpegDestination*)(*cinfo->mem->alloc_small)(
      (j_common_ptr)cinfo, JPOOL_PERMANENT, sizeof(struct imc_JpegDestination));
  dest->pub.init_destination = imc_JpegInitDestination;
  dest->pub.empty_output_buffer = imc_JpegEmptyBuffer;
  dest->pub.term_destination = imc_JpegTermDestination;
  dest->pub.next_output_byte = NULL;
  dest->pub.free_in_buffer = 0;
  dest->job = job;
  dest->count = 0;
  dest->offset = 0;
  dest->buffer = NULL;
  cinfo->dest = &dest->pub;
}

int imc_JpegRun(struct imc_JpegJob* job) {
  /* After a jump only the job (not a local) and the objects whose address
   * libjpeg holds are read, as libjpeg's own examples do. */
  struct jpeg_compress_struct cinfo;
  struct imc_JpegError err;
  uint32_t row;

  job->count = 0;
  job->libraryError = 0;
  job->writeFailed = 0;
  cinfo.mem = NULL;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = imc_JpegErrorExit;
  err.pub.output_message = imc_JpegQuiet;
  if (setjmp(err.back) != 0) {
    job->libraryError = err.pub.msg_code;
    jpeg_destroy_compress(&cinfo);
    return job->writeFailed ? kImcJpegWriteFailed : kImcJpegLibraryFailed;
  }
  jpeg_create_compress(&cinfo);
  imc_JpegSetDestination(&cinfo, job);

  cinfo.image_width = job->width;
  cinfo.image_height = job->rows;
  cinfo.input_components = job->components;
  cinfo.in_color_space = job->components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  cinfo.dct_method = JDCT_IFAST;
  jpeg_set_quality(&cinfo, kImcJpegQuality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  for (row = 0; row < job->rows; ++row) {
    JSAMPROW line = (JSAMPROW)(job->data + (size_t)row * job->rowBytes);
    jpeg_write_scanlines(&cinfo, &line, 1);
  }
  jpeg_finish_compress(&cinfo);
  job->count = ((struct imc_JpegDestination*)cinfo.dest)->count;
  jpeg_destroy_compress(&cinfo);
  return kImcJpegDone;
}
