// The job and page controller: everything of a job outside the Imager.  It
// opens the output channel (a spool-writer library, a file, or one file per
// page), builds the output pipeline and its stream objects, keeps the colour
// object in step with the page's configuration, binds the engine resource
// library, writes the job header and trailer, and turns the caller's page
// record into the Imager's page (orientation, band rounding, size limits,
// printable area).  Results are 0 for success; -1 for the controller's own
// checks; the pipeline's and the writer's non-zero codes pass up unchanged.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"
#include "Library/Decomposer/Imager/IMG_Imager.h"
#include "rast/controller/DCP_Job.h"
#include "rast/qr/QR_Blocks.h"

struct ES_Distributor;

// The Imager's page-manager parameter of every page.
constexpr int32_t DCP_PM_PARAMETER[4] = {3, 4, 2, 1};

// Replaces zero area sizes by their defaults; 0.
int DCP_ApplyMemoryDefaults(QR_InitParams* params);

// NULL when the output channel cannot be opened, the output writer or a
// stream group cannot be made, the pipeline cannot be built, the colour
// object cannot be made or the resource library lacks one of its entries.
// What was made before the failure is taken down again (the services stay
// the caller's).  The debug block is not read.
DCP_Job* DCP_Create(ES_Sys* services, const QR_InitParams* params, const QR_OutputChannel* channel,
                    const QR_EdgeSinkSpec* sink, const QR_ColorParams* colour,
                    const QR_DebugFile* debug, const QR_ResourcePath* resources);
// Tears everything down, the services included; a part that refuses does
// not stop the rest, and the result is then -1.
int DCP_Destroy(DCP_Job* job);

int DCP_StartJob(DCP_Job* job, int32_t patternMode);
// Ends the pipeline's job and the Imager's, then writes the kept trailer.
int DCP_EndJob(DCP_Job* job);
// page->kind is read, then set to 2.
int DCP_StartPage(DCP_Job* job, IMG_PageRecord* page, const QR_OutputChannel* channel,
                  const QR_PageOutput* output);
int DCP_EndPage(DCP_Job* job, int32_t value);
// Paints the unprintable margins white, then renders the page.
int DCP_ShowPage(DCP_Job* job);
int DCP_SetAxis(DCP_Job* job, float a, float b, float c, float d, float tx, float ty);
int DCP_SetColorParameter(DCP_Job* job, const QR_ColorParams* colour);
int DCP_SendJobHeader(DCP_Job* job, const QR_ByteBlock* block);
int DCP_SendJobTrailer(DCP_Job* job, const QR_ByteBlock* block);

ES_Distributor* DCP_GetEdgeSinkSet(DCP_Job* job);
CST_Object* DCP_GetColorParameter(DCP_Job* job);
int DCP_SetImagerJob(DCP_Job* job, IMG_Job* imagerJob);

// The write function of the channel, or NULL when its library or file
// cannot be had.  The flags tell which of the two was opened.
DCP_WriteFunction DCP_OpenOutput(DCP_Job* job, QR_OutputChannel* channel, int32_t* isLibrary,
                                 int32_t* isFile);
void DCP_CloseOutput(DCP_Job* job, QR_OutputChannel* channel, int closeFile);
// The write function over a file descriptor: TRUE only when every byte went.
int DCP_WriteFile(uint32_t handle, const void* buffer, uint32_t length, uint32_t* written);

int DCP_CreateStreams(const ES_SinkSpec* direct, DCP_WriteFunction write, DCP_Job* job,
                      const ES_MatchParams* codecTable);
int DCP_DestroyStreams(DCP_Job* job);

int DCP_ParseEdgeSinkSpec(ES_SinkSpec* direct, const QR_EdgeSinkSpec* sink, DCP_Job* job,
                          ES_SinkSpec* file);
void DCP_InitFileSinkSpec(ES_SinkSpec* file);
const ES_MatchParams* DCP_GetCodecTable(int32_t unused1, int32_t codecId, int32_t unused2,
                                        int32_t unused3);

int DCP_MakeColorParameter(const QR_ColorParams* in, QR_ColorParams* out, DCP_Job* job);
// The axis (six reals a, b, c, d, tx, ty) turned with the page.
int DCP_RotateAxis(DCP_Job* job, const float in[6], float out[6], int32_t orientation, float width,
                   float height);
