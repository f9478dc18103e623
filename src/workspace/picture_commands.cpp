#include <QCoreApplication>
#include <QMdiSubWindow>
#include <QScopedValueRollback>

#include "formats/bitmap_loaders.h"
#include "foundation/texts.h"
#include "imaging/auto_color.h"
#include "imaging/filters.h"
#include "imaging/grey_conversion.h"
#include "imaging/rotate.h"
#include "imaging/ui/accommodate_form.h"
#include "imaging/ui/auto_warp_form.h"
#include "imaging/ui/color_mapper_form.h"
#include "imaging/ui/noise_reduction_form.h"
#include "widgets/message_dialogs.h"
#include "workspace/file_dialogs.h"
#include "workspace/main_form.h"
#include "workspace/mdi_child.h"
#include "workspace/open_picture_dialog.h"

// Picture commands: opening, reloading and saving pictures, and the Image menu's operations with
// their undo entries.

namespace tweenix {

namespace {
QString Text(int id) { return QString::fromStdString(LoadStr(id)); }
}  // namespace

int TMainForm::ChooseImageNumber(bool check_refusal) {
  QList<TMDIChild*> windows = ImageWindows();
  if (windows.size() == 1) return windows.first()->ImageNumber == 1 ? 2 : 1;
  if (windows.isEmpty()) return 1;
  TMDIChild* active = ActiveChild();
  if (!active) active = windows.last();
  const int number = active->ImageNumber;
  active->Frame()->close();
  QCoreApplication::processEvents();
  if (check_refusal && ImageWindows().size() >= 2) return 0;
  return number;
}

TMDIChild* TMainForm::OpenImage(const QString& file_name) {
  RememberFolder("ImagePath", ImagePath, file_name);
  TStatusText status(this, Text(sLoading));
  // The file is read before any window is touched: a picture that cannot be opened leaves
  // the windows, their points and the project as they were.
  TLinearBitmap picture;
  if (!TMDIChild::ReadPicture(file_name, picture)) return nullptr;
  int number = 0;
  {
    // Replacing a picture is the user's own choice; the project shows itself changed after.
    QScopedValueRollback<bool> asked(ProjectQuestionDone, true);
    number = ChooseImageNumber(true);
  }
  if (number == 0) return nullptr;
  if (number <= 2) MissingNames[number - 1].clear();
  TMDIChild* child = CreateImageWindow(file_name, 0, 0, pfCustom);
  child->ImageNumber = number;
  child->ShowLoadedImage(std::move(picture));
  ArrangeSideBySide();
  UpdateMenus();
  return child;
}

void TMainForm::RecordUndo(const QString& caption, const TLinearBitmap& picture) {
  TMDIChild* owner = ActiveChild();
  for (TMDIChild* c : ImageWindows())
    if (&c->Bitmap == &picture) owner = c;
  if (!owner) return;
  if (TUndoItem* item = owner->History.NewItem(caption.toStdString()))
    item->Store(caption.toStdString(), picture, &Project);
  UpdateUndoRedo();
}

void TMainForm::ImageOpenItemClick() {
  // First entry: every known pattern at once, then one entry per format.
  const QStringList entries = FilterEntries(LoadFilterList(LoadStr(sKnownImageFormats)));
  TOpenPictureDialogThread dialog(this);
  dialog.setWindowTitle(Text(sOpenImageTitle));
  dialog.setDirectory(StartFolder(ImagePath));
  dialog.setNameFilters(entries);
  QStringList files;
  if (dialog.exec() == QDialog::Accepted) files = dialog.selectedFiles();
  for (const QString& f : files) OpenImage(f);
  UpdateMenus();
}

void TMainForm::ReloadImageClick() {
  TMDIChild* child = ActiveChild();
  if (!child || !child->FromFile) return;
  TStatusText status(this, Text(sLoading));
  // A file that no longer reads leaves the picture, and its history, as they were.
  TLinearBitmap picture;
  if (!TMDIChild::ReadPicture(child->FileName, picture)) return;
  child->PrepareUndo(Text(sMenuReloadImage));
  child->ShowLoadedImage(std::move(picture));
}

void TMainForm::SaveActiveImage(bool as_new_file) {
  TMDIChild* child = ActiveChild();
  if (!child) return;
  TStatusText status(this, Text(sSaving));
  if (as_new_file)
    child->SaveImageAs();
  else
    child->SaveImage();
  UpdateMenus();
}

void TMainForm::FileSaveImageItemClick() { SaveActiveImage(false); }

void TMainForm::FileSaveImageAsItemClick() { SaveActiveImage(true); }

void TMainForm::PictureCommand(int caption_id, const std::function<void(TLinearBitmap&)>& work) {
  TMDIChild* child = ActiveChild();
  if (!child) return;
  child->PrepareUndo(Text(caption_id));
  work(child->Bitmap);
  child->PictureChanged();
}

void TMainForm::GrayscaleOperation(TLinearBitmap& picture) { ConvertToGrey(picture); }

void TMainForm::MirrorOperation(TLinearBitmap& picture) { FlipHorizontal(picture); }

void TMainForm::FilterInvertItemClick() { PictureCommand(sMenuInvert, Invert); }

void TMainForm::FilterSmoothItemClick() { PictureCommand(sMenuSmooth, Smooth); }

void TMainForm::FilterSharpenItemClick() { PictureCommand(sMenuSharpen, Sharpen); }

void TMainForm::JPEGFilterItemClick() { PictureCommand(sMenuJPEGFilter, RemoveBlockEdges); }

void TMainForm::FilterDeInterlacItemClick() {
  if (!ActiveChild()) return;
  const int choice = MessageChoice(Text(sSelectLinesToRemove), mtCustom,
                                   {Text(sChoiceEven), Text(sChoiceOdd), Text(sBtnCancel)});
  if (choice != 1 && choice != 2) return;
  const bool odd = choice == 2;
  PictureCommand(sMenuDeinterlace, [odd](TLinearBitmap& p) { DeInterlace(p, odd); });
}

void TMainForm::ColorCorrectionItemClick() {
  TMDIChild* child = ActiveChild();
  if (!child) return;
  int mode = 0;
  if (child->Bitmap.PixelFormat == pf24bit) {
    const int choice = MessageChoice(Text(sSelectColorCorrectionMode), mtCustom,
                                     {Text(sChoiceSaturation), Text(sChoiceLuminance),
                                      Text(sChoiceRGBPlanes), Text(sBtnCancel)});
    static const int modes[] = {-1, 0, 2, 1};
    if (choice < 1 || choice > 3) return;
    mode = modes[choice];
  }
  PictureCommand(sMenuAutoColor, [mode](TLinearBitmap& p) { AutoColorCorrection(p, mode); });
}

TMDIChild* TMainForm::OtherWindow(const TMDIChild* window) const {
  for (TMDIChild* c : ImageWindows())
    if (c != window) return c;
  return nullptr;
}

void TMainForm::Accommodateimages1Click() {
  if (ImageWindows().size() != 2) return;
  TMDIChild* active = ActiveChild();
  TMDIChild* other = OtherWindow(active);
  if (!active || !other) return;
  // As Auto accommodate: one entry in each picture's history, undone and redone together
  // with the points.
  QString caption = Action("AccommodateImagesAction")->text().remove('&');
  if (caption.endsWith("...")) caption.chop(3);
  RecordUndo(caption, active->Bitmap);
  RecordUndo(caption, other->Bitmap);
  TUndoList::JoinLast(active->History, other->History);
  UpdateUndoRedo();
  if (!RunAccommodate(active->Bitmap, active->ImageNumber, other->Bitmap, other->ImageNumber,
                      Project, this)) {
    active->History.RemoveLast();
    other->History.RemoveLast();
    UpdateUndoRedo();
    return;
  }
  if (MouseMode == mmTriangles) SetMouseMode(mmZoom);
  for (TMDIChild* c : {active, other}) c->PictureChanged();
  UpdateMenus();
}

void TMainForm::AutoAccommodateActionExecute() {
  if (ImageWindows().size() != 2) return;
  TMDIChild* active = ActiveChild();
  TMDIChild* other = OtherWindow(active);
  if (!active || !other) return;
  // Both pictures change and the points move: one entry in each picture's history, undone
  // and redone together, so that an undo never leaves one picture fitted and the other not.
  TAutoWarpUndoHooks undo;
  undo.Record = [this, active, other](const QString& caption, TLinearBitmap&) {
    RecordUndo(caption, active->Bitmap);
    RecordUndo(caption, other->Bitmap);
    TUndoList::JoinLast(active->History, other->History);
    UpdateUndoRedo();
  };
  undo.RemoveLast = [this, active, other] {
    active->History.RemoveLast();
    other->History.RemoveLast();
    UpdateUndoRedo();
  };
  if (!RunAutoAccommodate(active->Bitmap, active->ImageNumber, active->FileName, other->Bitmap,
                          Project, undo, this))
    return;
  if (MouseMode == mmTriangles) SetMouseMode(mmZoom);
  for (TMDIChild* c : {active, other}) c->PictureChanged();
  UpdateMenus();
}

void TMainForm::ImageResizeClick() {
  if (TMDIChild* child = ActiveChild()) child->ResizeImage();
}

void TMainForm::ImageRotateItemClick() {
  if (TMDIChild* child = ActiveChild()) child->RotateImage();
}

void TMainForm::RunPictureDialog(int caption_id,
                                 const std::function<bool(TLinearBitmap&, QWidget*)>& dialog) {
  TMDIChild* child = ActiveChild();
  if (!child) return;
  // One undo entry around the whole dialog; a cancelled dialog takes it back.
  child->PrepareUndo(Text(caption_id));
  if (dialog(child->Bitmap, child->viewport())) {
    child->PictureChanged();
  } else {
    child->History.RemoveLast();
    UpdateUndoRedo();
    child->Redraw(0);
  }
}

void TMainForm::FilterRemoveNoiseItemClick() {
  RunPictureDialog(sMenuNoise, [this](TLinearBitmap& picture, QWidget* preview) {
    return RunNoiseReduction(picture, preview, this);
  });
}

void TMainForm::ImageColorMapperItemClick() {
  RunPictureDialog(sMenuColorMapper, [this](TLinearBitmap& picture, QWidget* preview) {
    return RunColorMapper(picture, preview, this);
  });
}

void TMainForm::ImageGrayscaleClick() {
  if (TMDIChild* child = ActiveChild()) child->ConvertToGrayscale();
  UpdateMenus();
}

void TMainForm::Image24bitClick() {
  if (TMDIChild* child = ActiveChild()) child->ConvertTo24Bit();
  UpdateMenus();
}

void TMainForm::ImageMirrorItemClick() {
  if (TMDIChild* child = ActiveChild()) child->MirrorImage();
}

}  // namespace tweenix
