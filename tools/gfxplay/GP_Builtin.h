// The player's built-in document (document/builtin.txt), and the folder of
// the build where its photo is written.
#pragma once

#include <string>
#include <vector>

extern const char* const kGpBuiltinScript;
extern const char* const kGpBuiltinDir;

// A document printed with the built-in document's own job choices (its
// lines up to its `reset`), then settings, then the reset that hands them
// over, then body.
std::vector<std::string> GP_BuiltinWithSettings(const std::vector<std::string>& settings,
                                                const std::vector<std::string>& body);
