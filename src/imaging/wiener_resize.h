#pragma once

namespace tweenix {

class TFloatMap;
class TLinearBitmap;

// Edge-directed enlargement with a least-squares predictor trained on an M x M window
// (M = 4 or 6). 8-bit grey pictures directly; 24-bit pictures through the luminance, the
// colour differences resized bilinearly. Dest null or Image: in place.
void WienerResize(TLinearBitmap& Image, int NewWidth, int NewHeight, TLinearBitmap* Dest, int M);
// Doubles a map edge-directedly; in place when Dest is null or the map itself.
void WienerDouble(TFloatMap& Map, int M, TFloatMap* Dest = nullptr);

}  // namespace tweenix
