#include "workspace/mdi_child.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPolygon>
#include <QScrollBar>
#include <algorithm>
#include <utility>

#include "formats/bitmap_loaders.h"
#include "foundation/texts.h"
#include "foundation/ui/bitmap_qt.h"
#include "imaging/ui/resize_form.h"
#include "imaging/ui/rotate_dialog.h"
#include "widgets/message_dialogs.h"
#include "workspace/file_dialogs.h"
#include "workspace/main_form.h"
#include "workspace/picture_reading.h"

namespace tweenix {

namespace {
QString Text(int id) { return QString::fromStdString(LoadStr(id)); }
constexpr int kScrollStep = 16;
}  // namespace

// The colour depends on the index alone, so a point looks the same in each picture. Point 1 is
// purple, 2 blue, 3 olive, 4 red, and point 5 starts again with purple.
QColor MarkerColor(int index) {
  switch (index % 4) {
    case 0:
      return QColor(255, 0, 0);
    case 1:
      return QColor(128, 0, 128);
    case 2:
      return QColor(0, 0, 255);
    default:
      return QColor(128, 128, 0);
  }
}

TMDIChild::TMDIChild(TMainForm* main, const QString& file_name)
    : QAbstractScrollArea(nullptr), FileName(file_name), Main(main) {
  setAttribute(Qt::WA_DeleteOnClose);
  // Without tracking, move events would arrive only while a button is down and the status bar
  // could not follow the pointer.
  viewport()->setMouseTracking(true);
  // Qt does not erase the viewport before painting, so the back buffer has to cover all of it,
  // including the area beyond the picture.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  horizontalScrollBar()->setSingleStep(kScrollStep);
  verticalScrollBar()->setSingleStep(kScrollStep);
  ++Main->ImageWindowCount;
  EnsureBackBuffer();
}

// Main is still used here, so it has to outlive its picture windows. The count drops before
// ChildDestroyed, which therefore sees a total without this window.
TMDIChild::~TMDIChild() {
  painting_enabled_ = false;
  --Main->ImageWindowCount;
  Main->ChildDestroyed(this);
}

// The widget to move, resize or close: the MDI frame once there is one, until then the view
// itself, as during construction.
QWidget* TMDIChild::Frame() const {
  if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) return sub;
  return const_cast<TMDIChild*>(this);
}

// At least 1 x 1, because a painter cannot work on an empty image. A new buffer has undefined
// contents until RenderImage fills it.
void TMDIChild::EnsureBackBuffer() {
  QSize size = viewport()->size().expandedTo(QSize(1, 1));
  if (BackBuffer.size() != size) BackBuffer = QImage(size, QImage::Format_RGB32);
}

void TMDIChild::UpdateScrollRanges() {
  const int k = std::abs(Zoom);
  int w = DisplayRight + 1 + (Zoom >= 2 ? k - 1 : 0);
  int h = DisplayBottom + 1 + (Zoom >= 2 ? k - 1 : 0);
  QSize vp = viewport()->size();
  // Measured against the room without scroll bars: bars shown while the window was smaller
  // would otherwise keep themselves by the room they take.
  const QSize room = maximumViewportSize();
  if (w <= room.width() && h <= room.height()) vp = room;
  horizontalScrollBar()->setRange(0, std::max(0, w - vp.width()));
  verticalScrollBar()->setRange(0, std::max(0, h - vp.height()));
  horizontalScrollBar()->setPageStep(std::max(1, vp.width()));
  verticalScrollBar()->setPageStep(std::max(1, vp.height()));
}

// Stores the zoom and derives from it the last screen column and row the picture covers. A width
// of 100 gives DisplayRight 299 at zoom 3 and 32 at zoom -3, where the division drops the
// remainder. Also called with the unchanged zoom after an edit, since the picture's size may
// differ.
void TMDIChild::SetZoom(int value) {
  if (value == 0 || value == -1) value = 1;
  Zoom = std::clamp(value, -16, 16);
  const int k = std::abs(Zoom);
  if (Zoom >= 1) {
    DisplayRight = Bitmap.Width * k - 1;
    DisplayBottom = Bitmap.Height * k - 1;
  } else {
    DisplayRight = Bitmap.Width / k - 1;
    DisplayBottom = Bitmap.Height / k - 1;
  }
  UpdateCaption();
  UpdateScrollRanges();
  Main->RepaintWindow(this);
}

// Zooms in or out by one step, or not at all for 0, then centres the view on MouseX, MouseY. From
// -2 a step in gives -1, which SetZoom turns into 1; a step out from 1 has to jump to -2 for the
// same reason.
void TMDIChild::ZoomStep(int direction) {
  if (direction > 0)
    SetZoom(Zoom + 1);
  else if (direction < 0)
    SetZoom(Zoom == 1 ? -2 : Zoom - 1);
  const int k = std::abs(Zoom);
  const QSize vp = viewport()->size();
  int hs, vs;
  if (Zoom >= 1) {
    // Dividing and multiplying by k puts the position on a picture pixel boundary. For MouseX 100,
    // zoom 4 and a view 300 wide, 400 - 150 = 250 becomes 248.
    hs = ((MouseX * k - vp.width() / 2) / k) * k;
    vs = ((MouseY * k - vp.height() / 2) / k) * k;
  } else {
    hs = MouseX / k - vp.width() / 2;
    vs = MouseY / k - vp.height() / 2;
  }
  horizontalScrollBar()->setValue(hs);
  verticalScrollBar()->setValue(vs);
}

// Chooses the zoom at which the picture fits the workspace and sizes the frame around it. The zoom
// is settled in the first pass; the second only measures the decorations again and corrects the
// size.
void TMDIChild::FitWindow() {
  QWidget* frame = Frame();
  const int ww = std::max(1, Main->WorkspaceWidth);
  const int wh = std::max(1, Main->WorkspaceHeight);
  // Two passes: the frame's decorations are known exactly only once it has been laid out
  // at a size near the final one.
  for (int pass = 0; pass < 2; ++pass) {
    QCoreApplication::sendPostedEvents(frame, QEvent::LayoutRequest);
    const int fw = frame->width() - viewport()->width() + 1;
    const int fh = frame->height() - viewport()->height() + 1;
    if (pass == 0) {
      if (Bitmap.Width + fw < ww && Bitmap.Height + fh < wh) {
        SetZoom(1);
      } else {
        // At least one side does not fit, so the larger quotient is 1 or more and the zoom at
        // least a halving. Width 2000 with decorations of 20 in a workspace of 1000 gives 2020 /
        // 1000 = 2, so zoom -3 and 666 pixels on screen.
        int z = std::max((Bitmap.Width + fw) / ww, (Bitmap.Height + fh) / wh);
        SetZoom(-(z + 1));
      }
    }
    int w = DisplayRight + 1 + fw;
    int h = DisplayBottom + 1 + fh;
    const QPoint pos = frame->pos();
    // A frame that would reach past the workspace from its present position is cut there, but
    // keeps 16 pixels for the picture.
    if (pos.x() + w > ww) w = std::max(fw + 16, ww - pos.x());
    if (pos.y() + h > wh) h = std::max(fh + 16, wh - pos.y());
    frame->resize(w, h);
  }
}

// What the frame adds around the viewport when no scroll bars are shown: the decorations outside
// this widget plus its own border on both sides.
QSize TMDIChild::FrameExtra() const {
  const int border = 2 * frameWidth();
  return Frame()->size() - size() + QSize(border, border);
}

QSize TMDIChild::FittedFrameSize() const {
  return QSize(DisplayRight + 1, DisplayBottom + 1) + FrameExtra();
}

// Sets the type text that UpdateCaption and the status bar use, so it has to run before the
// caption is rebuilt.
void TMDIChild::UpdateImageType() {
  if (Bitmap.PixelFormat == pf24bit) {
    ImageType = itColor;
    TypeName = Text(sImageType24Bit);
  } else if (Bitmap.IsGrayScale()) {
    ImageType = itGray;
    TypeName = Text(sImageTypeGray);
  } else {
    ImageType = itPalette;
    TypeName = Text(sImageType256);
  }
  ShowSizeAndType();
}

void TMDIChild::ShowSizeAndType() {
  if (Main->ActiveChild() != this && Main->ImageWindows().size() > 1) return;
  // A window whose picture is still to come has no size to show.
  Main->SetStatusPanel(
      2, Bitmap.Present ? QString::asprintf("%d x %d ", Bitmap.Width, Bitmap.Height) + TypeName
                        : QString());
}

// A window without an image number shows its whole file name. A numbered one reads like "(2)
// face.bmp [1:4] " followed by the type, here at zoom -4.
void TMDIChild::UpdateCaption() {
  QString caption;
  if (ImageNumber == 0) {
    caption = FileName;
  } else {
    const int k = std::abs(Zoom);
    caption = QString::asprintf("(%d) ", ImageNumber) + QFileInfo(FileName).fileName() +
              (Zoom >= 1 ? QString::asprintf(" [%d:1] ", k) : QString::asprintf(" [1:%d] ", k)) +
              TypeName;
  }
  setWindowTitle(caption);
  Frame()->setWindowTitle(caption);
}

void TMDIChild::UpdateColorMenus() { Main->UpdateColorMenus(this); }

bool TMDIChild::Showable(TLinearBitmap& picture) {
  if (picture.Present && picture.PixelFormat == pf16bit) picture.SetPixelFormat(pf8bit);
  return picture.Present && picture.Width >= 1 && picture.Height >= 1 &&
         (picture.PixelFormat == pf8bit || picture.PixelFormat == pf24bit);
}

bool TMDIChild::ReadPicture(const QString& file_name, TLinearBitmap& picture) {
  try {
    // A cancelled reading of a large picture is the user's choice: nothing to report.
    if (!ReadPictureCancellable(file_name.toStdString(), picture, QApplication::activeWindow()))
      return false;
  } catch (const std::exception& e) {
    // Whatever was read of a damaged file is kept only when it is a picture to show.
    const bool partial =
        dynamic_cast<const EUnsupportedFileFormat*>(&e) == nullptr && Showable(picture);
    MessageDlg(FileErrorText(file_name, QString::fromUtf8(e.what())), partial ? mtWarning : mtError,
               mbOK);
    return partial;
  }
  if (Showable(picture)) return true;
  MessageDlg(FileErrorText(file_name, Text(sUnsupportedPixelFormat)), mtError, mbOK);
  return false;
}

void TMDIChild::ShowLoadedImage(TLinearBitmap picture) {
  Bitmap = std::move(picture);
  FromFile = true;
  Changes = 0;
  UpdateImageType();
  UpdateCaption();
  UpdateColorMenus();
  FitWindow();
}

bool TMDIChild::PasteImage(TLinearBitmap picture) {
  Bitmap = std::move(picture);
  if (!Showable(Bitmap)) {
    Frame()->close();
    return false;
  }
  // A pasted picture exists in no file, so it counts as changed from the start and closing asks to
  // save it.
  Changes = 1;
  UpdateImageType();
  UpdateCaption();
  UpdateColorMenus();
  FitWindow();
  return true;
}

bool TMDIChild::SaveImage() {
  // FileName is not yet a real file for a pasted picture, so the user has to choose one. A failed
  // write throws before Changes is cleared, and the picture stays marked as changed.
  if (!FromFile) return SaveImageAs();
  Bitmap.SaveToFile(FileName.toStdString());
  Changes = 0;
  return true;
}

bool TMDIChild::SaveImageAs() {
  const QStringList entries = FilterEntries(SaveFilterList());
  // The picture's own format unless it cannot hold the picture (a 24-bit one as GIF).
  const QString suffix = ProposedSaveSuffix(FileName, Bitmap.PixelFormat);
  QFileDialog dialog(this, Text(sSaveImageAsTitle), StartFolder(Main->ImagePath));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(entries);
  if (const int entry = EntryForSuffix(entries, suffix); entry >= 0)
    dialog.selectNameFilter(entries[entry]);
  dialog.setDefaultSuffix(suffix);
  // Keeps the extension added to a bare name in step with the file type picked in the dialog.
  connect(&dialog, &QFileDialog::filterSelected, &dialog,
          [&dialog](const QString& entry) { dialog.setDefaultSuffix(EntrySuffix(entry)); });
  dialog.selectFile(QFileInfo(FileName).completeBaseName() + "." + suffix);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  const QString name = dialog.selectedFiles().first();
  Main->RememberFolder("ImagePath", Main->ImagePath, name);
  // The window takes the new name only once the picture is written under it.
  Bitmap.SaveToFile(name.toStdString());
  FileName = name;
  FromFile = true;
  Changes = 0;
  UpdateCaption();
  Main->UpdateProjectModified();
  return true;
}

void TMDIChild::PrepareUndo(const QString& caption) { Main->RecordUndo(caption, Bitmap); }

void TMDIChild::PictureChanged() {
  // Suggestions were found in the picture as it was; moved content would leave them astray.
  Main->DiscardSuggestionsClick();
  ++Changes;
  UpdateImageType();
  UpdateCaption();
  UpdateColorMenus();
  SetZoom(Zoom);
}

void TMDIChild::AfterUndoRedo(int direction) {
  Main->DiscardSuggestionsClick();
  if (direction < 0) {
    --Changes;
    if (Changes < 0) Changes = 10000;
  } else {
    ++Changes;
  }
  UpdateImageType();
  UpdateCaption();
  UpdateColorMenus();
  SetZoom(Zoom);
}

void TMDIChild::ConvertTo24Bit() {
  // A picture that is 24-bit already gets no undo entry and no change count, only the refresh.
  if (ImageType == itGray || ImageType == itPalette) {
    PrepareUndo(Text(sMenuImage24Bit));
    Bitmap.SetPixelFormat(pf24bit);
    ++Changes;
  }
  UpdateImageType();
  UpdateCaption();
  UpdateColorMenus();
  SetZoom(Zoom);
}

void TMDIChild::ConvertToGrayscale() {
  PrepareUndo(Text(sMenuImageGrayscale));
  Main->GrayscaleOperation(Bitmap);
  PictureChanged();
}

void TMDIChild::ResizeImage() {
  // The dialog works on Bitmap directly, so the entry is recorded beforehand and taken back below
  // if the size stayed the same.
  PrepareUndo(Text(sMenuResize));
  const int w = Bitmap.Width, h = Bitmap.Height;
  double sx = 1, sy = 1;
  RunResizeDialog(Bitmap, sx, sy, this);
  if (Bitmap.Width != w || Bitmap.Height != h) {
    // The project's points are scaled along with the picture, and the mark tells the history that
    // this entry concerns them too.
    History.MarkLastMovesPoints();
    Main->Project.ScalePoints(ImageNumber, sx, sy);
    if (Main->MouseMode == mmTriangles) Main->SetMouseMode(mmZoom);
    PictureChanged();
    FitWindow();
  } else {
    History.RemoveLast();
    Main->UpdateUndoRedo();
  }
}

void TMDIChild::RotateImage() {
  PrepareUndo(Text(sMenuRotate));
  if (!RunRotateDialog(Bitmap, this)) {
    History.RemoveLast();
    Main->UpdateUndoRedo();
    return;
  }
  PictureChanged();
}

void TMDIChild::MirrorImage() {
  PrepareUndo(Text(sMenuMirrorImage));
  Main->MirrorOperation(Bitmap);
  PictureChanged();
}

// Turns a viewport position into picture coordinates, which may lie outside the picture; callers
// check or clamp. At zoom 4 with the scroll bar at 40, x 10 gives 50 / 4 = 12; at zoom -4 with the
// bar at 5 it gives 15 * 4 = 60.
QPoint TMDIChild::ScreenToPicture(QPoint p) const {
  const int hs = horizontalScrollBar()->value(), vs = verticalScrollBar()->value();
  const int k = std::abs(Zoom);
  if (Zoom >= 1) return QPoint((p.x() + hs) / Zoom, (p.y() + vs) / Zoom);
  return QPoint((p.x() + hs) * k, (p.y() + vs) * k);
}

QPoint TMDIChild::PictureToScreen(int x, int y) const {
  const int hs = horizontalScrollBar()->value(), vs = verticalScrollBar()->value();
  const int k = std::abs(Zoom);
  if (Zoom < 1) return QPoint(x / k - hs, y / k - vs);
  // Half a magnified pixel is added so that markers sit in its middle. At zoom 4 and scroll 40, x
  // 12 becomes 48 - 40 + 2 = 10.
  return QPoint(x * k - hs + k / 2, y * k - vs + k / 2);
}

// Five screen pixels expressed in picture pixels: 5 at zoom 1, 1 at zoom 3, 0 from zoom 6 on, and
// 20 at zoom -4.
int TMDIChild::HitRadius() const { return Zoom >= 1 ? 5 / Zoom : 5 * std::abs(Zoom); }

void TMDIChild::MarkMouseOver() {
  if (MouseOver) return;
  // The mouse is in one window at a time, whatever leave events went astray.
  for (TMDIChild* other : Main->ImageWindows()) other->MouseOver = false;
  MouseOver = true;
}

int TMDIChild::SuggestionUnderMouse() const {
  if (!MouseOver || Main->Suggestions.empty() || Main->MouseMode != mmPoint) return -1;
  // A marker on top takes the mouse, as it takes a click.
  if (Main->Project.FindPoint(ImageNumber, MouseX, MouseY, HitRadius()) != 0) return -1;
  return Main->FindSuggestion(ImageNumber, MouseX, MouseY, HitRadius());
}

// Fills every pixel of the back buffer, picking the nearest source pixel without smoothing. An
// 8-bit picture without a palette of its own is drawn with GrayPal.
void TMDIChild::RenderImage() {
  EnsureBackBuffer();
  const int bw = BackBuffer.width(), bh = BackBuffer.height();
  const int hs = horizontalScrollBar()->value(), vs = verticalScrollBar()->value();
  const int k = std::abs(Zoom);
  const bool have =
      Bitmap.Present && (Bitmap.PixelFormat == pf8bit || Bitmap.PixelFormat == pf24bit);
  const TPalette* pal =
      (have && Bitmap.PixelFormat == pf8bit && Bitmap.Palette) ? Bitmap.Palette.get() : &GrayPal;
  for (int sy = 0; sy < bh; ++sy) {
    auto* dst = reinterpret_cast<QRgb*>(BackBuffer.scanLine(sy));
    const int py = Zoom >= 1 ? (vs + sy) / k : (vs + sy) * k;
    const bool row_in = have && vs + sy <= DisplayBottom && py < Bitmap.Height;
    const uint8_t* src = row_in ? Bitmap.ScanLine(py) : nullptr;
    for (int sx = 0; sx < bw; ++sx) {
      if (row_in && hs + sx <= DisplayRight) {
        const int px = Zoom >= 1 ? (hs + sx) / k : (hs + sx) * k;
        if (px < Bitmap.Width) {
          if (Bitmap.PixelFormat == pf8bit) {
            const auto& e = (*pal)[src[px]];
            // Palette entries and 24-bit pixels both store blue first, hence the reversed indexes.
            dst[sx] = qRgb(e[2], e[1], e[0]);
          } else {
            const uint8_t* p = src + 3 * px;
            dst[sx] = qRgb(p[2], p[1], p[0]);
          }
          continue;
        }
      }
      // Beyond the picture the view is black with a dark blue dot where both coordinates are odd,
      // which sets it apart from black picture areas.
      dst[sx] = ((sx & 1) && (sy & 1)) ? qRgb(0, 0, 128) : qRgb(0, 0, 0);
    }
  }
}

// The selected point is a white square with a coloured edge, the others a coloured cross with a
// thinner white one on top, so they stand out on light and dark pictures.
void TMDIChild::DrawMarker(QPainter& painter, QPoint at, int index, bool selected) {
  const QColor c = MarkerColor(index);
  const int x = at.x(), y = at.y();
  painter.setRenderHint(QPainter::Antialiasing, false);
  if (selected) {
    painter.setPen(QPen(c, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::white);
    painter.drawRect(QRect(QPoint(x - 3, y - 3), QPoint(x + 3, y + 3)));
    return;
  }
  painter.setPen(QPen(c, 2));
  painter.drawLine(x - 3, y - 3, x + 3, y + 3);
  painter.drawLine(x - 3, y + 3, x + 3, y - 3);
  painter.setPen(QPen(Qt::white, 1));
  painter.drawLine(x - 2, y - 2, x + 3, y + 3);
  painter.drawLine(x - 2, y + 2, x + 3, y - 3);
}

std::vector<QRect> PlaceGhostLabels(const std::vector<QPoint>& centres,
                                    const std::vector<QSize>& sizes, const QRect& bounds) {
  // Each label sits right of its ring, or left where the right is taken or off the window,
  // covering no ring and no label placed before it; where ghosts crowd (a zoomed-out
  // picture) the others go without, the hint still tells.
  std::vector<QRect> rings, labels(centres.size());
  rings.reserve(centres.size());
  for (QPoint c : centres)
    rings.emplace_back(c - QPoint(kGhostRadius + 1, kGhostRadius + 1),
                       c + QPoint(kGhostRadius + 1, kGhostRadius + 1));
  std::vector<QRect> placed;
  for (size_t i = 0; i < centres.size(); ++i) {
    const QSize size = i < sizes.size() ? sizes[i] : QSize();
    const int top = centres[i].y() - size.height() / 2;
    for (const int left :
         {centres[i].x() + kGhostRadius + 2, centres[i].x() - kGhostRadius - 2 - size.width()}) {
      const QRect box(QPoint(left, top), size);
      if (!bounds.isNull() && !bounds.contains(box)) continue;
      const auto hits = [&](const QRect& r) { return r.intersects(box); };
      bool free = std::none_of(placed.begin(), placed.end(), hits);
      for (size_t k = 0; free && k < rings.size(); ++k) free = k == i || !rings[k].intersects(box);
      if (!free) continue;
      labels[i] = box;
      placed.push_back(box);
      break;
    }
  }
  return labels;
}

void TMDIChild::DrawSuggestions(QPainter& painter) {
  // Ghosts: hollow circles with the match score, unlike any marker, so that nothing is
  // taken for a pair before it is accepted. A dark edge and a dark tag under the score keep
  // them readable on light and dark pictures alike.
  painter.setRenderHint(QPainter::Antialiasing, true);
  QFont font = painter.font();
  font.setPixelSize(10);
  painter.setFont(font);
  const QFontMetrics metrics(font);
  const QRect view = viewport()->rect().adjusted(-40, -20, 40, 20);
  std::vector<QPoint> centres;
  std::vector<QSize> sizes;
  std::vector<QString> scores;
  for (const TSuggestedPair& p : Main->Suggestions) {
    const QPoint at =
        PictureToScreen(ImageNumber == 1 ? p.X1 : p.X2, ImageNumber == 1 ? p.Y1 : p.Y2);
    if (!view.contains(at)) continue;
    centres.push_back(at);
    scores.push_back(QString::number(static_cast<int>(std::lround(p.Score * 100))));
    sizes.push_back(QSize(metrics.horizontalAdvance(scores.back()) + 4, metrics.height()));
  }
  painter.setBrush(Qt::NoBrush);
  for (QPoint at : centres) {
    painter.setPen(QPen(QColor(0, 0, 0, 170), 3));
    painter.drawEllipse(at, kGhostRadius, kGhostRadius);
    painter.setPen(QPen(QColor(80, 255, 120, 235), 1.5));
    painter.drawEllipse(at, kGhostRadius, kGhostRadius);
  }
  const std::vector<QRect> labels = PlaceGhostLabels(centres, sizes, viewport()->rect());
  for (size_t i = 0; i < labels.size(); ++i) {
    if (labels[i].isNull()) continue;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 150));
    painter.drawRoundedRect(labels[i], 2, 2);
    painter.setPen(QColor(120, 255, 150));
    painter.drawText(labels[i], Qt::AlignCenter, scores[i]);
  }
}

// Point numbers start at 1, so a skip of 0 leaves none out. The skipped point is the one
// paintEvent draws on top.
void TMDIChild::DrawPoints(int skip) {
  QPainter painter(&BackBuffer);
  const TAnimDef& project = Main->Project;
  for (int i = 1; i <= project.PointCount; ++i) {
    if (i == skip) continue;
    int x, y;
    if (!project.GetPoint(i, ImageNumber, x, y)) continue;
    DrawMarker(painter, PictureToScreen(x, y), i, i == Main->SelectedPoint);
  }
}

void TMDIChild::DrawTriangles() {
  QPainter painter(&BackBuffer);
  const TAnimDef& project = Main->Project;
  painter.setPen(QPen(QColor(0, 0, 255), 1));
  painter.setBrush(QBrush(QColor(0, 128, 127), Qt::DiagCrossPattern));
  for (int t = 1; t <= project.TriangleCount; ++t) {
    const TTriangle& tri = project.Triangle(t);
    QPolygon poly;
    for (int k = 0; k < 3; ++k) {
      int x = 0, y = 0;
      // A corner number outside the present points leaves the polygon short, and the size test
      // below then drops the triangle.
      if (tri[k] < 1 || tri[k] > project.PointCount) break;
      project.GetPoint(tri[k], ImageNumber, x, y);
      poly << PictureToScreen(x, y);
    }
    if (poly.size() == 3) painter.drawPolygon(poly);
  }
}

void TMDIChild::DrawPoint(int index, bool selected) {
  overlay_index_ = index;
  overlay_selected_ = selected;
  // While a pair is dragged only the back buffer is shown again with the marker on top.
  if (!needs_render_) overlay_only_ = true;
  viewport()->update();
}

// Requests a full rendering. It also clears the marker on top, so DrawPoint has to be called after
// it, not before.
void TMDIChild::Redraw(int skip) {
  render_skip_ = skip;
  needs_render_ = true;
  overlay_index_ = 0;
  viewport()->update();
  Main->PreviewChanged();
}

void TMDIChild::paintEvent(QPaintEvent*) {
  if (!painting_enabled_) return;
  // Magnified pictures scroll in whole picture pixels.
  if (Zoom > 1) {
    auto* h = horizontalScrollBar();
    auto* v = verticalScrollBar();
    int hs = h->value() / Zoom * Zoom, vs = v->value() / Zoom * Zoom;
    if (hs != h->value() || vs != v->value()) {
      h->setValue(hs);
      v->setValue(vs);
      viewport()->update();
      return;
    }
  }
  // Any repaint but a marker drag renders anew: the picture may have changed under us
  // (a filter's preview, an undo).
  if (!overlay_only_ || needs_render_ ||
      BackBuffer.size() != viewport()->size().expandedTo(QSize(1, 1))) {
    RenderImage();
    if (Main->MouseMode == mmTriangles)
      DrawTriangles();
    else
      DrawPoints(render_skip_);
    needs_render_ = false;
  }
  overlay_only_ = false;
  QPainter painter(viewport());
  painter.drawImage(0, 0, BackBuffer);
  if (!Main->Suggestions.empty() && Main->MouseMode != mmTriangles) DrawSuggestions(painter);
  if (overlay_index_ > 0 && overlay_index_ <= Main->Project.PointCount &&
      Main->MouseMode != mmTriangles) {
    int x, y;
    if (Main->Project.GetPoint(overlay_index_, ImageNumber, x, y))
      DrawMarker(painter, PictureToScreen(x, y), overlay_index_, overlay_selected_);
  }
}

void TMDIChild::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollRanges();
  needs_render_ = true;
}

bool TMDIChild::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Leave) {
    MouseOver = false;
    Main->ShowSuggestionHint(-1);
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void TMDIChild::scrollContentsBy(int, int) {
  needs_render_ = true;
  viewport()->update();
}

void TMDIChild::mousePressEvent(QMouseEvent* event) {
  drag_start_.clear();
  drag_recorded_ = false;
  moving_all_ = false;
  const QPoint pos = event->position().toPoint();
  const QPoint pic = ScreenToPicture(pos);
  MouseX = pic.x();
  MouseY = pic.y();
  MarkMouseOver();
  if (Main->MouseMode != mmPoint) {
    if (event->button() == Qt::LeftButton)
      ZoomStep(1);
    else if (event->button() == Qt::RightButton)
      ZoomStep(-1);
    else if (event->button() == Qt::MiddleButton)
      ZoomStep(0);
    return;
  }
  if (event->button() == Qt::RightButton) {
    PanX = pos.x() + horizontalScrollBar()->value();
    PanY = pos.y() + verticalScrollBar()->value();
    ghost_press_ = SuggestionUnderMouse();
    ghost_press_at_ = pos;
    setFocus();
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  if (MouseX < 0 || MouseY < 0 || MouseX >= Bitmap.Width || MouseY >= Bitmap.Height) return;
  TAnimDef& project = Main->Project;
  int index = project.FindPoint(ImageNumber, MouseX, MouseY, HitRadius());
  snap_index_ = 0;
  snap_added_ = false;
  // A click on a ghost off every marker accepts that suggestion.
  if (index == 0 && !Main->Suggestions.empty() && !(event->modifiers() & Qt::ShiftModifier)) {
    const int suggestion = Main->FindSuggestion(ImageNumber, MouseX, MouseY, HitRadius());
    if (suggestion >= 0) {
      Main->AcceptSuggestion(suggestion);
      return;
    }
  }
  if (index == 0 && (event->modifiers() & Qt::ShiftModifier)) {
    if (project.PointCount == 0) return;
    moving_all_ = true;
    drag_start_.assign(project.Points.begin(), project.Points.begin() + project.PointCount);
    drag_origin_ = QPoint(MouseX, MouseY);
    return;
  }
  if (index == 0) {
    Main->RecordPointUndo(sUndoAddPoint);
    index = project.AddPoint(MouseX, MouseY);
    snap_added_ = index > 0;
    if (index == 0) {
      Main->PointHistory.RemoveLast();
      Main->UpdateUndoRedo();
    }
  }
  drag_start_.assign(project.Points.begin(), project.Points.begin() + project.PointCount);
  drag_origin_ = QPoint(MouseX, MouseY);
  if (index > 0) {
    snap_index_ = index;
    Main->SelectedPoint = index;
    Main->RepaintAll(index);
    Main->DrawPointInAll(index, true);
  } else {
    MessageDlg(QString::fromStdString(FmtLoadStr(sPointLimitExceeded, MaxPoints)), mtWarning, mbOK);
  }
}

void TMDIChild::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const QPoint pic = ScreenToPicture(pos);
  MouseX = pic.x();
  MouseY = pic.y();
  MarkMouseOver();
  const auto buttons = event->buttons();
  TAnimDef& project = Main->Project;
  const bool selected = Main->SelectedPoint > 0 && Main->SelectedPoint <= project.PointCount;
  if ((buttons & Qt::LeftButton) && Main->MouseMode == mmPoint && (selected || moving_all_) &&
      Bitmap.Present) {
    const int x = std::clamp(MouseX, 0, Bitmap.Width - 1);
    const int y = std::clamp(MouseY, 0, Bitmap.Height - 1);
    const bool all = moving_all_ || (event->modifiers() & Qt::ShiftModifier);
    if (!drag_recorded_) {
      Main->RecordPointUndo(all ? sUndoMoveAllPoints : sUndoMovePoint);
      drag_recorded_ = true;
    }
    if (all && drag_start_.size() == static_cast<size_t>(project.PointCount)) {
      // The whole set follows the mouse from where the button went down, so nothing
      // jumps when the press was a few pixels off the selected marker.
      std::copy(drag_start_.begin(), drag_start_.end(), project.Points.begin());
      project.OffsetPoints(ImageNumber, x - drag_origin_.x(), y - drag_origin_.y());
      Redraw(0);
    } else if (all && selected) {
      project.MoveAllPoints(Main->SelectedPoint, ImageNumber, x, y);
      Redraw(0);
    } else {
      project.SetPoint(Main->SelectedPoint, ImageNumber, x, y);
      DrawPoint(Main->SelectedPoint, true);
    }
    Main->PreviewChanged();
  } else if ((buttons & Qt::RightButton) && !(buttons & Qt::LeftButton) &&
             Main->MouseMode == mmPoint) {
    horizontalScrollBar()->setValue(PanX - pos.x());
    verticalScrollBar()->setValue(PanY - pos.y());
  }
  const bool inside = MouseX >= 0 && MouseY >= 0 && MouseX < Bitmap.Width && MouseY < Bitmap.Height;
  Main->SetStatusPanel(1, inside ? QString::asprintf("%d,%d", MouseX, MouseY) : QString());
  if (Bitmap.Present)
    Main->SetStatusPanel(2, QString::asprintf("%d x %d ", Bitmap.Width, Bitmap.Height) + TypeName);
  if (!Main->Suggestions.empty())
    Main->ShowSuggestionHint(buttons == Qt::NoButton ? SuggestionUnderMouse() : -1);
}

void TMDIChild::mouseReleaseEvent(QMouseEvent* event) {
  QAbstractScrollArea::mouseReleaseEvent(event);
  if (event->button() == Qt::RightButton) {
    // A right-click on a ghost rejects it; one that panned the picture leaves it.
    const int ghost = std::exchange(ghost_press_, -1);
    const QPoint pic = ScreenToPicture(event->position().toPoint());
    MouseX = pic.x();
    MouseY = pic.y();
    const QPoint moved = event->position().toPoint() - ghost_press_at_;
    if (ghost >= 0 && Main->MouseMode == mmPoint &&
        moved.manhattanLength() < QApplication::startDragDistance() &&
        SuggestionUnderMouse() == ghost)
      Main->RejectSuggestion(ghost);
  }
  // A placed or moved marker snaps once it is dropped, unless Alt is held then (only then:
  // many window managers take an Alt press with the button for moving the window).
  if (Main->SnapOn && snap_index_ > 0 && event->button() == Qt::LeftButton &&
      (snap_added_ || drag_recorded_) && Main->MouseMode == mmPoint) {
    if (event->modifiers() & Qt::AltModifier)
      Main->ShowStatus(Text(sSnapSkipped));
    else
      Main->SnapDroppedMarker(this, snap_index_, snap_added_);
  }
  snap_index_ = 0;
  snap_added_ = false;
  drag_recorded_ = false;
  moving_all_ = false;
  Main->UpdateProjectModified();
}

void TMDIChild::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Plus:
      ZoomStep(1);
      return;
    case Qt::Key_Minus:
      ZoomStep(-1);
      return;
    case Qt::Key_Left:
      horizontalScrollBar()->setValue(horizontalScrollBar()->value() - kScrollStep);
      return;
    case Qt::Key_Right:
      horizontalScrollBar()->setValue(horizontalScrollBar()->value() + kScrollStep);
      return;
    case Qt::Key_Up:
      verticalScrollBar()->setValue(verticalScrollBar()->value() - kScrollStep);
      return;
    case Qt::Key_Down:
      verticalScrollBar()->setValue(verticalScrollBar()->value() + kScrollStep);
      return;
    default:
      QAbstractScrollArea::keyPressEvent(event);
  }
}

void TMDIChild::wheelEvent(QWheelEvent* event) {
  const QPoint delta = event->angleDelta();
  if (event->modifiers() & Qt::ControlModifier) {
    // Ctrl+wheel zooms about the picture point under the cursor.
    wheel_zoom_ += delta.y();
    // Fine wheels and touchpads send small deltas, so they are summed to a full notch of 120:
    // three of 40 make one step. One event causes at most one step and any excess is dropped.
    if (std::abs(wheel_zoom_) >= 120) {
      ZoomAbout(event->position().toPoint(), wheel_zoom_ > 0 ? 1 : -1);
      wheel_zoom_ = 0;
    }
  } else if ((event->modifiers() & Qt::ShiftModifier) || delta.y() == 0) {
    const int d = delta.y() != 0 ? delta.y() : delta.x();
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - d);
  } else {
    verticalScrollBar()->setValue(verticalScrollBar()->value() - delta.y());
  }
  // Keeps the event from travelling on to the parent widgets.
  event->accept();
}

// SetZoom comes before the scrolling because it sets the new ranges, which would otherwise clip
// the values. With the cursor at 50, scroll 30 and zoom 2 the picture point is 40; at zoom 3 the
// bar goes to 120 - 50 = 70, so the point stays under the cursor. Near the picture's edges the
// range may prevent this.
void TMDIChild::ZoomAbout(QPoint at, int direction) {
  const QPoint picture = ScreenToPicture(at);
  if (direction > 0)
    SetZoom(Zoom + 1);
  else
    SetZoom(Zoom == 1 ? -2 : Zoom - 1);
  const int k = std::abs(Zoom);
  if (Zoom >= 1) {
    horizontalScrollBar()->setValue(picture.x() * k - at.x());
    verticalScrollBar()->setValue(picture.y() * k - at.y());
  } else {
    horizontalScrollBar()->setValue(picture.x() / k - at.x());
    verticalScrollBar()->setValue(picture.y() / k - at.y());
  }
}

// True when the window may close. After Yes the answer depends on Changes, so a cancelled file
// dialog or a failed write keeps the window open.
bool TMDIChild::AskToSaveChanges() {
  if (Changes == 0) return true;
  const int answer = MessageDlg(
      QString::fromStdString(FmtLoadStr(sNotSavedSaveNow, FileName.toUtf8().constData())),
      mtConfirmation, mbYes | mbNo | mbCancel);
  if (answer == mrYes) {
    try {
      SaveImage();
    } catch (const std::exception& e) {
      HandleException(e);
    }
    return Changes == 0;
  }
  return answer == mrNo;
}

// Asks ahead of the actual closing and remembers the consent, so that closeEvent does not ask a
// second time.
bool TMDIChild::QueryClose() {
  close_agreed_ = AskToSaveChanges();
  return close_agreed_;
}

void TMDIChild::closeEvent(QCloseEvent* event) {
  const bool agreed = std::exchange(close_agreed_, false);
  if (!agreed && !AskToSaveChanges()) {
    event->ignore();
    return;
  }
  // A picture the project names: its changes may be saved before the name goes.
  if (!Main->ProjectQuestionDone && Main->WindowByNumber(ImageNumber) == this &&
      (ImageNumber == 1 || ImageNumber == 2) && !Main->MaySaveProject()) {
    event->ignore();
    return;
  }
  painting_enabled_ = false;
  // Suggestions were found in this picture; another one opened in its place would take
  // pairs that match nothing in it.
  Main->DiscardSuggestionsClick();
  event->accept();
}

}  // namespace tweenix
