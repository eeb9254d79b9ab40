// Images for the player's blits: PNG and JPEG files decoded into 24-bit
// engine bitmaps (blue, green, red bytes, top row first).
#pragma once

#include <string>

#include "platform/gdi/GdiEngine.h"

// NULL (with a message in *error) for a file that is missing, of another
// format, damaged, or larger than 16384 pixels either way.
SURFOBJ* GP_LoadImage(const std::string& path, std::string* error);
