/*
 * Puts a bitmap on a PDF page without a window: it makes sure a Qt application exists, sets up a
 * printer that writes to the file, measures the page and passes the finished layout to
 * PrintBitmap. Page size and resolution must be settled before the page is read, because the
 * layout is worked out from that reading. An unknown page name or a picture too large for the page
 * raises EPrintError before PrintBitmap is reached.
 */
#include "devices/ui/pdf_print.h"

#include <QGuiApplication>
#include <QPageSize>
#include <QPrinter>
#include <memory>

#include "devices/ui/print_job.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

// Batch printing needs no display: a private application on the offscreen platform, with
// Qt's chatter about the missing desktop kept off the terminal.
class TPrintApplication {
 public:
  TPrintApplication() {
    if (QCoreApplication::instance()) return;
    // The handler goes in before the application and comes out after it, so messages from start-up
    // and shutdown are filtered too. If an application already runs, App_ stays null and the
    // destructor restores nothing.
    OldHandler_ = qInstallMessageHandler(Quiet);
    App_ = std::make_unique<QGuiApplication>(Argc_, Argv_);
  }
  ~TPrintApplication() {
    if (!App_) return;
    App_.reset();
    qInstallMessageHandler(OldHandler_);
  }
  TPrintApplication(const TPrintApplication&) = delete;
  TPrintApplication& operator=(const TPrintApplication&) = delete;

 private:
  static void Quiet(QtMsgType Type, const QMessageLogContext&, const QString& Message) {
    if (Type == QtCriticalMsg || Type == QtFatalMsg)
      fprintf(stderr, "%s\n", Message.toLocal8Bit().constData());
  }
  char Name_[12] = "tweenix-cli";
  char Platform_[10] = "-platform";
  char Offscreen_[10] = "offscreen";
  // Qt refers to argc and argv for as long as the application lives, so both are members declared
  // ahead of App_.
  char* Argv_[4] = {Name_, Platform_, Offscreen_, nullptr};
  int Argc_ = 3;
  QtMessageHandler OldHandler_ = nullptr;
  std::unique_ptr<QGuiApplication> App_;
};

std::optional<QPageSize::PageSizeId> PageSizeByName(const std::string& Name) {
  const QString Wanted = QString::fromStdString(Name);
  for (int Id = 0; Id <= QPageSize::LastPageSize; ++Id) {
    const auto PageId = static_cast<QPageSize::PageSizeId>(Id);
    if (PageId == QPageSize::Custom) continue;
    if (QPageSize::key(PageId).compare(Wanted, Qt::CaseInsensitive) == 0) return PageId;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> PdfPageNames() {
  std::vector<std::string> Names;
  for (int Id = 0; Id <= QPageSize::LastPageSize; ++Id) {
    const auto PageId = static_cast<QPageSize::PageSizeId>(Id);
    if (PageId != QPageSize::Custom) Names.push_back(QPageSize::key(PageId).toStdString());
  }
  return Names;
}

TPrintLayout PrintToPdf(const TLinearBitmap& Bitmap, const std::string& Path,
                        const TPdfPrintOptions& Options) {
  // Declared before the printer so that it outlives it.
  TPrintApplication App;
  QPrinter Printer(QPrinter::HighResolution);
  Printer.setOutputFormat(QPrinter::PdfFormat);
  Printer.setOutputFileName(QString::fromStdString(Path));
  if (!Options.Page.empty()) {
    const auto Page = PageSizeByName(Options.Page);
    if (!Page) throw EPrintError(FmtLoadStr(sPrintUnknownPage, Options.Page.c_str()));
    Printer.setPageSize(QPageSize(*Page));
  }
  if (Options.Dpi > 0) Printer.setResolution(Options.Dpi);

  TPrintLayout Layout;
  ReadPrinterPage(Printer, Layout);
  Layout.Start(Bitmap.Width, Bitmap.Height);
  Layout.Center = Options.Center || Options.Fit;
  if (!Layout.Center) Layout.PrintX = Layout.PrintY = 0;
  // Fit overrides Size: given Fit and a Size of 50, FitSize decides.
  Layout.ApplySize(Options.Fit ? Layout.FitSize() : Options.Size.value_or(100));
  if (!Layout.FitsOnPage()) {
    // This copy takes the page's dimensions as its print size, so WidthCm and HeightCm convert the
    // page for the message as well.
    TPrintLayout Page = Layout;
    Page.PrintWidth = Layout.PageWidth;
    Page.PrintHeight = Layout.PageHeight;
    throw EPrintError(FmtLoadStr(sPrintLargerThanPage, Layout.Size, Layout.WidthCm(),
                                 Layout.HeightCm(), Page.WidthCm(), Page.HeightCm()));
  }
  PrintBitmap(Printer, Bitmap, Layout, Options.HighQuality);
  return Layout;
}

}  // namespace tweenix
