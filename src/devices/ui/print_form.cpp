#include "devices/ui/print_form.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPageSetupDialog>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "devices/ui/print_job.h"
#include "foundation/linear_bitmap.h"
#include "foundation/texts.h"
#include "foundation/ui/bitmap_qt.h"
#include "widgets/message_dialogs.h"
#include "widgets/tool_icons.h"
#include "widgets/wait_cursor.h"

namespace tweenix {

namespace {

QString Text(int id) { return QString::fromStdString(LoadStr(id)); }

QToolButton* ToolButton(QWidget* Parent, const char* Name, int Hint, const QIcon& Icon) {
  auto* Button = new QToolButton(Parent);
  Button->setObjectName(Name);
  Button->setToolTip(Text(Hint));
  Button->setIcon(Icon);
  Button->setIconSize(QSize(24, 24));
  Button->setAutoRaise(true);
  return Button;
}

// The dialog writes the user's choices into Printer itself, so the caller has to read the page
// again afterwards. Selection and page range are switched off because the form prints one whole
// picture.
bool DefaultPrintDialog(QPrinter& Printer, QWidget* Parent) {
  QPrintDialog Dialog(&Printer, Parent);
  Dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  Dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  return Dialog.exec() == QDialog::Accepted;
}

// A picture larger than this on its longer side is kept reduced for the preview: the box
// shows a page on a screen, and a full copy of a large picture would double its memory.
constexpr int kMaxPreviewSide = 2048;

}  // namespace

// The printed rectangle of the page preview: the navy box with the picture drawn inside
// its edge, so that where and how large it prints is seen at a glance.
class TPrintImageShape : public QFrame {
 public:
  explicit TPrintImageShape(QWidget* Parent) : QFrame(Parent) {}

  void SetPicture(const TLinearBitmap& Picture) {
    QImage Image = ToQImage(Picture);
    if (Image.width() > kMaxPreviewSide || Image.height() > kMaxPreviewSide)
      Image = Image.scaled(kMaxPreviewSide, kMaxPreviewSide, Qt::KeepAspectRatio,
                           Qt::SmoothTransformation);
    Picture_ = Image.isNull() ? QImage() : Image.convertToFormat(QImage::Format_RGB32);
    Reduced_ = QImage();
    update();
  }

 protected:
  void paintEvent(QPaintEvent* Event) override {
    QFrame::paintEvent(Event);
    const QRect Inside = rect().adjusted(1, 1, -1, -1);
    if (Picture_.isNull() || Inside.isEmpty()) return;
    QPainter Painter(this);
    if (Inside.width() <= Picture_.width() && Inside.height() <= Picture_.height()) {
      if (Reduced_.size() != Inside.size())
        Reduced_ = Picture_.scaled(Inside.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      Painter.drawImage(Inside.topLeft(), Reduced_);
      return;
    }
    // Enlarged, the box may reach far beyond the page: only the part on screen is drawn.
    Painter.setClipRect(Event->rect() & Inside);
    Painter.setRenderHint(QPainter::SmoothPixmapTransform);
    Painter.drawImage(QRectF(Inside), Picture_);
  }

 private:
  QImage Picture_;
  QImage Reduced_;  // Picture_ at the size of the box's inside, kept while that stays
};

TPrintForm::TPrintForm(QWidget* parent)
    : QDialog(parent), Printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
  setObjectName("PrintForm");
  setWindowTitle(Text(sPrintCaption));
  RunPrintDialog = [this](QPrinter& P) { return DefaultPrintDialog(P, this); };

  auto* Bar = new QHBoxLayout;
  PrintButton = ToolButton(this, "PrintButton", sPrintButtonHint, ToolIcon("PrintButton"));
  PrinterSetupButton =
      ToolButton(this, "PrinterSetupButton", sPrinterSetupHint, ToolIcon("PrinterSetupButton"));
  CloseButton = ToolButton(this, "CloseButton", sPrintAbortHint,
                           style()->standardIcon(QStyle::SP_DialogCancelButton));
  SizeEdit = new QSpinBox(this);
  SizeEdit->setObjectName("SizeEdit");
  SizeEdit->setRange(MinPrintSize, MaxPrintSize);
  SizeEdit->setSingleStep(10);
  SizeEdit->setValue(100);
  auto* SizeCaption = new QLabel(Text(sPrintSizeLabel), this);
  SizeCaption->setBuddy(SizeEdit);
  FitButton = new QPushButton(Text(sPrintFitButton), this);
  FitButton->setObjectName("FitButton");
  FitButton->setToolTip(Text(sPrintFitHint));
  // Enter in the size box takes the typed size; it must not press Fit and replace it.
  FitButton->setAutoDefault(false);
  CenterCheckBox = new QCheckBox(Text(sPrintCenterImage), this);
  CenterCheckBox->setObjectName("CenterCheckBox");
  CenterCheckBox->setChecked(true);
  HighQualityResizeCheckBox = new QCheckBox(Text(sPrintHighQualityResize), this);
  HighQualityResizeCheckBox->setObjectName("HighQualityResizeCheckBox");
  // Qt's printing has no switch for the printer's colour matching: the box says so
  // instead of offering a choice that would change nothing.
  CheckBoxColorMatching = new QCheckBox(Text(sPrintUseColorProfile), this);
  CheckBoxColorMatching->setObjectName("CheckBoxColorMatching");
  CheckBoxColorMatching->setEnabled(false);
  CheckBoxColorMatching->setToolTip(Text(sPrintNoColorManagement));
  for (QWidget* W : {static_cast<QWidget*>(PrintButton), static_cast<QWidget*>(PrinterSetupButton),
                     static_cast<QWidget*>(CloseButton)})
    Bar->addWidget(W);
  Bar->addSpacing(12);
  Bar->addWidget(SizeCaption);
  Bar->addWidget(SizeEdit);
  Bar->addWidget(new QLabel(Text(sPrintPercentLabel), this));
  Bar->addWidget(FitButton);
  Bar->addSpacing(12);
  Bar->addWidget(CenterCheckBox);
  Bar->addWidget(HighQualityResizeCheckBox);
  Bar->addWidget(CheckBoxColorMatching);
  Bar->addStretch(1);

  PreviewPanel = new QWidget(this);
  PreviewPanel->setObjectName("PreviewPanel");
  PreviewPanel->setMinimumSize(200, 200);
  PagePanel = new QFrame(PreviewPanel);
  PagePanel->setObjectName("PagePanel");
  PagePanel->setFrameShape(QFrame::Box);
  PagePanel->setLineWidth(1);
  PagePanel->setAutoFillBackground(true);
  QPalette PagePalette = PagePanel->palette();
  PagePalette.setColor(QPalette::Window, Qt::white);
  PagePalette.setColor(QPalette::WindowText, Qt::black);
  PagePanel->setPalette(PagePalette);
  PagePanel->setToolTip(Text(sPrintPageHint));
  Shape_ = new TPrintImageShape(PagePanel);
  ImageShape = Shape_;
  ImageShape->setObjectName("ImageShape");
  ImageShape->setAutoFillBackground(true);
  QPalette ShapePalette = ImageShape->palette();
  ShapePalette.setColor(QPalette::Window, QColor(0, 0, 128));
  ShapePalette.setColor(QPalette::WindowText, Qt::white);
  ImageShape->setPalette(ShapePalette);
  ImageShape->setCursor(Qt::PointingHandCursor);
  ImageShape->setToolTip(Text(sPrintImageHint));
  SizeLabel = new QLabel(ImageShape);
  SizeLabel->setObjectName("SizeLabel");
  // The size stays readable over light pictures, which still show through.
  QPalette LabelPalette = ShapePalette;
  LabelPalette.setColor(QPalette::Window, QColor(0, 0, 128, 160));
  SizeLabel->setPalette(LabelPalette);
  SizeLabel->setAutoFillBackground(true);
  SizeLabel->move(2, 1);
  // Presses on the label belong to the picture it sits on.
  SizeLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

  auto* Layout_ = new QVBoxLayout(this);
  Layout_->addLayout(Bar);
  Layout_->addWidget(PreviewPanel, 1);

  PreviewPanel->installEventFilter(this);
  PagePanel->installEventFilter(this);
  ImageShape->installEventFilter(this);
  connect(PrintButton, &QToolButton::clicked, this, &TPrintForm::PrintButtonClick);
  connect(PrinterSetupButton, &QToolButton::clicked, this, &TPrintForm::PrinterSetupButtonClick);
  connect(CloseButton, &QToolButton::clicked, this, &QDialog::reject);
  connect(SizeEdit, &QSpinBox::valueChanged, this, &TPrintForm::SizeEditChange);
  connect(FitButton, &QPushButton::clicked, this, &TPrintForm::FitButtonClick);
  connect(CenterCheckBox, &QCheckBox::clicked, this, &TPrintForm::CenterCheckBoxClick);
  ReadPrinterPage(*Printer_, Layout);
}

// Defined here, where QPrinter is a complete type, as the unique_ptr needs for deleting it.
TPrintForm::~TPrintForm() = default;

void TPrintForm::Prepare(const TLinearBitmap& Picture) {
  Bitmap = &Picture;
  Shape_->SetPicture(Picture);
  ReadPrinterPage(*Printer_, Layout);
  Layout.Start(Picture.Width, Picture.Height);
  const QSignalBlocker Quiet(SizeEdit);
  SizeEdit->setValue(100);
}

bool TPrintForm::Execute(const TLinearBitmap& Picture) {
  Prepare(Picture);
  setWindowState(windowState() | Qt::WindowMaximized);
  return exec() == QDialog::Accepted;
}

void TPrintForm::FormShow() {
  ReadPrinterPage(*Printer_, Layout);
  SizeLabel->clear();
  FormResize();
  // Called directly because the spin box emits valueChanged only when its number differs, and here
  // the page may have changed while the percentage stayed the same.
  SizeEditChange();
}

void TPrintForm::SizeEditChange() {
  Layout.ApplySize(SizeEdit->value());
  SizeLabel->setText(QString::fromStdString(Layout.SizeText()));
  SizeLabel->adjustSize();
  // An empty label would leave its patch on the picture.
  SizeLabel->setVisible(!SizeLabel->text().isEmpty());
  FormResize();
}

void TPrintForm::FormResize() {
  const TPreviewRect Page =
      Layout.PagePreview(PreviewPanel->width(), PreviewPanel->height(), PreviewMargin);
  // The page sits in the middle of the free width; the arithmetic needs only its size.
  const int Left = std::max(PreviewMargin, (PreviewPanel->width() - Page.Width) / 2);
  PagePanel->setGeometry(Left, Page.Top, Page.Width, Page.Height);
  const TPreviewRect Image = Layout.ImagePreview(Page.Width, Page.Height);
  ImageShape->setGeometry(Image.Left, Image.Top, Image.Width, Image.Height);
}

// Unticking leaves the picture where it is; ticking moves it to the middle at once.
void TPrintForm::CenterCheckBoxClick() {
  Layout.Center = CenterCheckBox->isChecked();
  if (!Layout.Center) return;
  Layout.CenterOnPage();
  FormResize();
}

// setChecked does not emit clicked, so the handler is called by hand. It also redraws the preview,
// which matters when the size already equals FitSize and setValue therefore signals nothing.
void TPrintForm::FitButtonClick() {
  CenterCheckBox->setChecked(true);
  CenterCheckBoxClick();
  SizeEdit->setValue(Layout.FitSize());
}

void TPrintForm::PrinterSetupButtonClick() {
  QPageSetupDialog Dialog(Printer_.get(), this);
  if (Dialog.exec() == QDialog::Accepted) FormShow();
}

// Does nothing without a prepared picture or when the print dialog is cancelled.
void TPrintForm::PrintButtonClick() {
  if (!Bitmap || !RunPrintDialog(*Printer_)) return;
  // Another printer or paper chosen in the dialog changes the page under the picture.
  TPrintLayout Chosen = Layout;
  // Read into a copy, so that Layout keeps its values when page size and resolution are unchanged.
  // Otherwise FormShow updates Layout before it goes to PrintBitmap below.
  ReadPrinterPage(*Printer_, Chosen);
  if (Chosen.PageWidth != Layout.PageWidth || Chosen.PageHeight != Layout.PageHeight ||
      Chosen.DpiX != Layout.DpiX || Chosen.DpiY != Layout.DpiY)
    FormShow();
  // The exception is carried out of the block so that the wait cursor is gone before
  // HandleException runs.
  std::exception_ptr Failure;
  {
    TWaitCursor Wait;
    setWindowTitle(Text(sPreparingImage));
    // Painted immediately, since control does not return to the event loop before printing starts.
    repaint();
    try {
      PrintBitmap(*Printer_, *Bitmap, Layout, HighQualityResizeCheckBox->isChecked(), [this] {
        setWindowTitle(Text(sPrintingImage));
        repaint();
      });
    } catch (...) {
      Failure = std::current_exception();
    }
  }
  setWindowTitle(Text(sPrintCaption));
  if (!Failure) {
    accept();
    return;
  }
  // The window stays open with its caption and cursor back for another try.
  try {
    std::rethrow_exception(Failure);
  } catch (const std::exception& Error) {
    HandleException(Error);
  }
}

void TPrintForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FormShow();
}

void TPrintForm::resizeEvent(QResizeEvent* Event) {
  QDialog::resizeEvent(Event);
  FormResize();
}

// A press stores its position and the current size in DownX, DownY and DownSize, and later moves
// are measured against them. Dragging the picture moves it; dragging the page around it changes
// the percentage.
bool TPrintForm::eventFilter(QObject* Watched, QEvent* Event) {
  // The panel gets its new size from the layout, possibly after the dialog's own resizeEvent, so
  // the preview follows the panel's resize as well. The event still goes on to the base class.
  if (Watched == PreviewPanel && Event->type() == QEvent::Resize) FormResize();
  const bool Press = Event->type() == QEvent::MouseButtonPress;
  if ((Watched != ImageShape && Watched != PagePanel) ||
      (!Press && Event->type() != QEvent::MouseMove))
    return QDialog::eventFilter(Watched, Event);
  auto* Mouse = static_cast<QMouseEvent*>(Event);
  const QPoint At = Mouse->position().toPoint();
  if (Press) {
    if (Mouse->button() != Qt::LeftButton) return false;
    DownX = At.x();
    DownY = At.y();
    DownSize = SizeEdit->value();
  } else if (!(Mouse->buttons() & Qt::LeftButton)) {
    return false;
  } else if (Watched == ImageShape) {
    ImageDrag(At);
  } else {
    // Scaling starts from the size at the press and the whole distance since then, so successive
    // moves do not add up. The spin box keeps the result within its range.
    SizeEdit->setValue(DragScaleSize(DownSize, At.x() - DownX, At.y() - DownY));
  }
  // Consuming the event keeps a drag on the picture from passing to its parent, the page, where it
  // would change the size.
  return true;
}

void TPrintForm::ImageDrag(QPoint At) {
  // At is relative to the picture, which follows the mouse, so DownX and DownY stay valid
  // throughout the drag. With the picture at 40, pressed at 5 and the mouse now at 12, it moves to
  // 47, where the mouse is at 5 again.
  const QPoint To = ImageShape->pos() + At - QPoint(DownX, DownY);
  ImageShape->move(To);
  Layout.MoveFromPreview(To.x(), To.y(), PagePanel->width(), PagePanel->height());
  // Clears the tick without running CenterCheckBoxClick, because a change made in code emits no
  // clicked signal.
  CenterCheckBox->setChecked(false);
}

// Returns false when there is no picture or the window is closed without printing.
bool PrintImage(const TLinearBitmap& Bitmap, QWidget* Parent) {
  if (!Bitmap.Present) return false;
  TPrintForm Form(Parent);
  return Form.Execute(Bitmap);
}

}  // namespace tweenix
