#pragma once

// Every colour conversion of a TLinearBitmap in one include.
#include "imaging/auto_color.h"
#include "imaging/color_reduction.h"
#include "imaging/color_space.h"
#include "imaging/grey_conversion.h"
