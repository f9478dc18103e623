#pragma once

namespace tweenix {

class TLinearBitmap;

// Modes of AutoColorCorrection.
constexpr int acSaturation = 0;
constexpr int acRGBPlanes = 1;
constexpr int acLuminance = 2;

// Stretches the levels between the darkest and brightest 0.01 % of the samples and fits a
// gamma; pf8bit and pf24bit pictures.
void AutoColorCorrection(TLinearBitmap& picture, int mode);
// Per-channel gamma curves and a saturation change of a pf24bit picture. A green or blue
// gamma of 0 takes the red one.
void GammaSaturation(TLinearBitmap& picture, double saturation, double gammaR, double gammaG,
                     double gammaB);

}  // namespace tweenix
