/*
 * Runs the modal window that lays two pictures over each other so that the user can shift and
 * scale the second and crop the result. RunAccommodate gives both a common format, passes them in
 * through SetPictures and shows the form, which resets its state on display. The area widget
 * forwards painting and mouse events to the form, where the mode decides whether they change zoom,
 * crop or offset. These choices and a scaled copy stay inside the form; apart from the format
 * change, the pictures and the project's points are altered only in OkBtnClick.
 */
#include "imaging/ui/accommodate_form.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/texts.h"
#include "foundation/ui/bitmap_qt.h"
#include "project/accommodate_points.h"
#include "project/anim_def.h"
#include "widgets/tool_icons.h"

namespace tweenix {

namespace {

// Also taken off the window height when FormShow fits the zoom and LayoutArea sizes the view.
constexpr int kPanelHeight = 30;
const QColor kFrameColour(0, 255, 255);

QString Text(int id) { return QString::fromStdString(LoadStr(id)); }

QToolButton* SpeedButton(QWidget* Parent, const QString& Caption, int Hint) {
  auto* button = new QToolButton(Parent);
  button->setText(Caption);
  button->setToolTip(Text(Hint));
  // Without focus on the buttons, the arrow keys reach keyPressEvent instead of moving between
  // buttons.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

}  // namespace

TTilpasArea::TTilpasArea(TTilpasForm& Form) : QWidget(&Form), form_(Form) {
  // Moves must arrive without a pressed button too, for the position readout in Label1.
  setMouseTracking(true);
  // PaintArea covers the whole widget, so Qt need not clear it first, which would flicker.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TTilpasArea::paintEvent(QPaintEvent*) { form_.PaintArea(*this); }

void TTilpasArea::mousePressEvent(QMouseEvent* Event) {
  const QPoint p = Event->position().toPoint();
  form_.AreaMouseDown(Event->button(), p.x(), p.y());
}

void TTilpasArea::mouseMoveEvent(QMouseEvent* Event) {
  const QPoint p = Event->position().toPoint();
  form_.AreaMouseMove(Event->buttons(), p.x(), p.y());
}

void TTilpasArea::mouseReleaseEvent(QMouseEvent* Event) {
  const QPoint p = Event->position().toPoint();
  form_.AreaMouseUp(Event->button(), p.x(), p.y());
}

TTilpasForm::TTilpasForm(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(Text(sAccommodateCaption));
  Panel1 = new QWidget(this);
  Panel1->setFixedHeight(kPanelHeight);
  mmMoveBtn = SpeedButton(Panel1, QString(), sAccommodateMoveHint);
  mmSqrSelectBtn = SpeedButton(Panel1, QString(), sAccommodateSelectHint);
  mmZoomBtn = SpeedButton(Panel1, QString(), sAccommodateZoomHint);
  mmMoveBtn->setIcon(ToolIcon("AccommodateMove"));
  mmSqrSelectBtn->setIcon(ToolIcon("AccommodateSelect"));
  mmZoomBtn->setIcon(ToolIcon("ZoomModeAction"));
  // The group is exclusive, so checking one button in SetMode releases the other two. SetMode is
  // tied to clicked, which setChecked does not emit, so it cannot call itself.
  auto* modes = new QButtonGroup(this);
  for (QToolButton* b : {mmMoveBtn, mmSqrSelectBtn, mmZoomBtn}) {
    b->setCheckable(true);
    modes->addButton(b);
  }
  connect(mmMoveBtn, &QToolButton::clicked, this, [this] { SetMode(MoveMode); });
  connect(mmSqrSelectBtn, &QToolButton::clicked, this, [this] { SetMode(SelectMode); });
  connect(mmZoomBtn, &QToolButton::clicked, this, [this] { SetMode(ZoomMode); });
  Label2 = new QLabel(Text(sAccommodateScaleLabel), Panel1);
  ResizeButton = SpeedButton(Panel1, QStringLiteral("100%"), sAccommodateResizeHint);
  ResizeButton->setMinimumWidth(60);
  connect(ResizeButton, &QToolButton::clicked, this, &TTilpasForm::ResizeButtonClick);
  ResizeEdit = new QLineEdit(Panel1);
  ResizeEdit->setFixedWidth(60);
  ResizeEdit->hide();
  // textChanged also fires for setText, so the text put in by ResizeButtonClick is checked like
  // typed text.
  connect(ResizeEdit, &QLineEdit::textChanged, this, &TTilpasForm::ResizeEditChange);
  Label1 = new QLabel(Panel1);
  OkBtn = SpeedButton(Panel1, Text(sBtnOK), sAccommodateOkHint);
  CancelBtn = SpeedButton(Panel1, Text(sBtnCancel), sAccommodateCancelHint);
  connect(OkBtn, &QToolButton::clicked, this, &TTilpasForm::OkBtnClick);
  connect(CancelBtn, &QToolButton::clicked, this, &TTilpasForm::CancelBtnClick);
  auto* tools = new QHBoxLayout(Panel1);
  tools->setContentsMargins(2, 2, 2, 2);
  for (QWidget* w : {static_cast<QWidget*>(mmMoveBtn), static_cast<QWidget*>(mmSqrSelectBtn),
                     static_cast<QWidget*>(mmZoomBtn), static_cast<QWidget*>(Label2),
                     static_cast<QWidget*>(ResizeButton), static_cast<QWidget*>(ResizeEdit)})
    tools->addWidget(w);
  tools->addWidget(Label1, 1);
  tools->addWidget(OkBtn);
  tools->addWidget(CancelBtn);

  Area = new TTilpasArea(*this);
  HScrollBar = new QScrollBar(Qt::Horizontal, this);
  VScrollBar = new QScrollBar(Qt::Vertical, this);
  for (QScrollBar* bar : {HScrollBar, VScrollBar}) {
    bar->setSingleStep(8);
    bar->setPageStep(50);
    bar->setFocusPolicy(Qt::NoFocus);
    bar->hide();
    // The bars move no pixels themselves; a new value only asks for a repaint, and PaintArea reads
    // the bars again.
    connect(bar, &QScrollBar::valueChanged, Area, qOverload<>(&QWidget::update));
  }
  Panel2 = new QWidget(this);
  Panel2->hide();
  auto* grid = new QGridLayout;
  grid->setSpacing(0);
  grid->addWidget(Area, 0, 0);
  grid->addWidget(VScrollBar, 0, 1);
  grid->addWidget(HScrollBar, 1, 0);
  grid->addWidget(Panel2, 1, 1);
  // One line that says what the tools are for.
  Instruction = new QLabel(Text(sAccommodateInstruction), this);
  Instruction->setObjectName("Instruction");
  Instruction->setContentsMargins(6, 2, 6, 4);
  Instruction->setToolTip(Instruction->text());
  // A narrow window cuts the line rather than growing for it.
  Instruction->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Panel1);
  layout->addWidget(Instruction);
  layout->addLayout(grid, 1);
  resize(640, 480);
}

TTilpasForm::~TTilpasForm() = default;

// Only pointers are kept, so the pictures and the project must outlive the form. Call this before
// showing it, as FormShow does nothing without both pictures.
void TTilpasForm::SetPictures(TLinearBitmap& Active, int ActiveNumber, TLinearBitmap& Other,
                              int OtherNumber, TAnimDef& ProjectRecord) {
  Bitmap1 = &Active;
  Number1 = ActiveNumber;
  Bitmap2 = &Other;
  Number2 = OtherNumber;
  Project = &ProjectRecord;
}

void TTilpasForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FormShow();
}

void TTilpasForm::FormShow() {
  if (!Bitmap1 || !Bitmap2) return;
  SetMode(ZoomMode);
  OffsetX = OffsetY = 0;
  Crop = WholePicture(*Bitmap1);
  UpdateCropLabel();
  scaled_.reset();
  // Bitmap2 must point to the caller's picture here, not to a scaled copy; OkBtnClick and
  // CancelBtnClick set it back before they close.
  Unscaled2 = Bitmap2;
  Scale = 100;
  ResizeEdit->hide();
  ResizeButton->setText(QStringLiteral("100%"));
  OkBtn->setEnabled(true);
  SetZoom(FitZoom(width(), height() - kPanelHeight, Bitmap1->Width, Bitmap1->Height));
}

void TTilpasForm::UpdateCaption() {
  QString caption = Text(sAccommodateCaption);
  // Positive zooms magnify and negative ones reduce: 3 shows as [3:1] and -2 as [1:2].
  caption += Zoom >= 1 ? QString::asprintf(" [%d:1]", Zoom) : QString::asprintf(" [1:%d]", -Zoom);
  setWindowTitle(caption);
}

void TTilpasForm::UpdateCropLabel() {
  Label1->setText(QString::fromStdString(
      FmtLoadStr(sAccommodateCropSize, Crop.Width(), Crop.Height())));
}

void TTilpasForm::SetZoom(int Value) {
  if (!Bitmap1) return;
  Zoom = ClampZoom(Value);
  // The display extents must be renewed before LayoutArea, which compares them with the window to
  // decide about the bars.
  DisplayRight = DisplayExtent(Bitmap1->Width, Zoom);
  DisplayBottom = DisplayExtent(Bitmap1->Height, Zoom);
  UpdateCaption();
  LayoutArea();
}

void TTilpasForm::LayoutArea() {
  // The view size is worked out from the window, because Area gets its new geometry only after the
  // layout has reacted to the bars being shown or hidden.
  int areaW = std::max(1, width());
  int areaH = std::max(1, height() - kPanelHeight);
  // Both bars appear together even if only one direction is too large, which keeps the corner
  // panel between them.
  const bool bars = areaW <= DisplayRight || areaH <= DisplayBottom;
  if (bars) {
    const int thickness = HScrollBar->sizeHint().height();
    areaW -= thickness + 1;
    areaH -= thickness;
    HScrollBar->setMaximum(ScrollMaximum(DisplayRight, areaW, Zoom));
    VScrollBar->setMaximum(ScrollMaximum(DisplayBottom, areaH, Zoom));
  } else {
    // A maximum of 0 also pulls the value back to 0, so a picture that fits is converted and
    // painted without a scroll offset.
    HScrollBar->setMaximum(0);
    VScrollBar->setMaximum(0);
  }
  HScrollBar->setVisible(bars);
  VScrollBar->setVisible(bars);
  Panel2->setVisible(bars);
  Area->update();
}

void TTilpasForm::resizeEvent(QResizeEvent* Event) {
  QDialog::resizeEvent(Event);
  // The zoom stays, but the scroll ranges depend on the window size and have to be computed again.
  SetZoom(Zoom);
}

// Expects MouseX and MouseY to hold the picture point that is to be centred, converted with the
// zoom before the step.
void TTilpasForm::ZoomStep(int Direction) {
  if (Direction > 0) SetZoom(Zoom + 1);
  else if (Direction < 0) SetZoom(Zoom == 1 ? -2 : Zoom - 1);
  if (!HScrollBar->isVisible()) return;  // centred only while the bars are shown
  const int k = Zoom >= 1 ? Zoom : -Zoom;
  const int halfW = Area->width() / 2, halfH = Area->height() / 2;
  if (Zoom >= 1) {
    // Magnified bars count screen pixels in steps of k. At zoom 4, picture column 100 in a 300
    // wide view gives (400 - 150) / 4 * 4 = 248.
    HScrollBar->setValue((MouseX * k - halfW) / k * k);
    VScrollBar->setValue((MouseY * k - halfH) / k * k);
  } else {
    // Reduced views divide instead: at -2, column 1000 in the same view gives 500 - 150 = 350. The
    // bar itself limits values outside its range.
    HScrollBar->setValue(MouseX / k - halfW);
    VScrollBar->setValue(MouseY / k - halfH);
  }
}

void TTilpasForm::SetMode(TMode NewMode) {
  Mode = NewMode;
  switch (Mode) {
    case MoveMode:
      mmMoveBtn->setChecked(true);
      Area->setCursor(Qt::SizeAllCursor);
      break;
    case SelectMode:
      mmSqrSelectBtn->setChecked(true);
      Area->setCursor(Qt::CrossCursor);
      break;
    case ZoomMode:
      mmZoomBtn->setChecked(true);
      Area->setCursor(ZoomCursor());
      break;
  }
}

int TTilpasForm::MouseToPictureX(int X) const {
  // The result can lie outside the picture, so callers clamp or test it before using it as a pixel
  // position.
  return ScreenToPicture(X, HScrollBar->value(), Zoom);
}

int TTilpasForm::MouseToPictureY(int Y) const {
  return ScreenToPicture(Y, VScrollBar->value(), Zoom);
}

void TTilpasForm::AreaMouseDown(Qt::MouseButton Button, int X, int Y) {
  if (!Bitmap1) return;
  MouseX = MouseToPictureX(X);
  MouseY = MouseToPictureY(Y);
  switch (Mode) {
    case ZoomMode:
      // Any other button passes 0, which keeps the zoom and only centres the view on the point if
      // the bars are shown.
      ZoomStep(Button == Qt::LeftButton ? 1 : Button == Qt::RightButton ? -1 : 0);
      break;
    case SelectMode:
      if (Button != Qt::LeftButton) break;
      // The crop starts as a single pixel, clamped to the picture. The Select fields hold the same
      // corner in screen pixels, for the frame drawn during the drag.
      Crop.X1 = MouseX;
      Crop.Y1 = MouseY;
      ClampToPicture(*Bitmap1, Crop.X1, Crop.Y1);
      Crop.X2 = Crop.X1;
      Crop.Y2 = Crop.Y1;
      SelectX = selectEndX_ = X;
      SelectY = selectEndY_ = Y;
      selecting_ = true;
      break;
    case MoveMode:
      if (Button != Qt::LeftButton) break;
      // The grabbed picture point and the offset at that moment are the fixed base for the whole
      // drag.
      DragX = MouseX;
      DragY = MouseY;
      DragOffsetX = OffsetX;
      DragOffsetY = OffsetY;
      break;
  }
}

void TTilpasForm::AreaMouseMove(Qt::MouseButtons Buttons, int X, int Y) {
  if (!Bitmap1) return;
  MouseX = MouseToPictureX(X);
  MouseY = MouseToPictureY(Y);
  if ((Buttons & Qt::LeftButton) && Mode == SelectMode && selecting_) {
    // Qt keeps sending moves outside the widget while the button is down, so the frame's end is
    // held inside the area. The inner max keeps the upper limit from falling below 0, which
    // std::clamp does not allow.
    selectEndX_ = std::clamp(X, 0, std::max(0, Area->width() - 1));
    selectEndY_ = std::clamp(Y, 0, std::max(0, Area->height() - 1));
    Crop.X2 = MouseX;
    Crop.Y2 = MouseY;
    ClampToPicture(*Bitmap1, Crop.X2, Crop.Y2);
    Label1->setText(QString::fromStdString(FmtLoadStr(sAccommodateSelection, Crop.X1, Crop.Y1,
                                                      Crop.X2, Crop.Y2, Crop.Width(),
                                                      Crop.Height())));
    Area->update();
  } else if ((Buttons & Qt::LeftButton) && Mode == MoveMode) {
    // Computed from the start of the drag each time, so clamping does not add up over many moves.
    // Grabbing column 50 and moving to 60 changes OffsetX from 0 to -10; the label reverses the
    // sign and shows 10.
    OffsetX = DragOffsetX + DragX - MouseX;
    OffsetY = DragOffsetY + DragY - MouseY;
    ClampOffset(OffsetX, OffsetY, *Bitmap1, *Bitmap2);
    Area->update();
    Label1->setText(QString::fromStdString(FmtLoadStr(sAccommodateOffset, -OffsetX, -OffsetY)));
  } else if (MouseX >= 0 && MouseY >= 0 && MouseX < Bitmap1->Width && MouseY < Bitmap1->Height) {
    Label1->setText(QString::fromStdString(
        FmtLoadStr(sAccommodateCropSizeAt, Crop.Width(), Crop.Height(), MouseX, MouseY)));
  } else {
    UpdateCropLabel();
  }
}

void TTilpasForm::AreaMouseUp(Qt::MouseButton Button, int, int) {
  if (!Bitmap1 || Mode != SelectMode) return;
  // A click without a drag, or a right click, selects the whole picture again.
  if (Button == Qt::RightButton || (Crop.X1 == Crop.X2 && Crop.Y1 == Crop.Y2))
    Crop = WholePicture(*Bitmap1);
  OrderCropRect(Crop);
  selecting_ = false;
  Area->update();
}

void TTilpasForm::PaintArea(QWidget& Target) {
  QPainter painter(&Target);
  if (!Bitmap1 || !Bitmap1->Present) {
    painter.fillRect(Target.rect(), Qt::black);
    return;
  }
  if (Zoom > 1) {
    // Magnified views scroll by whole picture pixels.
    for (QScrollBar* bar : {HScrollBar, VScrollBar}) {
      // At zoom 4 a value of 250 becomes 248. This has to happen before rendering, as the picture
      // and the frame both read the bars afterwards.
      const int v = bar->value() / Zoom * Zoom;
      if (v != bar->value()) {
        // A valueChanged signal from here would request another repaint in the middle of painting.
        const QSignalBlocker block(bar);
        bar->setValue(v);
      }
    }
  }
  const int w = std::max(1, Target.width()), h = std::max(1, Target.height());
  // The buffer is kept between paints and allocated again only when the area's size changes.
  if (backBuffer_.Width != w || backBuffer_.Height != h) backBuffer_.New(w, h, pf24bit);
  RenderAccommodateBlend(*Bitmap1, *Bitmap2, OffsetX, OffsetY, Zoom, HScrollBar->value(),
                         VScrollBar->value(), backBuffer_);
  painter.drawImage(0, 0, ToQImage(backBuffer_));
  painter.setPen(kFrameColour);
  painter.setBrush(Qt::NoBrush);
  // During a drag the frame follows the mouse in screen pixels; afterwards it is derived from Crop
  // and so moves with zoom and scrolling.
  if (selecting_) {
    painter.drawRect(QRect(QPoint(SelectX, SelectY), QPoint(selectEndX_, selectEndY_)).normalized());
    return;
  }
  const int hs = HScrollBar->value(), vs = VScrollBar->value();
  const QPoint a(PictureToScreen(std::min(Crop.X1, Crop.X2), hs, Zoom),
                 PictureToScreen(std::min(Crop.Y1, Crop.Y2), vs, Zoom));
  const QPoint b(PictureToScreen(std::max(Crop.X1, Crop.X2), hs, Zoom),
                 PictureToScreen(std::max(Crop.Y1, Crop.Y2), vs, Zoom));
  painter.drawRect(QRect(a, b));
}

void TTilpasForm::ResizeButtonClick() {
  if (ResizeEdit->isVisible()) {
    ApplyScale();
    return;
  }
  ResizeEdit->setText(QString::asprintf("%0.1f", Scale));
  ResizeButton->hide();
  ResizeEdit->show();
  ResizeEdit->setFocus();
  // With everything selected, the first key typed replaces the old scale.
  ResizeEdit->selectAll();
}

void TTilpasForm::ResizeEditChange() {
  double value = 0;
  // The text is checked against the size of the unscaled picture, because ApplyScale scales from
  // that one.
  const bool valid = Unscaled2 && ParseScaleText(ResizeEdit->text().toStdString(),
                                                 Unscaled2->Width, Unscaled2->Height, value);
  QPalette palette = ResizeEdit->palette();
  palette.setColor(QPalette::Text,
                   valid ? QApplication::palette().color(QPalette::Text) : QColor(Qt::red));
  ResizeEdit->setPalette(palette);
  // The OK button stays disabled while the text cannot be applied.
  OkBtn->setEnabled(valid);
}

void TTilpasForm::ApplyScale() {
  double value = 0;
  // Invalid text leaves the box open, which is how OkBtnClick recognises the failure.
  if (!Unscaled2 || !ParseScaleText(ResizeEdit->text().toStdString(), Unscaled2->Width,
                                    Unscaled2->Height, value))
    return;
  // The copy is made before the old one goes, so that a scale too large for memory
  // leaves the window showing what it showed.
  std::unique_ptr<TLinearBitmap> copy;
  if (value != 100) {
    copy = std::make_unique<TLinearBitmap>();
    // Scaling starts from the unscaled picture each time, so scales do not multiply: 50 followed
    // by 200 gives twice the original size. At 100 no copy is needed.
    MakeScaledCopy(*Unscaled2, value, *copy);
  }
  // This frees the old copy while Bitmap2 may still point to it, so nothing may use or paint
  // Bitmap2 before it is set below.
  scaled_ = std::move(copy);
  Scale = value;
  Bitmap2 = scaled_ ? scaled_.get() : Unscaled2;
  CancelScaleEdit();
  ResizeButton->setText(QString::asprintf("%0.1f%%", Scale));
  Area->update();
}

void TTilpasForm::CancelScaleEdit() {
  ResizeEdit->hide();
  ResizeButton->show();
  // OK can only have been disabled by the text now discarded; the scale in effect is still the
  // last one applied.
  OkBtn->setEnabled(true);
}

void TTilpasForm::OkBtnClick() {
  if (!Bitmap1 || !Bitmap2 || !Project) return;
  // A scale still being edited is applied first, so that OK uses what the box shows.
  if (ResizeEdit->isVisible()) {
    ApplyScale();
    if (ResizeEdit->isVisible()) return;  // an invalid scale cannot be applied
  }
  if (scaled_) {
    // The caller's picture receives the scaled content, and Bitmap2 must then point to it so that
    // the next step changes that picture and not the copy.
    Unscaled2->TakeOver(*scaled_);
    scaled_.reset();
    Bitmap2 = Unscaled2;
  }
  // The corner is taken before the pictures are processed, since the points need it afterwards.
  // Enter can arrive during a drag, when X2 may still be below X1, hence the minimum.
  const int left = std::min(Crop.X1, Crop.X2), top = std::min(Crop.Y1, Crop.Y2);
  AccommodatePictures(*Bitmap1, *Bitmap2, OffsetX, OffsetY, Crop);
  // The points get the same offset, crop corner and scale as the pictures, so these values may be
  // reset only after this call.
  AccommodatePoints(*Project, Number1, Number2, OffsetX, OffsetY, left, top, Scale);
  OffsetX = OffsetY = 0;
  Crop = WholePicture(*Bitmap1);
  // Bitmap1 may have a new size now, so the display extents and bars are renewed.
  SetZoom(Zoom);
  accept();
}

void TTilpasForm::CancelBtnClick() {
  // Dropping the copy is enough to undo a scale, as the caller's picture was never scaled.
  scaled_.reset();
  Bitmap2 = Unscaled2;
  reject();
}

void TTilpasForm::keyPressEvent(QKeyEvent* Event) {
  switch (Event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // While the scale box is open, Enter and Escape end only the editing; it takes a second
      // press to close the window. Both keys return here, so QDialog's own handling of them does
      // not run.
      if (ResizeEdit->isVisible()) ApplyScale();
      else OkBtnClick();
      return;
    case Qt::Key_Escape:
      if (ResizeEdit->isVisible()) CancelScaleEdit();
      else CancelBtnClick();
      return;
    case Qt::Key_Left:
      HScrollBar->triggerAction(QAbstractSlider::SliderSingleStepSub);
      return;
    case Qt::Key_Right:
      HScrollBar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      return;
    case Qt::Key_Up:
      VScrollBar->triggerAction(QAbstractSlider::SliderSingleStepSub);
      return;
    case Qt::Key_Down:
      VScrollBar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      return;
    case Qt::Key_PageUp:
      VScrollBar->triggerAction(QAbstractSlider::SliderPageStepSub);
      return;
    case Qt::Key_PageDown:
      VScrollBar->triggerAction(QAbstractSlider::SliderPageStepAdd);
      return;
    case Qt::Key_F5:
    case Qt::Key_F6:
      if (isMaximized()) showNormal();
      else showMaximized();
      return;
    default:
      QDialog::keyPressEvent(Event);
  }
}

bool RunAccommodate(TLinearBitmap& Active, int ActiveNumber, TLinearBitmap& Other,
                    int OtherNumber, TAnimDef& Project, QWidget* Parent) {
  // Pictures that are both grey or both 24-bit stay as they are. Any other pair, such as a grey
  // and a colour palette picture, is converted to 24-bit, and this remains even if the user
  // cancels.
  const bool bothGrey = Active.PixelFormat == pf8bit && Other.PixelFormat == pf8bit &&
                        Active.IsGrayScale() && Other.IsGrayScale();
  const bool both24 = Active.PixelFormat == pf24bit && Other.PixelFormat == pf24bit;
  if (!bothGrey && !both24) {
    Active.SetPixelFormat(pf24bit);
    Other.SetPixelFormat(pf24bit);
  }
  TTilpasForm form(Parent);
  form.SetPictures(Active, ActiveNumber, Other, OtherNumber, Project);
  // Sized before exec, because FormShow fits the first zoom to the window's size.
  if (Parent) form.resize(Parent->size());
  return form.exec() == QDialog::Accepted;
}

}  // namespace tweenix
