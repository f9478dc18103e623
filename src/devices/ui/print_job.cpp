#include "devices/ui/print_job.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "devices/print_picture.h"
#include "devices/ui/print_bands.h"
#include "foundation/safe_file.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

// A complete PDF ends with its "%%EOF" line.
bool EndsAsPdf(int Handle) {
  struct stat St {};
  if (::fstat(Handle, &St) != 0 || St.st_size < 5) return false;
  char Tail[32];
  const off_t Want = std::min<off_t>(St.st_size, static_cast<off_t>(sizeof Tail));
  if (::pread(Handle, Tail, static_cast<size_t>(Want), St.st_size - Want) != Want) return false;
  std::string_view Text(Tail, static_cast<size_t>(Want));
  while (!Text.empty() && std::isspace(static_cast<unsigned char>(Text.back())))
    Text.remove_suffix(1);
  return Text.size() >= 5 && Text.substr(Text.size() - 5) == "%%EOF";
}

bool DiskFull(const std::string& Name) {
  struct statvfs Fs {};
  return ::statvfs(Name.c_str(), &Fs) == 0 && Fs.f_bavail == 0;
}

// Sends a PDF job to a scratch file and gives the printer its own file name back.
class TPdfRedirect {
 public:
  TPdfRedirect(QPrinter& Printer, const std::string& Target)
      : Printer_(Printer),
        Original_(Printer.outputFileName()),
        File_(Target),
        Scratch_(FolderOfPath(Target), "pdf", Target) {
    Printer_.setOutputFileName(QString::fromStdString(Scratch_.Name()));
  }
  ~TPdfRedirect() { Printer_.setOutputFileName(Original_); }
  TPdfRedirect(const TPdfRedirect&) = delete;
  TPdfRedirect& operator=(const TPdfRedirect&) = delete;

  // Copies the finished scratch file into place. The PDF writer does not report a full
  // disk, so a file that does not end as a PDF ends is taken as lost.
  void Commit() {
    TFileStream Source(Scratch_.NewHandle());
    if (!EndsAsPdf(Source.Handle)) {
      const std::string Reason =
          DiskFull(Scratch_.Name()) ? std::strerror(ENOSPC) : LoadStr(sPrintIncomplete);
      throw ESafeWrite(FmtLoadStr(sErrorWritingFile, File_.Target().c_str(), Reason.c_str()),
                       Reason);
    }
    Source.Seek(0);
    File_.Stream().CopyFrom(Source);
    File_.Commit();
  }

 private:
  QPrinter& Printer_;
  QString Original_;
  TSafeFile File_;
  TScratchFile Scratch_;
};

// A PDF printer with no file name set has no target file, so its job is not redirected.
bool WritesPdfFile(const QPrinter& Printer) {
  return Printer.outputFormat() == QPrinter::PdfFormat && !Printer.outputFileName().isEmpty();
}

}  // namespace

void ReadPrinterPage(const QPrinter& Printer, TPrintLayout& Layout) {
  Layout.PageWidth = Printer.width();
  Layout.PageHeight = Printer.height();
  const QRect Printable = Printer.pageRect(QPrinter::DevicePixel).toRect();
  const QRect Paper = Printer.paperRect(QPrinter::DevicePixel).toRect();
  // Offsets count from the paper's edge: a printable area starting at 118 on paper starting at 0
  // gives PageLeft 118.
  Layout.PageLeft = Printable.left() - Paper.left();
  Layout.PageTop = Printable.top() - Paper.top();
  Layout.DpiX = Printer.logicalDpiX();
  Layout.DpiY = Printer.logicalDpiY();
}

std::string PrinterDisplayName(const QPrinter& Printer) {
  if (Printer.outputFormat() == QPrinter::PdfFormat)
    return FmtLoadStr(sPrintPdfPrinter, Printer.outputFileName().toStdString().c_str());
  return Printer.printerName().toStdString();
}

void PrintBitmap(QPrinter& Printer, const TLinearBitmap& Bitmap, const TPrintLayout& Layout,
                 bool HighQuality, const std::function<void()>& OnPrinting) {
  std::unique_ptr<TLinearBitmap> Resampled;
  if (HighQuality) Resampled = ResampleForPrint(Bitmap, Layout.PrintWidth, Layout.PrintHeight);
  const TLinearBitmap& Picture = Resampled ? *Resampled : Bitmap;
  if (OnPrinting) OnPrinting();

  const std::string Name = PrinterDisplayName(Printer);
  Printer.setDocName(
      QString::fromStdString(LoadStr(sApplicationTitle) + " " + LoadStr(sPrintJobPicture)));
  std::unique_ptr<TPdfRedirect> Pdf;
  if (WritesPdfFile(Printer))
    Pdf = std::make_unique<TPdfRedirect>(Printer, Printer.outputFileName().toStdString());

  QPainter Painter;
  if (!Painter.begin(&Printer)) throw EPrintError(FmtLoadStr(sPrinterCannotStart, Name.c_str()));
  // PDF output would otherwise store the picture as JPEG, blurring every pixel edge.
  Painter.setRenderHint(QPainter::LosslessImageRendering);
  try {
    PaintInBands(Picture, Painter,
                 QRect(Layout.PrintX, Layout.PrintY, Layout.PrintWidth, Layout.PrintHeight));
  } catch (...) {
    Printer.abort();
    Painter.end();
    throw;
  }
  if (!Painter.end() || Printer.printerState() == QPrinter::Error)
    throw EPrintError(FmtLoadStr(sPrinterFailed, Name.c_str()));
  if (Pdf) Pdf->Commit();
}

}  // namespace tweenix
