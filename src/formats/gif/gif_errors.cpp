/*
 * Looks up a numbered text and throws it as a GIFException.
 */
#include "formats/gif/gif_errors.h"

#include "foundation/texts.h"

namespace tweenix {

void RaiseGIF(int textId) { throw GIFException(LoadStr(textId)); }

}  // namespace tweenix
