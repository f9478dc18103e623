#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QString>
#include <vector>

#include "foundation/linear_bitmap.h"
#include "project/undo_list.h"

class QFileDialog;

namespace tweenix {

class TMainForm;

// Image type of a shown picture.
enum TImageType { itGray = 0, itPalette = 1, itColor = 2 };

// One picture of the morph in its own window: draws it at a zoom with the marker points or
// the triangle mesh over it, and turns mouse actions into point edits, zooming and panning.
class TMDIChild : public QAbstractScrollArea {
  Q_OBJECT
 public:
  TMDIChild(TMainForm* main, const QString& file_name);
  ~TMDIChild() override;

  QString FileName;
  QString TypeName;
  int Zoom = 1;
  int DisplayRight = -1;
  int DisplayBottom = -1;
  int MouseX = 0;
  int MouseY = 0;
  int PanX = 0;
  int PanY = 0;
  QImage BackBuffer;
  TLinearBitmap Bitmap;
  int ImageType = itGray;
  int ImageNumber = 0;
  bool FromFile = false;
  int Changes = 0;
  // This picture's own undo history, kept while another window is active.
  TUndoList History;

  void SetZoom(int value);
  void ZoomStep(int direction);  // 1 in, -1 out, 0 only centres
  // One zoom step in (1) or out (-1) that keeps the picture point at viewport position At.
  void ZoomAbout(QPoint at, int direction);
  void FitWindow();
  // Size of the window's frame and decorations around the picture, without scroll bars.
  QSize FrameExtra() const;
  // The window's size that shows the whole picture at Zoom, without scroll bars.
  QSize FittedFrameSize() const;
  void UpdateImageType();
  // The picture's size and type in the main window's status bar (the active window's).
  void ShowSizeAndType();
  void UpdateCaption();
  void UpdateColorMenus();
  // Reads a picture file for a window. False, after saying why, when nothing that a window
  // can show came of it; a damaged file that still gave a picture is shown with a warning.
  static bool ReadPicture(const QString& file_name, TLinearBitmap& picture);
  // Shows a picture just read from FileName (unchanged).
  void ShowLoadedImage(TLinearBitmap picture);
  // Shows a picture read from the clipboard (counts as changed).
  bool PasteImage(TLinearBitmap picture);
  // Whether a window can show the picture (pf16bit is made pf8bit first).
  static bool Showable(TLinearBitmap& picture);
  bool SaveImage();
  bool SaveImageAs();
  // Asks about saving a changed picture ahead of closing several windows at once; false
  // when the user keeps it. A true answer holds for the next close only.
  bool QueryClose();
  void ForgetCloseAnswer() { close_agreed_ = false; }
  void PrepareUndo(const QString& caption);

  void RenderImage();
  void DrawPoints(int skip);
  void DrawTriangles();
  void DrawPoint(int index, bool selected);
  // Renders, draws points or mesh and shows the result.
  void Redraw(int skip = 0);

  void ConvertTo24Bit();
  void ConvertToGrayscale();
  void MirrorImage();
  void ResizeImage();
  void RotateImage();
  // After a picture command changed the picture (counts a change, refreshes).
  void PictureChanged();
  // After undo (-1) or redo (+1) of the main window.
  void AfterUndoRedo(int direction);

  // Picture position of a viewport position, and the reverse for markers.
  QPoint ScreenToPicture(QPoint p) const;
  QPoint PictureToScreen(int x, int y) const;
  int HitRadius() const;
  // Whether the mouse is over the picture, and the suggestion (0-based) it points at there in
  // point mode, off every marker, or -1.
  bool MouseOver = false;
  int SuggestionUnderMouse() const;

  // The window's frame (QMdiSubWindow) or the widget itself.
  QWidget* Frame() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void UpdateScrollRanges();
  void EnsureBackBuffer();
  bool AskToSaveChanges();
  void DrawMarker(QPainter& painter, QPoint at, int index, bool selected);
  void DrawSuggestions(QPainter& painter);
  void MarkMouseOver();

  TMainForm* Main;
  bool painting_enabled_ = true;
  bool close_agreed_ = false;
  bool needs_render_ = true;
  bool overlay_only_ = false;
  int render_skip_ = 0;
  int overlay_index_ = 0;
  int wheel_zoom_ = 0;  // wheel turn not yet used for a zoom step
  bool overlay_selected_ = false;
  // The drag under way: the points and the picture position when the button went down,
  // and whether its point history entry is recorded yet.
  std::vector<TPointPair> drag_start_;
  QPoint drag_origin_;
  bool drag_recorded_ = false;
  // A Shift-drag begun off every marker: it moves the whole set and adds nothing.
  bool moving_all_ = false;
  // The pair the press placed (Added) or took up, for snap to match when it is dropped.
  int snap_index_ = 0;
  bool snap_added_ = false;
  // The suggestion a right button press went down on, and where: released there, it is
  // rejected; moved, the press was a pan.
  int ghost_press_ = -1;
  QPoint ghost_press_at_;
};

// Marker colour of pair index i (1-based), by i modulo 4.
QColor MarkerColor(int index);

// Radius in screen pixels of a suggestion's ghost ring.
constexpr int kGhostRadius = 5;
// Where the score labels of ghosts at Centres go, of the given Sizes, inside Bounds (null:
// anywhere): a label covers no ring and no label placed before it, or has a null rectangle
// and is left out.
std::vector<QRect> PlaceGhostLabels(const std::vector<QPoint>& centres,
                                    const std::vector<QSize>& sizes, const QRect& bounds = QRect());

}  // namespace tweenix
