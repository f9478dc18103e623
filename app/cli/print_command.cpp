// tweenix-cli print PICTURE OUTPUT.pdf: prints a picture to a PDF file the way the print
// window does on a PDF printer.

#include <cstdio>

#include "cli_args.h"
#include "cli_command.h"
#include "devices/ui/pdf_print.h"
#include "project_session.h"

namespace tweenix::cli {

namespace {

// All options are checked before the picture is loaded, so a wrong command line fails without
// reading or writing a file. Options not given keep the values TPdfPrintOptions starts with.
int RunPrint(const std::vector<std::string>& args) {
  Args a(args, {"size", "page", "dpi"}, {"fit", "center", "high-quality"});
  a.RequirePositional(2, 2);
  TPdfPrintOptions options;
  if (auto size = a.Value("size"))
    options.Size = static_cast<int>(Args::Int("--size", *size, MinPrintSize, MaxPrintSize));
  options.Fit = a.Flag("fit");
  // Size is read as a truth value here, so 0 stands for no size chosen.
  if (options.Fit && options.Size) throw UsageError{"--size and --fit exclude each other"};
  options.Center = a.Flag("center");
  options.HighQuality = a.Flag("high-quality");
  if (auto page = a.Value("page")) options.Page = *page;
  // The range check keeps the value small enough for the conversion to int to lose nothing.
  if (auto dpi = a.Value("dpi")) options.Dpi = static_cast<int>(Args::Int("--dpi", *dpi, 1, 9600));
  auto picture = LoadPicture(a.Positional()[0]);
  const TPrintLayout layout = PrintToPdf(*picture, a.Positional()[1], options);
  // The figures come from the layout PrintToPdf returns, not from the options, so they show what
  // was settled on when the size was left to --fit or the page to its default.
  std::printf(
      "%d %% at %d, %d, %d x %d printer pixels on a printable page of %d x %d at %d, %d; %d x "
      "%d dpi\n",
      layout.Size, layout.PrintX, layout.PrintY, layout.PrintWidth, layout.PrintHeight,
      layout.PageWidth, layout.PageHeight, layout.PageLeft, layout.PageTop, layout.DpiX,
      layout.DpiY);
  return 0;
}

// main prints the first text after a usage error, and both texts for --help.
const CommandRegistration kPrint(
    {"print",
     "PICTURE OUTPUT.pdf [--size PERCENT | --fit] [--center] [--high-quality] "
     "[--page A4|Letter|...] [--dpi N]",
     "Print a picture to a PDF file: size in percent (100 puts one picture pixel on one "
     "printer pixel; default 100), --fit the largest that fits (centred), --center on the "
     "printable page (else its top-left corner), --high-quality resamples to the printed "
     "size; page and printer pixels per inch default to the PDF printer's (A4 or the "
     "system's paper, 1200 dpi)",
     RunPrint});

}  // namespace

}  // namespace tweenix::cli
