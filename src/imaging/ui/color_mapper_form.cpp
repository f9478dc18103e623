#include "imaging/ui/color_mapper_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "foundation/texts.h"
#include "imaging/color_map_file.h"
#include "imaging/color_space.h"
#include "expressions/expression_eval.h"
#include "imaging/histogram.h"
#include "widgets/guarded.h"
#include "widgets/message_dialogs.h"
#include "widgets/value_edits.h"
#include "widgets/wait_cursor.h"

namespace tweenix {

namespace {

QString Text(int id) { return QString::fromStdString(LoadStr(id)); }

using TBlock = std::unique_ptr<uint8_t[]>;

// A pixel block as TLinearBitmap allocates one: Size + 1 bytes.
TBlock NewBlock(size_t size) {
  // The block is left uninitialised except for the extra last byte, so whoever takes it has to
  // fill the first size bytes.
  TBlock block = std::make_unique_for_overwrite<uint8_t[]>(size + 1);
  block[size] = 0;
  return block;
}

// Lends a block to a pf24bit picture of the given size, for the conversions that take
// pictures, and takes it back afterwards.
class TBorrowedPicture {
 public:
  // The caller's block is empty while this object lives, and the destructor returns it even when
  // the conversion throws. Rows are laid out without padding: a width of 5 gives 15 bytes per
  // line, so the block must hold at least width * height * 3 bytes.
  TBorrowedPicture(TBlock& block, int width, int height) : block_(block) {
    picture.Width = width;
    picture.Height = height;
    picture.PixelFormat = pf24bit;
    picture.PixelSize = 3;
    picture.BytesPerLine = width * 3;
    picture.Size = width * height * 3;
    picture.Present = true;
    picture.Map = std::move(block_);
  }
  ~TBorrowedPicture() { block_ = std::move(picture.Map); }
  TLinearBitmap picture;

 private:
  TBlock& block_;
};

constexpr int kClientHeight = 390;
constexpr int kGroupTop = 8;
constexpr int kGroupHeight = 306;
constexpr int kViewGroupWidth = 272;
constexpr int kPresetsWidth = 152;
constexpr int kHistogramHeight = 236;
constexpr int kBoxWidth = 64;
constexpr int kBox1X = 8, kBox2X = 80, kBoxY = 82;
constexpr int kPickDistance = 16;

QImage GrayscaleStrip() {
  QImage strip(256, 1, QImage::Format_RGB32);
  for (int i = 0; i < 256; ++i) strip.setPixel(i, 0, qRgb(i, i, i));
  return strip;
}

// Turns "Description|pattern|..." into the file dialog's "Description (pattern);;...".
QString QtFilter(const QString& filter) {
  // Parts are read in pairs: "Maps|*.col" becomes "Maps (*.col)". A description that already has a
  // bracket keeps its own text, and a last part without a partner is dropped.
  const QStringList parts = filter.split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString name = parts[i];
    if (!name.contains('(')) name += " (" + parts[i + 1] + ")";
    out << name;
  }
  return out.join(";;");
}

}  // namespace

// Maps the committed pixels on a thread of its own. A new request replaces the one still
// waiting; the form drops results that are no longer the newest.
class TMapPreviewWorker {
 public:
  struct Job {
    uint64_t generation = 0;
    const uint8_t* source = nullptr;  // the committed block; unchanged while jobs run
    size_t size = 0;
    bool is24bit = false;
    int plane = kPlaneAll;
    // Held by value, so edits made on the UI thread after posting do not reach a job that is
    // already running.
    TMapperMaps maps;
    bool luminance = false;  // also convert the YCbCr result back into colour
    int width = 0, height = 0;
  };
  using Done = std::function<void(uint64_t, TBlock, TBlock)>;

  explicit TMapPreviewWorker(Done done) : done_(std::move(done)), thread_([this] { Run(); }) {}

  // A waiting job is dropped, but a running one is completed and still calls done_ before the join
  // returns. Whatever done_ uses must therefore outlive the worker.
  ~TMapPreviewWorker() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      pending_.reset();
    }
    changed_.notify_all();
    thread_.join();
  }

  // There is one slot for a waiting job, so quick changes do not queue up. Both the thread and
  // callers blocked in Cancel or Wait sleep on the same condition variable, which is why
  // notify_all is used.
  void Post(Job job) {
    {
      std::lock_guard lock(mutex_);
      pending_ = std::move(job);
    }
    changed_.notify_all();
  }

  // Drops the waiting job and returns when none runs.
  void Cancel() {
    // A running job is not interrupted; this waits until it has finished. Its result is still
    // delivered, so the caller has to make it outdated as well, as StopPreviews does.
    std::unique_lock lock(mutex_);
    pending_.reset();
    changed_.wait(lock, [this] { return !busy_; });
  }

  // Returns when the waiting job, if any, has run.
  void Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_ && !pending_; });
  }

  // Keeps a block of the current size for the next preview: fresh 36 MB blocks cost page
  // faults on every track bar step.
  void Recycle(TBlock block, size_t size) {
    // A size other than the last one empties the store first, so the spares share one size and
    // Take can compare a single number. At most three are kept; a further block is freed when the
    // parameter goes out of scope.
    if (!block) return;
    std::lock_guard lock(mutex_);
    if (size != spare_size_) {
      spares_.clear();
      spare_size_ = size;
    }
    if (spares_.size() < 3) spares_.push_back(std::move(block));
  }

 private:
  // A reused block still holds the pixels of an older preview, so the job must overwrite it
  // completely.
  TBlock Take(size_t size) {
    std::lock_guard lock(mutex_);
    if (size == spare_size_ && !spares_.empty()) {
      TBlock block = std::move(spares_.back());
      spares_.pop_back();
      return block;
    }
    return NewBlock(size);
  }

  void Run() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        // The condition is tested before sleeping, so a job posted before the thread got here is
        // not missed. stop_ is looked at first, so shutting down does not start another job.
        changed_.wait(lock, [this] { return stop_ || pending_; });
        if (stop_) return;
        // Taking the job and setting busy_ happen under one lock. Otherwise Cancel or Wait could
        // see neither a waiting nor a running job in between and return too early.
        job = std::move(*pending_);
        pending_.reset();
        busy_ = true;
      }
      TBlock mapped, target;
      try {
        mapped = Take(job.size);
        MapPixels(job.maps, job.plane, job.source, mapped.get(), job.size, job.is24bit);
        // The mapped block keeps the YCbCr picture and the second block receives its colour
        // version, since the form needs both. The borrowed pictures give their blocks back at the
        // end of this scope, before the result is handed over.
        if (job.luminance) {
          target = Take(job.size);
          TBorrowedPicture ycc(mapped, job.width, job.height);
          TBorrowedPicture rgb(target, job.width, job.height);
          TransformImage(ycc.picture, YCbCrInverse, &rgb.picture);
        }
      } catch (const std::exception&) {
        // Out of memory for a preview: nothing is shown; Apply and OK report it.
        mapped.reset();
        target.reset();
      }
      // Called without the lock and before busy_ is cleared, so when Wait returns the result has
      // already been passed on. Outside luminance mode the second block is null.
      if (mapped) done_(job.generation, std::move(mapped), std::move(target));
      {
        std::lock_guard lock(mutex_);
        busy_ = false;
      }
      changed_.notify_all();
    }
  }

  Done done_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Job> pending_;
  bool busy_ = false;
  bool stop_ = false;
  std::vector<TBlock> spares_;
  size_t spare_size_ = 0;
  // Declared last on purpose: the thread starts running in the constructor, and the mutex, the
  // condition variable and the flags it uses must be constructed by then.
  std::thread thread_;
};

// --- TTrackBar ---------------------------------------------------------------------

TTrackBar::TTrackBar(QWidget* parent) : QSlider(Qt::Vertical, parent) {
  setPageStep(10);
  // Positions are the negated values, so the largest value sits at the top.
  setInvertedAppearance(true);
  // Positions are negated, so the keys and the wheel have to be reversed too; upward then lowers
  // the position and raises the value the user sees.
  setInvertedControls(true);
}

void TTrackBar::ClearTicks() {
  ticks_.clear();
  update();
}

// Takes a slider position, not a parameter value: a mark for 255 at scale 1 is passed as -255.
void TTrackBar::SetTick(int position) {
  ticks_.push_back(position);
  update();
}

void TTrackBar::paintEvent(QPaintEvent*) {
  QStyleOptionSlider option;
  initStyleOption(&option);
  // The style fills the groove from the minimum position, which holds the largest value
  // here: mirrored, the fill runs from the smallest value at the bottom up to the handle,
  // and the handle stays where the mouse finds it.
  QStyleOptionSlider shown = option;
  shown.upsideDown = !option.upsideDown;
  shown.sliderPosition = minimum() + maximum() - option.sliderPosition;
  shown.sliderValue = minimum() + maximum() - option.sliderValue;
  shown.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
  QPainter painter(this);
  style()->drawComplexControl(QStyle::CC_Slider, &shown, &painter, this);
  const QRect handle =
      style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  const QRect groove =
      style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
  const int span = groove.height() - handle.height();
  painter.setPen(palette().color(QPalette::WindowText));
  for (int tick : ticks_) {
    const int y =
        groove.top() + handle.height() / 2 +
        QStyle::sliderPositionFromValue(minimum(), maximum(), tick, span, option.upsideDown);
    painter.drawLine(0, y, 3, y);
    painter.drawLine(width() - 4, y, width() - 1, y);
  }
}

// --- TMapperPanel -------------------------------------------------------------------

TMapperPanel::TMapperPanel(QWidget* parent) : QWidget(parent) {
  // Moves must arrive without a pressed button as well, because hovering updates the level and
  // count labels.
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TMapperPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // WA_OpaquePaintEvent promises Qt that the whole area is painted here, so the background is
  // filled even when the buffer is null or smaller than the panel.
  painter.fillRect(rect(), palette().color(QPalette::Window));
  if (!Buffer.isNull()) painter.drawImage(0, 0, Buffer);
}

void TMapperPanel::mousePressEvent(QMouseEvent* event) {
  if (OnMouseDown) OnMouseDown(event);
}

void TMapperPanel::mouseMoveEvent(QMouseEvent* event) {
  if (OnMouseMove) OnMouseMove(event);
}

void TMapperPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (OnMouseUp) OnMouseUp(event);
}

// --- TColorMapperForm ---------------------------------------------------------------

std::function<bool()> TColorMapperForm::ReadSimpleMode;
std::function<void(bool)> TColorMapperForm::WriteSimpleMode;

TColorMapperForm::TColorMapperForm(QWidget* parent) : QDialog(parent) {
  setObjectName("ColorMapperForm");
  setWindowTitle(Text(sMapperCaption));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

  GroupBox1 = new QGroupBox(Text(sMapperHistogramGroup), this);
  HistogramInfoLabel = new QLabel(GroupBox1);
  HistogramInfoLabel->setGeometry(8, 18, 256, 18);
  // The statistics line must fit the panel's width.
  QFont small = HistogramInfoLabel->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  HistogramInfoLabel->setFont(small);
  HistogramFrame = new TMapperPanel(GroupBox1);
  HistogramFrame->setGeometry(8, 38, 256, kHistogramHeight);
  HistogramFrame->Buffer = QImage(256, kHistogramHeight, QImage::Format_RGB32);
  HistogramFrame->Buffer.fill(Qt::white);
  GrayscaleImage1 = new QLabel(GroupBox1);
  GrayscaleImage1->setGeometry(8, 38 + kHistogramHeight + 4, 256, 14);

  GroupBox2 = new QGroupBox(Text(sMapperMapGroup), this);
  MapFrame = new TMapperPanel(GroupBox2);
  MapFrame->setGeometry(8, 18, 256, 256);
  MapFrame->setFocusPolicy(Qt::ClickFocus);
  GrayscaleImage2 = new QLabel(GroupBox2);
  GrayscaleImage2->setGeometry(8, 278, 256, 14);
  const QPixmap strip = QPixmap::fromImage(GrayscaleStrip());
  for (QLabel* l : {GrayscaleImage1, GrayscaleImage2}) {
    l->setPixmap(strip);
    l->setScaledContents(true);
  }

  GroupBox3 = new QGroupBox(Text(sMapperPresetsGroup), this);
  PresetBox = new QComboBox(GroupBox3);
  PresetBox->setGeometry(8, 20, 136, 24);
  // The item's index is used directly as the mp constant in PresetBoxChange, so the text ids and
  // those constants must keep the same order.
  for (int id = sMapperPresetBlackWhite; id <= sMapperPresetExpression; ++id)
    PresetBox->addItem(Text(id));
  ToolLabel1 = new QLabel(GroupBox3);
  ToolLabel2 = new QLabel(GroupBox3);
  for (QLabel* l : {ToolLabel1, ToolLabel2}) {
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
  }
  FloatEdit1 = new TFloatEdit(GroupBox3);
  FloatEdit2 = new TFloatEdit(GroupBox3);
  FloatEdit2->setGeometry(kBox2X, kBoxY, kBoxWidth, 24);
  TrackBar1 = new TTrackBar(GroupBox3);
  TrackBar1->setGeometry(kBox1X + 16, kBoxY + 28, 32, 104);
  TrackBar2 = new TTrackBar(GroupBox3);
  TrackBar2->setGeometry(kBox2X + 16, kBoxY + 28, 32, 104);
  NormalizeColorRangeBox = new QCheckBox(Text(sMapperColorRange), GroupBox3);
  NormalizeColorRangeBox->setGeometry(8, kBoxY + 28, 136, 20);
  NormalizeColorRangeBox->setChecked(true);
  NormalizeColorRangeBox->hide();
  ExpressionErrorLabel = new QLabel(GroupBox3);
  ExpressionErrorLabel->setGeometry(8, kBoxY + 52, 136, 100);
  ExpressionErrorLabel->setWordWrap(true);
  ExpressionErrorLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QPalette error_palette = ExpressionErrorLabel->palette();
  error_palette.setColor(QPalette::WindowText, FloatEdit1->ErrorColor);
  ExpressionErrorLabel->setPalette(error_palette);
  ExpressionErrorLabel->hide();
  AutoButton = new QPushButton(Text(sMapperAuto), GroupBox3);
  SmoothButton = new QPushButton(Text(sMapperSmooth), GroupBox3);
  SmoothButton->setGeometry(8, 246, 136, 24);
  LoadButton = new QPushButton(Text(sMapperLoad), GroupBox3);
  LoadButton->setGeometry(8, 274, kBoxWidth, 24);
  SaveButton = new QPushButton(Text(sMapperSave), GroupBox3);
  SaveButton->setGeometry(kBox2X, 274, kBoxWidth, 24);
  // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one would then
  // take Enter away from OK.
  for (QPushButton* b : {AutoButton, SmoothButton, LoadButton, SaveButton})
    b->setAutoDefault(false);

  ColorPlaneLabel = new QLabel(Text(sMapperColorPlane), this);
  PlaneSelector = new QComboBox(this);
  // Here too the index is the value: PlaneSelectorChange stores it in plane_ and compares it with
  // the kPlane constants.
  for (int id = sMapperPlaneBlue; id <= sMapperPlaneLuminance; ++id)
    PlaneSelector->addItem(Text(id));
  ColorPlaneLabel->setBuddy(PlaneSelector);
  LogHistogramCheckBox = new QCheckBox(Text(sMapperSqrtHistogram), this);
  AutoPreviewCheck = new QCheckBox(Text(sMapperAutoPreview), this);
  AutoPreviewCheck->setChecked(true);
  Bevel1 = new QFrame(this);
  Bevel1->setFrameShape(QFrame::StyledPanel);
  Bevel1->setFrameShadow(QFrame::Sunken);
  MouseLabel1 = new QLabel(Bevel1);
  MouseLabel1->setGeometry(6, 2, 200, 16);
  MouseLabel2 = new QLabel(Bevel1);
  MouseLabel2->setGeometry(6, 18, 200, 16);
  OkButton = new QPushButton(Text(sMapperOK), this);
  OkButton->setDefault(true);
  ApplyButton = new QPushButton(Text(sMapperApply), this);
  CancelButton = new QPushButton(Text(sMapperCancel), this);
  PreviewButton = new QPushButton(Text(sMapperPreview), this);
  WindowModeButton = new QPushButton(Text(sMapperFullMode), this);
  WindowModeButton->setToolTip(Text(sMapperWindowModeHint));
  for (QPushButton* b : {ApplyButton, CancelButton, PreviewButton, WindowModeButton})
    b->setAutoDefault(false);

  // Runs on the worker's thread, so it only queues a call to the form's thread, where the pictures
  // may be changed. The blocks are move-only; the shared pointer lets the queued lambda be copied.
  // With the form as context, calls still queued when it is destroyed are discarded.
  worker_ = std::make_unique<TMapPreviewWorker>([this](uint64_t generation, TBlock p, TBlock t) {
    auto result = std::make_shared<std::pair<TBlock, TBlock>>(std::move(p), std::move(t));
    QMetaObject::invokeMethod(
        this,
        [this, generation, result] {
          PreviewReady(generation, std::move(result->first), std::move(result->second));
        },
        Qt::QueuedConnection);
  });

  connect(PresetBox, &QComboBox::currentIndexChanged, this,
          [this] { Guarded([this] { PresetBoxChange(); }); });
  connect(PlaneSelector, &QComboBox::currentIndexChanged, this,
          [this] { Guarded([this] { PlaneSelectorChange(); }); });
  FloatEdit1->OnValueChange = [this] { Guarded([this] { FloatEdit1ChangeValue(); }); };
  FloatEdit2->OnValueChange = [this] { Guarded([this] { FloatEdit2ChangeValue(); }); };
  connect(TrackBar1, &QSlider::valueChanged, this,
          [this] { Guarded([this] { TrackBar1Change(); }); });
  connect(TrackBar2, &QSlider::valueChanged, this,
          [this] { Guarded([this] { TrackBar2Change(); }); });
  // Connected to clicked rather than toggled, so that PresetBoxChange can set the box from code
  // without rebuilding the map halfway through its setup.
  connect(NormalizeColorRangeBox, &QCheckBox::clicked, this,
          [this] { Guarded([this] { FloatEdit1ChangeValue(); }); });
  connect(SmoothButton, &QPushButton::clicked, this,
          [this] { Guarded([this] { SmoothButtonClick(); }); });
  connect(AutoButton, &QPushButton::clicked, this,
          [this] { Guarded([this] { AutoButtonClick(); }); });
  connect(LoadButton, &QPushButton::clicked, this,
          [this] { Guarded([this] { LoadButtonClick(); }); });
  connect(SaveButton, &QPushButton::clicked, this,
          [this] { Guarded([this] { SaveButtonClick(); }); });
  connect(LogHistogramCheckBox, &QCheckBox::clicked, this,
          [this] { Guarded([this] { LogHistogramCheckBoxClick(); }); });
  connect(AutoPreviewCheck, &QCheckBox::clicked, this, [this] { AutoPreviewCheckClick(); });
  connect(PreviewButton, &QPushButton::clicked, this,
          [this] { Guarded([this] { PreviewButtonClick(); }); });
  connect(ApplyButton, &QPushButton::clicked, this,
          [this] { Guarded([this] { ApplyButtonClick(); }); });
  connect(OkButton, &QPushButton::clicked, this, [this] { Guarded([this] { OkButtonClick(); }); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
  connect(WindowModeButton, &QPushButton::clicked, this, [this] { WindowModeButtonClick(); });
  MapFrame->OnMouseDown = [this](QMouseEvent* e) {
    Guarded([&] {
      MapImageMouseDown(e->position().toPoint().x(), e->position().toPoint().y(), e->button());
    });
  };
  MapFrame->OnMouseMove = [this](QMouseEvent* e) {
    Guarded([&] {
      MapImageMouseMove(e->position().toPoint().x(), e->position().toPoint().y(),
                        e->buttons() & Qt::LeftButton);
    });
  };
  MapFrame->OnMouseUp = [this](QMouseEvent*) { Guarded([this] { MapImageMouseUp(); }); };
  HistogramFrame->OnMouseMove = [this](QMouseEvent* e) { ShowLevel(e->position().toPoint().x()); };

  // FormCreate: identity maps, all planes, the first preset.
  histogram_image_ = QImage(256, 256, QImage::Format_RGB32);
  histogram_image_.fill(Qt::white);
  PlaneSelector->blockSignals(true);
  PlaneSelector->setCurrentIndex(kPlaneAll);
  PlaneSelector->blockSignals(false);
  // With the signal blocked, the explicit call below sets the preset up exactly once, whether or
  // not the index changes here.
  PresetBox->blockSignals(true);
  PresetBox->setCurrentIndex(mpBlackWhitePoint);
  PresetBox->blockSignals(false);
  PresetBoxChange();
  // Without a ReadSimpleMode hook the form opens compact: this gives false, and the click turns it
  // into true.
  compact_ = !(ReadSimpleMode ? ReadSimpleMode() : true);  // toggled just below
  WindowModeButtonClick();
}

TColorMapperForm::~TColorMapperForm() {
  // Never leave a preview block in the caller's picture.
  FormClose();
  // Joins the thread while the other members still exist, because its callback uses the form.
  worker_.reset();
}

TColorMap& TColorMapperForm::Current() { return maps_.ForPlane(plane_); }

const TColorMap& TColorMapperForm::CurrentMap() const {
  return const_cast<TMapperMaps&>(maps_).ForPlane(plane_);
}

// Non-null saved_pixels_ means that the picture currently holds a preview. Mapping always starts
// from this block, so previews do not add up: a map that takes 100 to 120 still gives 120 on the
// tenth preview. Needs picture_ to be set.
const uint8_t* TColorMapperForm::CommittedPixels() const {
  return saved_pixels_ ? saved_pixels_.get() : picture_->Map.get();
}

// The histogram is cleared before the check, so without a picture the caller gets an empty one and
// not the previous counts.
void TColorMapperForm::CommittedHistogram(THistogram& histogram) const {
  ClearHistogram(histogram);
  if (picture_ == nullptr || !picture_->Present) return;
  AddBlockToHistogram(histogram, CommittedPixels(), static_cast<size_t>(picture_->Size),
                      picture_->PixelFormat == pf24bit, plane_);
}

void TColorMapperForm::RepaintPreviewWindow() {
  if (preview_window_) preview_window_->update();
}

// Opens a session on Picture, which must stay alive until FormClose. Previews are stopped before
// any pointer or saved block changes. The maps themselves are kept from the last session until the
// preset or the curve is applied again through PlaneSelectorChange at the end.
void TColorMapperForm::FormShow(TLinearBitmap& Picture, QWidget* PreviewWindow) {
  StopPreviews();
  picture_ = &Picture;
  target_ = nullptr;
  preview_window_ = PreviewWindow;
  TSymbolTable& table = DefaultSymbolTable();
  // These three names exist only during a session, so that a typed expression can refer to them;
  // FormClose takes the same ones out again.
  table.Define("x", std::make_shared<TSymbolValue>(0.5L));
  table.Define("hx", std::make_shared<TSymbolValue>(1.0L));
  table.Define("count", std::make_shared<TSymbolValue>(2.0L));
  const bool is24 = Picture.PixelFormat == pf24bit;
  PlaneSelector->setVisible(is24);
  ColorPlaneLabel->setVisible(is24);
  Relayout();
  saved_pixels_.reset();
  saved_target_pixels_.reset();
  applied_ = false;
  // A picture that is not 24-bit is mapped as a whole and its selector is hidden, so a plane left
  // over from a colour picture is reset. The signal is blocked because PlaneSelectorChange is
  // called below anyway.
  if (!is24 && PlaneSelector->currentIndex() != kPlaneAll) {
    PlaneSelector->blockSignals(true);
    PlaneSelector->setCurrentIndex(kPlaneAll);
    PlaneSelector->blockSignals(false);
  }
  PlaneSelectorChange();
}

// Places everything for the full or compact form. QRect::right() is the last column inside, hence
// the + 1. Full: the groups start at 8, 288 and 568, and the form is 728 wide. Compact: the
// histogram group is hidden, the other two move to 8 and 288, and the width is 448.
void TColorMapperForm::Relayout() {
  const bool full = !compact_;
  const bool preview = preview_window_ != nullptr;
  GroupBox1->setVisible(full);
  GroupBox1->setGeometry(8, kGroupTop, kViewGroupWidth, kGroupHeight);
  const int map_x = full ? GroupBox1->geometry().right() + 1 + 8 : 8;
  GroupBox2->setGeometry(map_x, kGroupTop, kViewGroupWidth, kGroupHeight);
  GroupBox3->setGeometry(GroupBox2->geometry().right() + 1 + 8, kGroupTop, kPresetsWidth,
                         kGroupHeight);
  const int width = GroupBox3->geometry().right() + 1 + 8;
  const int row1 = kGroupTop + kGroupHeight + 8;
  const int row2 = kClientHeight - 8 - 26;
  ColorPlaneLabel->setGeometry(8, row1 + 3, 84, 20);
  PlaneSelector->setGeometry(94, row1, 96, 26);
  LogHistogramCheckBox->setGeometry(200, row1 + 3, 130, 20);
  AutoPreviewCheck->setGeometry(200, row2 + 3, 120, 20);
  AutoPreviewCheck->setVisible(full && preview);
  Bevel1->setGeometry(340, row1, width - 348, 38);
  Bevel1->setVisible(full);
  WindowModeButton->setGeometry(8, row2, 48, 26);
  WindowModeButton->setVisible(preview);
  WindowModeButton->setText(Text(full ? sMapperFullMode : sMapperCompactMode));
  // Placed from right to left, 80 wide with gaps of 4. In the full form Cancel starts at 636,
  // Apply at 552 and OK at 468, which leaves 384 for Preview.
  int x = width - 8;
  for (QPushButton* b : {CancelButton, ApplyButton, OkButton}) {
    x -= 84;
    b->setGeometry(x, row2, 80, 26);
  }
  PreviewButton->setGeometry(x - 84, row2, 80, 26);
  PreviewButton->setVisible(full && preview);
  PreviewButton->setEnabled(!AutoPreviewCheck->isChecked());
  setFixedSize(width, kClientHeight);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = geometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

void TColorMapperForm::WindowModeButtonClick() {
  compact_ = !compact_;
  Relayout();
  if (!compact_) DrawHistogram();
}

void TColorMapperForm::AutoPreviewCheckClick() {
  PreviewButton->setEnabled(!AutoPreviewCheck->isChecked());
  if (AutoPreviewCheck->isChecked() && picture_ != nullptr)
    Guarded([this] { PreviewButtonClick(); });
}

// Changes the plane being edited and enters or leaves luminance mode. A non-null target_ marks
// that mode: picture_ then points at the form's converted copy and target_ at the caller's
// picture. Previews are stopped first because the block a job reads may be replaced below.
void TColorMapperForm::PlaneSelectorChange() {
  if (picture_ == nullptr) return;
  StopPreviews();
  const int choice = PlaneSelector->currentIndex();
  const bool was_luminance = target_ != nullptr;
  // Going from all planes or from luminance to a single plane, the three maps start from the
  // common one. Going from blue to green keeps them, so edits made plane by plane are combined.
  if ((was_luminance || plane_ == kPlaneAll) && choice >= kPlaneBlue && choice <= kPlaneRed)
    maps_.Blue = maps_.Green = maps_.Red = maps_.All;
  if (choice != kPlaneLuminance) {
    if (was_luminance) EndLuminanceMode();
    plane_ = choice;
  } else if (!was_luminance) {
    TWaitCursor wait;
    // The copy must be taken from committed pixels, not from a preview. It also leaves
    // saved_pixels_ empty, and from here on that member belongs to ycc_, while
    // saved_target_pixels_ belongs to the caller's picture.
    RestoreCommitted();
    target_ = picture_;
    ycc_ = *target_;
    TransformImage(ycc_, YCbCrMatrix);
    picture_ = &ycc_;
    // In this mode the red map is the one edited. Green and blue become identity maps, so the
    // other two components pass unchanged.
    plane_ = kPlaneRed;
    IdentityMap(maps_.Green);
    IdentityMap(maps_.Blue);
    RepaintPreviewWindow();
  }
  // The curve points are shared by the planes, so the newly selected map is computed from them at
  // once.
  if (!curve_points_.empty())
    CurveMap(Current(), curve_points_, static_cast<int>(curve_points_.size()) - 1);
  DrawHistogramImage();
  FloatEdit1ChangeValue();
  // FloatEdit1ChangeValue requests the preview itself when the box is valid. With an invalid
  // entry, such as a faulty expression, it returns early and the new plane would stay without one.
  if (!FloatEdit1->Valid) AutoPreview();
}

// Gives the caller's picture its committed block back if a preview is in it; after Commit nothing
// is saved and the mapped pixels stay. Call it only after StopPreviews, since a running job may be
// reading the block of ycc_ that is freed here. saved_pixels_ belongs to ycc_ and goes with it.
void TColorMapperForm::EndLuminanceMode() {
  if (target_ == nullptr) return;
  if (saved_target_pixels_) {
    worker_->Recycle(std::move(target_->Map), static_cast<size_t>(target_->Size));
    target_->Map = std::move(saved_target_pixels_);
  }
  saved_pixels_.reset();
  ycc_.Dispose();
  picture_ = target_;
  target_ = nullptr;
  RepaintPreviewWindow();
}

// Negating swaps the limits: the edit's maximum gives the bar's minimum. Gamma, 0.1 to 5 at scale
// 1000, becomes -5000 to -100, and the value 1 sits at -1000. Signals are blocked so that the
// rounded positions are not written back into the edit.
void TColorMapperForm::SetupTrackBar(TTrackBar* bar, TFloatEdit* edit, long double& param,
                                     double scale, const std::vector<double>& ticks) {
  bar->blockSignals(true);
  param = edit->Value();
  bar->setMinimum(-static_cast<int>(std::nearbyint(scale * static_cast<double>(edit->Max()))));
  bar->setMaximum(-static_cast<int>(std::nearbyint(scale * static_cast<double>(edit->Min()))));
  bar->setValue(static_cast<int>(std::nearbyint(-static_cast<double>(param) * scale)));
  bar->ClearTicks();
  for (double t : ticks) bar->SetTick(static_cast<int>(std::nearbyint(-t * scale)));
  bar->SetTick(0);
  bar->blockSignals(false);
}

void TColorMapperForm::PresetBoxChange() {
  const int index = PresetBox->currentIndex();
  // While this is set, the edits' change handlers return at once, so the intermediate limits and
  // values below build no maps.
  setting_up_ = true;
  curve_points_.clear();
  for (QWidget* w :
       {static_cast<QWidget*>(AutoButton), static_cast<QWidget*>(FloatEdit1),
        static_cast<QWidget*>(FloatEdit2), static_cast<QWidget*>(SmoothButton),
        static_cast<QWidget*>(NormalizeColorRangeBox), static_cast<QWidget*>(ExpressionErrorLabel)})
    w->hide();
  scale1_ = scale2_ = 1;
  // By default the Auto button takes the place of the second box, which gamma leaves hidden. The
  // black and white point preset uses both boxes and moves the button below the track bars.
  AutoButton->setGeometry(FloatEdit2->geometry());
  FloatEdit1->setGeometry(kBox1X, kBoxY, kBoxWidth, 24);
  ToolLabel1->setGeometry(kBox1X, kBoxY - 34, kBoxWidth + 4, 32);
  ToolLabel2->setGeometry(kBox2X, kBoxY - 34, kBoxWidth + 4, 32);
  auto box = [](TFloatEdit* edit, long double min, long double max, long double value) {
    // The limits are opened wide before the value is set, since the old ones may not admit it:
    // coming from a preset with 2 to 256, a new value of 0 would be out of range.
    edit->SetMin(-1e300L);
    edit->SetMax(1e300L);
    edit->SetValue(value);
    edit->SetMin(min);
    edit->SetMax(max);
    edit->show();
  };
  std::vector<double> ticks1, ticks2;
  switch (index) {
    case mpBlackWhitePoint:
      ToolLabel1->setText(Text(sMapperBlackPoint));
      box(FloatEdit1, -127, 255, 0);
      ToolLabel2->setText(Text(sMapperWhitePoint));
      box(FloatEdit2, 0, 382, 255);
      AutoButton->setGeometry(kBox1X, 218, 136, 24);
      AutoButton->show();
      ticks1 = ticks2 = {255};
      break;
    case mpGamma:
      ToolLabel1->setText(Text(sMapperGamma) + Text(sMapperGammaFormula));
      ToolLabel1->setGeometry(kBox1X, kBoxY - 34, 136, 32);
      box(FloatEdit1, 0.1L, 5, 1);
      AutoButton->show();
      scale1_ = 1000;
      ticks1 = {1};
      break;
    case mpBrightnessContrast:
      ToolLabel1->setText(Text(sMapperBrightness));
      box(FloatEdit1, -127, 127, 0);
      ToolLabel2->setText(Text(sMapperContrast));
      box(FloatEdit2, -127, 127, 0);
      break;
    case mpThreshold:
      ToolLabel1->setText(Text(sMapperThreshold) + Text(sMapperThresholdFormula));
      ToolLabel1->setGeometry(kBox1X, kBoxY - 34, 136, 32);
      box(FloatEdit1, -255, 255, 127);
      ticks1 = {127, -127};
      break;
    case mpEqualization:
      ToolLabel1->setText(Text(sMapperLevels));
      box(FloatEdit1, 2, 256, 256);
      break;
    case mpQuantizer:
      ToolLabel1->setText(Text(sMapperQuantizationLevels));
      ToolLabel1->setGeometry(kBox1X, kBoxY - 34, 136, 32);
      box(FloatEdit1, 2, 256, 256);
      ticks1 = {16, 32, 64, 128};
      break;
    case mpZeroPoint:
      ToolLabel1->setText(Text(sMapperZeroPoint));
      box(FloatEdit1, 0, 255, 127);
      ticks1 = {127};
      break;
    case mpDefineCurve:
      ToolLabel1->setText(Text(sMapperMarkerLocation));
      ToolLabel1->setGeometry(kBox1X, kBoxY - 34, 136, 32);
      box(FloatEdit1, 0, 255, 127);
      ToolLabel2->setText(QString());
      box(FloatEdit2, 0, 255, 127);
      curve_points_ = DefaultCurvePoints();
      selected_point_ = 2;
      SmoothButton->show();
      IdentityMap(Current());
      break;
    case mpExpression:
      ToolLabel1->setText(Text(sMapperMapFunction) + Text(sMapperMapFunctionFormula));
      ToolLabel1->setGeometry(kBox1X, kBoxY - 34, 136, 32);
      FloatEdit1->setGeometry(kBox1X, kBoxY, FloatEdit2->geometry().right() - kBox1X + 1, 24);
      FloatEdit1->SetMin(-1e100L);
      FloatEdit1->SetMax(1e100L);
      FloatEdit1->setText(Text(sMapperDefaultFunction));
      FloatEdit1->show();
      NormalizeColorRangeBox->setChecked(true);
      NormalizeColorRangeBox->show();
      SmoothButton->show();
      break;
    default:
      // Choosing the first preset emits the change signal, which runs this method again from the
      // start. That inner call does the setup, so this one returns.
      setting_up_ = false;
      MessageDlg(Text(sNotImplemented), mtError, {mbOK});
      PresetBox->setCurrentIndex(mpBlackWhitePoint);
      return;
  }
  preset_ = index;
  // isHidden is asked rather than isVisible, because the constructor gets here before the form is
  // shown, when isVisible is false for its children.
  ToolLabel1->setVisible(!FloatEdit1->isHidden());
  ToolLabel2->setVisible(!FloatEdit2->isHidden());
  // The expression preset stretches the first box over both places, 136 against 64 pixels. The
  // differing width is what marks it as having no track bar.
  const bool normal_width = FloatEdit1->width() == FloatEdit2->width();
  TrackBar1->setVisible(!FloatEdit1->isHidden() && normal_width && index != mpDefineCurve);
  TrackBar2->setVisible(!FloatEdit2->isHidden() && index != mpDefineCurve);
  if (!TrackBar1->isHidden()) SetupTrackBar(TrackBar1, FloatEdit1, param1_, scale1_, ticks1);
  if (!TrackBar2->isHidden()) SetupTrackBar(TrackBar2, FloatEdit2, param2_, scale2_, ticks2);
  // SetupTrackBar sets the parameters only for bars that are shown, so presets without one get
  // theirs here.
  param1_ = FloatEdit1->Value();
  param2_ = FloatEdit2->Value();
  LoadButton->setVisible(!SmoothButton->isHidden());
  SaveButton->setVisible(!SmoothButton->isHidden());
  setting_up_ = false;
  // The map keeps its last contents when the expression cannot be used, so only the message and
  // the view are refreshed.
  if (index == mpExpression && !FloatEdit1->Valid) {
    ShowExpressionError();
    DrawMapView();
    return;
  }
  if (index == mpDefineCurve) {
    CurveChanged();
    AutoPreview();
    return;
  }
  BuildMap();
}

// Fills the current plane's map from the preset and its parameters, then redraws and previews.
// Equalization and expressions depend on the pixels, so the committed histogram is counted afresh
// for them. A curve is skipped because CurveChanged keeps its map up to date. Before the first
// FormShow there is no picture, and the preview request then does nothing.
void TColorMapperForm::BuildMap() {
  if (picture_ != nullptr && preset_ == mpEqualization) CommittedHistogram(committed_histogram_);
  switch (preset_) {
    case mpDefineCurve:
      break;
    case mpExpression:
      if (picture_ == nullptr) break;
      CommittedHistogram(committed_histogram_);
      ExpressionMap(FloatEdit1->text().toStdString(), committed_histogram_,
                    NormalizeColorRangeBox->isChecked(), Current(), DefaultSymbolTable());
      break;
    default:
      BuildPresetMap(preset_, param1_, param2_, committed_histogram_, Current(), curve_points_);
      break;
  }
  DrawMapView();
  AutoPreview();
}

// Evaluates the text once more just to obtain the error message, with its position when that is
// above 0. If nothing is thrown the message stays empty and the label is hidden.
void TColorMapperForm::ShowExpressionError() {
  QString message;
  try {
    Evaluate(FloatEdit1->text().toStdString(), nullptr, true);
  } catch (const EExpressionError& e) {
    message = e.Position > 0
                  ? QString::fromStdString(FmtLoadStr(sExprErrorAt, e.what(), e.Position))
                  : QString::fromUtf8(e.what());
  } catch (const std::exception& e) {
    message = QString::fromUtf8(e.what());
  }
  ExpressionErrorLabel->setText(message);
  ExpressionErrorLabel->setVisible(!message.isEmpty() && !FloatEdit1->isHidden());
}

void TColorMapperForm::FloatEdit1ChangeValue() {
  if (setting_up_ || picture_ == nullptr) return;
  if (!FloatEdit1->Valid) {
    if (preset_ == mpExpression) ShowExpressionError();
    return;
  }
  ExpressionErrorLabel->hide();
  param1_ = FloatEdit1->Value();
  if (preset_ != mpDefineCurve) {
    // Without the block, TrackBarChange would put the bar's rounded value back into the box: a
    // typed gamma of 1.2344 gives position -1234 and would come back as 1.234.
    TrackBar1->blockSignals(true);
    TrackBar1->setValue(static_cast<int>(std::nearbyint(-static_cast<double>(param1_) * scale1_)));
    TrackBar1->blockSignals(false);
    BuildMap();
    return;
  }
  // In curve mode the two boxes are the position and the level of the selected point.
  MovePoint(RoundParam(FloatEdit1->Value()), RoundParam(FloatEdit2->Value()));
  PreviewButtonClick();
}

void TColorMapperForm::FloatEdit2ChangeValue() {
  if (setting_up_ || picture_ == nullptr || !FloatEdit2->Valid) return;
  // An unchanged value does nothing here. FloatEdit1ChangeValue has no such test because the plane
  // selector and the colour range box call it to rebuild the map with the same value.
  if (FloatEdit2->Value() == param2_) return;
  param2_ = FloatEdit2->Value();
  if (preset_ != mpDefineCurve) {
    TrackBar2->blockSignals(true);
    TrackBar2->setValue(static_cast<int>(std::nearbyint(-static_cast<double>(param2_) * scale2_)));
    TrackBar2->blockSignals(false);
    BuildMap();
    return;
  }
  MovePoint(RoundParam(FloatEdit1->Value()), RoundParam(FloatEdit2->Value()));
  PreviewButtonClick();
}

void TColorMapperForm::TrackBarChange(TTrackBar* bar, TFloatEdit* edit, long double& param,
                                      double scale) {
  // Undoes the negation and the scale: position -1500 at scale 1000 is 1.5.
  param = -static_cast<long double>(bar->value()) / scale;
  if (edit->Value() == param) return;
  edit->SetValue(param);
  if (picture_ != nullptr) BuildMap();
}

void TColorMapperForm::TrackBar1Change() {
  TrackBarChange(TrackBar1, FloatEdit1, param1_, scale1_);
}

void TColorMapperForm::TrackBar2Change() {
  TrackBarChange(TrackBar2, FloatEdit2, param2_, scale2_);
}

void TColorMapperForm::AutoPreview() {
  if (AutoPreviewCheck->isChecked()) PreviewButtonClick();
}

// --- previews -----------------------------------------------------------------------

void TColorMapperForm::PreviewButtonClick() {
  if (picture_ == nullptr || !picture_->Present) return;
  // The histogram shown is derived from the committed counts and the map, without going through
  // the pixels, so it is up to date before the worker has finished.
  histogram_ = committed_histogram_;
  RemapHistogram(histogram_, Current());
  DrawHistogram();
  DrawMapView();
  map_changed_ = false;
  RequestPreview();
}

// Numbers the request and posts it. If 5 is running while 6 and 7 are posted, 7 replaces 6 in the
// slot, and the result of 5 is not shown because requested_ is 7 by then. requested_ is touched on
// the UI thread only, so it needs no lock.
void TColorMapperForm::RequestPreview() {
  TMapPreviewWorker::Job job;
  job.generation = ++requested_;
  job.source = CommittedPixels();
  job.size = static_cast<size_t>(picture_->Size);
  job.is24bit = picture_->PixelFormat == pf24bit;
  job.plane = plane_;
  job.maps = maps_;
  job.luminance = target_ != nullptr;
  job.width = picture_->Width;
  job.height = picture_->Height;
  worker_->Post(std::move(job));
}

void TColorMapperForm::PreviewReady(uint64_t generation, TBlock picture_block,
                                    TBlock target_block) {
  const size_t size = picture_ ? static_cast<size_t>(picture_->Size) : 0;
  // The number differs after a newer request or after StopPreviews. Showing such a result would
  // put pixels of an outdated map or source into the picture.
  if (generation != requested_ || picture_ == nullptr) {
    worker_->Recycle(std::move(picture_block), size);
    worker_->Recycle(std::move(target_block), size);
    return;
  }
  ShowPreview(std::move(picture_block), std::move(target_block));
  ++previews_shown_;
}

// Puts new blocks into the pictures. The first time after a commit, the block found there is the
// committed one and is set aside; later it is just the previous preview and goes back to the
// worker for reuse. In luminance mode picture_ gets the YCbCr block and the caller's picture the
// colour one.
void TColorMapperForm::ShowPreview(TBlock picture_block, TBlock target_block) {
  const size_t size = static_cast<size_t>(picture_->Size);
  if (!saved_pixels_)
    saved_pixels_ = std::move(picture_->Map);
  else
    worker_->Recycle(std::move(picture_->Map), size);
  picture_->Map = std::move(picture_block);
  if (target_ != nullptr && target_block) {
    if (!saved_target_pixels_)
      saved_target_pixels_ = std::move(target_->Map);
    else
      worker_->Recycle(std::move(target_->Map), size);
    target_->Map = std::move(target_block);
  }
  RepaintPreviewWindow();
}

// Once Wait returns, the result is queued as a call to the form. Sending the posted events
// delivers it, so the newest preview is in the picture on return. Call it on the form's thread.
void TColorMapperForm::WaitForPreview() {
  worker_->Wait();
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

// Afterwards no job reads the committed block, so it may be moved, replaced or freed.
void TColorMapperForm::StopPreviews() {
  worker_->Cancel();
  // Results already on their way are no longer the newest.
  ++requested_;
}

// Maps the committed pixels on the calling thread, whether or not a preview is showing, so the
// result matches the current maps. The pictures are touched only in the last step: when an
// allocation or conversion throws, they keep what they had. Commit must follow to make the result
// permanent.
void TColorMapperForm::ApplyMaps() {
  StopPreviews();
  const size_t size = static_cast<size_t>(picture_->Size);
  TBlock mapped = NewBlock(size);
  MapPixels(maps_, plane_, CommittedPixels(), mapped.get(), size, picture_->PixelFormat == pf24bit);
  TBlock converted;
  if (target_ != nullptr) {
    converted = NewBlock(size);
    TBorrowedPicture ycc(mapped, picture_->Width, picture_->Height);
    TBorrowedPicture rgb(converted, picture_->Width, picture_->Height);
    TransformImage(ycc.picture, YCbCrInverse, &rgb.picture);
  }
  ShowPreview(std::move(mapped), std::move(converted));
}

// With the saved blocks gone, the mapped pixels in the pictures count as the committed ones.
// applied_ stays set until the next FormShow and decides the dialog's result.
void TColorMapperForm::Commit() {
  saved_pixels_.reset();
  saved_target_pixels_.reset();
  applied_ = true;
}

// Handles picture_ only; in luminance mode the caller's picture gets its block back from
// EndLuminanceMode.
void TColorMapperForm::RestoreCommitted() {
  if (!saved_pixels_) return;
  worker_->Recycle(std::move(picture_->Map), static_cast<size_t>(picture_->Size));
  picture_->Map = std::move(saved_pixels_);
  RepaintPreviewWindow();
}

void TColorMapperForm::ApplyButtonClick() {
  if (picture_ == nullptr) return;
  ApplyMaps();
  Commit();
  // Recounts the committed histogram from the new pixels, so it has to come before the copy below.
  // The map is not reset, so a second Apply maps the result again: a map that adds 10 takes 100 to
  // 110 and then to 120.
  DrawHistogramImage();
  histogram_ = committed_histogram_;
  DrawHistogram();
  DrawMapView();
}

void TColorMapperForm::OkButtonClick() {
  if (picture_ == nullptr) return;
  ApplyMaps();
  Commit();
  done(QDialog::Accepted);
}

void TColorMapperForm::CancelButtonClick() { done(QDialog::Rejected); }

// Ends the session and takes back a preview that was not committed. The order matters: the worker
// must be idle before blocks move, and RestoreCommitted needs picture_ as it was before
// EndLuminanceMode switches it. It runs from done and from the destructor; the null picture_ makes
// the second call harmless.
void TColorMapperForm::FormClose() {
  if (picture_ == nullptr) return;
  StopPreviews();
  RestoreCommitted();
  EndLuminanceMode();
  TSymbolTable& table = DefaultSymbolTable();
  for (const char* name : {"x", "hx", "count"}) table.Extract(name);
  picture_ = nullptr;
  RepaintPreviewWindow();
  preview_window_ = nullptr;
}

// Ignores the code passed in. Cancel after an Apply still reports Accepted, because the picture
// has changed; only the preview made since then is taken back. Escape arrives here too, through
// QDialog::reject.
void TColorMapperForm::done(int) {
  FormClose();
  if (WriteSimpleMode) WriteSimpleMode(compact_);
  QDialog::done(applied_ ? QDialog::Accepted : QDialog::Rejected);
}

// --- curve and mouse ----------------------------------------------------------------

void TColorMapperForm::CurveChanged() {
  // With fewer than five points the map is left as it is. The last argument is the index of the
  // last point, not the count.
  if (curve_points_.size() >= 5)
    CurveMap(Current(), curve_points_, static_cast<int>(curve_points_.size()) - 1);
  DrawMapView();
}

// Moves the selected point and keeps the points sorted by X. The two end points change their level
// only. An inner point dragged past a neighbour trades places with it: with points at 0, 50, 100,
// 150 and 255, moving the third to 170 puts 150 at index 2 and the dragged point at index 3. The
// selection follows it.
void TColorMapperForm::MovePoint(int X, int Level) {
  if (curve_points_.empty()) return;
  auto& p = curve_points_;
  const int last = static_cast<int>(p.size()) - 1;
  int i = std::clamp(selected_point_, 0, last);
  if (i == 0 || i == last) {
    p[i].Y = Level;
  } else {
    // The ends stay the ends.
    while (i > 1 && X < p[i - 1].X) {
      p[i] = p[i - 1];
      --i;
    }
    while (i < last - 1 && X > p[i + 1].X) {
      p[i] = p[i + 1];
      ++i;
    }
    p[i] = {X, Level};
  }
  selected_point_ = i;
  const bool old = setting_up_;
  // Setting the boxes could otherwise run their handlers, which call MovePoint again. The old
  // value is put back because the caller may be in a setup of its own.
  setting_up_ = true;
  FloatEdit1->SetValue(i == 0 ? 0 : i == last ? 255 : X);
  FloatEdit2->SetValue(Level);
  setting_up_ = old;
  param1_ = FloatEdit1->Value();
  param2_ = FloatEdit2->Value();
  CurveChanged();
}

void TColorMapperForm::MapImageMouseDown(int X, int Y, Qt::MouseButton Button) {
  if (Button != Qt::LeftButton || picture_ == nullptr) return;
  X = std::clamp(X, 0, 255);
  // The view has level 255 in its top row, so rows and levels run in opposite directions.
  const int level = 255 - std::clamp(Y, 0, 255);
  tracking_ = true;
  if (!curve_points_.empty()) {
    MapFrame->setFocus();
    int best = -1, best_distance = kPickDistance;
    for (size_t k = 0; k < curve_points_.size(); ++k) {
      // Distance is the sum of both differences and must stay below 16: a click 6 across and 9 up
      // from a point picks it, one 8 and 8 away does not. On a tie the earlier point wins.
      const int d = std::abs(X - curve_points_[k].X) + std::abs(level - curve_points_[k].Y);
      if (d < best_distance) {
        best_distance = d;
        best = static_cast<int>(k);
      }
    }
    if (best < 0) {
      // Adds a point by doubling the last one and using the first of the two, which is now an
      // inner point. With five points it gets index 4 and the end moves to 5; MovePoint then
      // shifts it left to its sorted place.
      curve_points_.push_back(curve_points_.back());
      best = static_cast<int>(curve_points_.size()) - 2;
    }
    selected_point_ = best;
    MovePoint(X, level);
  } else {
    Current()[X] = static_cast<uint8_t>(level);
    last_x_ = X;
    last_y_ = level;
  }
  DrawMapView();
  // Holds the preview back until the button is released.
  map_changed_ = true;
}

void TColorMapperForm::MapImageMouseMove(int X, int Y, bool LeftDown) {
  X = std::clamp(X, 0, 255);
  Y = std::clamp(Y, 0, 255);
  if (LeftDown && tracking_ && picture_ != nullptr) {
    const int level = 255 - Y;
    if (!curve_points_.empty()) {
      MovePoint(X, level);
    } else if (X == last_x_) {
      Current()[X] = static_cast<uint8_t>(level);
    } else {
      // Fills the levels between two mouse events, so a fast stroke leaves no gaps. From level 100
      // at 10 to level 120 at 14 the slope is 5 and the entries become 100, 105, 110, 115 and 120.
      // Strokes to the left are swapped to run upward, and equal positions were handled above, so
      // hi - lo is not zero.
      const int lo = std::min(X, last_x_), hi = std::max(X, last_x_);
      const int lo_level = X < last_x_ ? level : last_y_;
      const int hi_level = X < last_x_ ? last_y_ : level;
      const double slope = static_cast<double>(hi_level - lo_level) / (hi - lo);
      double value = lo_level;
      Current()[lo] = static_cast<uint8_t>(lo_level);
      for (int v = lo + 1; v <= hi; ++v) {
        value += slope;
        Current()[v] =
            static_cast<uint8_t>(std::clamp(static_cast<int>(std::nearbyint(value)), 0, 255));
      }
    }
    last_x_ = X;
    last_y_ = level;
    DrawMapView();
    map_changed_ = true;
  }
  ShowLevel(X);
}

void TColorMapperForm::MapImageMouseUp() {
  tracking_ = false;
  if (map_changed_) PreviewButtonClick();
}

// The second label's count comes from histogram_, the one drawn in the histogram panel, which
// after a preview is the remapped one.
void TColorMapperForm::ShowLevel(int X) {
  X = std::clamp(X, 0, 255);
  MouseLabel1->setText(Text(sMapperLevel) +
                       QString::fromStdString(FmtLoadStr(sMapperLevelValues, X, CurrentMap()[X])));
  MouseLabel2->setText(
      Text(sMapperPixelCount) +
      QString::fromStdString(FmtLoadStr(sMapperCount, static_cast<int>(histogram_.Counts[X]))));
}

// The end points cannot be deleted, and at least five points remain, the number CurveChanged needs
// to compute a map.
void TColorMapperForm::DeleteSelectedCurvePoint() {
  const int last = static_cast<int>(curve_points_.size()) - 1;
  if (curve_points_.size() < 6 || selected_point_ <= 0 || selected_point_ >= last) return;
  curve_points_.erase(curve_points_.begin() + selected_point_);
  CurveChanged();
}

void TColorMapperForm::keyPressEvent(QKeyEvent* event) {
  // While a value box has the focus, Delete belongs to its text and not to the curve.
  if (event->key() == Qt::Key_Delete && !FloatEdit1->hasFocus() && !FloatEdit2->hasFocus()) {
    DeleteSelectedCurvePoint();
    return;
  }
  QDialog::keyPressEvent(event);
}

// --- buttons ------------------------------------------------------------------------

void TColorMapperForm::SmoothButtonClick() {
  SmoothMap(Current());
  DrawMapView();
  AutoPreview();
}

void TColorMapperForm::AutoButtonClick() {
  if (picture_ == nullptr) return;
  CommittedHistogram(committed_histogram_);
  if (committed_histogram_.Total == 0) return;
  if (preset_ == mpBlackWhitePoint) {
    int low = 0, high = 255;
    // The third argument is one ten-thousandth of the counted values, by integer division:
    // 2,000,000 give 200, and fewer than 10,000 give 0.
    ClipLevels(committed_histogram_, static_cast<int>(committed_histogram_.Total / 10000), low,
               high);
    FloatEdit1->SetValue(low);
    FloatEdit2->SetValue(high);
    FloatEdit1ChangeValue();
    FloatEdit2ChangeValue();
  } else if (preset_ == mpGamma) {
    FloatEdit1->SetValue(FitGamma(committed_histogram_, 0.6, 2.5));
    FloatEdit1ChangeValue();
  }
}

// Returns an empty string when the dialog is cancelled, which the callers take as nothing to do.
// The chosen file's folder is remembered for the next load or save.
QString TColorMapperForm::MapFileDialog(bool save) {
  QFileDialog dialog(this, Text(save ? sMapperSaveTitle : sMapperLoadTitle), map_folder_,
                     QtFilter(Text(sMapperFilter)));
  dialog.setDefaultSuffix("col");
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  const QString file = dialog.selectedFiles().first();
  map_folder_ = QFileInfo(file).absolutePath();
  return file;
}

// Loads into the current plane's map. A failure is reported here and returned as false, so callers
// need no handling of their own.
bool TColorMapperForm::LoadMapFile(const QString& FileName) {
  try {
    LoadMap(Current(), FileName.toStdString());
  } catch (const std::exception& e) {
    HandleException(e);
    return false;
  }
  if (AutoPreviewCheck->isChecked())
    PreviewButtonClick();
  else
    DrawMapView();
  return true;
}

bool TColorMapperForm::SaveMapFile(const QString& FileName) {
  try {
    SaveMap(CurrentMap(), FileName.toStdString());
  } catch (const std::exception& e) {
    HandleException(e);
    return false;
  }
  return true;
}

void TColorMapperForm::LoadButtonClick() {
  const QString file = MapFileDialog(false);
  if (!file.isEmpty()) LoadMapFile(file);
}

void TColorMapperForm::SaveButtonClick() {
  const QString file = MapFileDialog(true);
  if (!file.isEmpty()) SaveMapFile(file);
}

void TColorMapperForm::LogHistogramCheckBoxClick() {
  if (picture_ != nullptr && picture_->Present)
    ComputeHistogram(histogram_, *picture_, picture_->PixelFormat == pf24bit ? plane_ : kPlaneAll);
  DrawHistogram();
  // Has to come before DrawMapView, which copies the image drawn here as its background.
  DrawHistogramImage();
  DrawMapView();
}

// --- drawing ------------------------------------------------------------------------

namespace {

// Black (or the given colour) columns of a histogram, from the bottom edge up.
void DrawHistogramColumns(QImage& image, const THistogram& histogram, bool root, QColor colour) {
  image.fill(Qt::white);
  const uint32_t max = MaxCount(histogram);
  // An empty histogram leaves the image white and avoids dividing by zero below.
  if (histogram.Total == 0 || max == 0) return;
  const int height = image.height();
  // Scaled so that the highest column fills the image. With a height of 256 and a maximum of 400,
  // a count of 100 is 64 pixels high; with the square root the factor is 256 / 20 = 12.8 and the
  // same count reaches 128, which makes small counts easier to see.
  const double scale =
      root ? height / std::sqrt(static_cast<double>(max)) : static_cast<double>(height) / max;
  QPainter painter(&image);
  for (int v = 0; v < 256; ++v) {
    const double h =
        root ? std::sqrt(static_cast<double>(histogram.Counts[v])) : histogram.Counts[v];
    // top is the row just above the column: 64 pixels in a height of 256 give 191, and rows 192 to
    // 255 are filled. A height of 0 gives 255, and nothing is drawn.
    const int top = height - static_cast<int>(std::nearbyint(h * scale)) - 1;
    if (top + 1 < height) painter.fillRect(v, top + 1, 1, height - top - 1, colour);
  }
}

}  // namespace

void TColorMapperForm::DrawHistogram() {
  DrawHistogramColumns(HistogramFrame->Buffer, histogram_, LogHistogramCheckBox->isChecked(),
                       Qt::black);
  if (histogram_.Total > 0) {
    int min = 0, max = 0;
    double mean = 0, std_dev = 0;
    HistogramStatistics(histogram_, min, max, mean, std_dev);
    HistogramInfoLabel->setText(
        QString::fromStdString(FmtLoadStr(sMapperStatistics, mean, std_dev, min, max)));
  } else {
    HistogramInfoLabel->clear();
  }
  HistogramFrame->update();
}

// Also refreshes committed_histogram_, which PreviewButtonClick and ApplyButtonClick use, so call
// it whenever the plane or the committed pixels change.
void TColorMapperForm::DrawHistogramImage() {
  CommittedHistogram(committed_histogram_);
  DrawHistogramColumns(histogram_image_, committed_histogram_, LogHistogramCheckBox->isChecked(),
                       QColor(192, 192, 192));
}

void TColorMapperForm::DrawMapView() {
  QImage& view = MapFrame->Buffer;
  // The background is kept in an image of its own, so redrawing during a drag does not count the
  // pixels again.
  view = histogram_image_.copy();
  QPainter painter(&view);
  painter.setPen(QPen(QColor(208, 208, 208), 1, Qt::DotLine));
  for (int x : {63, 127, 191}) painter.drawLine(x, 0, x, 255);
  // Rows 64, 128 and 192 are levels 191, 127 and 63, so the grid marks the same levels on both
  // axes.
  for (int y : {64, 128, 192}) painter.drawLine(0, y, 255, y);
  auto curve = [&](const TColorMap& map, QColor colour) {
    QPolygon line;
    for (int v = 0; v < 256; ++v) line << QPoint(v, 255 - map[v]);
    line << QPoint(256, 255 - map[255]);
    painter.setPen(QPen(colour, 1));
    painter.drawPolyline(line);
  };
  const QColor red(255, 0, 0), green(0, 128, 0), blue(0, 0, 255);
  // Ends up as the colour of the map being edited. That curve is drawn after the others so that it
  // lies on top, and the points share its colour.
  QColor last = Qt::black;
  if (target_ != nullptr) {
    curve(maps_.Red, last = Qt::black);
  } else if (plane_ == kPlaneBlue) {
    curve(maps_.Red, red);
    curve(maps_.Green, green);
    curve(maps_.Blue, last = blue);
  } else if (plane_ == kPlaneGreen) {
    curve(maps_.Blue, blue);
    curve(maps_.Red, red);
    curve(maps_.Green, last = green);
  } else if (plane_ == kPlaneRed) {
    curve(maps_.Green, green);
    curve(maps_.Blue, blue);
    curve(maps_.Red, last = red);
  } else {
    curve(maps_.All, last);
  }
  painter.setPen(QPen(last, 1));
  for (size_t k = 0; k < curve_points_.size(); ++k) {
    const auto& p = curve_points_[k];
    painter.setBrush(static_cast<int>(k) == selected_point_ ? last : QColor(Qt::white));
    painter.drawRect(p.X - 2, 255 - p.Y - 2, 3, 3);
  }
  painter.end();
  MapFrame->update();
}

// --- entry --------------------------------------------------------------------------

TColorMapperForm& ColorMapperForm(QWidget* Parent) {
  // The pointer becomes null when a parent destroys the form, and the next call then creates a new
  // one. While it lives, the maps and settings carry over between uses and Parent is ignored.
  static QPointer<TColorMapperForm> form;
  if (!form) form = new TColorMapperForm(Parent);
  return *form;
}

// FormShow has to run before exec, since it sets the picture the controls work on. True means that
// the maps were applied at least once, even if the dialog was then cancelled.
bool RunColorMapper(TLinearBitmap& Picture, QWidget* PreviewWindow, QWidget* Parent) {
  if (!Picture.Present) return false;
  TColorMapperForm& form = ColorMapperForm(Parent);
  form.FormShow(Picture, PreviewWindow);
  return form.exec() == QDialog::Accepted;
}

}  // namespace tweenix
