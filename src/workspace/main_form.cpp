#include "workspace/main_form.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <mutex>

#include "animation/ui/anim_form.h"
#include "animation/ui/avi_setup_form.h"
#include "animation/ui/setup_form.h"
#include "animation/video_containers.h"
#include "devices/scanner.h"
#include "devices/ui/print_form.h"
#include "devices/ui/scan_dialog.h"
#include "formats/bitmap_loaders.h"
#include "formats/image_dll_loader.h"
#include "foundation/program_version.h"
#include "foundation/progress.h"
#include "foundation/texts.h"
#include "foundation/ui/bitmap_qt.h"
#include "imaging/auto_color.h"
#include "imaging/expression_eval.h"
#include "imaging/filters.h"
#include "imaging/grey_conversion.h"
#include "imaging/rotate.h"
#include "imaging/ui/accommodate_form.h"
#include "imaging/ui/auto_warp_form.h"
#include "imaging/ui/color_mapper_form.h"
#include "imaging/ui/noise_reduction_form.h"
#include "project/project_file.h"
#include "project/project_rules.h"
#include "project/triangulation.h"
#include "widgets/guarded.h"
#include "widgets/message_dialogs.h"
#include "widgets/tool_icons.h"
#include "workspace/about_box.h"
#include "workspace/feature_description.h"
#include "workspace/file_dialogs.h"
#include "workspace/format_associate.h"
#include "workspace/languages.h"
#include "workspace/manual_window.h"
#include "workspace/mdi_child.h"
#include "workspace/open_picture_dialog.h"
#include "workspace/preview_panel.h"
#include "workspace/program_setup.h"
#include "workspace/support_dialog.h"

namespace tweenix {

TMainForm* MainForm = nullptr;

namespace {
QString Text(int id) { return QString::fromStdString(LoadStr(id)); }
QString ProgramDir() { return QCoreApplication::applicationDirPath(); }

// A refused library is named once on stderr; the program starts without it.
void LoadPluginsOnce(const std::string& sibling_folder) {
  static std::once_flag once;
  std::call_once(once, [&] {
    for (const auto& line : LoadImagePlugins(sibling_folder))
      std::fprintf(stderr, "tweenix: %s\n", line.c_str());
  });
}

// "Loading..." or "Saving..." in the status bar for the life of a file operation, cleared
// on every way out.
class TStatusText {
 public:
  TStatusText(TMainForm* form, const QString& text) : form_(form) { form_->ShowStatus(text); }
  ~TStatusText() { form_->ShowStatus(QString()); }
  TStatusText(const TStatusText&) = delete;
  TStatusText& operator=(const TStatusText&) = delete;

 private:
  TMainForm* form_;
};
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

void TMainForm::BuildPreviewPanel() {
  PreviewPanel = new TPreviewPanel(this);
  PreviewPanel->Source = [this] {
    TPreviewPanel::TSource source;
    source.Project = &Project;
    if (TMDIChild* one = WindowByNumber(1)) source.Image1 = &one->Bitmap;
    if (TMDIChild* two = WindowByNumber(2)) source.Image2 = &two->Bitmap;
    return source;
  };
  addDockWidget(Qt::RightDockWidgetArea, PreviewPanel);
  PreviewPanel->hide();
  QAction* toggle = PreviewPanel->toggleViewAction();
  toggle->setObjectName("PreviewItem");
  toggle->setText(Text(sMenuPreview));
  toggle->setStatusTip(Text(sHintPreview));
  toggle->setToolTip(Text(sHintPreview));
  WindowMenu->addSeparator();
  WindowMenu->addAction(toggle);
  Actions.insert("PreviewItem", toggle);
}

void TMainForm::RestorePreviewPanel() {
  if (!Setup) return;
  PreviewPanel->LoadSettings();
  const int area = Setup->ReadInteger("PreviewArea", Qt::RightDockWidgetArea);
  for (Qt::DockWidgetArea a : {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea,
                               Qt::TopDockWidgetArea, Qt::BottomDockWidgetArea})
    if (area == a) addDockWidget(a, PreviewPanel);
  if (Setup->ReadBool("PreviewFloating", false)) {
    PreviewPanel->setFloating(true);
    const QStringList g =
        QString::fromStdString(Setup->ReadString("PreviewGeometry", "")).split(',');
    if (g.size() == 4) {
      const QRect r(g[0].toInt(), g[1].toInt(), g[2].toInt(), g[3].toInt());
      if (r.width() > 0 && r.height() > 0) PreviewPanel->setGeometry(r);
    }
  }
  PreviewPanel->setVisible(Setup->ReadBool("PreviewVisible", false));
}

void TMainForm::SavePreviewPanel() {
  if (!Setup || !PreviewPanel) return;
  PreviewPanel->SaveSettings();
  Setup->WriteInteger("PreviewArea", dockWidgetArea(PreviewPanel));
  Setup->WriteBool("PreviewFloating", PreviewPanel->isFloating());
  const QRect r = PreviewPanel->geometry();
  Setup->WriteString(
      "PreviewGeometry",
      QString("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString());
}

void TMainForm::PreviewChanged() {
  if (PreviewPanel && !destroying_) PreviewPanel->ProjectChanged();
}

TMainForm::~TMainForm() {
  // Image windows go first, while this object is still whole.
  destroying_ = true;
  delete Mdi;
  Mdi = nullptr;
  SetProgressHook(nullptr);
  if (MainForm == this) MainForm = nullptr;
}

QAction* TMainForm::AddAction(QMenu* menu, const QString& name, int text_id, int hint_id,
                              const QKeySequence& key, void (TMainForm::*slot)(),
                              const QKeySequence& key2) {
  auto* a = new QAction(Text(text_id), this);
  a->setObjectName(name);
  QList<QKeySequence> keys;
  if (!key.isEmpty()) keys << key;
  if (!key2.isEmpty()) keys << key2;
  a->setShortcuts(keys);
  if (hint_id) {
    a->setStatusTip(Text(hint_id));
    a->setToolTip(Text(hint_id));
  }
  if (slot) {
    connect(a, &QAction::triggered, this, [this, slot] { Guarded([&] { (this->*slot)(); }); });
  } else {
    // Commands whose windows this build does not have yet stay visible but disabled.
    a->setEnabled(false);
    a->setProperty(kUnavailableProperty, true);
    Unavailable.insert(name);
  }
  if (menu) menu->addAction(a);
  Actions.insert(name, a);
  return a;
}

QAction* TMainForm::Action(const QString& name) const { return Actions.value(name, nullptr); }

void TMainForm::BuildMenus() {
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu(Text(sMenuFile));
  file->setObjectName("File1");
  file->setStatusTip(Text(sHintFileMenu));
  AddAction(file, "New1", sMenuNew, sHintNew, {}, &TMainForm::New1Click);
  AddAction(file, "ActionOpenAnimation", sMenuOpenAnimation, sHintOpenAnimation,
            QKeySequence(Qt::CTRL | Qt::Key_O), &TMainForm::OpenBtnClick, QKeySequence(Qt::Key_F3));
  AddAction(file, "ActionSaveAnimation", sMenuSaveAnimation, sHintSaveAnimation,
            QKeySequence(Qt::CTRL | Qt::Key_S), &TMainForm::FileSaveItemClick,
            QKeySequence(Qt::Key_F2));
  AddAction(file, "FileSaveAsItem", sMenuSaveAs, sHintSaveAs, QKeySequence(Qt::Key_F12),
            &TMainForm::FileSaveAsItemClick);
  file->addSeparator();
  AddAction(file, "ActionLoadImage", sMenuOpenImage, sHintOpenImage, QKeySequence(Qt::Key_F4),
            &TMainForm::ImageOpenItemClick);
  AddAction(file, "ReloadImage", sMenuReloadImage, sHintReloadImage, QKeySequence(Qt::Key_F5),
            &TMainForm::ReloadImageClick);
  AddAction(file, "FileSaveImageItem", sMenuSaveImage, sHintSaveImage, {},
            &TMainForm::FileSaveImageItemClick);
  AddAction(file, "FileSaveImageAsItem", sMenuSaveImageAs, sHintSaveImageAs, {},
            &TMainForm::FileSaveImageAsItemClick);
  AddAction(file, "FilePrintItem", sMenuPrint, sHintPrint, QKeySequence(Qt::CTRL | Qt::Key_P),
            &TMainForm::FilePrintItemClick);
  file->addSeparator();
  AddAction(file, "ActionScan", sMenuAcquire, sHintAcquire, {}, &TMainForm::ScanButtonClick);
  AddAction(file, "FileSelectTWAINsourceItem", sMenuSelectTwain, sHintSelectSource, {},
            &TMainForm::FileSelectTWAINsourceItemClick);
  QMenu* options = file->addMenu(Text(sMenuProgramOptions));
  options->setObjectName("Programoptions1");
  AddAction(options, "FormatAssociationItem", sMenuAssociation, sHintAssociation, {},
            &TMainForm::FormatAssociationItemClick);
  AddAction(options, "Selectlanguage1", sMenuSelectLanguage, sHintSelectLanguage, {},
            &TMainForm::Selectlanguage1Click);
  file->addSeparator();
  AddAction(file, "FileExitItem", sMenuExit, sHintExit, {}, &TMainForm::FileExitItemClick);

  QMenu* edit = bar->addMenu(Text(sMenuEdit));
  edit->setObjectName("Edit1");
  AddAction(edit, "UndoAction", sUndoCaption, sHintUndo, QKeySequence(Qt::CTRL | Qt::Key_Z),
            &TMainForm::EditUndoItemClick, QKeySequence(Qt::ALT | Qt::Key_Backspace));
  AddAction(edit, "RedoAction", sRedoCaption, sHintRedo, QKeySequence(Qt::CTRL | Qt::Key_Y),
            &TMainForm::EditRedoItemClick, QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_Backspace));
  edit->addSeparator();
  AddAction(edit, "EditCopy1", sMenuCopy, sHintCopy, QKeySequence(Qt::CTRL | Qt::Key_Insert),
            &TMainForm::EditCopy1Click);
  AddAction(edit, "Paste1", sMenuPaste, sHintPaste, QKeySequence(Qt::SHIFT | Qt::Key_Insert),
            &TMainForm::Paste1Click);
  edit->addSeparator();
  AddAction(edit, "Deletepoint1", sMenuRemovePoint, sHintRemovePoint, QKeySequence(Qt::Key_Delete),
            &TMainForm::Deletepoint1Click);
  AddAction(edit, "Removeallpoints1", sMenuRemoveAllPoints, sHintRemoveAllPoints, {},
            &TMainForm::Removeallpoints1Click);
  AddAction(edit, "AddCornerPointsItem", sMenuAddCornerPoints, sHintAddCornerPoints, {},
            &TMainForm::AddCornerPointsItemClick);
  AddAction(edit, "Switchimages1", sMenuSwapImages, sHintSwapImages, {},
            &TMainForm::Switchimages1Click);

  ImageMenu = bar->addMenu(Text(sMenuImage));
  ImageMenu->setStatusTip(Text(sHintImageMenu));
  ImageMenu->setObjectName("ImageMenu");
  AddAction(ImageMenu, "ImageResizeItem", sMenuResize, sHintResize,
            QKeySequence(Qt::CTRL | Qt::Key_R), &TMainForm::ImageResizeClick);
  AddAction(ImageMenu, "ImageMirrorItem", sMenuMirrorImage, sHintMirrorImage,
            QKeySequence(Qt::CTRL | Qt::Key_M), &TMainForm::ImageMirrorItemClick);
  AddAction(ImageMenu, "ImageRotateItem", sMenuRotate, sHintRotate, {},
            &TMainForm::ImageRotateItemClick);
  ImageMenu->addSeparator();
  AddAction(ImageMenu, "AccommodateImagesAction", sMenuAccommodate, sHintAccommodate,
            QKeySequence(Qt::CTRL | Qt::Key_A), &TMainForm::Accommodateimages1Click);
  AddAction(ImageMenu, "AutoAccommodateAction", sMenuAutoAccommodate, sHintAutoAccommodate, {},
            &TMainForm::AutoAccommodateActionExecute);
  ImageColorsMenu = ImageMenu->addMenu(Text(sMenuColors));
  ImageColorsMenu->setObjectName("ImageColorsMenu");
  AddAction(ImageColorsMenu, "ImageGrayscale", sMenuImageGrayscale, sHintGrayscale, {},
            &TMainForm::ImageGrayscaleClick);
  AddAction(ImageColorsMenu, "Image24bit", sMenuImage24Bit, sHint24Bit, {},
            &TMainForm::Image24bitClick);
  AddAction(ImageColorsMenu, "FilterInvertItem", sMenuInvert, sHintInvert, {},
            &TMainForm::FilterInvertItemClick);
  AddAction(ImageColorsMenu, "ImageColorMapperItem", sMenuColorMapper, sHintColorMapper, {},
            &TMainForm::ImageColorMapperItemClick);
  AddAction(ImageColorsMenu, "ColorCorrectionItem", sMenuAutoColor, sHintAutoColor,
            QKeySequence(Qt::CTRL | Qt::Key_U), &TMainForm::ColorCorrectionItemClick);
  ImageFiltersMenu = ImageMenu->addMenu(Text(sMenuFilters));
  ImageFiltersMenu->setObjectName("ImageFiltersMenu");
  AddAction(ImageFiltersMenu, "FilterRemoveNoiseItem", sMenuNoise, sHintNoise, {},
            &TMainForm::FilterRemoveNoiseItemClick);
  AddAction(ImageFiltersMenu, "FilterSmoothItem", sMenuSmooth, sHintSmooth, {},
            &TMainForm::FilterSmoothItemClick);
  AddAction(ImageFiltersMenu, "FilterSharpenItem", sMenuSharpen, sHintSharpen, {},
            &TMainForm::FilterSharpenItemClick);
  AddAction(ImageFiltersMenu, "JPEGFilterItem", sMenuJPEGFilter, sHintJPEGFilter, {},
            &TMainForm::JPEGFilterItemClick);
  AddAction(ImageFiltersMenu, "FilterDeInterlacItem", sMenuDeinterlace, sHintDeinterlace, {},
            &TMainForm::FilterDeInterlacItemClick);

  QMenu* animation = bar->addMenu(Text(sMenuAnimation));
  animation->setObjectName("Animation1");
  AddAction(animation, "RunAction", sMenuRun, sHintRun, QKeySequence(Qt::Key_F9),
            &TMainForm::RunActionClick);
  AddAction(animation, "TestAction", sMenuTest, sHintTest, QKeySequence(Qt::Key_F8),
            &TMainForm::TestActionClick);
  AddAction(animation, "SaveFrames1", sMenuSaveVideo, sHintSaveVideo, {},
            &TMainForm::SaveFrames1Click);
  animation->addSeparator();
  AddAction(animation, "SetupAction", sMenuAnimationSetup, sHintAnimationSetup, {},
            &TMainForm::SetupClick);

  WindowMenu = bar->addMenu(Text(sMenuWindow));
  WindowMenu->setObjectName("WindowMenu");
  WindowMenu->setStatusTip(Text(sHintWindowMenu));
  AddAction(WindowMenu, "Updatescreen1", sMenuUpdateScreen, sHintUpdateScreen, {},
            &TMainForm::Updatescreen1Click);
  AddAction(WindowMenu, "WindowTileItem", sMenuTile, sHintTile, QKeySequence(Qt::Key_F6),
            &TMainForm::WindowTileItemClick);
  AddAction(WindowMenu, "WindowCascadeItem", sMenuCascade, sHintCascade, {},
            &TMainForm::WindowCascadeItemClick);
  AddAction(WindowMenu, "WindowMinimizeItem", sMenuMinimizeAll, sHintMinimizeAll, {},
            &TMainForm::WindowMinimizeItemClick);
  AddAction(WindowMenu, "FileCloseItem", sMenuClose, sHintClose, {},
            &TMainForm::FileCloseItemClick);
  WindowMenu->addSeparator();
  AddAction(WindowMenu, "Zoomin1", sMenuZoomIn, sHintZoomIn, QKeySequence(Qt::Key_PageUp),
            &TMainForm::Zoomin1Click);
  AddAction(WindowMenu, "Zoomout1", sMenuZoomOut, sHintZoomOut, QKeySequence(Qt::Key_PageDown),
            &TMainForm::Zoomout1Click);

  QMenu* help = bar->addMenu(Text(sMenuHelp));
  help->setObjectName("Help1");
  AddAction(help, "HelpContentsItem", sMenuHelpContents, sHintHelpContents, {},
            &TMainForm::HelpContentsItemClick);
  AddAction(help, "FeatureDescriptionItem", sMenuFeatureDescription, sHintFeatureDescription, {},
            &TMainForm::FeatureDescriptionItemClick);
  AddAction(help, "LinkItem", sMenuInternetHelp, sHintInternetHelp, {}, &TMainForm::LinkItemClick);
  AddAction(help, "SupportItem", sMenuSupport, sHintSupport, {}, &TMainForm::SupportItemClick);
  help->addSeparator();
  AddAction(help, "HelpAboutItem", sMenuAbout, sHintAbout, QKeySequence(Qt::Key_F1),
            &TMainForm::HelpAboutItemClick);
  connect(help, &QMenu::aboutToShow, this, &TMainForm::HelpMenuShown);
  // F1 belongs to the manual from the start, not only once the menu has been opened.
  HelpMenuShown();

  // The desktop's usual keys as well as the classic ones.
  for (auto [name, key] : {std::pair{"EditCopy1", QKeySequence(QKeySequence::Copy)},
                           std::pair{"Paste1", QKeySequence(QKeySequence::Paste)},
                           std::pair{"UndoAction", QKeySequence(Qt::CTRL | Qt::Key_Z)},
                           std::pair{"RedoAction", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
                           std::pair{"RedoAction", QKeySequence(Qt::CTRL | Qt::Key_Y)}}) {
    QAction* a = Action(name);
    if (a && !a->shortcuts().contains(key)) a->setShortcuts(a->shortcuts() << key);
  }

  // Mouse modes: tool bar only.
  auto* modes = new QActionGroup(this);
  for (auto [name, hint, slot] :
       {std::tuple{"PointSetModeAction", sHintPointMode, &TMainForm::mmPointBtnClick},
        std::tuple{"ZoomModeAction", sHintZoomMode, &TMainForm::mmZoomBtnClick},
        std::tuple{"TriangleModeAction", sHintTriangleMode, &TMainForm::mmVisTrekantBtnClick}}) {
    QAction* a = AddAction(nullptr, name, hint, hint, {}, slot);
    a->setCheckable(true);
    modes->addAction(a);
    addAction(a);  // shortcuts work without a menu entry
  }
}

void TMainForm::BuildToolBar() {
  ToolBar = addToolBar("ToolBar");
  ToolBar->setObjectName("ToolBar");
  ToolBar->setMovable(false);
  ToolBar->setIconSize(QSize(20, 20));
  auto add = [&](const char* name) {
    if (QAction* a = Action(name)) {
      a->setIcon(ToolIcon(name));
      ToolBar->addAction(a);
    }
  };
  add("ActionOpenAnimation");
  add("ActionSaveAnimation");
  ToolBar->addSeparator();
  add("ActionLoadImage");
  add("ActionScan");
  ToolBar->addSeparator();
  add("AccommodateImagesAction");
  ToolBar->addSeparator();
  add("PointSetModeAction");
  add("ZoomModeAction");
  add("TriangleModeAction");
  ToolBar->addSeparator();
  add("RunAction");
  add("TestAction");
  add("SetupAction");
}

void TMainForm::BuildStatusBar() {
  const int widths[4] = {300, 100, 120, 20};
  for (int i = 0; i < 4; ++i) {
    Panels[i] = new QLabel(this);
    Panels[i]->setObjectName(QString("StatusPanel%1").arg(i));
    Panels[i]->setMinimumWidth(widths[i]);
    if (i < 3) Panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusBar()->addWidget(Panels[i], i == 0 ? 1 : 0);
  }
  // Menu hints go into panel 0 rather than over the whole bar.
  connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& text) {
    if (!text.isEmpty()) {
      Panels[0]->setText(text);
      statusBar()->clearMessage();
    }
  });
}

bool TMainForm::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip) {
    const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
    if (!tip.isEmpty()) {
      Panels[0]->setText(tip);
      shown_hint_ = tip;
    } else if (!shown_hint_.isEmpty() && Panels[0]->text() == shown_hint_) {
      Panels[0]->clear();
      shown_hint_.clear();
    }
    return true;
  }
  return QMainWindow::event(event);
}

void TMainForm::SetStatusPanel(int panel, const QString& text) {
  if (panel >= 0 && panel < 4) Panels[panel]->setText(text);
}

QString TMainForm::StatusPanelText(int panel) const {
  return (panel >= 0 && panel < 4) ? Panels[panel]->text() : QString();
}

void TMainForm::ShowStatus(const QString& text) {
  Panels[0]->setText(text);
  Panels[0]->repaint();
}

void TMainForm::ShowProgress(int percent) {
  ShowStatus(percent >= 100 ? QString() : QString::number(percent) + "%");
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  UpdateWorkspaceSize();
  // A pair laid out by the program follows the workspace (the window manager maximises
  // the main window only after a project from the command line has opened), until the
  // user moves or sizes a window.
  QMetaObject::invokeMethod(
      this, [this] { FollowWorkspace(); }, Qt::QueuedConnection);
  // Panel 0 takes what the others leave, but never less than 120 pixels.
  Panels[0]->setMinimumWidth(std::max(120, width() - 100 - 120 - 20 - 40));
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (Mdi && watched == Mdi->viewport() && event->type() == QEvent::Resize)
    QMetaObject::invokeMethod(
        this, [this] { FollowWorkspace(); }, Qt::QueuedConnection);
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::FollowWorkspace() {
  UpdateWorkspaceSize();
  if (StillAsArranged()) {
    ArrangeSideBySide();
    return;
  }
  const QList<TMDIChild*> windows = ImageWindows();
  const bool tiled = !windows.isEmpty() && windows.size() == tiled_.size() &&
                     std::all_of(windows.begin(), windows.end(), [this](TMDIChild* c) {
                       return tiled_.contains(c) && tiled_.value(c) == c->Frame()->geometry();
                     });
  if (tiled) {
    TileWindows(tiled_vertical_);
    return;
  }
  const QRect area(QPoint(0, 0), Mdi->viewport()->size());
  if (area.isEmpty()) return;
  for (TMDIChild* c : windows) {
    QWidget* f = c->Frame();
    if (f->isMinimized() || f->isMaximized() || area.contains(f->geometry())) continue;
    QRect g(f->geometry().topLeft(), f->geometry().size().boundedTo(area.size()));
    if (g.right() > area.right()) g.moveRight(area.right());
    if (g.bottom() > area.bottom()) g.moveBottom(area.bottom());
    g.moveTopLeft(QPoint(std::max(g.left(), 0), std::max(g.top(), 0)));
    f->setGeometry(g);
  }
}

void TMainForm::UpdateWorkspaceSize() {
  WorkspaceWidth = Mdi->viewport()->width();
  WorkspaceHeight = Mdi->viewport()->height();
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  UpdateWorkspaceSize();
  if (!shown_once_) {
    shown_once_ = true;
    SetMouseMode(mmZoom);
  }
}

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

void TMainForm::Selectlanguage1Click() { ShowLanguageSelector(true); }

void TMainForm::HandleCommandLine(const QStringList& args) {
  AskCornerPoints = true;
  if (args.isEmpty()) return;
  UpdateWorkspaceSize();
  if (args.join(' ') == "*") {
    // The installer's first run: the language, then every type offered ticked.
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

void TMainForm::closeEvent(QCloseEvent* event) {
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
  event->accept();
}

QList<TMDIChild*> TMainForm::ImageWindows() const {
  QList<TMDIChild*> result;
  if (!Mdi) return result;
  for (QMdiSubWindow* sub : Mdi->subWindowList(QMdiArea::CreationOrder))
    if (auto* child = qobject_cast<TMDIChild*>(sub->widget())) result << child;
  return result;
}

TMDIChild* TMainForm::ActiveChild() const {
  QMdiSubWindow* sub = Mdi->activeSubWindow();
  if (!sub) sub = Mdi->currentSubWindow();
  return sub ? qobject_cast<TMDIChild*>(sub->widget()) : nullptr;
}

TMDIChild* TMainForm::WindowByNumber(int number) const {
  for (TMDIChild* c : ImageWindows())
    if (c->ImageNumber == number) return c;
  return nullptr;
}

void TMainForm::ChildDestroyed(TMDIChild*) {
  if (destroying_) return;
  QMetaObject::invokeMethod(
      this, [this] { UpdateMenus(); }, Qt::QueuedConnection);
}

void TMainForm::ActiveWindowChanged(QMdiSubWindow* window) {
  TMDIChild* child = window ? qobject_cast<TMDIChild*>(window->widget()) : nullptr;
  if (child) {
    child->UpdateColorMenus();
    child->ShowSizeAndType();
  }
  UpdateMenus();
}

TMDIChild* TMainForm::CreateImageWindow(const QString& file_name, int width, int height,
                                        TPixelFormat format) {
  auto* child = new TMDIChild(this, file_name);
  QMdiSubWindow* sub = Mdi->addSubWindow(child);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  if (format != pfCustom && width >= 1 && height >= 1) {
    child->Bitmap.New(width, height, format);
    child->Bitmap.FillBytes(255);
    if (format == pf8bit) *child->Bitmap.Palette = GrayPal;
  }
  sub->show();
  return child;
}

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

void TMainForm::RememberFolder(const char* setting, QString& field, const QString& file_name) {
  field = QFileInfo(file_name).absolutePath();
  // Kept at once, so that a second program started meanwhile also opens there.
  if (Setup) Setup->WriteString(setting, field.toStdString());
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
      a.Antialias != b.Antialias || a.Accelerate != b.Accelerate || a.Quality != b.Quality)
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

void TMainForm::UpdateMenus() {
  PreviewChanged();
  const QList<TMDIChild*> windows = ImageWindows();
  const bool has_window = !windows.isEmpty();
  // No picture left whose position or size the panels could show.
  if (!has_window) {
    SetStatusPanel(1, QString());
    SetStatusPanel(2, QString());
  }
  const bool two = ImageWindowCount > 1 && windows.size() > 1;
  TMDIChild* active = ActiveChild();
  auto enable = [&](const char* name, bool on) {
    if (QAction* a = Action(name)) a->setEnabled(on && !Unavailable.contains(name));
  };
  enable("ReloadImage", has_window && active && active->FromFile);
  for (const char* name : {"FilePrintItem", "FileSaveImageItem", "FileSaveImageAsItem", "EditCopy1",
                           "Deletepoint1", "AddCornerPointsItem", "PointSetModeAction",
                           "ZoomModeAction", "FileCloseItem", "Updatescreen1", "WindowTileItem",
                           "WindowCascadeItem", "WindowMinimizeItem", "Zoomin1", "Zoomout1"})
    enable(name, has_window);
  ImageMenu->setEnabled(has_window);
  ImageMenu->menuAction()->setEnabled(has_window);
  for (const char* name : {"Switchimages1", "AccommodateImagesAction", "AutoAccommodateAction",
                           "RunAction", "TestAction", "SaveFrames1", "TriangleModeAction"})
    enable(name, two);
  const bool not_palette = has_window && active && active->ImageType != itPalette;
  ImageFiltersMenu->menuAction()->setEnabled(not_palette);
  enable("ImageColorMapperItem", not_palette);
  enable("ColorCorrectionItem", not_palette);
  UpdateUndoRedo();
  UpdateProjectModified();
}

void TMainForm::UpdateColorMenus(TMDIChild* child) {
  if (!child) return;
  if (QAction* a = Action("ImageGrayscale")) a->setEnabled(child->ImageType != itGray);
  if (QAction* a = Action("Image24bit")) a->setEnabled(child->ImageType != itColor);
}

TUndoList* TMainForm::UndoTarget(bool redo) {
  // Edit > Undo takes back the most recent command of two histories: the active picture's
  // own and the point edits; Redo brings back the earliest command undone.
  TMDIChild* child = ActiveChild();
  TUndoList* picture = child ? &child->History : nullptr;
  TUndoList* points = &PointHistory;
  const uint64_t p = picture ? (redo ? picture->RedoStamp() : picture->UndoStamp()) : 0;
  const uint64_t q = redo ? points->RedoStamp() : points->UndoStamp();
  // A command that changed both pictures waits until it is next in the other picture's
  // history too (after that picture's later commands are undone, and while it is open);
  // point edits from before it wait behind it, since it moved the points.
  if (p != 0 && (redo ? picture->RedoJoined() : picture->UndoJoined()) &&
      !JoinedPartner(child, redo))
    return q != 0 && (redo ? q < p : q > p) ? points : nullptr;
  if (p == 0) return q == 0 ? nullptr : points;
  if (q == 0) return picture;
  return (redo ? p < q : p > q) ? picture : points;
}

TMDIChild* TMainForm::JoinedPartner(TMDIChild* child, bool redo) const {
  TMDIChild* other = OtherWindow(child);
  if (!other) return nullptr;
  const uint64_t mine = redo ? child->History.RedoStamp() : child->History.UndoStamp();
  const uint64_t theirs = redo ? other->History.RedoStamp() : other->History.UndoStamp();
  return mine != 0 && mine == theirs ? other : nullptr;
}

void TMainForm::UpdateUndoRedo() {
  QAction* undo = Action("UndoAction");
  QAction* redo = Action("RedoAction");
  const TUndoList* u = UndoTarget(false);
  const TUndoList* r = UndoTarget(true);
  undo->setEnabled(u != nullptr);
  undo->setText(Text(sUndoCaption) + " " + (u ? QString::fromStdString(u->UndoName()) : QString()));
  redo->setEnabled(r != nullptr);
  redo->setText(Text(sRedoCaption) + " " + (r ? QString::fromStdString(r->RedoName()) : QString()));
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

void TMainForm::RecordPointUndo(int caption_id) {
  const std::string caption = LoadStr(caption_id);
  if (TUndoItem* item = PointHistory.NewItem(caption)) {
    item->Store(caption, NoPicture, &Project);
    item->MovesPoints = true;
  }
  UpdateUndoRedo();
}

void TMainForm::PointsRestored(const std::vector<TPointPair>& before) {
  const bool same = before.size() == static_cast<size_t>(Project.PointCount) &&
                    std::equal(before.begin(), before.end(), Project.Points.begin());
  if (same) return;
  if (SelectedPoint > Project.PointCount) SelectedPoint = 0;
  // The mesh belonged to the points as they were.
  if (MouseMode == mmTriangles) SetMouseMode(mmZoom);
  RepaintAll(0);
}

void TMainForm::RepaintAll(int skip) {
  for (TMDIChild* c : ImageWindows()) c->Redraw(skip);
  UpdateProjectModified();
  PreviewChanged();
}

void TMainForm::RepaintWindow(TMDIChild* child) { child->Redraw(0); }

void TMainForm::DrawPointInAll(int index, bool selected) {
  for (TMDIChild* c : ImageWindows()) c->DrawPoint(index, selected);
}

void TMainForm::ApplyMouseModeShortcuts() {
  // F7 toggles between point mode and zoom mode.
  Action("PointSetModeAction")
      ->setShortcut(MouseMode == mmPoint ? QKeySequence() : QKeySequence(Qt::Key_F7));
  Action("ZoomModeAction")
      ->setShortcut(MouseMode == mmPoint ? QKeySequence(Qt::Key_F7) : QKeySequence());
}

void TMainForm::SetMouseMode(TMouseMode mode) {
  MouseMode = mode;
  const char* names[] = {"PointSetModeAction", "ZoomModeAction", "TriangleModeAction"};
  Action(names[mode])->setChecked(true);
  const QCursor cursor = mode == mmPoint ? QCursor(Qt::ArrowCursor) : ZoomCursor();
  for (TMDIChild* c : ImageWindows()) c->viewport()->setCursor(cursor);
  ApplyMouseModeShortcuts();
}

void TMainForm::mmPointBtnClick() {
  const bool was_triangles = MouseMode == mmTriangles;
  SetMouseMode(mmPoint);
  if (was_triangles) RepaintAll(0);
}

void TMainForm::mmZoomBtnClick() {
  const bool was_triangles = MouseMode == mmTriangles;
  SetMouseMode(mmZoom);
  if (was_triangles) RepaintAll(0);
}

void TMainForm::mmVisTrekantBtnClick() {
  TriangleCheck();
  if (MouseMode != mmTriangles)
    Action(MouseMode == mmPoint ? "PointSetModeAction" : "ZoomModeAction")->setChecked(true);
}

namespace {
bool HasPicture(const TMDIChild* c) {
  return c && c->Bitmap.Present && c->Bitmap.Width >= 1 && c->Bitmap.Height >= 1;
}
}  // namespace

std::vector<TImagePicture> TMainForm::CheckedPictures() const {
  std::vector<TImagePicture> pictures;
  for (TMDIChild* c : ImageWindows()) pictures.push_back({c->ImageNumber, &c->Bitmap});
  return pictures;
}

bool TMainForm::TriangleCheck() {
  if (MouseMode == mmTriangles) return true;
  if (Project.PointCount < 3) return false;
  // Points are never offered for removal because a window holds no picture.
  for (TMDIChild* c : ImageWindows()) {
    if (HasPicture(c)) continue;
    SayPictureNotOpen(c->ImageNumber);
    return false;
  }
  ShowStatus(QString::fromStdString(FmtLoadStr(sConnectingPoints, Project.PointCount)));
  const std::vector<TImagePicture> pictures = CheckedPictures();
  int offending = FindInvalidProjectPoint(Project, pictures).Index;
  if (offending && MessageDlg(Text(sPointOutsideImage), mtWarning, mbYes | mbNo) == mrYes) {
    RemoveInvalidProjectPoints(Project, pictures);
    offending = 0;
  }
  if (!offending) {
    offending = Triangulate(Project);
    if (offending) MessageDlg(Text(sCantAvoidCrossing), mtError, mbOK);
  }
  if (offending) {
    if (offending <= Project.PointCount) SelectedPoint = offending;
  } else {
    SetMouseMode(mmTriangles);
    SelectedPoint = 0;
  }
  RepaintAll(0);
  ShowStatus(QString());
  return MouseMode == mmTriangles;
}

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
  AnimForm->Run(Project, source->Bitmap, target->Bitmap, mode, exporter.get());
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
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return nullptr;
  // A typed extension decides the format; the chosen entry's goes only on a name without.
  QString name = dialog.selectedFiles().first();
  if (TFrameExport::ExtensionOf(name.toStdString()).empty()) name += "." + dialog.defaultSuffix();
  const std::optional<TExportKind> kind = TFrameExport::KindOf(name.toStdString());
  if (!kind) {
    // Refused before anything is rendered or any file is made.
    MessageDlg(
        QString::fromStdString(FmtLoadStr(sCannotWriteFramesAs, name.toUtf8().constData(),
                                          TFrameExport::ExtensionOf(name.toStdString()).c_str())),
        mtError, mbOK);
    return nullptr;
  }
  RememberFolder("FramesPath", FramesPath, name);
  if (Setup) Setup->WriteString("FramesFormat", QFileInfo(name).suffix().toLower().toStdString());
  return OpenExport(name, *kind, A, B);
}

std::unique_ptr<TFrameExport> TMainForm::OpenExport(const QString& name, TExportKind kind,
                                                    const TLinearBitmap& A,
                                                    const TLinearBitmap& B) {
  TExportOptions options;
  if (kind != ekPictureFiles &&
      !AVISetupForm->Execute(kind == ekGIF, options, VideoContainerOf(name.toStdString())))
    return nullptr;
  auto exporter = std::make_unique<TFrameExport>(kind, name.toStdString(), options);
  try {
    if (!exporter->Open(A, B, Project.Frames, FrameSizeOf(Project))) return nullptr;
  } catch (const std::exception& e) {
    MessageDlg(FormatErrorText(QString::fromUtf8(e.what())), mtError, mbOK);
    return nullptr;
  }
  return exporter;
}

void TMainForm::RunActionClick() { RunClick(amRun); }
void TMainForm::TestActionClick() { RunClick(amTest); }
void TMainForm::SaveFrames1Click() { RunClick(amSave); }
void TMainForm::SetupClick() {
  SetupForm->Execute(Project);
  UpdateProjectModified();
  PreviewChanged();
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
    if (QFileInfo(file).suffix().toUpper() == "TWX")
      LoadProject(file);
    else
      OpenImage(file);
  }
  UpdateMenus();
}

// --- File ---

void TMainForm::New1Click() {
  // The changed project may be kept before anything of it is given up.
  if (!MaySaveProject()) return;
  if (Project.PointCount > 0 &&
      MessageDlg(Text(sRemoveAllPointsQuestion), mtConfirmation, mbYes | mbNo) != mrYes)
    return;
  RemoveAllPoints();
  Project.AnimType = 0;
  Project.Antialias = false;
  Project.Quality = rqExact;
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
  if (!name.isEmpty()) LoadProject(name);
  UpdateMenus();
}

void TMainForm::FileSaveItemClick() { SaveProjectInteractive(false); }

void TMainForm::FileSaveAsItemClick() { SaveProjectInteractive(true); }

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

QString AssociationFilter() {
  // The project type, then every picture format the registry reads (without its
  // all-formats entry).
  QStringList pictures = QString::fromStdString(LoadFilterList("")).split('|');
  pictures = pictures.mid(2);
  return Text(sTweenixAnimation) + " (*.twx)|*.twx|" + pictures.join('|');
}

void TMainForm::FormatAssociationItemClick() {
  ShowAssociationDialog(this, AssociationFilter(), 0, false);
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

void TMainForm::FileExitItemClick() { close(); }

// --- Edit ---

void TMainForm::EditUndoItemClick() { UndoOrRedo(false); }

void TMainForm::EditRedoItemClick() { UndoOrRedo(true); }

void TMainForm::UndoOrRedo(bool redo) {
  TUndoList* target = UndoTarget(redo);
  if (!target) return;
  const std::vector<TPointPair> before(Project.Points.begin(),
                                       Project.Points.begin() + Project.PointCount);
  if (target == &PointHistory) {
    if (redo)
      PointHistory.Redo(NoPicture, &Project);
    else
      PointHistory.Undo(NoPicture, &Project);
  } else {
    TMDIChild* child = ActiveChild();
    TMDIChild* partner =
        (redo ? target->RedoJoined() : target->UndoJoined()) ? JoinedPartner(child, redo) : nullptr;
    for (TMDIChild* c : {child, partner}) {
      if (!c) continue;
      if (redo)
        c->History.Redo(c->Bitmap, &Project);
      else
        c->History.Undo(c->Bitmap, &Project);
      c->AfterUndoRedo(redo ? 1 : -1);
    }
  }
  PointsRestored(before);
  UpdateUndoRedo();
  UpdateProjectModified();
}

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

void TMainForm::Deletepoint1Click() {
  if (SelectedPoint > 0) {
    RecordPointUndo(sMenuRemovePoint);
    Project.DeletePoint(SelectedPoint);
    SelectedPoint = 0;
    RepaintAll(0);
  }
}

void TMainForm::Removeallpoints1Click() {
  if (Project.PointCount == 0) return;
  if (MessageDlg(Text(sRemoveAllPointsQuestion), mtConfirmation, mbYes | mbNo) != mrYes) return;
  RecordPointUndo(sMenuRemoveAllPoints);
  RemoveAllPoints();
}

void TMainForm::RemoveAllPoints() {
  Project.PointCount = 0;
  SelectedPoint = 0;
  if (MouseMode == mmTriangles) SetMouseMode(mmZoom);
  RepaintAll(0);
  AskCornerPoints = true;
}

void TMainForm::AddCornerPointsItemClick() {
  TMDIChild* child = ActiveChild();
  if (!child) return;
  // Each picture's own corners, so that pictures of different sizes get points inside both.
  // A warp measures both sets against its one picture.
  const TMDIChild* one = WindowByNumber(1);
  const TMDIChild* two = WindowByNumber(2);
  if (!one || !two) one = two = child;
  if (Project.AnimType == 2 || Project.AnimType == 4) two = one;
  if (Project.AnimType == 3 || Project.AnimType == 5) one = two;
  RecordPointUndo(sMenuAddCornerPoints);
  const int before = Project.PointCount;
  AddCornerPoints(Project, one->Bitmap.Width, one->Bitmap.Height, two->Bitmap.Width,
                  two->Bitmap.Height);
  if (Project.PointCount == before) {
    PointHistory.RemoveLast();
    UpdateUndoRedo();
  }
  if (MouseMode == mmTriangles) SetMouseMode(mmZoom);
  RepaintAll(0);
}

void TMainForm::Switchimages1Click() {
  QList<TMDIChild*> windows = ImageWindows();
  if (windows.size() != 2) return;
  Project.SwapPointImages();
  // Stored points follow the pictures they were set on.
  PointHistory.SwapPointImages();
  std::swap(MissingNames[0], MissingNames[1]);
  for (TMDIChild* c : windows) {
    c->History.SwapPointImages();
    c->ImageNumber = 3 - c->ImageNumber;
    c->UpdateCaption();
  }
  RepaintAll(0);
}

// --- Image ---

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

// --- Window ---

void TMainForm::Updatescreen1Click() {
  update();
  RepaintAll(0);
}

int TMainForm::CommonZoom(QSize cell) const {
  const QList<TMDIChild*> windows = ImageWindows();
  if (windows.isEmpty()) return 1;
  QSize picture, extra;
  for (TMDIChild* c : windows) {
    picture = picture.expandedTo(QSize(c->Bitmap.Width, c->Bitmap.Height));
    extra = extra.expandedTo(c->FrameExtra());
  }
  for (int k = 1; k < 16; ++k) {
    const QSize shown = k == 1 ? picture : QSize(picture.width() / k, picture.height() / k);
    if (shown.width() + extra.width() <= cell.width() &&
        shown.height() + extra.height() <= cell.height())
      return k == 1 ? 1 : -k;
  }
  return -16;
}

void TMainForm::ArrangeSideBySide() {
  QList<TMDIChild*> windows = ImageWindows();
  if (windows.size() != 2) return;
  std::sort(windows.begin(), windows.end(),
            [](TMDIChild* a, TMDIChild* b) { return a->ImageNumber < b->ImageNumber; });
  UpdateWorkspaceSize();
  const QSize cell(WorkspaceWidth / 2, WorkspaceHeight);
  for (TMDIChild* c : windows) c->Frame()->showNormal();
  const int zoom = CommonZoom(cell);
  QSize size;
  for (TMDIChild* c : windows) {
    c->SetZoom(zoom);
    size = size.expandedTo(c->FittedFrameSize());
  }
  size = size.boundedTo(cell);
  arranged_.clear();
  tiled_.clear();
  for (int i = 0; i < 2; ++i) {
    const QRect place(QPoint(i * size.width(), 0), size);
    windows[i]->Frame()->setGeometry(place);
    arranged_.insert(windows[i], place);
  }
}

bool TMainForm::StillAsArranged() const {
  const QList<TMDIChild*> windows = ImageWindows();
  if (windows.size() != 2 || arranged_.size() != 2) return false;
  for (TMDIChild* c : windows)
    if (!arranged_.contains(c) || arranged_.value(c) != c->Frame()->geometry() ||
        c->Frame()->isMinimized() || c->Frame()->isMaximized())
      return false;
  return true;
}

void TMainForm::WindowTileItemClick() {
  if (ImageWindows().isEmpty()) return;
  TileWindows(TileVertical);
  TileVertical = !TileVertical;
}

void TMainForm::TileWindows(bool vertical) {
  // Side by side or one above the other; the pictures take one zoom at which each shows
  // whole in its part when that is possible.
  QList<TMDIChild*> windows = ImageWindows();
  if (windows.isEmpty()) return;
  std::sort(windows.begin(), windows.end(),
            [](TMDIChild* a, TMDIChild* b) { return a->ImageNumber < b->ImageNumber; });
  const QSize area = Mdi->viewport()->size();
  const int n = windows.size();
  const QSize cell =
      vertical ? QSize(area.width() / n, area.height()) : QSize(area.width(), area.height() / n);
  for (TMDIChild* c : windows) c->Frame()->showNormal();
  const int zoom = CommonZoom(cell);
  arranged_.clear();
  tiled_.clear();
  tiled_vertical_ = vertical;
  for (int i = 0; i < n; ++i) {
    const QPoint at = vertical ? QPoint(i * cell.width(), 0) : QPoint(0, i * cell.height());
    windows[i]->Frame()->setGeometry(QRect(at, cell));
    windows[i]->SetZoom(zoom);
    tiled_.insert(windows[i], windows[i]->Frame()->geometry());
  }
}

void TMainForm::WindowCascadeItemClick() {
  // Each window steps down by a title bar and keeps the size that shows its picture, as
  // far as the workspace allows, but never less than half of it.
  const QList<TMDIChild*> windows = ImageWindows();
  const QSize area = Mdi->viewport()->size();
  const int step = std::max(16, style()->pixelMetric(QStyle::PM_TitleBarHeight));
  const QSize least(area.width() / 2, area.height() / 2);
  for (int i = 0; i < windows.size(); ++i) {
    QWidget* f = windows[i]->Frame();
    f->showNormal();
    const QPoint at(i * step, i * step);
    const QSize room = (area - QSize(at.x(), at.y())).expandedTo(QSize(1, 1));
    const QSize size = windows[i]->FittedFrameSize().expandedTo(least).boundedTo(room);
    f->setGeometry(QRect(at, size));
    f->raise();
  }
  if (!windows.isEmpty())
    Mdi->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(windows.last()->Frame()));
}

void TMainForm::WindowMinimizeItemClick() {
  QList<TMDIChild*> windows = ImageWindows();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) (*it)->Frame()->showMinimized();
}

void TMainForm::FileCloseItemClick() {
  if (TMDIChild* child = ActiveChild()) child->Frame()->close();
}

void TMainForm::Zoomin1Click() {
  if (TMDIChild* child = ActiveChild()) child->ZoomStep(1);
}

void TMainForm::Zoomout1Click() {
  if (TMDIChild* child = ActiveChild()) child->ZoomStep(-1);
}

void TMainForm::HelpMenuShown() {
  // With the manual there, F1 opens it rather than the about box; without it the command
  // is hidden. Checked once.
  if (help_checked_) return;
  help_checked_ = true;
  QAction* contents = Action("HelpContentsItem");
  QAction* about = Action("HelpAboutItem");
  if (ManualFile().isEmpty()) {
    contents->setVisible(false);
  } else {
    contents->setShortcut(about->shortcut());
    about->setShortcut(QKeySequence());
  }
}

void TMainForm::HelpContentsItemClick() { ShowManual(this); }

void TMainForm::FeatureDescriptionItemClick() { ShowMenuHelp(menuBar()->actions()); }

void TMainForm::LinkItemClick() { OpenWebAddress(QString::fromUtf8(HelpAddress())); }

void TMainForm::SupportItemClick() { ShowSupportDialog(SupportAddress(), true); }

void TMainForm::HelpAboutItemClick() {
  AboutInfoText = QString::fromStdString(FmtLoadStr(sAboutThanks, LoadStr(sAboutCredits).c_str()));
  ShowAboutBox();
}

}  // namespace tweenix
