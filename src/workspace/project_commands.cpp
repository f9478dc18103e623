#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QUrl>
#include <algorithm>

#include "foundation/texts.h"
#include "project/project_file.h"
#include "project/sequence.h"
#include "widgets/message_dialogs.h"
#include "workspace/file_dialogs.h"
#include "workspace/format_associate.h"
#include "workspace/languages.h"
#include "workspace/main_form.h"
#include "workspace/mdi_child.h"

// Project commands: new, open, save, the command line, dropped files, and whether the project
// changed.

namespace tweenix {

namespace {
QString Text(int id) { return QString::fromStdString(LoadStr(id)); }
}  // namespace

QStringList CommandLineFiles(const QStringList& args) {
  // Each argument is a file of its own. A name with blanks given without quotes arrives
  // split; it is taken whole only when its parts are not all files but the joined name is.
  if (args.size() > 1) {
    const bool all_exist = std::all_of(args.begin(), args.end(),
                                       [](const QString& a) { return QFileInfo::exists(a); });
    const QString joined = args.join(' ');
    if (!all_exist && QFileInfo::exists(joined)) return {joined};
  }
  return args;
}

void TMainForm::HandleCommandLine(const QStringList& args) {
  AskCornerPoints = true;
  if (args.isEmpty()) return;
  UpdateWorkspaceSize();
  if (args.join(' ') == "*") {
    // The installer's first run: the language, then the file types (the project type ticked).
    ShowLanguageSelector(false);
    ShowAssociationDialog(this, AssociationFilter(), 0, true);
    return;
  }
  for (const QString& file : CommandLineFiles(args)) {
    try {
      const QFileInfo info(file);
      if (!info.exists()) throw Exception(FmtLoadStr(sNoSuchFile, file.toUtf8().constData()));
      if (info.isDir()) throw Exception(FmtLoadStr(sFileIsFolder, file.toUtf8().constData()));
      OpenDroppedFiles({file});
    } catch (const std::exception& e) {
      HandleException(e);
    }
  }
}

bool TMainForm::LoadProject(const QString& file_name) {
  if (!ProjectQuestionDone && !MaySaveProject()) return false;
  QScopedValueRollback<bool> asked(ProjectQuestionDone, true);
  RememberFolder("AnimPath", AnimPath, file_name);
  TStatusText status(this, Text(sLoading));
  // The whole file is read before anything of the open project is touched, so a damaged
  // file leaves the open project as it was.
  TAnimDef loaded;
  TProjectImages images;
  try {
    images = LoadAnimDef(loaded, file_name.toStdString());
  } catch (const std::exception& e) {
    throw Exception(FileErrorText(file_name, QString::fromUtf8(e.what())).toStdString());
  }
  // Every image window closes first; each may ask to save its picture.
  if (!CloseImageWindows()) return false;
  SetMouseMode(mmZoom);
  SelectedPoint = 0;
  Project = loaded;
  // Suggestions belong to the pairs they were found beside.
  DiscardSuggestionsClick();
  PointHistory.Clear();
  const std::string* names[2][2] = {{&images.Name1, &images.StoredName1},
                                    {&images.Name2, &images.StoredName2}};
  for (int image : {1, 2}) {
    MissingNames[image - 1].clear();
    const std::string& name = *names[image - 1][0];
    if (name.empty()) continue;
    const QString file = QString::fromStdString(name);
    // A picture that cannot be opened keeps its place in the project, so that saving
    // does not drop it.
    TLinearBitmap picture;
    if (!TMDIChild::ReadPicture(file, picture)) {
      MissingNames[image - 1] = QString::fromStdString(*names[image - 1][1]);
      continue;
    }
    TMDIChild* child = CreateImageWindow(file, 0, 0, pfCustom);
    child->ImageNumber = image;
    child->ShowLoadedImage(std::move(picture));
  }
  SetProjectFileName(file_name);
  ForgetSavedProject();
  AskCornerPoints = false;
  ArrangeSideBySide();
  UpdateMenus();
  RepaintAll(0);
  return true;
}

bool TMainForm::CloseImageWindows() {
  const QList<TMDIChild*> windows = ImageWindows();
  for (TMDIChild* child : windows) {
    if (!child->QueryClose()) {
      for (TMDIChild* w : windows) w->ForgetCloseAnswer();
      return false;
    }
  }
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) (*it)->Frame()->close();
  QCoreApplication::processEvents();
  if (!ImageWindows().isEmpty()) throw Exception(LoadStr(sUnexpectedError));
  return true;
}

QString TMainForm::ProjectImageName(int number) const {
  if (TMDIChild* c = WindowByNumber(number)) return c->FileName;
  return number == 1 || number == 2 ? MissingNames[number - 1] : QString();
}

void TMainForm::SaveProject(const QString& file_name) {
  TStatusText status(this, Text(sSaving));
  SaveAnimDef(Project, file_name.toStdString(), ProjectImageName(1).toStdString(),
              ProjectImageName(2).toStdString());
}

bool TMainForm::SaveProjectInteractive(bool choose_name) {
  QString name = FileName;
  if (choose_name || name.isEmpty()) {
    QFileDialog dialog(this, Text(sSaveAnimationTitle), StartFolder(AnimPath),
                       Text(sAnimationFilter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("twx");
    if (!FileName.isEmpty()) dialog.selectFile(FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    name = dialog.selectedFiles().first();
    RememberFolder("AnimPath", AnimPath, name);
  }
  try {
    SaveProject(name);
  } catch (const std::exception& e) {
    HandleException(e);
    return false;
  }
  // The project takes the new name only once it is written under it.
  SetProjectFileName(name);
  ForgetSavedProject();
  return true;
}

void TMainForm::ForgetSavedProject() {
  SavedProject = Project;
  for (int n : {1, 2}) SavedNames[n - 1] = ProjectImageName(n);
  UpdateProjectModified();
}

bool TMainForm::IsProjectModified() const {
  const TAnimDef& a = Project;
  const TAnimDef& b = SavedProject;
  if (a.PointCount != b.PointCount || a.Frames != b.Frames || a.AnimType != b.AnimType ||
      a.Antialias != b.Antialias || a.Accelerate != b.Accelerate || a.Quality != b.Quality ||
      a.ShapeCurve != b.ShapeCurve || a.ColourCurve != b.ColourCurve)
    return true;
  if (!std::equal(a.Points.begin(), a.Points.begin() + a.PointCount, b.Points.begin())) return true;
  // An untitled project without points keeps nothing that its picture windows do not.
  if (FileName.isEmpty()) return false;
  for (int n : {1, 2})
    if (ProjectImageName(n) != SavedNames[n - 1]) return true;
  return false;
}

void TMainForm::UpdateProjectModified() { setWindowModified(IsProjectModified()); }

bool TMainForm::MaySaveProject() {
  if (!IsProjectModified()) return true;
  const QString name = FileName.isEmpty() ? Text(sUntitledProject) : QFileInfo(FileName).fileName();
  const int answer = MessageDlg(
      QString::fromStdString(FmtLoadStr(sSaveProjectQuestion, name.toUtf8().constData())),
      mtConfirmation, mbYes | mbNo | mbCancel, 0, mrCancel);
  if (answer == mrNo) return true;
  if (answer != mrYes) return false;
  return SaveProjectInteractive(false);
}

void TMainForm::SetProjectFileName(const QString& name) {
  FileName = name;
  // "[*]" is where the changed marker of the project shows.
  const QString title = Text(sApplicationTitle);
  setWindowTitle((name.isEmpty() ? title : title + " - " + QFileInfo(name).completeBaseName()) +
                 "[*]");
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
  QStringList files;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  event->acceptProposedAction();
  OpenDroppedFiles(files);
}

void TMainForm::OpenDroppedFiles(const QStringList& files) {
  for (const QString& file : files) {
    if (IsSequenceFileName(file.toStdString()))
      OpenSequenceFile(file);
    else if (QFileInfo(file).suffix().toUpper() == "TWX")
      LoadProject(file);
    else
      OpenImage(file);
  }
  UpdateMenus();
}

void TMainForm::New1Click() {
  // The changed project may be kept before anything of it is given up.
  if (!MaySaveProject()) return;
  if (Project.PointCount > 0 &&
      MessageDlg(Text(sRemoveAllPointsQuestion), mtConfirmation, mbYes | mbNo) != mrYes)
    return;
  RemoveAllPoints();
  DiscardSuggestionsClick();
  Project.AnimType = 0;
  Project.Antialias = false;
  Project.Quality = rqExact;
  // A new project starts with the classic timing, as a version-1 file.
  Project.ShapeCurve = {};
  Project.ColourCurve = {};
  for (QString& name : MissingNames) name.clear();
  PointHistory.Clear();
  SetProjectFileName(QString());
  ForgetSavedProject();
  UpdateUndoRedo();
}

void TMainForm::OpenBtnClick() {
  if (!MaySaveProject()) return;
  QScopedValueRollback<bool> asked(ProjectQuestionDone, true);
  const QString name = QFileDialog::getOpenFileName(this, Text(sOpenAnimationTitle),
                                                    StartFolder(AnimPath), Text(sAnimationFilter));
  // A sequence chosen here opens where sequences open, as a dropped one does.
  if (IsSequenceFileName(name.toStdString()))
    OpenSequenceFile(name);
  else if (!name.isEmpty())
    LoadProject(name);
  UpdateMenus();
}

void TMainForm::FileSaveItemClick() { SaveProjectInteractive(false); }

void TMainForm::FileSaveAsItemClick() { SaveProjectInteractive(true); }

}  // namespace tweenix
