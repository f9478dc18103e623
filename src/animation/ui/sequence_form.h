#pragma once

#include <QDialog>
#include <QImage>
#include <QListWidget>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "animation/frame_export.h"
#include "animation/sequence_export.h"
#include "animation/ui/anim_form.h"
#include "project/sequence.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QThreadPool;

namespace tweenix {

// The step list: dragging a step moves it, dropping project files adds them.
class TSequenceStepList : public QListWidget {
  Q_OBJECT
 public:
  explicit TSequenceStepList(QWidget* parent = nullptr);
  // Moves the selected step to the row the drop lands on (Row at the end: last).
  std::function<void(int From, int To)> MoveStep;
  std::function<void(const QStringList& Projects)> AddProjects;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

// The Sequence window: the steps of a sequence with small pictures of where each starts
// and ends, its frames and hold; adding, removing and ordering steps, playing the clip
// and writing it as one video. The workspace supplies what belongs to it (opening a
// project, choosing a picture or an export) through the hooks.
class TSequenceForm : public QDialog {
  Q_OBJECT
 public:
  explicit TSequenceForm(QWidget* parent = nullptr);
  ~TSequenceForm() override;

  // The sequence as shown, with every project path absolute.
  TSequence Sequence() const;
  // The sequence's file, empty while untitled.
  QString FileName;
  bool IsModified() const;

  // An empty untitled sequence (the caller asked about the old one).
  void NewSequence();
  // Reads a sequence file; a file that cannot be read is shown and leaves the window as it
  // was. Steps whose projects cannot be read stay in the list, named in one message.
  bool LoadFile(const QString& file);
  // Save and Save as: false when cancelled or the write failed (the failure is shown).
  bool SaveInteractive(bool choose_name);
  // Asks whether to save the changed sequence; false when the user cancelled.
  bool MaySave();

  // Appends a step for a project (a path, made absolute).
  void AddStep(const QString& project, int hold = 0);
  // Steps the user chose or dropped; a sequence among them is refused, naming it.
  void AddChosenSteps(const QStringList& files);
  void MoveStep(int from, int to);
  void RemoveStep(int row);
  int StepCount() const;
  // Reads the steps' projects again, as they are saved now, and renews their pictures.
  void RefreshSteps();
  // The sequence's own output size (0 x 0: the first step's) and background.
  void SetOutputSize(int width, int height);
  void SetBackground(TColor colour);

  // The commands of the buttons.
  void AddStepClick();
  void AddNextPictureClick();
  void RemoveClick();
  void MoveClick(int delta);
  void OpenStepClick();
  void BackgroundClick();
  void PlayClick(TAnimMode mode);
  void SaveVideoClick();

  // Set by the workspace.
  TAnimForm* Player = nullptr;
  std::function<void(const QString& project)> OpenProject;
  // A picture file the user picks (empty: cancelled), under Title.
  std::function<QString(const QString& title)> ChoosePicture;
  // The export target the user picks for Run, which may take another output size; none
  // when cancelled. The export is not opened yet.
  std::function<std::unique_ptr<TFrameExport>(TSequenceRun& run)> ChooseExport;
  // Before the clip is drawn from the steps' files (absolute paths): false when the user
  // cancelled, say at a question about unsaved changes to one of them.
  std::function<bool(const QStringList& projects)> SaveStepsFirst;
  // Folders the dialogs open in, and the hook that keeps a chosen one.
  QString ProjectFolder;
  QString SequenceFolder;
  std::function<void(bool sequence, const QString& file)> FolderChosen;
  // Frames a play keeps at most, in bytes; beyond it they are reduced.
  int64_t PlayMemory = int64_t{512} << 20;
  // How long drawing or writing goes before its progress box shows, in ms.
  int ProgressDelay = 400;

  TSequenceStepList* List = nullptr;
  QPushButton* AddStepButton = nullptr;
  QPushButton* AddNextButton = nullptr;
  QPushButton* RemoveButton = nullptr;
  QPushButton* MoveUpButton = nullptr;
  QPushButton* MoveDownButton = nullptr;
  QPushButton* OpenStepButton = nullptr;
  QPushButton* RunButton = nullptr;
  QPushButton* TestButton = nullptr;
  QPushButton* SaveVideoButton = nullptr;
  QPushButton* SaveButton = nullptr;
  QPushButton* SaveAsButton = nullptr;
  QPushButton* BackgroundButton = nullptr;
  QComboBox* SizeBox = nullptr;
  QSpinBox* HoldEdit = nullptr;
  QLabel* StatusLabel = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void reject() override;

 private:
  // Runs Work on a thread of its own while a progress box shows Done of Total and offers
  // Cancel; rethrows what Work threw. False when cancelled.
  bool RunWithProgress(const QString& title,
                       const std::function<void(std::atomic<int>& done, std::atomic<int>& total,
                                                const std::atomic<bool>& cancel)>& work);
  // The sequence opened and checked, every step read; none when a step failed (shown)
  // or the user cancelled.
  std::unique_ptr<TSequenceRun> OpenRun();
  void ReadStep(QListWidgetItem* item);
  void UpdateItem(QListWidgetItem* item);
  void RequestThumbnails(QListWidgetItem* item, const QString& start, const QString& end);
  void ThumbnailReady(int id, int generation, const QImage& image);
  void SelectionChanged();
  void SizeEdited();
  void Changed();
  void UpdateTitle();
  void MarkSaved();
  // Where a new step's project goes: beside the sequence, or where the user says.
  QString NewProjectName(const QString& start, const QString& next);
  // The picture a step's project ends on ("" for a warp), or raises its reading error.
  static QString EndPicture(const QString& project);

  int width_ = 0;
  int height_ = 0;
  TColor background_ = DefaultFrameBackground;
  QString saved_text_;
  int next_id_ = 1;
  int generation_ = 0;
  bool busy_ = false;  // a clip is being drawn or written
  std::unique_ptr<QThreadPool> thumbnails_;
};

}  // namespace tweenix
