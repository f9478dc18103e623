#include <QDir>
#include <QScopedValueRollback>

#include "devices/scanner.h"
#include "devices/ui/print_form.h"
#include "devices/ui/scan_dialog.h"
#include "foundation/texts.h"
#include "foundation/ui/bitmap_qt.h"
#include "imaging/grey_conversion.h"
#include "widgets/message_dialogs.h"
#include "workspace/main_form.h"
#include "workspace/mdi_child.h"
#include "workspace/program_setup.h"

// Devices: the clipboard, printing and scanning.

namespace tweenix {

namespace {
QString Text(int id) { return QString::fromStdString(LoadStr(id)); }
}  // namespace

void TMainForm::EditCopy1Click() {
  if (TMDIChild* child = ActiveChild()) CopyToClipboard(child->Bitmap);
}

void TMainForm::FilePrintItemClick() {
  if (TMDIChild* child = ActiveChild()) PrintImage(child->Bitmap, this);
}

void TMainForm::Paste1Click() {
  // The picture is read before any window closes to make room: when the clipboard holds
  // nothing usable, nothing is lost.
  TLinearBitmap picture;
  try {
    if (!PasteFromClipboard(picture)) picture.Dispose();
  } catch (const std::exception& e) {
    HandleException(e);
    return;
  }
  if (!TMDIChild::Showable(picture)) {
    MessageDlg(FormatErrorText(Text(sClipboardNoPicture)), mtError, mbOK);
    return;
  }
  ShowNewPicture(std::move(picture));
}

void TMainForm::ShowNewPicture(TLinearBitmap picture) {
  int number = 0;
  {
    QScopedValueRollback<bool> asked(ProjectQuestionDone, true);
    number = ChooseImageNumber(true);
  }
  // The user kept the picture that was to make room: a third window would not take part.
  if (number == 0) return;
  if (number <= 2) MissingNames[number - 1].clear();
  // Pasted and scanned pictures are named alike, in the picture folder, until saved.
  TMDIChild* child = CreateImageWindow(
      QDir(ImagePath).filePath(Text(sImageName) + QString::number(number)), 0, 0, pfCustom);
  child->ImageNumber = number;
  if (child->PasteImage(std::move(picture))) ArrangeSideBySide();
  UpdateMenus();
}

QString TMainForm::ScanSource() const {
  return Setup ? QString::fromStdString(Setup->ReadString("ScanSource", "")) : QString();
}

void TMainForm::FileSelectTWAINsourceItemClick() {
  try {
    TScanSession session;
    const QString chosen = SelectScanSource(session.Devices(), ScanSource(), this);
    if (!chosen.isEmpty() && Setup) Setup->WriteString("ScanSource", chosen.toStdString());
  } catch (const std::exception& e) {
    HandleException(e);
  }
}

void TMainForm::ScanButtonClick() {
  try {
    TScanSession session;
    TScanner scanner(session, ScanSource().toStdString());
    TScanDialog dialog(scanner, this);
    dialog.OnPage = [this](TLinearBitmap& page) { ScannedPage(page); };
    dialog.exec();
  } catch (const std::exception& e) {
    HandleException(e);
  }
  UpdateMenus();
}

void TMainForm::ScannedPage(TLinearBitmap& page) {
  if (page.PixelFormat == pf24bit && page.IsGrayScale()) ConvertToGrey(page);
  ShowNewPicture(std::move(page));
}

}  // namespace tweenix
