#include "workspace/preview_panel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "animation/output_size.h"
#include "foundation/texts.h"
#include "foundation/ui/bitmap_qt.h"
#include "imaging/resize.h"
#include "project/project_rules.h"
#include "workspace/program_setup.h"

namespace tweenix {

namespace {
QString Text(int id) { return QString::fromStdString(LoadStr(id)); }

bool SamePicture(const TLinearBitmap& a, const TLinearBitmap& b) {
  if (a.Width != b.Width || a.Height != b.Height || a.PixelFormat != b.PixelFormat ||
      a.Present != b.Present || a.Size != b.Size)
    return false;
  if ((a.Palette == nullptr) != (b.Palette == nullptr)) return false;
  if (a.Palette && *a.Palette != *b.Palette) return false;
  return a.Size == 0 || std::memcmp(a.Map.get(), b.Map.get(), static_cast<size_t>(a.Size)) == 0;
}
// A checksum of everything that makes the picture: size, format, palette and pixels.
uint64_t Checksum(const TLinearBitmap& b) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(b.Width) << 32) ^
               static_cast<uint64_t>(b.Height) ^ (static_cast<uint64_t>(b.PixelFormat) << 48);
  auto mix = [&h](const uint8_t* p, size_t n) {
    size_t k = 0;
    for (; k + 8 <= n; k += 8) {
      uint64_t w;
      std::memcpy(&w, p + k, 8);
      h = (h ^ w) * 0x100000001B3ull;
      h ^= h >> 29;
    }
    for (; k < n; ++k) h = (h ^ p[k]) * 0x100000001B3ull;
  };
  if (b.Palette) mix(reinterpret_cast<const uint8_t*>(b.Palette->data()), sizeof(TPalette));
  if (b.Size > 0) mix(b.Map.get(), static_cast<size_t>(b.Size));
  return h;
}

int RoundUp(int v, int step) { return (v + step - 1) / step * step; }
}  // namespace

// The frame fitted into the panel with its mesh, or the reason there is no frame.
class TPreviewView : public QWidget {
 public:
  explicit TPreviewView(TPreviewPanel* panel) : QWidget(panel), panel_(panel) {
    setMinimumSize(120, 90);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    const TPreviewResult& shown = panel_->Shown();
    const QImage& image = panel_->ShownImage();
    if (!shown.Message.empty() || image.isNull()) {
      p.setPen(palette().color(QPalette::WindowText));
      p.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                 QString::fromStdString(shown.Message));
      return;
    }
    const QSize fitted = image.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                       fitted);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image);
    if (!panel_->MeshBox->isChecked()) return;
    const double sx = static_cast<double>(target.width()) / image.width();
    const double sy = static_cast<double>(target.height()) / image.height();
    // Triangle corners count from 1, the vertex list from 0. The added half aims at the pixel's
    // centre: with a 200 pixel wide image drawn 400 wide, x = 10 lands 21 pixels right of the
    // target's left edge.
    auto at = [&](int point) {
      const auto& v = shown.Vertices[static_cast<size_t>(point - 1)];
      return QPointF(target.left() + (v.first + 0.5) * sx, target.top() + (v.second + 0.5) * sy);
    };
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 0, 200), 1));
    const int n = static_cast<int>(shown.Vertices.size());
    for (const TTriangle& t : shown.Triangles) {
      // at() does not check its index, so a triangle naming a point outside 1 to n is left out
      // here.
      if (t.A < 1 || t.B < 1 || t.C < 1 || t.A > n || t.B > n || t.C > n) continue;
      const QPointF corners[3] = {at(t.A), at(t.B), at(t.C)};
      p.drawPolygon(corners, 3);
    }
  }

 private:
  TPreviewPanel* panel_;
};

TPreviewPanel::TPreviewPanel(QWidget* parent) : QDockWidget(Text(sPreviewCaption), parent) {
  setObjectName("PreviewPanel");
  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(4, 4, 4, 4);
  view_ = new TPreviewView(this);
  layout->addWidget(view_, 1);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(Text(sPreviewImage1), body));
  PositionSlider = new QSlider(Qt::Horizontal, body);
  PositionSlider->setObjectName("PreviewSlider");
  PositionSlider->setRange(0, PreviewSteps);
  PositionSlider->setValue(PreviewSteps / 2);
  PositionSlider->setToolTip(Text(sPreviewSliderHint));
  row->addWidget(PositionSlider, 1);
  row->addWidget(new QLabel(Text(sPreviewImage2), body));
  layout->addLayout(row);
  MeshBox = new QCheckBox(Text(sPreviewShowMesh), body);
  MeshBox->setObjectName("PreviewMeshBox");
  layout->addWidget(MeshBox);
  setWidget(body);
  // Connected after the starting value is set, so building the panel sends no request. Moving the
  // slider needs a new frame; the mesh box only repaints, as the triangles are already in the
  // result.
  connect(PositionSlider, &QSlider::valueChanged, this, &TPreviewPanel::ProjectChanged);
  connect(MeshBox, &QCheckBox::toggled, view_, qOverload<>(&QWidget::update));

  // Finished frames come back to this thread as a queued call; one that arrives after
  // the panel is gone is dropped with it.
  preview_ = std::make_unique<TMorphPreview>([this](TPreviewResult result) {
    // Converted before the call is queued, so the panel's thread gets a ready image. The lambda is
    // mutable so that the result can be moved on into Receive.
    QImage image;
    if (result.Frame) image = ToQImage(*result.Frame);
    QMetaObject::invokeMethod(
        this,
        [this, result = std::move(result), image]() mutable { Receive(std::move(result), image); },
        Qt::QueuedConnection);
  });
}

TPreviewPanel::~TPreviewPanel() {
  // The worker finishes its frame before anything it may call back is gone.
  preview_.reset();
}

// Merges a burst of changes: the zero timer fires once control is back in the event loop, so ten
// calls in one handler give one request with the final state.
void TPreviewPanel::ProjectChanged() {
  if (send_queued_) return;
  send_queued_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before sending, so a change made during Send queues another round.
    send_queued_ = false;
    Send();
  });
}

void TPreviewPanel::showEvent(QShowEvent* event) {
  QDockWidget::showEvent(event);
  ProjectChanged();
}

// Reuses the cached copy while the pixels are unchanged and otherwise makes a new one. A copy is
// never altered, so a request still holding the old one is unaffected by edits to the live
// picture.
std::shared_ptr<const TLinearBitmap> TPreviewPanel::Snapshot(
    std::shared_ptr<const TLinearBitmap> cached, const TLinearBitmap* live) {
  if (!live || !live->Present) return nullptr;
  if (cached && SamePicture(*cached, *live)) return cached;
  return std::make_shared<const TLinearBitmap>(*live);
}

void TPreviewPanel::Reduce(TReduced& Cache, const TLinearBitmap* Live, int Width, int Height) {
  if (!Live || !Live->Present) {
    Cache = {};
    return;
  }
  const uint64_t sum = Checksum(*Live);
  if (Cache.Picture && Cache.Checksum == sum && Cache.Picture->Width == Width &&
      Cache.Picture->Height == Height)
    return;
  auto reduced = std::make_shared<TLinearBitmap>();
  InterpolateResizeTo(*Live, *reduced, Width, Height);
  Cache.Picture = std::move(reduced);
  Cache.Checksum = sum;
}

QSize TPreviewPanel::RenderBox() const {
  const double ratio = std::max(1.0, view_->devicePixelRatioF());
  return QSize(RoundUp(std::max(1024, static_cast<int>(view_->width() * ratio)), 256),
               RoundUp(std::max(1024, static_cast<int>(view_->height() * ratio)), 256));
}

void TPreviewPanel::Send() {
  // A hidden preview renders nothing; it catches up when shown.
  if (isHidden() || !Source) return;
  const TSource source = Source();
  if (!source.Project) return;
  TPreviewRequest request;
  request.Project = *source.Project;
  // Pictures larger than the panel shows are rendered from reduced copies, all at one
  // scale so that pictures of two sizes keep their proportions.
  auto live = [](const TLinearBitmap* b) { return b && b->Present ? b : nullptr; };
  const TLinearBitmap* one = live(source.Image1);
  const TLinearBitmap* two = live(source.Image2);
  const TFrameSize frame = FrameSizeOf(request.Project);
  int full_w = frame.Width, full_h = frame.Height;
  for (const TLinearBitmap* b : {one, two})
    if (b) {
      full_w = std::max(full_w, b->Width);
      full_h = std::max(full_h, b->Height);
    }
  const QSize box = RenderBox();
  const double scale = std::min(
      {1.0, static_cast<double>(box.width()) / full_w, static_cast<double>(box.height()) / full_h});
  if (scale < 1) {
    image1_.reset();
    image2_.reset();
    auto reduced_size = [scale](const TLinearBitmap* b) {
      return TFrameSize{std::max(1, static_cast<int>(std::lround(b->Width * scale))),
                        std::max(1, static_cast<int>(std::lround(b->Height * scale)))};
    };
    std::vector<TImagePicture> windows;
    if (one) windows.push_back({1, one});
    if (two) windows.push_back({2, two});
    // The points are checked and the mesh built at full size, where they were placed.
    const TMeshProblem problem = FindMeshProblem(request.Project, windows);
    request.Checked = true;
    request.Problem = problem.Message;
    request.ProblemPoint = problem.Point;
    int k = 1;
    for (const TLinearBitmap* b : {one, two}) {
      TReduced& cache = k == 1 ? reduced1_ : reduced2_;
      if (b) {
        const TFrameSize to = reduced_size(b);
        Reduce(cache, b, to.Width, to.Height);
        MovePoints(request.Project, k, {b->Width, b->Height}, to);
      } else {
        cache = {};
      }
      ++k;
    }
    request.Image1 = reduced1_.Picture;
    request.Image2 = reduced2_.Picture;
  } else {
    reduced1_ = {};
    reduced2_ = {};
    image1_ = Snapshot(std::move(image1_), source.Image1);
    image2_ = Snapshot(std::move(image2_), source.Image2);
    request.Image1 = image1_;
    request.Image2 = image2_;
  }
  request.Position = PositionSlider->value();
  request.Background = DefaultFrameBackground;
  last_request_ = preview_->Request(std::move(request));
}

// With serial 7 shown, a result with serial 6 is dropped. The message is read from shown_ because
// result has been moved from by then.
void TPreviewPanel::Receive(TPreviewResult result, QImage image) {
  // Frames arrive in request order; one older than what is shown is never shown.
  if (result.Serial < shown_.Serial) return;
  shown_ = std::move(result);
  shown_image_ = std::move(image);
  view_->setToolTip(QString::fromStdString(shown_.Message));
  view_->update();
  emit FrameShown();
}

bool TPreviewPanel::UpToDate() const { return !send_queued_ && shown_.Serial == last_request_; }

void TPreviewPanel::LoadSettings() {
  if (!Setup) return;
  // A missing setting gives the middle position, and a stored one outside the slider's range is
  // clamped.
  PositionSlider->setValue(
      std::clamp(Setup->ReadInteger("PreviewSlider", PreviewSteps / 2), 0, PreviewSteps));
  MeshBox->setChecked(Setup->ReadBool("PreviewMesh", false));
}

void TPreviewPanel::SaveSettings() const {
  if (!Setup) return;
  // isHidden() is true only for a panel hidden explicitly, so one whose main window is not on
  // screen still counts as visible.
  Setup->WriteBool("PreviewVisible", !isHidden());
  Setup->WriteInteger("PreviewSlider", PositionSlider->value());
  Setup->WriteBool("PreviewMesh", MeshBox->isChecked());
}

}  // namespace tweenix
