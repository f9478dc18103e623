#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "animation/ui/anim_form.h"
#include "animation/ui/avi_setup_form.h"
#include "animation/ui/setup_form.h"
#include "animation/video_containers.h"
#include "formats/bitmap_loaders.h"
#include "foundation/texts.h"
#include "project/project_rules.h"
#include "widgets/message_dialogs.h"
#include "workspace/file_dialogs.h"
#include "workspace/main_form.h"
#include "workspace/mdi_child.h"
#include "workspace/output_size_setting.h"
#include "workspace/program_setup.h"

// The animation's entry points: Run, Test, Save as video and the setup.

namespace tweenix {

namespace {
QString Text(int id) { return QString::fromStdString(LoadStr(id)); }
}  // namespace

void TMainForm::SayPictureNotOpen(int number) {
  const TMDIChild* c = WindowByNumber(number);
  const QString name = c ? c->FileName : MissingNames[number - 1];
  MessageDlg(QString::fromStdString(
                 name.isEmpty() ? FmtLoadStr(sPictureNotOpen, number)
                                : FmtLoadStr(sPictureNotOpenNamed, number,
                                             QFileInfo(name).fileName().toUtf8().constData())),
             mtWarning, mbOK);
}

bool TMainForm::PicturesReadyToRun() {
  const int type = Project.AnimType;
  std::vector<int> needed;
  if (type == 0 || type == 1) needed = {1, 2};
  if (type == 2 || type == 4) needed = {1};
  if (type == 3 || type == 5) needed = {2};
  for (int number : needed) {
    if (HasPicture(WindowByNumber(number))) continue;
    SayPictureNotOpen(number);
    return false;
  }
  if (needed.size() < 2) return true;
  const QSize one(WindowByNumber(1)->Bitmap.Width, WindowByNumber(1)->Bitmap.Height);
  const QSize two(WindowByNumber(2)->Bitmap.Width, WindowByNumber(2)->Bitmap.Height);
  if (one == two || (MorphAnywaySizes[0] == one && MorphAnywaySizes[1] == two)) return true;
  auto caption = [this](const char* action) {
    QString text = Action(action)->text();
    return text.remove("...");
  };
  const QString text = QString::fromStdString(
      FmtLoadStr(sPicturesDifferInSize, one.width(), one.height(), two.width(), two.height()));
  const int choice =
      MessageChoice(text, mtConfirmation,
                    {caption("AccommodateImagesAction"), caption("AutoAccommodateAction"),
                     Text(sMorphAnyway), Text(sBtnCancel)},
                    4);
  if (choice == 1) Accommodateimages1Click();
  if (choice == 2) AutoAccommodateActionExecute();
  if (choice != 3) return false;
  MorphAnywaySizes[0] = one;
  MorphAnywaySizes[1] = two;
  return true;
}

void TMainForm::RunClick(TAnimMode mode) {
  if (!PicturesReadyToRun()) return;
  // The mesh the check shows is the run's business: the pictures look as before after it.
  struct RestoreMode {
    TMainForm* form;
    TMouseMode before;
    ~RestoreMode() {
      if (before == mmTriangles || form->MouseMode != mmTriangles) return;
      form->SetMouseMode(before);
      form->RepaintAll(0);
    }
  } restore{this, MouseMode};
  bool corners_offered = false;
  if (AskCornerPoints) {
    AskCornerPoints = false;
    if (!HasTopLeftPoint(Project)) {
      corners_offered = true;
      QString question = Action("AddCornerPointsItem")->text();
      question.remove(question.indexOf('&'), question.contains('&') ? 1 : 0);
      if (MessageDlg(question, mtConfirmation, mbYes | mbNo) == mrYes) AddCornerPointsItemClick();
    }
  }
  // Too few pairs for a mesh: say so rather than do nothing (unless just asked).
  if (Project.PointCount < 3 && MouseMode != mmTriangles) {
    if (corners_offered) return;
    if (MessageDlg(QString::fromStdString(FmtLoadStr(sTooFewPoints, Project.PointCount)),
                   mtConfirmation, mbYes | mbNo) != mrYes)
      return;
    AddCornerPointsItemClick();
  }
  if (MouseMode != mmTriangles) TriangleCheck();
  if (MouseMode != mmTriangles) return;

  TMDIChild* source = nullptr;
  TMDIChild* target = nullptr;
  switch (Project.AnimType) {
    case 0:
    case 1: {
      if (ImageWindows().size() != 2) return;
      TMDIChild* one = WindowByNumber(1);
      TMDIChild* two = WindowByNumber(2);
      if (!one || !two) return;
      if (one->ImageType != two->ImageType || one->ImageType == itPalette ||
          two->ImageType == itPalette) {
        one->ConvertTo24Bit();
        two->ConvertTo24Bit();
      }
      source = one;
      target = two;
      break;
    }
    case 2:
    case 4:
    case 3:
    case 5: {
      TMDIChild* only = WindowByNumber(Project.AnimType == 2 || Project.AnimType == 4 ? 1 : 2);
      if (!only) return;
      if (only->ImageType == itPalette) only->ConvertTo24Bit();
      source = target = only;
      break;
    }
    default:
      MessageDlg(QString::fromStdString(FmtLoadStr(sUnknownAnimType, Project.AnimType)), mtError,
                 mbOK);
      return;
  }
  if (!source->Bitmap.Present || !target->Bitmap.Present) return;

  std::unique_ptr<TFrameExport> exporter;
  if (mode == amSave) {
    exporter = ChooseExport(source->Bitmap, target->Bitmap);
    if (!exporter) return;
  }
  AnimForm->ProjectName = FileName.isEmpty() ? QString() : QFileInfo(FileName).completeBaseName();
  if (exporter && ExportRun) {
    const std::unique_ptr<TScaledRun> run = std::move(ExportRun);
    AnimForm->Run(run->AnimDef, *run->A, *run->B, mode, exporter.get());
  } else {
    AnimForm->Run(Project, source->Bitmap, target->Bitmap, mode, exporter.get());
  }
  // Numbered pictures stopped before the first have nothing saved to speak of.
  if (exporter && exporter->Succeeded() && exporter->FramesWritten > 0) {
    // A short notice that the export is done, with the file it went to, and how far it got
    // when Escape or the close button ended it early.
    const std::string name =
        QFileInfo(QString::fromStdString(exporter->FileName())).fileName().toStdString();
    const int written = exporter->FramesWritten, total = exporter->FramesToWrite;
    const QString done = QString::fromStdString(
        written < total ? FmtLoadStr(sExportStopped, name.c_str(), written, total)
                        : FmtLoadStr(sExportDone, name.c_str()));
    ShowStatus(done);
    QTimer::singleShot(6000, this, [this, done] {
      if (StatusPanelText(0) == done) ShowStatus(QString());
    });
  }
}

std::unique_ptr<TFrameExport> TMainForm::ChooseExport(const TLinearBitmap& A,
                                                      const TLinearBitmap& B) {
  QString name;
  TExportKind kind = ekVideo;
  if (!ChooseExportFile(name, kind)) return nullptr;
  return OpenExport(name, kind, A, B);
}

bool TMainForm::ChooseExportFile(QString& name, TExportKind& kind) {
  QStringList video_patterns;
  for (const std::string& c : VideoContainers()) video_patterns << "*." + QString::fromStdString(c);
  QStringList entries{Text(sVideoClip) + " (" + video_patterns.join(' ') + ")"};
  entries << FilterEntries(SaveFilterList());
  // The folder and the format of the last export come back.
  const QString format =
      Setup ? QString::fromStdString(Setup->ReadString("FramesFormat", "mp4")) : QString("mp4");
  const int start_entry = std::max(0, EntryForSuffix(entries, format));
  QFileDialog dialog(this, Text(sSaveFramesAs), StartFolder(FramesPath));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(entries);
  dialog.selectNameFilter(entries[start_entry]);
  dialog.setDefaultSuffix(EntryForSuffix(entries, format) >= 0 ? format : "mp4");
  connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& entry) {
    const bool video = entries.indexOf(entry) == 0;
    dialog.setDefaultSuffix(video ? (start_entry == 0 ? format : "mp4") : EntrySuffix(entry));
  });
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  // A typed extension decides the format; the chosen entry's goes only on a name without.
  name = dialog.selectedFiles().first();
  if (TFrameExport::ExtensionOf(name.toStdString()).empty()) name += "." + dialog.defaultSuffix();
  const std::optional<TExportKind> chosen = TFrameExport::KindOf(name.toStdString());
  if (!chosen) {
    // Refused before anything is rendered or any file is made.
    MessageDlg(
        QString::fromStdString(FmtLoadStr(sCannotWriteFramesAs, name.toUtf8().constData(),
                                          TFrameExport::ExtensionOf(name.toStdString()).c_str())),
        mtError, mbOK);
    return false;
  }
  RememberFolder("FramesPath", FramesPath, name);
  if (Setup) Setup->WriteString("FramesFormat", QFileInfo(name).suffix().toLower().toStdString());
  kind = *chosen;
  return true;
}

std::unique_ptr<TFrameExport> TMainForm::OpenExport(const QString& name, TExportKind kind,
                                                    const TLinearBitmap& A,
                                                    const TLinearBitmap& B) {
  TExportOptions options;
  ExportRun.reset();
  const TFrameSize frame = FrameSizeOf(Project);
  const int full_w = std::max(A.Width, frame.Width), full_h = std::max(A.Height, frame.Height);
  // Numbered pictures have no setup dialog: they take the size last chosen there.
  TOutputSize size = LoadOutputSize();
  if (kind != ekPictureFiles) {
    AVISetupForm->SetOutputSize(size);
    AVISetupForm->SetFrameInfo(full_w, full_h, Project.Frames, name.toStdString());
    if (!AVISetupForm->Execute(kind == ekGIF, options, VideoContainerOf(name.toStdString())))
      return nullptr;
    size = AVISetupForm->OutputSize();
    StoreOutputSize(size);
  }
  auto exporter = std::make_unique<TFrameExport>(kind, name.toStdString(), options);
  try {
    if (!size.PicturesSize())
      ExportRun =
          ScaleRun(Project, A, B, frame, OutputFrameSize(full_w, full_h, size, kind == ekVideo));
    const bool opened =
        ExportRun ? exporter->Open(*ExportRun->A, *ExportRun->B, Project.Frames, ExportRun->Frame)
                  : exporter->Open(A, B, Project.Frames, frame);
    if (!opened) {
      ExportRun.reset();
      return nullptr;
    }
  } catch (const std::exception& e) {
    ExportRun.reset();
    MessageDlg(FormatErrorText(QString::fromUtf8(e.what())), mtError, mbOK);
    return nullptr;
  }
  return exporter;
}

void TMainForm::RunActionClick() { RunClick(amRun); }

void TMainForm::TestActionClick() { RunClick(amTest); }

void TMainForm::SaveFrames1Click() { RunClick(amSave); }

void TMainForm::SetupClick() {
  // The timing strip draws from the pictures as they are while the dialog is open.
  const TMDIChild* one = WindowByNumber(1);
  const TMDIChild* two = WindowByNumber(2);
  SetupForm->SetPictures(one ? &one->Bitmap : nullptr, two ? &two->Bitmap : nullptr);
  SetupForm->Execute(Project);
  SetupForm->SetPictures(nullptr, nullptr);
  UpdateProjectModified();
  PreviewChanged();
}

}  // namespace tweenix
