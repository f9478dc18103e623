#pragma once

namespace tweenix {

// Registers every built-in format handler with BitmapLoaders(), once, in the fixed order
// PCX, JPEG, BMP, PNG/MNG, metafiles, GIF, plug-ins (earlier wins for an extension), and
// connects TLinearBitmap's file and stream operations to the registry. Safe to call more
// than once and from several threads. The registration lines are in builtin_loaders.cpp.
void RegisterBuiltinLoaders();

}  // namespace tweenix
