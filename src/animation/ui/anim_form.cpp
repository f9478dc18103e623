#include "animation/ui/anim_form.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStringList>
#include <QStyle>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "animation/frame_export.h"
#include "foundation/texts.h"
#include "imaging/resize.h"
#include "widgets/message_dialogs.h"

namespace tweenix {

namespace {
QString Text(int id) { return QString::fromStdString(LoadStr(id)); }
constexpr int kTickMs = 50;
// Saving is not paced: a tick takes the next frame as soon as the writer has room.
constexpr int kSaveTickMs = 1;
constexpr int kPanelHeight = 32;
constexpr int kDecorationWidth = 16;
constexpr int kDecorationHeight = 48;
}  // namespace

TAnimForm::TAnimForm(QWidget* parent) : QDialog(parent) {
  setObjectName("AnimForm");
  setWindowTitle(Text(sApplicationTitle));
  TopPanel = new QWidget(this);
  TopPanel->setObjectName("TopPanel");
  auto* row = new QHBoxLayout(TopPanel);
  row->setContentsMargins(2, 2, 2, 2);
  PlayButton = new QPushButton(Text(sAnimPlay), TopPanel);
  PlayLoopButton = new QPushButton(Text(sAnimPlayLoop), TopPanel);
  StopButton = new QPushButton(Text(sAnimStop), TopPanel);
  StatusLabel = new QLabel(TopPanel);
  StatusLabel->setObjectName("StatusLabel");
  CloseButton = new QPushButton(TopPanel);
  CloseButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  CloseButton->setToolTip(Text(sMenuClose));
  for (QPushButton* b : {PlayButton, PlayLoopButton, StopButton, CloseButton}) {
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::NoFocus);
  }
  row->addWidget(PlayButton);
  row->addWidget(PlayLoopButton);
  row->addWidget(StopButton);
  row->addWidget(StatusLabel, 1);
  row->addWidget(CloseButton);
  TopPanel->setFixedHeight(kPanelHeight);
  StopButton->setEnabled(false);

  Slider = new QSlider(Qt::Horizontal, this);
  Slider->setRange(0, 99);
  Slider->setPageStep(10);
  Slider->setTickPosition(QSlider::NoTicks);
  Slider->installEventFilter(this);

  // Frames are drawn in row bands on every core: a large morph keeps the 50 ms pace.
  Renderer.Threads = std::max(1, QThread::idealThreadCount());
  Timer.setInterval(kTickMs);
  connect(&Timer, &QTimer::timeout, this, &TAnimForm::Tick);
  connect(PlayButton, &QPushButton::clicked, this, [this] {
    if (!Playing)
      PlayAnim(false);
    else
      StopAnim();
  });
  connect(PlayLoopButton, &QPushButton::clicked, this, [this] {
    if (!Playing)
      PlayAnim(true);
    else
      StopAnim();
  });
  connect(StopButton, &QPushButton::clicked, this, [this] { StopAnim(); });
  connect(CloseButton, &QPushButton::clicked, this, [this] { RequestClose(); });
  connect(Slider, &QSlider::valueChanged, this, &TAnimForm::SliderMoved);

  ZoomMenu = new QMenu(this);
  auto* zoom = new QActionGroup(ZoomMenu);
  for (int id : {sFitToWindow, sActualSize}) {
    QAction* a = ZoomMenu->addAction(Text(id) + (id == sFitToWindow ? "\tF" : "\t1"));
    a->setCheckable(true);
    a->setChecked(id == sFitToWindow);
    zoom->addAction(a);
    connect(a, &QAction::triggered, this, [this, id] { SetActualSize(id == sActualSize); });
  }
}

TAnimForm::~TAnimForm() = default;

void TAnimForm::Prepare(const TAnimDef& AnimDef, const TLinearBitmap& A, const TLinearBitmap& B,
                        TAnimMode Mode, TFrameExport* Export) {
  Mode_ = Mode;
  Export_ = Mode == amSave ? Export : nullptr;
  Saving = Mode == amSave;
  Timer.setInterval(Saving ? kSaveTickMs : kTickMs);
  Clip_ = nullptr;
  Renderer.PrepareFrames(AnimDef, A, B, Mode == amTest);
  Step = Renderer.Step;
  PrepareWindow();
}

void TAnimForm::PrepareClip(const std::vector<TLinearBitmap>& Frames, TAnimMode Mode) {
  if (Frames.empty()) throw Exception(LoadStr(sUnexpectedError));
  Mode_ = Mode == amSave ? amRun : Mode;
  Export_ = nullptr;
  Saving = false;
  Timer.setInterval(kTickMs);
  Renderer.Release();
  Clip_ = &Frames;
  Renderer.LastFrame = static_cast<int>(Frames.size()) - 1;
  Renderer.StartFrame = Renderer.LastFrame;
  Renderer.CurrentFrame = Renderer.StartFrame;
  Renderer.Step = Step = -1;
  PrepareWindow();
}

void TAnimForm::RunClip(const std::vector<TLinearBitmap>& Frames, TAnimMode Mode) {
  struct Release {
    TAnimForm* form;
    ~Release() {
      form->Timer.stop();
      form->Clip_ = nullptr;
      form->prepared_ = false;
      form->reduced_ = TLinearBitmap();
    }
  } release{this};
  PrepareClip(Frames, Mode);
  exec();
}

bool TAnimForm::Ready() const { return prepared_ && (Clip_ || Renderer.Prepared()); }

void TAnimForm::DrawCurrent() {
  if (Clip_)
    Renderer.RenderedFrame = Renderer.CurrentFrame;
  else
    Renderer.RenderFrame();
}

const TLinearBitmap& TAnimForm::CurrentBuffer() const {
  if (!Clip_) return Renderer.FrameBuffer();
  const int last = Renderer.LastFrame;
  const int shown = Renderer.RenderedFrame >= 0 ? Renderer.RenderedFrame : Renderer.CurrentFrame;
  return (*Clip_)[static_cast<size_t>(last - std::clamp(shown, 0, last))];
}

void TAnimForm::PrepareWindow() {
  const TAnimMode Mode = Mode_;
  // The test slider has a position per frame: 100 for a project, every frame of a clip.
  Slider->blockSignals(true);
  Slider->setRange(0, Clip_ ? Renderer.LastFrame : 99);
  Slider->blockSignals(false);
  prepared_ = true;
  shown_.clear();
  Submitted_ = 0;
  pan_ = QPoint();
  reduced_ = TLinearBitmap();
  reduced_frame_ = -1;
  if (Mode == amTest) {
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    TopPanel->hide();
    Slider->show();
    Slider->blockSignals(true);
    Slider->setValue(Slider->maximum() - Renderer.CurrentFrame);
    Slider->blockSignals(false);
    Slider->setFocus();
    auto_start_pending_ = false;
  } else {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    TopPanel->show();
    Slider->hide();
    // A slider focused in an earlier test would keep taking the step keys while hidden.
    Slider->clearFocus();
    setFocus();
    auto_start_pending_ = true;
  }
  // An export has no use for the play buttons; its progress gets their room.
  for (QPushButton* b : {PlayButton, PlayLoopButton, StopButton}) b->setVisible(!Saving);
  LayOut();
  if (Saving) {
    PlayButton->setEnabled(false);
    PlayLoopButton->setEnabled(false);
    StatusLabel->setText(QString::fromStdString(FmtLoadStr(sRenderingFrame, 1)));
  }
  Renderer.RenderedFrame = -1;
  ShowCounter();
  CloseRequested = false;
  Playing = false;
  Ticks = 0;
}

QSize TAnimForm::FittedFrameSize(QSize Frame, QSize Room, bool Actual) {
  if (Actual || Frame.width() < 1 || Frame.height() < 1) return Frame;
  const double scale = std::min({1.0, static_cast<double>(Room.width()) / Frame.width(),
                                 static_cast<double>(Room.height()) / Frame.height()});
  if (scale >= 1) return Frame;
  return QSize(std::max(1, static_cast<int>(std::lround(Frame.width() * scale))),
               std::max(1, static_cast<int>(std::lround(Frame.height() * scale))));
}

void TAnimForm::LayOut() {
  const int w = CurrentBuffer().Width, h = CurrentBuffer().Height;
  QRect screen = QGuiApplication::primaryScreen()
                     ? QGuiApplication::primaryScreen()->availableGeometry()
                     : QRect(0, 0, 4096, 4096);
  // The window manager's frame and title take some of the screen too.
  const int chrome = Mode_ == amTest ? Slider->sizeHint().height() : kPanelHeight;
  const QSize room(std::max(1, screen.width() - kDecorationWidth),
                   std::max(1, screen.height() - kDecorationHeight - chrome));
  const QSize shown = FittedFrameSize(QSize(w, h), room, actual_size_);
  // At 1:1 a frame larger than the room shows the part the user pans to.
  const int view_w = std::min(shown.width(), room.width());
  const int view_h = std::min(shown.height(), room.height());
  int client_w = view_w;
  if (Mode_ == amTest) {
    client_w = std::max(client_w, 120);
    FrameRect = QRect(0, 0, view_w, view_h);
    Slider->setGeometry(0, view_h, client_w, chrome);
  } else {
    // Small frames still leave room for the buttons and the longest status the label shows.
    client_w = std::max(client_w, std::min(PanelWidth(), room.width()));
    TopPanel->setGeometry(0, 0, client_w, kPanelHeight);
    // A window widened for the panel keeps the frame in its middle.
    FrameRect = QRect(std::max(0, (client_w - view_w) / 2), kPanelHeight, view_w, view_h);
  }
  pan_.setX(std::clamp(pan_.x(), 0, std::max(0, shown.width() - view_w)));
  pan_.setY(std::clamp(pan_.y(), 0, std::max(0, shown.height() - view_h)));
  setFixedSize(client_w, view_h + chrome);
}

void TAnimForm::SetActualSize(bool Actual) {
  if (Actual == actual_size_) return;
  actual_size_ = Actual;
  if (ZoomMenu) {
    const auto actions = ZoomMenu->actions();
    actions[0]->setChecked(!Actual);
    actions[1]->setChecked(Actual);
  }
  if (!Ready()) return;
  // The middle of what is seen stays in the middle.
  const int w = CurrentBuffer().Width, h = CurrentBuffer().Height;
  pan_ = Actual ? QPoint(w / 2 - FrameRect.width() / 2, h / 2 - FrameRect.height() / 2) : QPoint();
  LayOut();
  if (isVisible())
    if (auto* screen = QGuiApplication::primaryScreen())
      move(screen->availableGeometry().center() - rect().center());
  update();
}

void TAnimForm::StepFrame(int Delta) {
  const int target =
      std::clamp(Renderer.CurrentFrame + Delta * Renderer.Step, 0, Renderer.LastFrame);
  if (Mode_ == amTest) {
    Slider->setValue(Slider->maximum() - target);
    return;
  }
  ShowFrame(target);
}

void TAnimForm::GoToEnd(bool Last) {
  const int start = Renderer.StartFrame;
  const int end = start == 0 ? Renderer.LastFrame : 0;
  if (Mode_ == amTest) {
    Slider->setValue(Slider->maximum() - (Last ? end : start));
    return;
  }
  ShowFrame(Last ? end : start);
}

void TAnimForm::Run(const TAnimDef& AnimDef, const TLinearBitmap& A, const TLinearBitmap& B,
                    TAnimMode Mode, TFrameExport* Export) {
  // Declared before Prepare, so its destructor cleans up on a normal return and also when Prepare
  // or exec throws. The timer stops first, so no tick can meet a released renderer.
  struct Release {
    TAnimForm* form;
    ~Release() {
      form->Timer.stop();
      form->Renderer.Release();
      form->prepared_ = false;
      form->frame_image_ = QImage();
      form->Pipe_.reset();  // the writer lets go of the export before it is dropped
      // Reached with the export still open only when the run failed.
      if (form->Export_) form->Export_->Abandon();
      form->Export_ = nullptr;
    }
  } release{this};
  Prepare(AnimDef, A, B, Mode, Export);
  exec();
  // Only a save gets past this point. Closing early comes this way too, so an export cut short by
  // the user is finished with the frames submitted so far.
  if (!Export_) return;
  // Clearing Export_ first keeps Release from abandoning an export that is being finished, even if
  // Finish fails.
  TFrameExport* finished = std::exchange(Export_, nullptr);
  try {
    if (Pipe_) Pipe_->Drain();
    Pipe_.reset();
    finished->Finish();
  } catch (const std::exception& e) {
    HandleException(e);
  }
}

void TAnimForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (auto* screen = QGuiApplication::primaryScreen()) {
    QRect r = screen->availableGeometry();
    move(r.center() - rect().center());
  }
  // Run mode starts playing on the first tick after the window is shown.
  if (auto_start_pending_) Timer.start();
}

void TAnimForm::PlayAnim(bool loop) {
  auto_start_pending_ = false;
  StopButton->setEnabled(!Saving);
  PlayButton->setEnabled(false);
  PlayLoopButton->setEnabled(false);
  Looping = loop || (Export_ && Export_->Loops());
  // Step keeps the direction in which an earlier looped play stopped, so with Step -1 the play
  // starts at the last frame and runs backwards.
  Renderer.CurrentFrame = Step == 1 ? 0 : Renderer.LastFrame;
  Playing = true;
  if (Saving && Export_ && !Pipe_) {
    Pipe_ = std::make_unique<TFrameExport::TPipeline>(*Export_);
    Submitted_ = 0;
  }
  shown_.clear();
  if (!KeepPlaying()) {
    FinishPlay();
    return;
  }
  Timer.start();
}

// Decides whether CurrentFrame is still to be shown. A looping play turns back at the ends of the
// range, so a looped export that writes to a sink ends by its count of submitted frames.
bool TAnimForm::KeepPlaying() const {
  return Playing && Renderer.CurrentFrame >= 0 && Renderer.CurrentFrame <= Renderer.LastFrame &&
         !(Export_ && Export_->WritesToSink() && Submitted_ >= Export_->FramesToWrite) &&
         !CloseRequested;
}

void TAnimForm::Tick() {
  ++Ticks;
  if (auto_start_pending_) {
    auto_start_pending_ = false;
    Timer.stop();
    PlayAnim(false);
    return;
  }
  if (!KeepPlaying()) {
    FinishPlay();
    return;
  }
  try {
    if (Saving && Pipe_) {
      // The writers have as many frames waiting as they take: nothing to do until one goes.
      if (Pipe_->Busy()) return;
      ShowFrame(Renderer.CurrentFrame);
      Pipe_->Submit(Renderer);
      ++Submitted_;
      // "Rendering frame 4..." and how far the export is: "4 of 48"; at the end the last
      // frame is still being written.
      const int total = Export_->FramesToWrite;
      // With 48 frames, the 47th submission shows 48 as being rendered; at the 48th the number
      // stays 48, where Submitted_ + 1 would give 49.
      const bool last = Submitted_ >= total;
      const int at = last ? total : Submitted_ + 1;
      StatusLabel->setText(
          QString::fromStdString(FmtLoadStr(last ? sWritingFrame : sRenderingFrame, at)) + "   " +
          QString::fromStdString(FmtLoadStr(sFramesWrittenCount, at, total)));
    } else {
      ShowFrame(Renderer.CurrentFrame);
    }
  } catch (...) {
    // The run ends; the error reaches the program's handler.
    Playing = false;
    CloseRequested = true;
    FinishPlay();
    throw;
  }
  Renderer.CurrentFrame += Step;
  // Turns round without showing the end frame twice. With LastFrame 9, frame 9 is followed by 10,
  // Step becomes -1 and 10 - 2 gives 8; at the other end -1 + 2 gives 1.
  if (Looping && (Renderer.CurrentFrame == -1 || Renderer.CurrentFrame > Renderer.LastFrame)) {
    Step = -Step;
    Renderer.CurrentFrame += 2 * Step;
  }
  if (!KeepPlaying()) FinishPlay();
}

void TAnimForm::FinishPlay() {
  Timer.stop();
  // CurrentFrame already points at the next frame; stepping back names the one on screen. After a
  // play to LastFrame 9 it goes from 10 to 9.
  Renderer.CurrentFrame -= Step;
  Playing = false;
  PlayButton->setEnabled(!Saving);
  PlayLoopButton->setEnabled(!Saving);
  StopButton->setEnabled(false);
  emit PlayFinished();
  if (CloseRequested || Saving) done(QDialog::Accepted);
}

// Tries each candidate text in the real label, takes the widest minimum of the layout and puts the
// old text back. Hidden buttons add no width, so Prepare sets their visibility first.
int TAnimForm::PanelWidth() {
  QStringList texts;
  if (Saving && Export_) {
    const int total = Export_->FramesToWrite;
    for (int id : {sRenderingFrame, sWritingFrame})
      texts << QString::fromStdString(FmtLoadStr(id, total)) + "   " +
                   QString::fromStdString(FmtLoadStr(sFramesWrittenCount, total, total));
  } else {
    const int frames = Renderer.LastFrame + 1;
    texts << QString::fromStdString(FmtLoadStr(sFrameCounter, frames, frames));
  }
  const QString kept = StatusLabel->text();
  int width = 0;
  for (const QString& text : texts) {
    StatusLabel->setText(text);
    TopPanel->layout()->invalidate();
    width = std::max(width, TopPanel->layout()->minimumSize().width());
  }
  StatusLabel->setText(kept);
  return width;
}

int TAnimForm::PlayingNumber(int frame) const { return std::abs(frame - Renderer.StartFrame) + 1; }

void TAnimForm::ShowCounter() {
  // Counted as the frames are played and written: frame 1 is the type's start frame,
  // whichever end of the renderer's numbering that is. An export counts what it writes,
  // so a loop's way back goes on counting up, as its status does.
  int number = PlayingNumber(Renderer.CurrentFrame), frames = Renderer.LastFrame + 1;
  if (Saving && Export_) {
    frames = Export_->FramesToWrite;
    number = std::min(Submitted_ + 1, frames);
  }
  const QString counter = QString::fromStdString(FmtLoadStr(sFrameCounter, number, frames));
  if (!Saving && Mode_ != amTest) StatusLabel->setText(counter);
  QString title = Text(sApplicationTitle);
  if (!ProjectName.isEmpty()) title += " - " + ProjectName;
  setWindowTitle(title + " - " + counter);
}

void TAnimForm::ShowFrame(int frame) {
  Renderer.CurrentFrame = frame;
  DrawCurrent();
  shown_.push_back(frame);
  ShowCounter();
  repaint(FrameRect);
}

void TAnimForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!Ready()) return;
  if (Renderer.RenderedFrame != Renderer.CurrentFrame && !Playing) DrawCurrent();
  const TLinearBitmap* frame = &CurrentBuffer();
  if (!actual_size_ && FrameRect.size() != QSize(frame->Width, frame->Height)) {
    // Reduced once per frame with the program's own resampling, which averages what a
    // large reduction would otherwise skip.
    if (reduced_frame_ != Renderer.RenderedFrame || reduced_.Width != FrameRect.width() ||
        reduced_.Height != FrameRect.height()) {
      InterpolateResizeTo(*frame, reduced_, FrameRect.width(), FrameRect.height());
      reduced_frame_ = Renderer.RenderedFrame;
    }
    frame = &reduced_;
  }
  // The frame buffer is 24-bit; wrap it without copying.
  QImage image(frame->Map.get(), frame->Width, frame->Height, frame->BytesPerLine,
               QImage::Format_BGR888);
  painter.setClipRect(FrameRect);
  painter.drawImage(FrameRect.topLeft() - (actual_size_ ? pan_ : QPoint()), image);
}

void TAnimForm::SliderMoved(int position) {
  if (Mode_ != amTest || !prepared_) return;
  Renderer.CurrentFrame = Slider->maximum() - position;
  ShowCounter();
  if (Renderer.CurrentFrame != Renderer.RenderedFrame) {
    DrawCurrent();
    update(FrameRect);
  }
}

void TAnimForm::contextMenuEvent(QContextMenuEvent* event) {
  if (ZoomMenu) ZoomMenu->popup(event->globalPos());
}

void TAnimForm::mousePressEvent(QMouseEvent* event) {
  drag_from_ = event->position().toPoint();
  QDialog::mousePressEvent(event);
}

void TAnimForm::mouseMoveEvent(QMouseEvent* event) {
  if (!actual_size_ || !(event->buttons() & Qt::LeftButton) || !Ready()) return;
  const QPoint at = event->position().toPoint();
  pan_ -= at - drag_from_;
  drag_from_ = at;
  const int w = CurrentBuffer().Width, h = CurrentBuffer().Height;
  pan_.setX(std::clamp(pan_.x(), 0, std::max(0, w - FrameRect.width())));
  pan_.setY(std::clamp(pan_.y(), 0, std::max(0, h - FrameRect.height())));
  update(FrameRect);
}

void TAnimForm::RequestClose() {
  if (!Playing)
    done(QDialog::Accepted);
  else
    CloseRequested = true;
}

void TAnimForm::reject() {
  // Escape: in run mode the window's key handler; in test mode from the slider.
  RequestClose();
}

// A close from the window system is refused during a play and carried out later by FinishPlay.
// Otherwise QDialog's handler goes on to reject and so to RequestClose.
void TAnimForm::closeEvent(QCloseEvent* event) {
  if (Playing) {
    CloseRequested = true;
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TAnimForm::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_F:
      SetActualSize(false);
      return;
    case Qt::Key_1:
      SetActualSize(true);
      return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
      if (Saving || !prepared_) return;
      if (Playing) {
        StopAnim();
        return;
      }
      if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)
        StepFrame(event->key() == Qt::Key_Left ? -1 : 1);
      else
        GoToEnd(event->key() == Qt::Key_End);
      return;
    default:
      break;
  }
  if (Mode_ == amTest) {
    if (event->key() == Qt::Key_Escape) RequestClose();
    return;
  }
  switch (event->key()) {
    case Qt::Key_F9:
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (Saving) return;
      if (!Playing)
        PlayAnim(false);
      else
        StopAnim();
      return;
    case Qt::Key_F5:
      if (Saving) return;
      if (!Playing)
        PlayAnim(true);
      else
        StopAnim();
      return;
    case Qt::Key_Escape:
      RequestClose();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

}  // namespace tweenix
