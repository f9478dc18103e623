#include "animation/ui/sequence_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>

#include "animation/output_size.h"
#include "foundation/texts.h"
#include "foundation/ui/bitmap_qt.h"
#include "imaging/resize.h"
#include "project/project_file.h"
#include "project/project_rules.h"
#include "widgets/guarded.h"
#include "widgets/message_dialogs.h"

namespace tweenix {

namespace {

QString Text(int id) { return QString::fromStdString(LoadStr(id)); }
QByteArray Utf8(const QString& s) { return s.toUtf8(); }

enum TStepRole {
  rProject = Qt::UserRole,  // absolute path
  rHold,
  rId,
  rFrames,  // -1: the project cannot be read
  rError,
  rThumbGeneration,
  rThumbKey,  // the pictures and their times that the shown thumbnails were made from
};

constexpr int kThumbWidth = 64;
constexpr int kThumbHeight = 48;
constexpr int kArrowWidth = 16;
const QSize kIconSize(2 * kThumbWidth + kArrowWidth, kThumbHeight);

// The pictures a project starts and ends on, by its type: a warp starts and ends on its one.
void StartAndEnd(const TAnimDef& def, const TProjectImages& names, QString& start, QString& end) {
  const QString one = QString::fromStdString(names.Name1);
  const QString two = QString::fromStdString(names.Name2);
  switch (def.AnimType) {
    case atMorph21:
      start = two;
      end = one;
      break;
    case 2:
    case 4:
      start = end = one;
      break;
    case 3:
    case 5:
      start = end = two;
      break;
    default:
      start = one;
      end = two;
  }
}

// A picture reduced into the thumbnail box; a grey box with a cross when it cannot be read.
QImage Thumbnail(const QString& name) {
  QImage thumb;
  try {
    TLinearBitmap picture;
    picture.LoadFromFile(name.toStdString());
    thumb = ToQImage(picture).scaled(kThumbWidth, kThumbHeight, Qt::KeepAspectRatio,
                                     Qt::SmoothTransformation);
  } catch (...) {
  }
  if (!thumb.isNull()) return thumb;
  QImage none(kThumbWidth, kThumbHeight, QImage::Format_RGB32);
  none.fill(QColor(200, 200, 200));
  QPainter p(&none);
  p.setPen(QPen(QColor(150, 40, 40), 2));
  p.drawLine(8, 8, kThumbWidth - 8, kThumbHeight - 8);
  p.drawLine(kThumbWidth - 8, 8, 8, kThumbHeight - 8);
  return none;
}

// Start and end side by side with an arrow between them.
QImage StepPicture(const QString& start, const QString& end) {
  QImage image(kIconSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  const QImage a = Thumbnail(start), b = start == end ? a : Thumbnail(end);
  p.drawImage((kThumbWidth - a.width()) / 2, (kThumbHeight - a.height()) / 2, a);
  const int right = kThumbWidth + kArrowWidth;
  p.drawImage(right + (kThumbWidth - b.width()) / 2, (kThumbHeight - b.height()) / 2, b);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(60, 60, 60), 2));
  const int y = kThumbHeight / 2;
  p.drawLine(kThumbWidth + 3, y, right - 3, y);
  p.drawLine(right - 7, y - 4, right - 3, y);
  p.drawLine(right - 7, y + 4, right - 3, y);
  return image;
}

QString SizeText(int w, int h) { return QString("%1x%2").arg(w).arg(h); }

}  // namespace

TSequenceStepList::TSequenceStepList(QWidget* parent) : QListWidget(parent) {
  setObjectName("StepList");
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::MoveAction);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setIconSize(kIconSize);
  setSpacing(2);
}

void TSequenceStepList::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls())
    event->acceptProposedAction();
  else
    QListWidget::dragEnterEvent(event);
}

void TSequenceStepList::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasUrls())
    event->acceptProposedAction();
  else
    QListWidget::dragMoveEvent(event);
}

void TSequenceStepList::dropEvent(QDropEvent* event) {
  if (event->mimeData()->hasUrls()) {
    QStringList projects;
    for (const QUrl& url : event->mimeData()->urls())
      if (url.isLocalFile()) projects << url.toLocalFile();
    event->acceptProposedAction();
    if (AddProjects) Guarded([&] { AddProjects(projects); });
    return;
  }
  // A step dragged within the list: moved here, not copied by the view's own drop.
  const QListWidgetItem* dragged = currentItem();
  if (!dragged || !MoveStep) {
    event->ignore();
    return;
  }
  const int from = row(dragged);
  const QPoint at = event->position().toPoint();
  const QListWidgetItem* target = itemAt(at);
  int to = count();
  if (target) {
    to = row(target);
    // The lower half of a step puts the dragged one after it.
    if (at.y() > visualItemRect(target).center().y()) ++to;
  }
  if (to > from) --to;
  event->setDropAction(Qt::IgnoreAction);  // the view must not remove the source row
  event->accept();
  if (to != from) MoveStep(from, std::clamp(to, 0, count() - 1));
}

TSequenceForm::TSequenceForm(QWidget* parent)
    : QDialog(parent), thumbnails_(std::make_unique<QThreadPool>()) {
  setObjectName("SequenceForm");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setSizeGripEnabled(true);
  thumbnails_->setMaxThreadCount(1);

  List = new TSequenceStepList(this);
  List->MoveStep = [this](int from, int to) { MoveStep(from, to); };
  List->AddProjects = [this](const QStringList& projects) { AddChosenSteps(projects); };
  auto button = [this](const char* name, int text, std::function<void()> action) {
    auto* b = new QPushButton(Text(text), this);
    b->setObjectName(name);
    b->setAutoDefault(false);
    // Clicks while a clip is drawn (before its progress box shows) wait for it to end.
    connect(b, &QPushButton::clicked, this, [this, action] {
      if (!busy_) Guarded(action);
    });
    return b;
  };
  AddStepButton = button("AddStepButton", sSequenceAddStep, [this] { AddStepClick(); });
  AddNextButton = button("AddNextButton", sSequenceAddNext, [this] { AddNextPictureClick(); });
  RemoveButton = button("RemoveButton", sSequenceRemove, [this] { RemoveClick(); });
  MoveUpButton = button("MoveUpButton", sSequenceMoveUp, [this] { MoveClick(-1); });
  MoveDownButton = button("MoveDownButton", sSequenceMoveDown, [this] { MoveClick(1); });
  OpenStepButton = button("OpenStepButton", sSequenceOpenStep, [this] { OpenStepClick(); });
  RunButton = button("RunButton", sMenuRun, [this] { PlayClick(amRun); });
  TestButton = button("TestButton", sMenuTest, [this] { PlayClick(amTest); });
  SaveVideoButton = button("SaveVideoButton", sMenuSaveVideo, [this] { SaveVideoClick(); });
  SaveButton = button("SaveButton", sSequenceSave, [this] { SaveInteractive(false); });
  SaveAsButton = button("SaveAsButton", sSequenceSaveAs, [this] { SaveInteractive(true); });
  BackgroundButton = button("BackgroundButton", sSequenceBackground, [this] { BackgroundClick(); });

  SizeBox = new QComboBox(this);
  SizeBox->setObjectName("SizeBox");
  SizeBox->setEditable(true);
  SizeBox->setInsertPolicy(QComboBox::NoInsert);
  SizeBox->addItem(Text(sSequenceFirstStepSize));
  for (const char* preset : {"640x480", "1280x720", "1920x1080"}) SizeBox->addItem(preset);
  connect(SizeBox, &QComboBox::activated, this, [this] { Guarded([&] { SizeEdited(); }); });
  connect(SizeBox->lineEdit(), &QLineEdit::editingFinished, this,
          [this] { Guarded([&] { SizeEdited(); }); });
  auto* size_label = new QLabel(Text(sSequenceOutputSize), this);
  size_label->setObjectName("SizeLabel");
  size_label->setBuddy(SizeBox);

  HoldEdit = new QSpinBox(this);
  HoldEdit->setObjectName("HoldEdit");
  HoldEdit->setRange(0, MaxSequenceHold);
  auto* hold_label = new QLabel(Text(sSequenceHold), this);
  hold_label->setObjectName("HoldLabel");
  hold_label->setBuddy(HoldEdit);
  connect(HoldEdit, &QSpinBox::valueChanged, this, [this](int value) {
    QListWidgetItem* item = List->currentItem();
    if (!item || item->data(rHold).toInt() == value) return;
    item->setData(rHold, value);
    UpdateItem(item);
    Changed();
  });

  StatusLabel = new QLabel(this);
  StatusLabel->setObjectName("StatusLabel");

  auto* buttons = new QVBoxLayout;
  for (QPushButton* b :
       {AddStepButton, AddNextButton, RemoveButton, MoveUpButton, MoveDownButton, OpenStepButton})
    buttons->addWidget(b);
  buttons->addSpacing(12);
  for (QPushButton* b : {RunButton, TestButton, SaveVideoButton}) buttons->addWidget(b);
  buttons->addStretch(1);
  auto* hold_row = new QHBoxLayout;
  hold_row->addWidget(hold_label);
  hold_row->addWidget(HoldEdit, 1);
  buttons->addLayout(hold_row);
  auto* top = new QHBoxLayout;
  top->addWidget(List, 1);
  top->addLayout(buttons);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(size_label);
  bottom->addWidget(SizeBox);
  bottom->addWidget(BackgroundButton);
  bottom->addStretch(1);
  bottom->addWidget(SaveButton);
  bottom->addWidget(SaveAsButton);
  auto* all = new QVBoxLayout(this);
  all->addLayout(top, 1);
  all->addLayout(bottom);
  all->addWidget(StatusLabel);

  connect(List, &QListWidget::currentRowChanged, this, [this] { SelectionChanged(); });
  connect(List, &QListWidget::itemDoubleClicked, this,
          [this] { Guarded([&] { OpenStepClick(); }); });
  resize(560, 420);
  NewSequence();
}

TSequenceForm::~TSequenceForm() {
  // Thumbnails still being made report to a window that is gone: wait for them first.
  thumbnails_->clear();
  thumbnails_->waitForDone();
}

TSequence TSequenceForm::Sequence() const {
  TSequence sequence;
  for (int i = 0; i < List->count(); ++i) {
    const QListWidgetItem* item = List->item(i);
    sequence.Steps.push_back(
        {item->data(rProject).toString().toStdString(), item->data(rHold).toInt()});
  }
  sequence.Width = width_;
  sequence.Height = height_;
  sequence.Background = background_;
  return sequence;
}

bool TSequenceForm::IsModified() const {
  return QString::fromStdString(FormatSequence(Sequence())) != saved_text_;
}

int TSequenceForm::StepCount() const { return List->count(); }

void TSequenceForm::MarkSaved() {
  saved_text_ = QString::fromStdString(FormatSequence(Sequence()));
  UpdateTitle();
}

void TSequenceForm::UpdateTitle() {
  const QString name =
      FileName.isEmpty() ? Text(sUntitledProject) : QFileInfo(FileName).completeBaseName();
  setWindowTitle(Text(sSequenceWindowTitle) + " - " + name + "[*]");
  setWindowModified(IsModified());
}

void TSequenceForm::Changed() {
  UpdateTitle();
  SelectionChanged();
}

void TSequenceForm::NewSequence() {
  ++generation_;
  List->clear();
  FileName.clear();
  width_ = height_ = 0;
  background_ = DefaultFrameBackground;
  SetOutputSize(0, 0);
  SetBackground(DefaultFrameBackground);
  StatusLabel->clear();
  MarkSaved();
  SelectionChanged();
}

bool TSequenceForm::LoadFile(const QString& file) {
  TSequence sequence;
  try {
    sequence = LoadSequence(file.toStdString());
  } catch (const std::exception& e) {
    MessageDlg(FormatErrorText(QString::fromUtf8(e.what())), mtError, mbOK);
    return false;
  }
  ++generation_;
  List->clear();
  FileName = QFileInfo(file).absoluteFilePath();
  for (const TSequenceStep& step : sequence.Steps)
    AddStep(QString::fromStdString(ResolvedProjectPath(step.Project, FileName.toStdString())),
            step.Hold);
  SetOutputSize(sequence.Width, sequence.Height);
  SetBackground(sequence.Background);
  StatusLabel->clear();
  MarkSaved();
  if (List->count() > 0) List->setCurrentRow(0);
  // The steps that cannot be read are named; the others are there to work with.
  QStringList failed;
  for (int i = 0; i < List->count(); ++i) {
    const QListWidgetItem* item = List->item(i);
    if (item->data(rFrames).toInt() >= 0) continue;
    failed << QString::fromStdString(FmtLoadStr(sSequenceStepFailed, i + 1,
                                                Utf8(item->data(rProject).toString()).constData(),
                                                Utf8(item->data(rError).toString()).constData()));
  }
  if (!failed.isEmpty()) MessageDlg(failed.join('\n'), mtWarning, mbOK);
  return true;
}

bool TSequenceForm::SaveInteractive(bool choose_name) {
  QString name = FileName;
  if (choose_name || name.isEmpty()) {
    QFileDialog dialog(this, Text(sSequenceSaveTitle), SequenceFolder, Text(sSequenceFilter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("twxs");
    if (!FileName.isEmpty()) dialog.selectFile(FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    name = dialog.selectedFiles().first();
    if (!IsSequenceFileName(name.toStdString())) name += ".twxs";
    SequenceFolder = QFileInfo(name).absolutePath();
    if (FolderChosen) FolderChosen(true, name);
  }
  try {
    SaveSequence(Sequence(), name.toStdString());
  } catch (const std::exception& e) {
    MessageDlg(FormatErrorText(QString::fromUtf8(e.what())), mtError, mbOK);
    return false;
  }
  // The window takes the new name only once the file is written under it.
  FileName = QFileInfo(name).absoluteFilePath();
  MarkSaved();
  return true;
}

bool TSequenceForm::MaySave() {
  if (!IsModified()) return true;
  const QString name = FileName.isEmpty() ? Text(sUntitledProject) : QFileInfo(FileName).fileName();
  const int answer =
      MessageDlg(QString::fromStdString(FmtLoadStr(sSequenceSaveQuestion, Utf8(name).constData())),
                 mtConfirmation, mbYes | mbNo | mbCancel, 0, mrCancel);
  if (answer == mrNo) return true;
  if (answer != mrYes) return false;
  return SaveInteractive(false);
}

void TSequenceForm::closeEvent(QCloseEvent* event) {
  bool may = false;
  Guarded([&] { may = MaySave(); });
  if (!may) {
    event->ignore();
    return;
  }
  // What was not kept is given up: the window opens empty next time. (QDialog's own
  // close would reject, and so ask again.)
  NewSequence();
  event->accept();
}

void TSequenceForm::reject() {
  // Escape closes as the title bar's button does, with the question.
  close();
}

void TSequenceForm::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Back from the workspace: a step's project may have been saved meanwhile.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) RefreshSteps();
}

void TSequenceForm::AddStep(const QString& project, int hold) {
  auto* item = new QListWidgetItem;
  item->setData(rProject, QFileInfo(project).absoluteFilePath());
  item->setData(rHold, hold);
  item->setData(rId, next_id_++);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
  List->addItem(item);
  ReadStep(item);
  List->setCurrentItem(item);
  Changed();
}

void TSequenceForm::ReadStep(QListWidgetItem* item) {
  const QString project = item->data(rProject).toString();
  QString start, end;
  try {
    TAnimDef def;
    const TProjectImages names = LoadAnimDef(def, project.toStdString());
    StartAndEnd(def, names, start, end);
    item->setData(rFrames, def.Frames);
    item->setData(rError, QString());
  } catch (const std::exception& e) {
    item->setData(rFrames, -1);
    item->setData(rError, QString::fromUtf8(e.what()));
  }
  UpdateItem(item);
  if (item->data(rFrames).toInt() >= 0)
    RequestThumbnails(item, start, end);
  else {
    item->setData(rThumbKey, QString());
    // The warning in the middle of where the step's pictures would be, so texts line up.
    QPixmap warning(kIconSize);
    warning.fill(Qt::transparent);
    QPainter p(&warning);
    const int side = kThumbHeight - 8;
    p.drawPixmap((kIconSize.width() - side) / 2, 4,
                 style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(side, side));
    p.end();
    item->setIcon(QIcon(warning));
  }
}

void TSequenceForm::UpdateItem(QListWidgetItem* item) {
  const int number = List->row(item) + 1;
  const QString name = QFileInfo(item->data(rProject).toString()).completeBaseName();
  const int frames = item->data(rFrames).toInt();
  QString text =
      frames >= 0
          ? QString::fromStdString(
                FmtLoadStr(sSequenceStepText, number, Utf8(name).constData(), frames))
          : QString::fromStdString(FmtLoadStr(sSequenceStepMissing, number, Utf8(name).constData(),
                                              Utf8(item->data(rError).toString()).constData()));
  const int hold = item->data(rHold).toInt();
  if (hold > 0) text += ", " + Text(sSequenceHold) + " " + QString::number(hold);
  item->setText(text);
  item->setToolTip(frames >= 0 ? item->data(rProject).toString() : item->data(rError).toString());
}

void TSequenceForm::RequestThumbnails(QListWidgetItem* item, const QString& start,
                                      const QString& end) {
  // Pictures are read off the interface thread; the list shows the step at once.
  QString key;
  for (const QString& name : {start, end})
    key += name + "|" + QFileInfo(name).lastModified().toString(Qt::ISODateWithMs) + "|";
  if (item->data(rThumbKey).toString() == key) return;
  item->setData(rThumbKey, key);
  const int id = item->data(rId).toInt();
  const int generation = ++generation_;
  item->setData(rThumbGeneration, generation);
  QPixmap blank(kIconSize);
  blank.fill(Qt::transparent);
  if (item->icon().isNull()) item->setIcon(QIcon(blank));
  QPointer<TSequenceForm> self(this);
  thumbnails_->start([self, id, generation, start, end] {
    const QImage image = StepPicture(start, end);
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, id, generation, image] {
          if (self) self->ThumbnailReady(id, generation, image);
        },
        Qt::QueuedConnection);
  });
}

void TSequenceForm::ThumbnailReady(int id, int generation, const QImage& image) {
  for (int i = 0; i < List->count(); ++i) {
    QListWidgetItem* item = List->item(i);
    if (item->data(rId).toInt() != id) continue;
    if (item->data(rThumbGeneration).toInt() == generation)
      item->setIcon(QIcon(QPixmap::fromImage(image)));
    return;
  }
}

void TSequenceForm::RefreshSteps() {
  for (int i = 0; i < List->count(); ++i) ReadStep(List->item(i));
}

void TSequenceForm::MoveStep(int from, int to) {
  if (from < 0 || from >= List->count() || to < 0 || to >= List->count() || from == to) return;
  QListWidgetItem* item = List->takeItem(from);
  List->insertItem(to, item);
  for (int i = 0; i < List->count(); ++i) UpdateItem(List->item(i));
  List->setCurrentRow(to);
  Changed();
}

void TSequenceForm::RemoveStep(int row) {
  if (row < 0 || row >= List->count()) return;
  delete List->takeItem(row);
  for (int i = 0; i < List->count(); ++i) UpdateItem(List->item(i));
  if (List->count() > 0) List->setCurrentRow(std::min(row, List->count() - 1));
  Changed();
}

void TSequenceForm::SelectionChanged() {
  QListWidgetItem* item = List->currentItem();
  const int row = item ? List->row(item) : -1;
  HoldEdit->setEnabled(item != nullptr);
  {
    const QSignalBlocker block(HoldEdit);
    HoldEdit->setValue(item ? item->data(rHold).toInt() : 0);
  }
  RemoveButton->setEnabled(item != nullptr);
  OpenStepButton->setEnabled(item != nullptr);
  MoveUpButton->setEnabled(row > 0);
  MoveDownButton->setEnabled(item && row < List->count() - 1);
  const bool any = List->count() > 0;
  for (QPushButton* b : {RunButton, TestButton, SaveVideoButton}) b->setEnabled(any);
}

void TSequenceForm::SetOutputSize(int width, int height) {
  width_ = width > 0 && height > 0 ? width : 0;
  height_ = width > 0 && height > 0 ? height : 0;
  const QSignalBlocker block(SizeBox);
  if (width_ == 0) {
    SizeBox->setCurrentIndex(0);
    SizeBox->setEditText(SizeBox->itemText(0));
  } else {
    SizeBox->setEditText(SizeText(width_, height_));
  }
  UpdateTitle();
}

void TSequenceForm::SizeEdited() {
  const QString text = SizeBox->currentText().trimmed();
  int w = 0, h = 0;
  if (text.isEmpty() || text == SizeBox->itemText(0)) {
    SetOutputSize(0, 0);
  } else if (ParseOutputSize(text.toStdString(), w, h) && w <= MaxSequenceSide &&
             h <= MaxSequenceSide) {
    SetOutputSize(w, h);
  } else {
    // A size that is not one leaves the one before.
    SetOutputSize(width_, height_);
    MessageDlg(QString::fromStdString(FmtLoadStr(sSequenceBadSize, Utf8(text).constData())),
               mtError, mbOK);
  }
}

void TSequenceForm::SetBackground(TColor colour) {
  background_ = colour & 0xFFFFFF;
  QPixmap swatch(16, 16);
  swatch.fill(QColor(background_ & 0xFF, (background_ >> 8) & 0xFF, (background_ >> 16) & 0xFF));
  BackgroundButton->setIcon(QIcon(swatch));
  UpdateTitle();
}

void TSequenceForm::BackgroundClick() {
  const QColor before(background_ & 0xFF, (background_ >> 8) & 0xFF, (background_ >> 16) & 0xFF);
  const QColor chosen =
      QColorDialog::getColor(before, this, Text(sSequenceBackground).remove("..."));
  if (!chosen.isValid()) return;
  SetBackground(static_cast<TColor>(chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16)));
}

void TSequenceForm::AddStepClick() {
  QFileDialog dialog(this, Text(sSequenceAddStepTitle), ProjectFolder, Text(sAnimationFilter));
  dialog.setFileMode(QFileDialog::ExistingFiles);
  if (dialog.exec() != QDialog::Accepted) return;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return;
  ProjectFolder = QFileInfo(files.first()).absolutePath();
  if (FolderChosen) FolderChosen(false, files.first());
  AddChosenSteps(files);
}

void TSequenceForm::AddChosenSteps(const QStringList& files) {
  QStringList refused;
  for (const QString& file : files) {
    if (IsSequenceFileName(file.toStdString()))
      refused << QString::fromStdString(
          FmtLoadStr(sSequenceStepIsSequence, Utf8(file).constData()));
    else
      AddStep(file);
  }
  if (!refused.isEmpty()) MessageDlg(refused.join('\n'), mtWarning, mbOK);
}

void TSequenceForm::RemoveClick() { RemoveStep(List->currentRow()); }

void TSequenceForm::MoveClick(int delta) {
  const int row = List->currentRow();
  if (row < 0) return;
  MoveStep(row, row + delta);
}

void TSequenceForm::OpenStepClick() {
  const QListWidgetItem* item = List->currentItem();
  if (!item || !OpenProject) return;
  OpenProject(item->data(rProject).toString());
}

QString TSequenceForm::EndPicture(const QString& project) {
  TAnimDef def;
  const TProjectImages names = LoadAnimDef(def, project.toStdString());
  if (def.AnimType != atMorph12 && def.AnimType != atMorph21) return {};
  QString start, end;
  StartAndEnd(def, names, start, end);
  return end;
}

QString TSequenceForm::NewProjectName(const QString& start, const QString& next) {
  const QString base =
      QFileInfo(start).completeBaseName() + "-" + QFileInfo(next).completeBaseName();
  if (FileName.isEmpty()) {
    // An untitled sequence has no folder of its own: the user says where the project goes.
    QFileDialog dialog(this, Text(sSequenceNewProjectTitle), ProjectFolder, Text(sAnimationFilter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("twx");
    dialog.selectFile(base + ".twx");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    QString name = dialog.selectedFiles().first();
    if (QFileInfo(name).suffix().isEmpty()) name += ".twx";
    ProjectFolder = QFileInfo(name).absolutePath();
    if (FolderChosen) FolderChosen(false, name);
    return name;
  }
  // Beside the sequence, under a name no other file has.
  const QString folder = QFileInfo(FileName).absolutePath();
  QString name = folder + "/" + base + ".twx";
  for (int n = 2; QFileInfo::exists(name); ++n)
    name = folder + "/" + base + QString("-%1.twx").arg(n);
  return name;
}

void TSequenceForm::AddNextPictureClick() {
  QString start;
  if (List->count() == 0) {
    if (!ChoosePicture) return;
    start = ChoosePicture(Text(sSequenceFirstPictureTitle));
    if (start.isEmpty()) return;
  } else {
    const int last = List->count() - 1;
    const QString project = List->item(last)->data(rProject).toString();
    try {
      start = EndPicture(project);
    } catch (const std::exception& e) {
      MessageDlg(QString::fromStdString(FmtLoadStr(sSequenceStepFailed, last + 1,
                                                   Utf8(project).constData(), e.what())),
                 mtError, mbOK);
      return;
    }
    if (start.isEmpty()) {
      MessageDlg(QString::fromStdString(FmtLoadStr(sSequenceNoEndPicture, last + 1)), mtWarning,
                 mbOK);
      return;
    }
  }
  if (!ChoosePicture) return;
  const QString next = ChoosePicture(Text(sSequenceNextPictureTitle));
  if (next.isEmpty()) return;
  // Both pictures are read first: one that does not read makes no project.
  TLinearBitmap one, two;
  for (auto [name, picture] : {std::pair<const QString*, TLinearBitmap*>{&start, &one},
                               std::pair<const QString*, TLinearBitmap*>{&next, &two}}) {
    try {
      picture->LoadFromFile(name->toStdString());
    } catch (const std::exception& e) {
      MessageDlg(FormatErrorText(QString::fromUtf8(e.what())), mtError, mbOK);
      return;
    }
  }
  const QString project = NewProjectName(start, next);
  if (project.isEmpty()) return;
  // The usual start of a project: default settings and each picture's corners joined.
  TAnimDef def;
  AddCornerPoints(def, one.Width, one.Height, two.Width, two.Height);
  try {
    SaveAnimDef(def, project.toStdString(), QFileInfo(start).absoluteFilePath().toStdString(),
                QFileInfo(next).absoluteFilePath().toStdString());
  } catch (const std::exception& e) {
    MessageDlg(FormatErrorText(QString::fromUtf8(e.what())), mtError, mbOK);
    return;
  }
  AddStep(project);
  // Its points are placed in the workspace; the list reads the project again once saved.
  if (OpenProject) OpenProject(project);
}

bool TSequenceForm::RunWithProgress(
    const QString& title, const std::function<void(std::atomic<int>& done, std::atomic<int>& total,
                                                   const std::atomic<bool>& cancel)>& work) {
  const QScopedValueRollback<bool> busy(busy_, true);
  std::atomic<int> done{0}, total{0};
  std::atomic<bool> cancel{false}, finished{false};
  std::exception_ptr failure;
  QProgressDialog progress(Text(sSequenceChecking), Text(sBtnCancel), 0, 0, this);
  progress.setObjectName("SequenceProgress");
  progress.setWindowTitle(title);
  // Nothing the clip reads may change while it is drawn: the workspace waits too.
  progress.setWindowModality(Qt::ApplicationModal);
  progress.setMinimumDuration(ProgressDelay);
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.setValue(0);
  std::thread worker([&] {
    try {
      work(done, total, cancel);
    } catch (...) {
      failure = std::current_exception();
    }
    finished = true;
  });
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(30);
  connect(&poll, &QTimer::timeout, &loop, [&] {
    if (progress.wasCanceled()) cancel = true;
    const int all = total.load();
    if (all > 0) {
      progress.setMaximum(all);
      progress.setValue(std::min(done.load(), all));
      progress.setLabelText(QString::fromStdString(
          FmtLoadStr(sSequenceDrawing, std::min(done.load() + 1, all), all)));
    }
    if (finished) loop.quit();
  });
  poll.start();
  loop.exec();
  worker.join();
  progress.close();
  if (failure) std::rethrow_exception(failure);
  return !cancel;
}

std::unique_ptr<TSequenceRun> TSequenceForm::OpenRun() {
  const TSequence sequence = Sequence();
  if (SaveStepsFirst) {
    QStringList projects;
    for (const TSequenceStep& step : sequence.Steps)
      projects << QFileInfo(QString::fromStdString(step.Project)).absoluteFilePath();
    if (!SaveStepsFirst(projects)) return nullptr;
  }
  std::unique_ptr<TSequenceRun> run;
  try {
    if (!RunWithProgress(windowTitle().remove("[*]"), [&](auto&, auto&, const auto&) {
          run = std::make_unique<TSequenceRun>(sequence, FileName.toStdString());
        }))
      return nullptr;
  } catch (const std::exception& e) {
    // "Step 2 (…/b.twx): …": which step, and why.
    MessageDlg(FormatErrorText(QString::fromUtf8(e.what())), mtError, mbOK);
    return nullptr;
  }
  run->Threads = std::max(1, QThread::idealThreadCount());
  const std::string summary =
      run->Steps.size() == 1
          ? FmtLoadStr(sSequenceSummaryOne, run->FrameCount(), run->Width, run->Height)
          : FmtLoadStr(sSequenceSummary, static_cast<int>(run->Steps.size()), run->FrameCount(),
                       run->Width, run->Height);
  StatusLabel->setText(QString::fromStdString(summary));
  return run;
}

void TSequenceForm::PlayClick(TAnimMode mode) {
  if (!Player || List->count() == 0) return;
  const std::unique_ptr<TSequenceRun> run = OpenRun();
  if (!run) return;
  const int count = run->FrameCount();
  // Frames are kept for stepping back and forth; a clip too large for that is kept at the
  // size the player shows it at on this screen, and smaller still if it must.
  double scale = 1;
  const double bytes = 3.0 * run->Width * run->Height * count;
  if (bytes > static_cast<double>(PlayMemory)) {
    const QRect screen = QGuiApplication::primaryScreen()
                             ? QGuiApplication::primaryScreen()->availableGeometry()
                             : QRect(0, 0, 1280, 1024);
    scale = std::min({1.0, static_cast<double>(screen.width()) / run->Width,
                      static_cast<double>(screen.height()) / run->Height});
    if (bytes * scale * scale > static_cast<double>(PlayMemory))
      scale *= std::sqrt(static_cast<double>(PlayMemory) / (bytes * scale * scale));
  }
  const int w = std::max(1, static_cast<int>(std::lround(run->Width * scale)));
  const int h = std::max(1, static_cast<int>(std::lround(run->Height * scale)));
  std::vector<TLinearBitmap> frames;
  frames.reserve(static_cast<size_t>(count));
  bool drawn = false;
  try {
    drawn = RunWithProgress(
        windowTitle().remove("[*]"),
        [&](std::atomic<int>& done, std::atomic<int>& total, const std::atomic<bool>& cancel) {
          total = count;
          run->Render(false, [&](const TLinearBitmap& frame) {
            if (cancel) return false;
            TLinearBitmap& kept = frames.emplace_back();
            if (frame.Width == w && frame.Height == h)
              kept.Assign(frame);
            else
              InterpolateResizeTo(frame, kept, w, h);
            // The player shows 24-bit frames; a grey clip's are widened.
            if (kept.PixelFormat != pf24bit) kept.SetPixelFormat(pf24bit);
            ++done;
            return true;
          });
        });
  } catch (const std::exception& e) {
    MessageDlg(FormatErrorText(QString::fromUtf8(e.what())), mtError, mbOK);
    return;
  }
  if (!drawn || frames.empty()) return;
  Player->ProjectName =
      FileName.isEmpty() ? Text(sSequenceWindowTitle) : QFileInfo(FileName).completeBaseName();
  Player->RunClip(frames, mode);
  // The player belongs to the main window, which the desktop raised with it.
  raise();
  activateWindow();
}

void TSequenceForm::SaveVideoClick() {
  if (!ChooseExport || List->count() == 0) return;
  const std::unique_ptr<TSequenceRun> run = OpenRun();
  if (!run) return;
  std::unique_ptr<TFrameExport> exporter = ChooseExport(*run);
  // Its dialogs belong to the main window, which the desktop raised with them.
  raise();
  activateWindow();
  if (!exporter) return;
  bool written = false, finished = false;
  try {
    written = RunWithProgress(
        windowTitle().remove("[*]"),
        [&](std::atomic<int>& done, std::atomic<int>& total, const std::atomic<bool>& cancel) {
          total = run->FrameCount();
          finished = ExportSequence(
              *run, *exporter,
              [&](int at, int all) {
                total = all;
                done = at;
              },
              [&] { return cancel.load(); });
        });
  } catch (const std::exception& e) {
    // Dropped with what it wrote: the target stays as it was.
    exporter->Abandon();
    MessageDlg(FormatErrorText(QString::fromUtf8(e.what())), mtError, mbOK);
    return;
  }
  if (!written || !finished || !exporter->Succeeded()) {
    exporter->Abandon();
    return;
  }
  const std::string name =
      QFileInfo(QString::fromStdString(exporter->FileName())).fileName().toStdString();
  StatusLabel->setText(QString::fromStdString(FmtLoadStr(sExportDone, name.c_str())));
}

}  // namespace tweenix
