#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

#include "animation/frame_export.h"
#include "animation/output_size.h"
#include "animation/ui/anim_form.h"
#include "matching/point_matcher.h"
#include "project/anim_def.h"
#include "project/project_rules.h"
#include "project/undo_list.h"

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;

namespace tweenix {

class TMDIChild;
class TSetupForm;
class TAVISetupForm;
class TPreviewPanel;
class TSequenceForm;
class TSequenceRun;
class TLinearBitmap;

enum TMouseMode { mmPoint = 0, mmZoom = 1, mmTriangles = 2 };

// The workspace: the two image windows, the morph project, the undo history and every
// command of the program.
// The files the command line names: each argument, or all joined by blanks when only the
// joined name exists (a name with blanks given without quotes).
QStringList CommandLineFiles(const QStringList& args);

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // State shared with the image windows.
  QString FileName;
  QString ImagePath;
  QString AnimPath;
  QString FramesPath;  // folder of the last "Save as video"
  QString LumentryPath;
  TMouseMode MouseMode = mmZoom;
  TAnimDef Project;
  // Point edits have a history of their own, beside each picture window's history.
  TUndoList PointHistory;
  int SelectedPoint = 0;
  int ImageWindowCount = 0;
  int WorkspaceWidth = 0;
  int WorkspaceHeight = 0;
  bool AskCornerPoints = false;
  // Suggested pairs shown as ghost markers until accepted or discarded (none: point editing
  // as ever), and whether dropped markers snap to the matching spot.
  std::vector<TSuggestedPair> Suggestions;
  bool SnapOn = false;
  // The suggestion (0-based) within Tolerance of (X, Y) in image Image, or -1.
  int FindSuggestion(int image, int x, int y, int tolerance) const;
  // Makes suggestion Index an ordinary pair: one undo step.
  void AcceptSuggestion(int index);
  // Drops suggestion Index from both pictures; the project and its history stay as they are.
  void RejectSuggestion(int index);
  // Rejects the suggestion under the mouse in any picture; false when there is none.
  bool RejectSuggestionUnderMouse();
  // Says in the status bar how to take or drop suggestion Index (-1: the mouse left it).
  void ShowSuggestionHint(int index);
  // With Snap on: after a marker of pair Index was dropped in Child (Added: the press made
  // the pair), moves it, or its new partner, to the best matching spot.
  void SnapDroppedMarker(TMDIChild* child, int index, bool added);
  void UpdateSuggestionActions();

  // Handles the command line: each argument is a file, projects by the extension "twx",
  // pictures otherwise (image 1, then 2); "*" is the installer's first run.
  void HandleCommandLine(const QStringList& args);

  TMDIChild* OpenImage(const QString& file_name);
  bool LoadProject(const QString& file_name);
  void SaveProject(const QString& file_name);
  // Save and Save as for the user: false when the dialog was cancelled or the write
  // failed (the failure is shown); the project's name changes only after a good write.
  bool SaveProjectInteractive(bool choose_name);
  // The project differs from the file it was loaded from or last saved to (for an
  // untitled project: it holds points or settings worth keeping).
  bool IsProjectModified() const;
  // Shows the changed marker of the title as the project stands.
  void UpdateProjectModified();
  // Asks whether to save a changed project before it is left; false when the user
  // cancelled or the save did not happen.
  bool MaySaveProject();
  // Closes every picture window after asking about each changed picture first: one
  // Cancel keeps them all open. False when the user kept them.
  bool CloseImageWindows();
  // The picture name the project stores for image Number: its window's file name, or
  // the name loaded from the project when that picture could not be opened.
  QString ProjectImageName(int number) const;
  // Files dropped from the desktop, in the order given: projects by the extension "twx"
  // in any case, everything else as pictures.
  void OpenDroppedFiles(const QStringList& files);
  TMDIChild* CreateImageWindow(const QString& file_name, int width, int height,
                               TPixelFormat format);
  void SetProjectFileName(const QString& name);
  void UpdateMenus();
  void UpdateUndoRedo();
  void UpdateColorMenus(TMDIChild* child);
  void RepaintAll(int skip);
  void RepaintWindow(TMDIChild* child);
  void DrawPointInAll(int index, bool selected);
  void SetMouseMode(TMouseMode mode);
  void ShowProgress(int percent);
  void ShowStatus(const QString& text);
  void SetStatusPanel(int panel, const QString& text);
  QString StatusPanelText(int panel) const;

  // Undo entry of a picture (before a picture command changes it), in the history of the
  // window that holds it.
  void RecordUndo(const QString& caption, const TLinearBitmap& picture);
  // Point history entry, before a point edit changes the points.
  void RecordPointUndo(int caption_id);
  // The history Edit > Undo (or Redo) acts on next, or none.
  TUndoList* UndoTarget(bool redo);
  // The other picture window, when its next command to undo (or redo) is the one next in
  // Child's history: the two halves of a command that changed both pictures.
  TMDIChild* JoinedPartner(TMDIChild* child, bool redo) const;
  // While set, closing picture windows does not ask about the project (the question was
  // asked already for the whole action).
  bool ProjectQuestionDone = false;
  // Picture operations shared by the image windows' commands.
  void GrayscaleOperation(TLinearBitmap& picture);
  void MirrorOperation(TLinearBitmap& picture);

  // Image windows in window order, and the active one.
  QList<TMDIChild*> ImageWindows() const;
  TMDIChild* ActiveChild() const;
  TMDIChild* WindowByNumber(int number) const;
  void ChildDestroyed(TMDIChild* child);
  // The image window that is not this one, when two are open.
  TMDIChild* OtherWindow(const TMDIChild* window) const;
  void SaveActiveImage(bool as_new_file);
  // Two picture windows side by side at one size and zoom, the whole pictures shown when
  // the workspace allows; nothing with another number of windows.
  void ArrangeSideBySide();
  // The largest zoom (1 or a reduction) at which every picture fits Cell with its frame.
  int CommonZoom(QSize cell) const;
  // Both windows still where ArrangeSideBySide put them.
  bool StillAsArranged() const;
  // Sets a remembered folder from a chosen file and keeps it in the settings.
  void RememberFolder(const char* setting, QString& field, const QString& file_name);
  QAction* Action(const QString& name) const;
  // The scanner chosen with Select source (kept in the settings), empty for the first one.
  QString ScanSource() const;
  // A page of a scan becomes a picture window, numbered as an opened picture would be.
  void ScannedPage(TLinearBitmap& page);
  // A pasted or scanned picture in a window of its own, numbered as an opened one.
  void ShowNewPicture(TLinearBitmap picture);

  // The triangle check of Run, Test and the triangle mode button; true when the mesh is
  // valid afterwards (mmTriangles).
  bool TriangleCheck();
  // Run, Test and Save as video.
  void RunClick(TAnimMode mode);
  // Whether the pictures the animation type needs are open and comparable; says what is
  // wrong and offers the way out otherwise.
  bool PicturesReadyToRun();
  // Names the picture Number as not open (with the project's name for it when known).
  void SayPictureNotOpen(int number);
  // An open window with a picture in it (not one still waiting for its picture).
  static bool HasPicture(const TMDIChild* c);
  // The export target chosen in the save dialog and the video setup, opened; none when
  // cancelled or failed (the failure is shown). The name's extension decides the kind.
  std::unique_ptr<TFrameExport> ChooseExport(const TLinearBitmap& A, const TLinearBitmap& B);
  // The save dialog of Save as video alone: the file and the kind its extension asks for;
  // false when cancelled or refused (the refusal is shown).
  bool ChooseExportFile(QString& name, TExportKind& kind);
  // The sequence's export: the save dialog and the video setup, whose output size the run
  // takes; not opened yet. None when cancelled.
  std::unique_ptr<TFrameExport> ChooseSequenceExport(TSequenceRun& run);
  // The Sequence window, made when first needed.
  TSequenceForm* SequenceWindow();
  TSequenceForm* SequenceForm = nullptr;
  QString SequencePath;  // folder of the last sequence file
  // Opens a sequence file in the Sequence window (after asking about the one shown).
  bool OpenSequenceFile(const QString& file_name);
  std::unique_ptr<TFrameExport> OpenExport(const QString& name, TExportKind kind,
                                           const TLinearBitmap& A, const TLinearBitmap& B);
  // What the opened export draws when its output size is not the pictures': the
  // pictures reduced once and the points moved with them.
  std::unique_ptr<TScaledRun> ExportRun;

  TAnimForm* AnimForm = nullptr;
  TSetupForm* SetupForm = nullptr;
  TAVISetupForm* AVISetupForm = nullptr;
  TPreviewPanel* PreviewPanel = nullptr;
  // The points, the settings or a picture changed: the preview follows.
  void PreviewChanged();

 public slots:
  void New1Click();
  void OpenBtnClick();
  void FileSaveItemClick();
  void FileSaveAsItemClick();
  void ImageOpenItemClick();
  void Selectlanguage1Click();
  void FormatAssociationItemClick();
  void ReloadImageClick();
  void FileSaveImageItemClick();
  void FileSaveImageAsItemClick();
  void FileExitItemClick();
  void EditUndoItemClick();
  void EditRedoItemClick();
  void EditCopy1Click();
  void FilePrintItemClick();
  void Paste1Click();
  void ScanButtonClick();
  void FileSelectTWAINsourceItemClick();
  void Deletepoint1Click();
  void Removeallpoints1Click();
  void AddCornerPointsItemClick();
  void Switchimages1Click();
  void SuggestPointsClick();
  void AcceptAllSuggestionsClick();
  void DiscardSuggestionsClick();
  void SnapClick();
  void ImageGrayscaleClick();
  void Image24bitClick();
  void ImageMirrorItemClick();
  void ImageResizeClick();
  void Accommodateimages1Click();
  void AutoAccommodateActionExecute();
  void ImageRotateItemClick();
  void FilterRemoveNoiseItemClick();
  void ImageColorMapperItemClick();
  void FilterInvertItemClick();
  void FilterSmoothItemClick();
  void FilterSharpenItemClick();
  void JPEGFilterItemClick();
  void FilterDeInterlacItemClick();
  void ColorCorrectionItemClick();
  void Updatescreen1Click();
  void WindowTileItemClick();
  void WindowCascadeItemClick();
  void WindowMinimizeItemClick();
  void FileCloseItemClick();
  void Zoomin1Click();
  void Zoomout1Click();
  void HelpMenuShown();
  void HelpContentsItemClick();
  void FeatureDescriptionItemClick();
  void LinkItemClick();
  void SupportItemClick();
  void HelpAboutItemClick();
  void RunActionClick();
  void TestActionClick();
  void SaveFrames1Click();
  void SetupClick();
  void NewSequenceClick();
  void OpenSequenceClick();
  void mmPointBtnClick();
  void mmZoomBtnClick();
  void mmVisTrekantBtnClick();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // The workspace's own resizes (the preview panel docked or shown takes its room).
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Menu and tool bar hints go into the first status panel and leave it with the mouse.
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  std::vector<TImagePicture> CheckedPictures() const;
  QAction* AddAction(QMenu* menu, const QString& name, int text_id, int hint_id,
                     const QKeySequence& key, void (TMainForm::*slot)(),
                     const QKeySequence& key2 = {});
  void BuildMenus();
  void BuildToolBar();
  void BuildStatusBar();
  void BuildPreviewPanel();
  void RestorePreviewPanel();
  void SavePreviewPanel();
  void ActiveWindowChanged(QMdiSubWindow* window);
  void UpdateWorkspaceSize();
  int ChooseImageNumber(bool check_refusal);
  void ApplyMouseModeShortcuts();
  // Runs a picture command on the active window: records an undo entry named after the
  // command, changes the picture and refreshes the window.
  void PictureCommand(int caption_id, const std::function<void(TLinearBitmap&)>& work);
  // Runs a dialog that changes the active picture in place, true when it did.
  void RunPictureDialog(int caption_id,
                        const std::function<bool(TLinearBitmap&, QWidget*)>& dialog);

  QMdiArea* Mdi = nullptr;
  QMap<QString, QAction*> Actions;
  QSet<QString> Unavailable;
  QMenu* ImageMenu = nullptr;
  QMenu* WindowMenu = nullptr;
  QMenu* ImageFiltersMenu = nullptr;
  QMenu* ImageColorsMenu = nullptr;
  QToolBar* ToolBar = nullptr;
  QLabel* Panels[4] = {};
  QMap<const TMDIChild*, QRect> arranged_;  // places ArrangeSideBySide gave the pair
  // A point undo or redo, or a picture one that moved points: what follows a change of
  // the points that did not come from the mouse.
  void PointsRestored(const std::vector<TPointPair>& before);
  void UndoOrRedo(bool redo);
  // Remove all points without asking.
  void RemoveAllPoints();
  void ForgetSavedProject();

  // The project as last loaded or saved, to tell whether it changed since.
  TAnimDef SavedProject;
  QString SavedNames[2];
  // Names from the project file of pictures that could not be opened.
  QString MissingNames[2];
  // The sizes the user chose to morph although they differ (not asked again for them).
  QSize MorphAnywaySizes[2];
  TLinearBitmap NoPicture;
  bool TileVertical = true;
  // Places the last Tile gave the windows, and how it tiled them.
  QMap<const TMDIChild*, QRect> tiled_;
  bool tiled_vertical_ = true;
  QString shown_hint_;       // the hint the first status panel shows, if any
  QString suggestion_hint_;  // the ghost's hint the first status panel shows, if any
  // Suggestions the user rejected, not shown again while the pictures they were found on stay
  // as they were (a fingerprint of both).
  std::vector<TSuggestedPair> rejected_;
  size_t rejected_for_ = 0;
  void TileWindows(bool vertical);
  // After the workspace changed size: the program's own layout follows it, and any other
  // window is brought back inside so that its title buttons stay in reach.
  void FollowWorkspace();
  bool shown_once_ = false;
  bool help_checked_ = false;
  bool destroying_ = false;
};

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

// The program-wide main window (set while it exists).
extern TMainForm* MainForm;

}  // namespace tweenix
