#include "workspace/main_form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScopedValueRollback>
#include <cstdio>
#include <mutex>

#include "animation/ui/anim_form.h"
#include "animation/ui/avi_setup_form.h"
#include "animation/ui/sequence_form.h"
#include "animation/ui/setup_form.h"
#include "expressions/expression_eval.h"
#include "formats/image_dll_loader.h"
#include "foundation/progress.h"
#include "imaging/ui/color_mapper_form.h"
#include "widgets/guarded.h"
#include "workspace/file_dialogs.h"
#include "workspace/mdi_child.h"
#include "workspace/program_setup.h"

// The main window's own life: what it builds at start, the state the command groups share,
// the picture windows it holds, and what it keeps when it closes. The commands live in files
// of their own beside this one (project_commands, picture_commands, point_commands,
// undo_commands, animation_commands, device_commands, help_commands), with the menus
// (main_menus) and the frame around the pictures (window_frame).

namespace tweenix {

// The window most recently constructed. The destructor clears it only if it still points to the
// window being destroyed.
TMainForm* MainForm = nullptr;

namespace {
QString ProgramDir() { return QCoreApplication::applicationDirPath(); }

// A refused library is named once on stderr; the program starts without it.
void LoadPluginsOnce(const std::string& sibling_folder) {
  static std::once_flag once;
  std::call_once(once, [&] {
    for (const auto& line : LoadImagePlugins(sibling_folder))
      std::fprintf(stderr, "tweenix: %s\n", line.c_str());
  });
}
}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  MainForm = this;
  setObjectName("MainForm");
  resize(633, 510);
  Mdi = new QMdiArea(this);
  // The workspace never scrolls itself; image windows are fitted into it.
  Mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Mdi->setBackground(QColor(128, 128, 128));
  setCentralWidget(Mdi);
  Mdi->viewport()->installEventFilter(this);
  BuildMenus();
  BuildToolBar();
  BuildStatusBar();
  connect(Mdi, &QMdiArea::subWindowActivated, this, &TMainForm::ActiveWindowChanged);
  // The long-lived dialogs, created once and reused.
  SetupForm = new TSetupForm(this);
  AnimForm = new TAnimForm(this);
  AVISetupForm = new TAVISetupForm(this);
  BuildPreviewPanel();

  Project.InitAnimDef();
  PointHistory.MaxItems = 100;
  ForgetSavedProject();
  SelectedPoint = 0;
  ImageWindowCount = 0;
  SetProjectFileName(QString());
  SetMouseMode(mmZoom);
  SetProgressHook([this](int percent) { ShowProgress(percent); });
  TileVertical = true;

  if (!Setup) InitSetup("Software\\Orrelwick\\Tweenix");
  TColorMapperForm::ReadSimpleMode = [] {
    return !Setup || Setup->ReadBool("SimpleColorMapper", true);
  };
  TColorMapperForm::WriteSimpleMode = [](bool simple) {
    if (Setup) Setup->WriteBool("SimpleColorMapper", simple);
  };
  // Names the user has not defined count as 0 (the colour mapper's map functions rely on it).
  DefaultSymbolTable().ErrorOnUndefined = false;
  // Dialogs start where the user last was, never in the program's own folder.
  AnimPath = StartFolder(QString::fromStdString(Setup->ReadString("AnimPath", "")));
  ImagePath = StartFolder(QString::fromStdString(Setup->ReadString("ImagePath", "")));
  FramesPath = StartFolder(QString::fromStdString(Setup->ReadString("FramesPath", "")));
  switch (Setup->ReadInteger("WindowState", 2)) {
    case 1:
      setWindowState(Qt::WindowMinimized);
      break;
    case 2:
      setWindowState(Qt::WindowMaximized);
      break;
    default:
      break;
  }
  std::string sibling_folder;
  {
    TProgramSetup lumentry("Software\\Orrelwick\\Lumentry");
    sibling_folder = lumentry.ReadString("LumentryPath", "");
    LumentryPath = sibling_folder.empty() ? ProgramDir() : QString::fromStdString(sibling_folder);
  }
  // Plug-in formats join the registry's last handler once per process. Searched: the
  // sibling program's folder when its settings name one, and its data folders (and
  // TWEENIX_PLUGIN_PATH); never the program's own folder, which its settings only default to.
  LoadPluginsOnce(sibling_folder);
  setAcceptDrops(true);
  UpdateMenus();
  RestorePreviewPanel();
}

TMainForm::~TMainForm() {
  // Image windows go first, while this object is still whole.
  destroying_ = true;
  // Deleting the area deletes its sub-windows with it. Left to the QMainWindow base, this would
  // happen after the members of this class are gone, though the image windows still call back into
  // it. The pointer is then cleared because ImageWindows tests it.
  delete Mdi;
  Mdi = nullptr;
  SetProgressHook(nullptr);
  // Another main window created in the meantime keeps its place as the global one.
  if (MainForm == this) MainForm = nullptr;
}

// Only the first show sets zoom mode. Later ones, for instance after the window was minimised,
// must leave the mode the user has chosen.
void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  UpdateWorkspaceSize();
  if (!shown_once_) {
    shown_once_ = true;
    SetMouseMode(mmZoom);
  }
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // The sequence shown is asked about first; Cancel there keeps everything open.
  if (SequenceForm && !SequenceForm->MaySave()) {
    event->ignore();
    return;
  }
  if (!MaySaveProject()) {
    event->ignore();
    return;
  }
  QScopedValueRollback<bool> asked(ProjectQuestionDone, true);
  bool closed = false;
  Guarded([&] { closed = CloseImageWindows(); });
  if (!closed) {
    event->ignore();
    return;
  }
  if (Setup) {
    Setup->WriteString("AnimPath", AnimPath.toStdString());
    Setup->WriteString("ImagePath", ImagePath.toStdString());
    int state = isMaximized() ? 2 : (isMinimized() ? 1 : 0);
    Setup->WriteInteger("WindowState", state);
    SavePreviewPanel();
  }
  // Its question was answered: the sequence window goes without asking again.
  if (SequenceForm) {
    SequenceForm->NewSequence();
    SequenceForm->hide();
  }
  event->accept();
}

// Lists the windows in the order they were created, not by picture number; callers that need the
// order of the numbers sort the list. It is empty once the destructor has cleared Mdi.
QList<TMDIChild*> TMainForm::ImageWindows() const {
  QList<TMDIChild*> result;
  if (!Mdi) return result;
  for (QMdiSubWindow* sub : Mdi->subWindowList(QMdiArea::CreationOrder))
    if (auto* child = qobject_cast<TMDIChild*>(sub->widget())) result << child;
  return result;
}

// When the program is not the active application there may be no active sub-window, but there is
// still a current one, so commands keep their target. Returns null when no image window is open.
// Uses Mdi without a test, so it must not be called after the destructor has deleted it.
TMDIChild* TMainForm::ActiveChild() const {
  QMdiSubWindow* sub = Mdi->activeSubWindow();
  if (!sub) sub = Mdi->currentSubWindow();
  return sub ? qobject_cast<TMDIChild*>(sub->widget()) : nullptr;
}

// Finds the window by ImageNumber, which is 1 for the start picture's slot and 2 for the other.
// Null means that the slot has no open window, although MissingNames may still hold a name for it.
TMDIChild* TMainForm::WindowByNumber(int number) const {
  for (TMDIChild* c : ImageWindows())
    if (c->ImageNumber == number) return c;
  return nullptr;
}

// The update is queued, because the window is still being taken apart when it reports here and the
// MDI area may still list it.
void TMainForm::ChildDestroyed(TMDIChild*) {
  if (destroying_) return;
  QMetaObject::invokeMethod(
      this, [this] { UpdateMenus(); }, Qt::QueuedConnection);
}

// The window is null when the last one has closed. UpdateMenus has to run in that case too, so
// that the commands needing a picture are disabled.
void TMainForm::ActiveWindowChanged(QMdiSubWindow* window) {
  TMDIChild* child = window ? qobject_cast<TMDIChild*>(window->widget()) : nullptr;
  if (child) {
    child->UpdateColorMenus();
    child->ShowSizeAndType();
  }
  UpdateMenus();
}

// With pfCustom, or with a size below 1, the window starts without a picture and the caller fills
// it through LoadImage or PasteImage. The caller also sets ImageNumber, which is not set here.
TMDIChild* TMainForm::CreateImageWindow(const QString& file_name, int width, int height,
                                        TPixelFormat format) {
  auto* child = new TMDIChild(this, file_name);
  QMdiSubWindow* sub = Mdi->addSubWindow(child);
  // Closing the frame also destroys the child, so a pointer to it must not be used after a close.
  // Callers that load into a new window hold it in a QPointer for this reason.
  sub->setAttribute(Qt::WA_DeleteOnClose);
  if (format != pfCustom && width >= 1 && height >= 1) {
    child->Bitmap.New(width, height, format);
    child->Bitmap.FillBytes(255);
    // The bytes of an 8-bit picture are palette indices, so the 255 written above means a colour
    // only once the palette is set.
    if (format == pf8bit) *child->Bitmap.Palette = GrayPal;
  }
  sub->show();
  return child;
}

// Updates the field through the reference and the setting together. The setting name must be the
// one the constructor reads for the same field.
void TMainForm::RememberFolder(const char* setting, QString& field, const QString& file_name) {
  field = QFileInfo(file_name).absolutePath();
  // Kept at once, so that a second program started meanwhile also opens there.
  if (Setup) Setup->WriteString(setting, field.toStdString());
}

// Goes through closeEvent and so asks the same questions as the window's close button.
void TMainForm::FileExitItemClick() { close(); }

}  // namespace tweenix
