#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "foundation/texts.h"
#include "imaging/auto_color.h"
#include "imaging/filters.h"
#include "imaging/ui/color_mapper_form.h"
#include "project/project_rules.h"
#include "widgets/guarded.h"
#include "widgets/tool_icons.h"
#include "workspace/feature_description.h"
#include "workspace/main_form.h"
#include "workspace/program_setup.h"

// The menus and the tool bar: every command of the main window as an action.

namespace tweenix {

namespace {
QString Text(int id) { return QString::fromStdString(LoadStr(id)); }
}  // namespace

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
  AddAction(file, "NewSequenceItem", sMenuNewSequence, sHintNewSequence, {},
            &TMainForm::NewSequenceClick);
  AddAction(file, "OpenSequenceItem", sMenuOpenSequence, sHintOpenSequence, {},
            &TMainForm::OpenSequenceClick);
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
  edit->addSeparator();
  AddAction(edit, "SuggestPointsItem", sSuggestPointsCaption, sSuggestPointsHint, {},
            &TMainForm::SuggestPointsClick);
  AddAction(edit, "AcceptSuggestionsItem", sSuggestAcceptAllCaption, sSuggestAcceptAllHint, {},
            &TMainForm::AcceptAllSuggestionsClick)
      ->setEnabled(false);
  AddAction(edit, "DiscardSuggestionsItem", sSuggestDiscardCaption, sSuggestDiscardHint, {},
            &TMainForm::DiscardSuggestionsClick)
      ->setEnabled(false);
  QAction* snap =
      AddAction(nullptr, "SnapAction", sSnapCaption, sSnapHint, {}, &TMainForm::SnapClick);
  snap->setCheckable(true);
  SnapOn = Setup && Setup->ReadBool("SnapToMatch", false);
  snap->setChecked(SnapOn);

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
  ToolBar->addAction(Action("SuggestPointsItem"));
  ToolBar->addAction(Action("SnapAction"));
  ToolBar->addSeparator();
  add("RunAction");
  add("TestAction");
  add("SetupAction");
}

}  // namespace tweenix
