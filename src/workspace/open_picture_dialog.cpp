#include "workspace/open_picture_dialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "foundation/exceptions.h"
#include "foundation/texts.h"
#include "foundation/ui/bitmap_qt.h"
#include "imaging/resize.h"

namespace tweenix {

namespace {

QString Text(int id) { return QString::fromStdString(LoadStr(id)); }

// Box layout of the preview panel, in pixels.
constexpr int kPanelWidth = 169, kPanelHeight = 200, kPanelBorder = 6;
// The box width is the panel width less both borders, 169 - 2 * 6 = 157. Label and box use 23 +
// 145 = 168 of the 188 pixels left in height; the column's stretch takes the rest.
constexpr int kInfoHeight = 23, kBoxWidth = 157, kBoxHeight = 145;

// Decodes File and, when it is larger than the box, keeps the full picture aside and
// reduces a copy to fit.
void Decode(TPicturePreviewResult& r, int box_width, int box_height) {
  // This runs on the loader's thread, where an escaping exception would end the whole program, so
  // every failure becomes an error text instead.
  try {
    r.Preview.LoadFromFile(r.FileName);
    if (!r.Preview.Present) throw Exception(LoadStr(sErrorInBitmapData));
    const int w = r.Preview.Width, h = r.Preview.Height;
    if (w > box_width || h > box_height) {
      // The smaller ratio makes both sides fit: 800 x 600 in a 157 x 145 box gives min(0.242,
      // 0.196), so 157 x 118. The lower limit of 1 keeps a very thin picture from rounding to an
      // empty one.
      const double s = std::min(double(box_height) / h, double(box_width) / w);
      // The original moves aside first, because the resize reads from Full and writes the reduced
      // copy into Preview.
      r.Full.TakeOver(r.Preview);
      InterpolateResizeTo(r.Full, r.Preview, std::max(1, int(std::nearbyint(w * s))),
                          std::max(1, int(std::nearbyint(h * s))));
    }
  } catch (const std::exception& e) {
    r.ErrorText = e.what();
    // PreviewLoaded takes a present Preview as success, so nothing half done may stay behind, even
    // when only the resize failed.
    r.Preview.Dispose();
    r.Full.Dispose();
  } catch (...) {
    // Out of memory and the like: the preview is only a convenience.
    r.ErrorText = LoadStr(sErrorInBitmapData);
    r.Preview.Dispose();
    r.Full.Dispose();
  }
}

}  // namespace

// --- TImageLoader ---

TImageLoader::TImageLoader(int BoxWidth, int BoxHeight, TCallback Callback)
    : BoxWidth_(BoxWidth), BoxHeight_(BoxHeight), Callback_(std::move(Callback)) {
  // Started in the body, once the other members are built, since Execute uses the lock and the
  // flags straight away.
  Thread_ = std::thread([this] { Execute(); });
}

TImageLoader::~TImageLoader() {
  {
    // Setting Stop_ under the lock keeps the worker from missing it between testing its condition
    // and falling asleep. A decode under way is not interrupted, so the join waits for it.
    std::lock_guard<std::mutex> g(Lock_);
    Wanted_.clear();
    Stop_ = true;
  }
  Wakeup_.notify_one();
  Thread_.join();
}

// There is one slot and no queue: if B and then C are requested while A is decoding, A's result is
// dropped and only C is decoded next. An empty name cancels, as no result can match it.
void TImageLoader::Request(const QString& FileName) {
  {
    std::lock_guard<std::mutex> g(Lock_);
    Wanted_ = FileName.toStdString();
    Pending_ = true;
  }
  Wakeup_.notify_one();
}

QString TImageLoader::Wanted() const {
  std::lock_guard<std::mutex> g(Lock_);
  return QString::fromStdString(Wanted_);
}

void TImageLoader::Execute() {
  std::unique_lock<std::mutex> lock(Lock_);
  for (;;) {
    // The flags are tested under the lock, so a request made during a decode is found here without
    // sleeping, and a spurious wakeup does nothing.
    Wakeup_.wait(lock, [this] { return Pending_ || Stop_; });
    if (Stop_) return;
    Pending_ = false;
    Current_ = Wanted_;
    if (Current_.empty()) continue;
    auto result = std::make_shared<TPicturePreviewResult>();
    result->FileName = Current_;
    // Unlocked while decoding, so that Request and Wanted do not hold up the GUI thread. The
    // result is still known to this thread alone.
    lock.unlock();
    Decode(*result, BoxWidth_, BoxHeight_);
    lock.lock();
    // A result for a file the user already left is dropped here and, should the user
    // move on before it arrives, again on delivery.
    if (Current_ == Wanted_ && !Stop_) Deliver(std::move(result));
  }
}

// Called with Lock_ held, which works because the queued call only posts an event. Run directly,
// the lambda's Wanted() would lock the same non-recursive mutex a second time.
void TImageLoader::Deliver(std::shared_ptr<TPicturePreviewResult> result) {
  // Queued to the owner's thread: the GUI never waits for this thread, and a loader
  // destroyed meanwhile takes its pending deliveries with it.
  QMetaObject::invokeMethod(
      this,
      [this, result] {
        if (result->FileName == Wanted().toStdString() && Callback_) Callback_(result);
      },
      Qt::QueuedConnection);
}

// --- TPreviewBox ---

TPreviewBox::TPreviewBox(QWidget* parent) : QWidget(parent) {
  setObjectName("PreviewBox");
  setFixedSize(kBoxWidth, kBoxHeight);
}

void TPreviewBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!PreviewPicture.isNull()) p.drawImage(0, 0, PreviewPicture);
  if (!ErrorText.isEmpty())
    p.drawText(rect().adjusted(2, 2, -2, -2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               ErrorText);
}

void TPreviewBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit Clicked();
}

// --- TFullView ---

TFullView::TFullView(QWidget* parent, const QString& caption, const TLinearBitmap& Full,
                     const QImage& Preview)
    : QDialog(parent, Qt::Tool), Full_(Full), Preview_(Preview) {
  setObjectName("FullView");
  setWindowTitle(caption);
  // The view lives on the stack in PreviewBoxClick, so closing it must not delete it.
  setAttribute(Qt::WA_DeleteOnClose, false);
  PictureSize_ = Full.Present ? QSize(Full.Width, Full.Height) : Preview.size();
  // The picture's own size, as far as the screen allows; then the side that did not fit
  // follows the picture's aspect.
  QSize client = PictureSize_;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QSize room = screen->availableGeometry().size() * 9 / 10;
    client = client.boundedTo(room);
  }
  // Example: 4000 x 1000 with room for 1728 x 972 is first cut to 1728 x 972; the picture's ratio
  // 4 exceeds 1.78, so the height becomes 1728 / 4000 * 1000 = 432. A picture that fits keeps its
  // size.
  const double pw = PictureSize_.width(), ph = PictureSize_.height();
  if (pw / ph > double(client.width()) / client.height())
    client.setHeight(std::max(1, int(std::nearbyint(client.width() / pw * ph))));
  else
    client.setWidth(std::max(1, int(std::nearbyint(client.height() / ph * pw))));
  resize(client);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

// Computed from the current window size, so the picture follows resizing and may also grow: 400 x
// 200 in a 500 x 500 window gives 500 x 250 at (0, 125).
QRect TFullView::PictureRect() const {
  const QSize fitted = PictureSize_.scaled(size(), Qt::KeepAspectRatio);
  return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void TFullView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  const QRect target = PictureRect();
  if (Full_.Present) {
    PaintToPainter(Full_, p, target, true);
  } else {
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, Preview_);
  }
}

// --- TOpenPictureDialogThread ---

TOpenPictureDialogThread::TOpenPictureDialogThread(QWidget* parent) : QFileDialog(parent) {
  // The pane needs the dialog's own widgets; a desktop's dialog cannot take it.
  setOption(QFileDialog::DontUseNativeDialog);
  setFileMode(QFileDialog::ExistingFiles);
  PreviewPanel = new QFrame(this);
  PreviewPanel->setObjectName("PreviewPanel");
  PreviewPanel->setFixedSize(kPanelWidth, kPanelHeight);
  auto* column = new QVBoxLayout(PreviewPanel);
  column->setContentsMargins(kPanelBorder, kPanelBorder, kPanelBorder, kPanelBorder);
  column->setSpacing(0);
  InfoLabel = new QLabel(PreviewPanel);
  InfoLabel->setObjectName("InfoLabel");
  InfoLabel->setFixedHeight(kInfoHeight);
  InfoLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  PreviewBox = new TPreviewBox(PreviewPanel);
  column->addWidget(InfoLabel);
  column->addWidget(PreviewBox);
  column->addStretch();
  if (auto* grid = qobject_cast<QGridLayout*>(layout()))
    grid->addWidget(PreviewPanel, 0, grid->columnCount(), grid->rowCount(), 1, Qt::AlignTop);
  connect(this, &QFileDialog::currentChanged, this, &TOpenPictureDialogThread::SelectionChanged);
  connect(PreviewBox, &TPreviewBox::Clicked, this, &TOpenPictureDialogThread::PreviewBoxClick);
  // Sizes, types and dates are short: their columns follow their contents instead of
  // eliding them ("27...KiB"); the name keeps the room the user gives it.
  if (auto* details = findChild<QTreeView*>("treeView"))
    for (int column = 1; column < details->header()->count(); ++column)
      details->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  // A folder entered from the name box (typed, with its completions open) leaves the
  // completion list open and empty over "Files of type"; the new folder has its own. The
  // list is closed once the key that entered the folder is done with.
  auto* name = findChild<QLineEdit*>("fileNameEdit");
  auto* files = findChild<QFileSystemModel*>();
  if (name && files)
    connect(files, &QFileSystemModel::rootPathChanged, name, [name] {
      QMetaObject::invokeMethod(
          name,
          [name] {
            if (QCompleter* completer = name->completer()) completer->popup()->hide();
          },
          Qt::QueuedConnection);
    });
}

TOpenPictureDialogThread::~TOpenPictureDialogThread() {
  // The platform's dialog stores its column layout for every file dialog of the program;
  // the others keep columns the user can size.
  if (auto* details = findChild<QTreeView*>("treeView"))
    details->header()->setSectionResizeMode(QHeaderView::Interactive);
}

void TOpenPictureDialogThread::showEvent(QShowEvent* event) {
  QFileDialog::showEvent(event);
  if (!Loader)
    Loader = std::make_unique<TImageLoader>(
        kBoxWidth, kBoxHeight,
        [this](std::shared_ptr<TPicturePreviewResult> r) { PreviewLoaded(r); });
}

void TOpenPictureDialogThread::done(int result) {
  // Stops the thread (waiting for a decode under way) before the dialog goes.
  Loader.reset();
  QFileDialog::done(result);
}

void TOpenPictureDialogThread::ClearPreview() {
  PreviewBox->PreviewPicture = QImage();
  PreviewBox->ErrorText.clear();
  PreviewBox->unsetCursor();
  FullBitmap.Dispose();
  PreviewBox->update();
}

// While a new file loads only the label changes; the earlier preview stays until PreviewLoaded
// replaces it.
void TOpenPictureDialogThread::SelectionChanged(const QString& path) {
  if (!Loader) return;
  const QFileInfo info(path);
  if (!path.isEmpty() && info.isFile()) {
    Loader->Request(path);
    InfoLabel->setText(Text(sLoading));
  } else {
    // Nothing to decode: no result of an earlier file may arrive later either.
    Loader->Request(QString());
    InfoLabel->clear();
    ClearPreview();
  }
}

void TOpenPictureDialogThread::PreviewLoaded(std::shared_ptr<TPicturePreviewResult> result) {
  ClearPreview();
  if (result->Preview.Present) {
    // The size shown is that of the original, not of the reduced copy, and must be read before
    // Full is taken over below.
    InfoLabel->setText(QString::fromStdString(
        FmtLoadStr(sPreviewSize, result->Full.Present ? result->Full.Width : result->Preview.Width,
                   result->Full.Present ? result->Full.Height : result->Preview.Height)));
    FullBitmap.TakeOver(result->Full);
    PreviewBox->PreviewPicture = ToQImage(result->Preview);
    PreviewBox->setCursor(Qt::PointingHandCursor);
    PreviewFileName = QString::fromStdString(result->FileName);
  } else {
    InfoLabel->setText(Text(sPreviewNotAvailable));
    PreviewBox->ErrorText = QString::fromStdString(result->ErrorText);
  }
  PreviewBox->update();
  emit PreviewShown(QString::fromStdString(result->FileName));
}

void TOpenPictureDialogThread::PreviewBoxClick() {
  const QImage& preview = PreviewBox->PreviewPicture;
  // There is no picture after an error or a cleared selection, yet the box reports those clicks
  // too.
  if (preview.isNull() || preview.width() < 1 || preview.height() < 1) return;
  TFullView view(this, PreviewFileName, FullBitmap, preview);
  view.exec();
}

}  // namespace tweenix
