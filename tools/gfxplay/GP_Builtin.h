// The player's built-in document (document/builtin.txt), and the folder
// where its photo is written.
#pragma once

#include <string>
#include <vector>

extern const char* const kGpBuiltinScript;
// The photo's folder relative to the player's own folder: in the build,
// and in an installed tree.
extern const char* const kGpBuiltinDir;
extern const char* const kGpInstalledDir;

// The folder of the built-in document's photo, found from the running
// program's own file, with a closing "/".
std::string GP_BuiltinDir();

// A document printed with the built-in document's own lines before its
// first document (its job choices, where it makes any: the model's
// defaults make them), then settings, then the reset that hands them over,
// then body.
std::vector<std::string> GP_BuiltinWithSettings(const std::vector<std::string>& settings,
                                                const std::vector<std::string>& body);

// Page n (from 1) of the built-in document as a document of its own named
// `name`, ended by `enddoc`, without the document's settings (
// GP_BuiltinWithSettings puts them first): had they come again here, they
// would undo every setting a case makes.
std::vector<std::string> GP_BuiltinPage(int n, const std::string& name = "page benchmark");
