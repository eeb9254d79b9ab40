// The player's built-in document (document/builtin.txt), and the folder of
// the build where its photo is written.
#pragma once

extern const char* const kGpBuiltinScript;
extern const char* const kGpBuiltinDir;
