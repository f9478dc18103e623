#include <QFileDialog>
#include <QFileInfo>

#include "animation/sequence_export.h"
#include "animation/ui/avi_setup_form.h"
#include "animation/ui/sequence_form.h"
#include "animation/video_containers.h"
#include "formats/bitmap_loaders.h"
#include "foundation/texts.h"
#include "widgets/message_dialogs.h"
#include "workspace/file_dialogs.h"
#include "workspace/main_form.h"
#include "workspace/open_picture_dialog.h"
#include "workspace/output_size_setting.h"
#include "workspace/program_setup.h"

// Sequences: File > New sequence and Open sequence, and what the Sequence window asks of the
// workspace (opening a step's project, picking a picture, the export target).

namespace tweenix {

namespace {
QString Text(int id) { return QString::fromStdString(LoadStr(id)); }
}  // namespace

TSequenceForm* TMainForm::SequenceWindow() {
  if (SequenceForm) return SequenceForm;
  if (SequencePath.isEmpty() && Setup)
    SequencePath = StartFolder(QString::fromStdString(Setup->ReadString("SequencePath", "")));
  SequenceForm = new TSequenceForm(this);
  // A tool window of the main one: it stays in sight while a step's points are placed.
  SequenceForm->setWindowFlags(Qt::Tool);
  SequenceForm->Player = AnimForm;
  SequenceForm->ProjectFolder = StartFolder(AnimPath);
  SequenceForm->SequenceFolder = StartFolder(SequencePath);
  SequenceForm->FolderChosen = [this](bool sequence, const QString& file) {
    if (sequence)
      RememberFolder("SequencePath", SequencePath, file);
    else
      RememberFolder("AnimPath", AnimPath, file);
  };
  SequenceForm->OpenProject = [this](const QString& project) {
    if (!LoadProject(project)) return;
    activateWindow();
    raise();
  };
  SequenceForm->ChoosePicture = [this](const QString& title) {
    TOpenPictureDialogThread dialog(SequenceForm);
    dialog.setWindowTitle(title);
    dialog.setDirectory(StartFolder(ImagePath));
    dialog.setNameFilters(FilterEntries(LoadFilterList(LoadStr(sKnownImageFormats))));
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    const QString file = dialog.selectedFiles().first();
    RememberFolder("ImagePath", ImagePath, file);
    return file;
  };
  SequenceForm->ChooseExport = [this](TSequenceRun& run) { return ChooseSequenceExport(run); };
  // The clip is drawn from the files: a step being edited here is offered a save first.
  SequenceForm->SaveStepsFirst = [this](const QStringList& projects) {
    if (FileName.isEmpty() || !IsProjectModified() ||
        !projects.contains(QFileInfo(FileName).absoluteFilePath()))
      return true;
    const int answer =
        MessageDlg(QString::fromStdString(FmtLoadStr(
                       sSequenceStepUnsaved, QFileInfo(FileName).fileName().toUtf8().constData())),
                   mtConfirmation, mbYes | mbNo | mbCancel, 0, mrCancel);
    if (answer == mrNo) return true;
    if (answer != mrYes) return false;
    return SaveProjectInteractive(false);
  };
  return SequenceForm;
}

std::unique_ptr<TFrameExport> TMainForm::ChooseSequenceExport(TSequenceRun& run) {
  QString name;
  TExportKind kind = ekVideo;
  if (!ChooseExportFile(name, kind)) return nullptr;
  TExportOptions options;
  // Numbered pictures have no setup dialog: they take the size last chosen there.
  TOutputSize size = LoadOutputSize();
  if (kind != ekPictureFiles) {
    AVISetupForm->SetOutputSize(size);
    AVISetupForm->SetFrameInfo(run.Width, run.Height, run.FrameCount(), name.toStdString());
    if (!AVISetupForm->Execute(kind == ekGIF, options, VideoContainerOf(name.toStdString())))
      return nullptr;
    size = AVISetupForm->OutputSize();
    StoreOutputSize(size);
  }
  // Every frame is fitted to the clip's size as it is drawn, so the export's size is one
  // the sequence's frames are fitted to.
  const TFrameSize frame = OutputFrameSize(run.Width, run.Height, size, kind == ekVideo);
  run.Width = frame.Width;
  run.Height = frame.Height;
  return std::make_unique<TFrameExport>(kind, name.toStdString(), options);
}

bool TMainForm::OpenSequenceFile(const QString& file_name) {
  TSequenceForm* window = SequenceWindow();
  if (window->isVisible() && !window->MaySave()) return false;
  RememberFolder("SequencePath", SequencePath, file_name);
  window->SequenceFolder = SequencePath;
  if (!window->LoadFile(file_name)) return false;
  window->show();
  window->raise();
  window->activateWindow();
  return true;
}

void TMainForm::NewSequenceClick() {
  TSequenceForm* window = SequenceWindow();
  if (window->isVisible() && !window->MaySave()) return;
  window->NewSequence();
  window->show();
  window->raise();
  window->activateWindow();
}

void TMainForm::OpenSequenceClick() {
  SequenceWindow();  // reads the remembered folder
  QFileDialog dialog(this, Text(sSequenceOpenTitle), StartFolder(SequencePath),
                     Text(sSequenceFilter));
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  OpenSequenceFile(dialog.selectedFiles().first());
}

}  // namespace tweenix
