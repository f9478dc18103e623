#pragma once

#include <optional>
#include <string>
#include <vector>

#include "devices/print_layout.h"
#include "foundation/linear_bitmap.h"

namespace tweenix {

// How a picture goes onto a PDF page without the print window. Plain types only, so that
// the batch front end needs no Qt of its own.
struct TPdfPrintOptions {
  std::string Page;         // page size name ("A4", "Letter"); empty: the printer's default
  int Dpi = 0;              // printer pixels per inch; 0: the printer's default
  std::optional<int> Size;  // percent; none: 100
  bool Fit = false;         // the largest whole percentage that fits, centred
  bool Center = false;      // otherwise the picture starts at the top-left corner
  bool HighQuality = false;
};

// Prints Bitmap to the PDF file Path through the same printer code as the print window and
// returns the layout used. A picture larger than the page at the chosen size is refused.
// Runs a Qt application of its own when none is running.
TPrintLayout PrintToPdf(const TLinearBitmap& Bitmap, const std::string& Path,
                        const TPdfPrintOptions& Options);

// The page size names PrintToPdf knows, in the printer's own spelling.
std::vector<std::string> PdfPageNames();

}  // namespace tweenix
