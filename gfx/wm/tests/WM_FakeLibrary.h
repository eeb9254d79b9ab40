// The scripted watermark library of the watermark tests: what it is told to
// do, and what it saw.  It writes every job it is asked for into the file
// it is given, unless the script makes it refuse one job or leave one
// job's file away.
#pragma once

#include <cstdint>

struct WM_FAKESCRIPT {
  int32_t outputs;         // what "KELVO_GetNumOfOutputs" answers
  int32_t failJob;         // job number (from 1) refused; 0 none
  int32_t vanishJob;       // job number whose file is removed instead of written
  int32_t conflict;        // the conflict check reports a conflict
  int32_t refuseSettings;  // "KELVO_SetQLWSettings" refuses
  uint32_t jobBytes;       // size of each job file
};

constexpr int kWmFakeJobs = 8;
constexpr int kWmFakeSettingsCalls = 4;

struct WM_FAKELOG {
  int32_t settingsCalls;
  int32_t settings[kWmFakeSettingsCalls][4];  // the values of each settings call, in order
  uint8_t jobInfo[800];                       // the last job-information record
  int32_t jobsAsked;                          // job numbers asked for, in order
  int32_t jobNumbers[kWmFakeJobs];
  int32_t identityGiven[kWmFakeJobs];         // by call
  uint8_t identities[kWmFakeJobs][64];
  char createTexts[2][256];                   // the two texts the handle was created with
};

using WmFakeScriptFn = void (*)(const WM_FAKESCRIPT*);
using WmFakeLogFn = const WM_FAKELOG* (*)();
// The bytes written for job number n (from 1), null when none.
using WmFakeJobBytesFn = const uint8_t* (*)(int32_t, uint32_t*);
