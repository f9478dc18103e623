#pragma once

#include <functional>

#include "devices/print_layout.h"
#include "foundation/exceptions.h"
#include "foundation/linear_bitmap.h"

class QPrinter;

namespace tweenix {

// A printer that cannot start or finish the job.
TWEENIX_DECLARE_EXCEPTION(EPrintError, Exception);

// The printer's printable page in printer pixels and its resolution into the layout.
void ReadPrinterPage(const QPrinter& Printer, TPrintLayout& Layout);

// The name messages use for the printer: its own, or the PDF file it writes.
std::string PrinterDisplayName(const QPrinter& Printer);

// Prints Bitmap on one page into the layout's rectangle. With HighQuality the picture is
// first resampled to exactly the printed size; otherwise the printer stretches it.
// OnPrinting runs once the picture is ready, before the job begins. A PDF file is written
// beside its target and put in place only when complete. On any failure the job is
// aborted and the error passed on.
void PrintBitmap(QPrinter& Printer, const TLinearBitmap& Bitmap, const TPrintLayout& Layout,
                 bool HighQuality, const std::function<void()>& OnPrinting = {});

}  // namespace tweenix
