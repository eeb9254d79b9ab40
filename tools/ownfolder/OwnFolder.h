// The tools find the libraries and files they ship with relative to their
// own file, not to the working folder: the build tree and an installed
// tree lay them out differently, so each names both places.
#pragma once

#include <initializer_list>
#include <string>

// The folder of the running program's own file, with a closing "/"; empty
// when it cannot be read.
std::string OF_ProgramFolder();

// The first of the paths (each relative to the program's folder) that
// exists, joined to that folder; the first one when none does.
std::string OF_FindBesideProgram(std::initializer_list<const char*> relative);
