#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <algorithm>

#include "foundation/texts.h"
#include "imaging/ui/color_mapper_form.h"
#include "project/project_rules.h"
#include "workspace/main_form.h"
#include "workspace/mdi_child.h"
#include "workspace/preview_panel.h"
#include "workspace/program_setup.h"

// The main window's frame around the pictures: status bar, the workspace and its layouts (Window
// menu), the preview panel, and which commands are enabled.

namespace tweenix {

namespace {
QString Text(int id) { return QString::fromStdString(LoadStr(id)); }
}  // namespace

void TMainForm::BuildPreviewPanel() {
  PreviewPanel = new TPreviewPanel(this);
  PreviewPanel->Source = [this] {
    TPreviewPanel::TSource source;
    source.Project = &Project;
    if (TMDIChild* one = WindowByNumber(1)) source.Image1 = &one->Bitmap;
    if (TMDIChild* two = WindowByNumber(2)) source.Image2 = &two->Bitmap;
    return source;
  };
  addDockWidget(Qt::RightDockWidgetArea, PreviewPanel);
  PreviewPanel->hide();
  QAction* toggle = PreviewPanel->toggleViewAction();
  toggle->setObjectName("PreviewItem");
  toggle->setText(Text(sMenuPreview));
  toggle->setStatusTip(Text(sHintPreview));
  toggle->setToolTip(Text(sHintPreview));
  WindowMenu->addSeparator();
  WindowMenu->addAction(toggle);
  Actions.insert("PreviewItem", toggle);
}

void TMainForm::RestorePreviewPanel() {
  if (!Setup) return;
  PreviewPanel->LoadSettings();
  const int area = Setup->ReadInteger("PreviewArea", Qt::RightDockWidgetArea);
  for (Qt::DockWidgetArea a : {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea,
                               Qt::TopDockWidgetArea, Qt::BottomDockWidgetArea})
    if (area == a) addDockWidget(a, PreviewPanel);
  if (Setup->ReadBool("PreviewFloating", false)) {
    PreviewPanel->setFloating(true);
    const QStringList g =
        QString::fromStdString(Setup->ReadString("PreviewGeometry", "")).split(',');
    if (g.size() == 4) {
      const QRect r(g[0].toInt(), g[1].toInt(), g[2].toInt(), g[3].toInt());
      if (r.width() > 0 && r.height() > 0) PreviewPanel->setGeometry(r);
    }
  }
  PreviewPanel->setVisible(Setup->ReadBool("PreviewVisible", false));
}

void TMainForm::SavePreviewPanel() {
  if (!Setup || !PreviewPanel) return;
  PreviewPanel->SaveSettings();
  Setup->WriteInteger("PreviewArea", dockWidgetArea(PreviewPanel));
  Setup->WriteBool("PreviewFloating", PreviewPanel->isFloating());
  const QRect r = PreviewPanel->geometry();
  Setup->WriteString(
      "PreviewGeometry",
      QString("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString());
}

void TMainForm::PreviewChanged() {
  if (PreviewPanel && !destroying_) PreviewPanel->ProjectChanged();
}

void TMainForm::BuildStatusBar() {
  const int widths[4] = {300, 100, 120, 20};
  for (int i = 0; i < 4; ++i) {
    Panels[i] = new QLabel(this);
    Panels[i]->setObjectName(QString("StatusPanel%1").arg(i));
    Panels[i]->setMinimumWidth(widths[i]);
    if (i < 3) Panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusBar()->addWidget(Panels[i], i == 0 ? 1 : 0);
  }
  // Menu hints go into panel 0 rather than over the whole bar.
  connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& text) {
    if (!text.isEmpty()) {
      Panels[0]->setText(text);
      statusBar()->clearMessage();
    }
  });
}

bool TMainForm::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip) {
    const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
    if (!tip.isEmpty()) {
      Panels[0]->setText(tip);
      shown_hint_ = tip;
    } else if (!shown_hint_.isEmpty() && Panels[0]->text() == shown_hint_) {
      Panels[0]->clear();
      shown_hint_.clear();
    }
    return true;
  }
  return QMainWindow::event(event);
}

void TMainForm::SetStatusPanel(int panel, const QString& text) {
  if (panel >= 0 && panel < 4) Panels[panel]->setText(text);
}

QString TMainForm::StatusPanelText(int panel) const {
  return (panel >= 0 && panel < 4) ? Panels[panel]->text() : QString();
}

void TMainForm::ShowStatus(const QString& text) {
  Panels[0]->setText(text);
  Panels[0]->repaint();
}

void TMainForm::ShowProgress(int percent) {
  ShowStatus(percent >= 100 ? QString() : QString::number(percent) + "%");
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  UpdateWorkspaceSize();
  // A pair laid out by the program follows the workspace (the window manager maximises
  // the main window only after a project from the command line has opened), until the
  // user moves or sizes a window.
  QMetaObject::invokeMethod(
      this, [this] { FollowWorkspace(); }, Qt::QueuedConnection);
  // Panel 0 takes what the others leave, but never less than 120 pixels.
  Panels[0]->setMinimumWidth(std::max(120, width() - 100 - 120 - 20 - 40));
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  // Not while the workspace is taken down: its viewport is no longer asked then.
  if (!destroying_ && Mdi && event->type() == QEvent::Resize && watched == Mdi->viewport())
    QMetaObject::invokeMethod(
        this, [this] { FollowWorkspace(); }, Qt::QueuedConnection);
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::FollowWorkspace() {
  UpdateWorkspaceSize();
  if (StillAsArranged()) {
    ArrangeSideBySide();
    return;
  }
  const QList<TMDIChild*> windows = ImageWindows();
  const bool tiled = !windows.isEmpty() && windows.size() == tiled_.size() &&
                     std::all_of(windows.begin(), windows.end(), [this](TMDIChild* c) {
                       return tiled_.contains(c) && tiled_.value(c) == c->Frame()->geometry();
                     });
  if (tiled) {
    TileWindows(tiled_vertical_);
    return;
  }
  const QRect area(QPoint(0, 0), Mdi->viewport()->size());
  if (area.isEmpty()) return;
  for (TMDIChild* c : windows) {
    QWidget* f = c->Frame();
    if (f->isMinimized() || f->isMaximized() || area.contains(f->geometry())) continue;
    QRect g(f->geometry().topLeft(), f->geometry().size().boundedTo(area.size()));
    if (g.right() > area.right()) g.moveRight(area.right());
    if (g.bottom() > area.bottom()) g.moveBottom(area.bottom());
    g.moveTopLeft(QPoint(std::max(g.left(), 0), std::max(g.top(), 0)));
    f->setGeometry(g);
  }
}

void TMainForm::UpdateWorkspaceSize() {
  WorkspaceWidth = Mdi->viewport()->width();
  WorkspaceHeight = Mdi->viewport()->height();
}

void TMainForm::UpdateMenus() {
  PreviewChanged();
  const QList<TMDIChild*> windows = ImageWindows();
  const bool has_window = !windows.isEmpty();
  // No picture left whose position or size the panels could show.
  if (!has_window) {
    SetStatusPanel(1, QString());
    SetStatusPanel(2, QString());
  }
  const bool two = ImageWindowCount > 1 && windows.size() > 1;
  TMDIChild* active = ActiveChild();
  auto enable = [&](const char* name, bool on) {
    if (QAction* a = Action(name)) a->setEnabled(on && !Unavailable.contains(name));
  };
  enable("ReloadImage", has_window && active && active->FromFile);
  for (const char* name : {"FilePrintItem", "FileSaveImageItem", "FileSaveImageAsItem", "EditCopy1",
                           "Deletepoint1", "AddCornerPointsItem", "PointSetModeAction",
                           "ZoomModeAction", "FileCloseItem", "Updatescreen1", "WindowTileItem",
                           "WindowCascadeItem", "WindowMinimizeItem", "Zoomin1", "Zoomout1"})
    enable(name, has_window);
  ImageMenu->setEnabled(has_window);
  ImageMenu->menuAction()->setEnabled(has_window);
  for (const char* name :
       {"Switchimages1", "AccommodateImagesAction", "AutoAccommodateAction", "RunAction",
        "TestAction", "SaveFrames1", "TriangleModeAction", "SuggestPointsItem"})
    enable(name, two);
  const bool not_palette = has_window && active && active->ImageType != itPalette;
  ImageFiltersMenu->menuAction()->setEnabled(not_palette);
  enable("ImageColorMapperItem", not_palette);
  enable("ColorCorrectionItem", not_palette);
  UpdateUndoRedo();
  UpdateProjectModified();
}

void TMainForm::UpdateColorMenus(TMDIChild* child) {
  if (!child) return;
  if (QAction* a = Action("ImageGrayscale")) a->setEnabled(child->ImageType != itGray);
  if (QAction* a = Action("Image24bit")) a->setEnabled(child->ImageType != itColor);
}

void TMainForm::Updatescreen1Click() {
  update();
  RepaintAll(0);
}

int TMainForm::CommonZoom(QSize cell) const {
  const QList<TMDIChild*> windows = ImageWindows();
  if (windows.isEmpty()) return 1;
  QSize picture, extra;
  for (TMDIChild* c : windows) {
    picture = picture.expandedTo(QSize(c->Bitmap.Width, c->Bitmap.Height));
    extra = extra.expandedTo(c->FrameExtra());
  }
  for (int k = 1; k < 16; ++k) {
    const QSize shown = k == 1 ? picture : QSize(picture.width() / k, picture.height() / k);
    if (shown.width() + extra.width() <= cell.width() &&
        shown.height() + extra.height() <= cell.height())
      return k == 1 ? 1 : -k;
  }
  return -16;
}

void TMainForm::ArrangeSideBySide() {
  QList<TMDIChild*> windows = ImageWindows();
  if (windows.size() != 2) return;
  std::sort(windows.begin(), windows.end(),
            [](TMDIChild* a, TMDIChild* b) { return a->ImageNumber < b->ImageNumber; });
  UpdateWorkspaceSize();
  const QSize cell(WorkspaceWidth / 2, WorkspaceHeight);
  for (TMDIChild* c : windows) c->Frame()->showNormal();
  const int zoom = CommonZoom(cell);
  QSize size;
  for (TMDIChild* c : windows) {
    c->SetZoom(zoom);
    size = size.expandedTo(c->FittedFrameSize());
  }
  size = size.boundedTo(cell);
  arranged_.clear();
  tiled_.clear();
  for (int i = 0; i < 2; ++i) {
    const QRect place(QPoint(i * size.width(), 0), size);
    windows[i]->Frame()->setGeometry(place);
    arranged_.insert(windows[i], place);
  }
}

bool TMainForm::StillAsArranged() const {
  const QList<TMDIChild*> windows = ImageWindows();
  if (windows.size() != 2 || arranged_.size() != 2) return false;
  for (TMDIChild* c : windows)
    if (!arranged_.contains(c) || arranged_.value(c) != c->Frame()->geometry() ||
        c->Frame()->isMinimized() || c->Frame()->isMaximized())
      return false;
  return true;
}

void TMainForm::WindowTileItemClick() {
  if (ImageWindows().isEmpty()) return;
  TileWindows(TileVertical);
  TileVertical = !TileVertical;
}

void TMainForm::TileWindows(bool vertical) {
  // Side by side or one above the other; the pictures take one zoom at which each shows
  // whole in its part when that is possible.
  QList<TMDIChild*> windows = ImageWindows();
  if (windows.isEmpty()) return;
  std::sort(windows.begin(), windows.end(),
            [](TMDIChild* a, TMDIChild* b) { return a->ImageNumber < b->ImageNumber; });
  const QSize area = Mdi->viewport()->size();
  const int n = windows.size();
  const QSize cell =
      vertical ? QSize(area.width() / n, area.height()) : QSize(area.width(), area.height() / n);
  for (TMDIChild* c : windows) c->Frame()->showNormal();
  const int zoom = CommonZoom(cell);
  arranged_.clear();
  tiled_.clear();
  tiled_vertical_ = vertical;
  for (int i = 0; i < n; ++i) {
    const QPoint at = vertical ? QPoint(i * cell.width(), 0) : QPoint(0, i * cell.height());
    windows[i]->Frame()->setGeometry(QRect(at, cell));
    windows[i]->SetZoom(zoom);
    tiled_.insert(windows[i], windows[i]->Frame()->geometry());
  }
}

void TMainForm::WindowCascadeItemClick() {
  // Each window steps down by a title bar and keeps the size that shows its picture, as
  // far as the workspace allows, but never less than half of it.
  const QList<TMDIChild*> windows = ImageWindows();
  const QSize area = Mdi->viewport()->size();
  const int step = std::max(16, style()->pixelMetric(QStyle::PM_TitleBarHeight));
  const QSize least(area.width() / 2, area.height() / 2);
  for (int i = 0; i < windows.size(); ++i) {
    QWidget* f = windows[i]->Frame();
    f->showNormal();
    const QPoint at(i * step, i * step);
    const QSize room = (area - QSize(at.x(), at.y())).expandedTo(QSize(1, 1));
    const QSize size = windows[i]->FittedFrameSize().expandedTo(least).boundedTo(room);
    f->setGeometry(QRect(at, size));
    f->raise();
  }
  if (!windows.isEmpty())
    Mdi->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(windows.last()->Frame()));
}

void TMainForm::WindowMinimizeItemClick() {
  QList<TMDIChild*> windows = ImageWindows();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) (*it)->Frame()->showMinimized();
}

void TMainForm::FileCloseItemClick() {
  if (TMDIChild* child = ActiveChild()) child->Frame()->close();
}

void TMainForm::Zoomin1Click() {
  if (TMDIChild* child = ActiveChild()) child->ZoomStep(1);
}

void TMainForm::Zoomout1Click() {
  if (TMDIChild* child = ActiveChild()) child->ZoomStep(-1);
}

}  // namespace tweenix
