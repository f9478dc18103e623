#pragma once

#include <string>

#include "imaging/color_map.h"

namespace tweenix {

class TBaseStream;

// A ".col" file is the 256 bytes of a map, entry 0 first, nothing else.
void WriteMap(const TColorMap& map, TBaseStream& stream);
void ReadMap(TColorMap& map, TBaseStream& stream);
void SaveMap(const TColorMap& map, const std::string& fileName);
// Refuses a file that is not exactly 256 bytes long.
void LoadMap(TColorMap& map, const std::string& fileName);

}  // namespace tweenix
