// The open dialog's preview: decoded off the GUI thread, only the newest selection shown,
// reduced to the box, errors in the box, the full view on a click.
#include "workspace/open_picture_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <fstream>

#include "formats/bitmap_loaders.h"
#include "formats/builtin_loaders.h"
#include "foundation/texts.h"
#include "modal_driver.h"
#include "widgets/message_dialogs.h"
#include "workspace/file_dialogs.h"
#include "workspace/main_form.h"
#include "workspace/mdi_child.h"

namespace tweenix {
namespace {

// Shows the dialog non-modally over a temporary folder, so the tests stay in control and decide
// when events are handled. Tests write pictures into the folder, select them and wait on a
// PreviewShown spy, since the decoded result arrives through the event loop.
class OpenPictureDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterBuiltinLoaders();
    ASSERT_TRUE(dir.isValid());
    dialog = std::make_unique<TOpenPictureDialogThread>(nullptr);
    dialog->setDirectory(dir.path());
    dialog->show();
    ASSERT_NE(dialog->Loader, nullptr);
  }

  // Writes a picture of one colour and returns its full path, the form that SelectionChanged takes
  // and PreviewShown reports.
  QString Picture(const QString& name, int w, int h, uint32_t colour = 0x3060A0) {
    TLinearBitmap b(w, h, pf24bit);
    b.Clear(colour);
    const QString path = dir.filePath(name);
    b.SaveToFile(path.toStdString());
    return path;
  }

  // Waits for the next result the panel shows; false when none came.
  bool WaitShown(QSignalSpy& spy, int count = 1) {
    // The spy's count is cumulative, so a test that waits for a second result passes 2. The wait
    // handles events and ends as soon as the count is reached; the 60 seconds only bound a
    // failure.
    return QTest::qWaitFor([&] { return spy.count() >= count; }, 60000);
  }

  QString Info() const { return dialog->InfoLabel->text(); }

  // Declared before the dialog and therefore destroyed after it, so the folder is still there
  // while the dialog shuts down.
  QTemporaryDir dir;
  std::unique_ptr<TOpenPictureDialogThread> dialog;
};

TEST_F(OpenPictureDialogTest, OnlyTheLastOfThreeQuickSelectionsIsShown) {
  // Colours as 0xBBGGRR: red, green, blue.
  const QString files[] = {Picture("a.png", 2400, 1600, 0x0000FF),
                           Picture("b.png", 2300, 1500, 0x00FF00),
                           Picture("c.png", 2200, 1400, 0xFF0000)};
  // The spy is connected before the first selection so that no result can be missed. The three
  // selections follow without handling events in between.
  QSignalSpy shown(dialog.get(), &TOpenPictureDialogThread::PreviewShown);
  for (const QString& f : files) dialog->SelectionChanged(f);
  ASSERT_TRUE(WaitShown(shown));
  // Whatever arrives afterwards must be the last file too; give a late result its chance.
  QTest::qWait(200);
  // Exactly one signal: the results for the first two files must be dropped, not shown briefly and
  // then replaced.
  ASSERT_EQ(shown.count(), 1);
  EXPECT_EQ(shown.first().first().toString(), files[2]);
  EXPECT_EQ(Info(), "2200 x 1400");
  EXPECT_EQ(dialog->PreviewFileName, files[2]);
  const QImage& p = dialog->PreviewBox->PreviewPicture;
  ASSERT_FALSE(p.isNull());
  // The middle pixel tells the files apart by content as well as by name: 0xFF0000 in 0xBBGGRR
  // order is pure blue, the colour of the third file only.
  EXPECT_EQ(p.pixelColor(p.width() / 2, p.height() / 2), QColor(0, 0, 255));
}

TEST_F(OpenPictureDialogTest, LargePictureDecodesWhileTheDialogHandlesEvents) {
  const QString big = Picture("big.png", 6000, 4000);
  QSignalSpy shown(dialog.get(), &TOpenPictureDialogThread::PreviewShown);
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  // A zero interval fires on each pass of the event loop, so the tick count shows whether the loop
  // kept turning during the decode.
  timer.start(0);
  dialog->SelectionChanged(big);
  // The selection returned at once: the decode is still ahead.
  EXPECT_EQ(Info(), "Loading...");
  EXPECT_TRUE(dialog->PreviewBox->PreviewPicture.isNull());
  EXPECT_EQ(shown.count(), 0);
  ASSERT_TRUE(WaitShown(shown));
  EXPECT_GT(ticks, 0) << "the event loop ran while the picture was decoded";
  EXPECT_EQ(Info(), "6000 x 4000");
  // The box is 157 x 145 and the width is the tighter limit: 4000 * 157 / 6000 = 104.67, rounded
  // to 105. The full-size bitmap is kept beside the reduced one.
  EXPECT_EQ(dialog->PreviewBox->PreviewPicture.size(), QSize(157, 105));
  EXPECT_EQ(dialog->FullBitmap.Width, 6000);
  EXPECT_EQ(dialog->FullBitmap.Height, 4000);
}

TEST_F(OpenPictureDialogTest, PanelSitsBesideTheListAndFollowsItsSelection) {
  const QString f = Picture("listed.bmp", 40, 30);
  QSignalSpy shown(dialog.get(), &TOpenPictureDialogThread::PreviewShown);
  // The user's road: a click on the file in the dialog's own list (or detail view).
  QAbstractItemView* list = nullptr;
  // The file dialog holds both a list and a detail view, of which one is showing; the visible one
  // is the one a user could click.
  for (auto* view : dialog->findChildren<QAbstractItemView*>())
    if (view->isVisible() && (view->objectName() == "listView" || view->objectName() == "treeView"))
      list = view;
  ASSERT_NE(list, nullptr);
  // The file system model fills in the background, so the row may not exist yet when the dialog
  // appears.
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) > 0; }));
  const QModelIndex item = list->model()->index(0, 0, list->rootIndex());
  ASSERT_EQ(item.data().toString(), "listed.bmp");
  // Item views take mouse events on their viewport, and visualRect is in viewport coordinates, so
  // the click is sent there.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(item).center());
  ASSERT_TRUE(WaitShown(shown));
  EXPECT_EQ(shown.last().first().toString(), f);
  EXPECT_EQ(Info(), "40 x 30");

  QWidget* panel = dialog->PreviewPanel;
  ASSERT_TRUE(panel->isVisible());
  // Panel and list may have different parents, so both rectangles are mapped to the dialog's
  // coordinates before they are compared.
  const QRect in_dialog(panel->mapTo(dialog.get(), QPoint(0, 0)), panel->size());
  EXPECT_TRUE(dialog->rect().contains(in_dialog)) << "panel cut off by the dialog's edge";
  const QRect list_rect(list->mapTo(dialog.get(), QPoint(0, 0)), list->size());
  EXPECT_FALSE(list_rect.intersects(in_dialog));
  EXPECT_GE(in_dialog.left(), list_rect.right());
}

TEST_F(OpenPictureDialogTest, PreviewSizes) {
  // The smaller of 157 / w and 145 / h sets the scale, and it is not raised above 1. For 10 x 1000
  // that is 0.145, so the width of 1.45 rounds to 1. The full bitmap is kept only when the preview
  // was reduced; otherwise the preview already has each pixel.
  struct Case {
    int w, h;
    QSize preview;
    bool full_kept;
  } cases[] = {
      {100, 50, {100, 50}, false},    // fits: shown unscaled
      {157, 145, {157, 145}, false},  // exactly the box
      {1000, 10, {157, 2}, true},     // 1.57 rounds to 2
      {10000, 10, {157, 1}, true},    // never below one pixel
      {10, 1000, {1, 145}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    const QString f = Picture(QString("p%1x%2.bmp").arg(c.w).arg(c.h), c.w, c.h);
    // A new spy for each case starts again at zero, so the result of the previous case can't
    // satisfy the wait.
    QSignalSpy shown(dialog.get(), &TOpenPictureDialogThread::PreviewShown);
    dialog->SelectionChanged(f);
    ASSERT_TRUE(WaitShown(shown));
    EXPECT_EQ(Info(), QString("%1 x %2").arg(c.w).arg(c.h));
    EXPECT_EQ(dialog->PreviewBox->PreviewPicture.size(), c.preview);
    EXPECT_EQ(dialog->FullBitmap.Present, c.full_kept);
  }
}

TEST_F(OpenPictureDialogTest, DamagedFileShowsItsError) {
  const QString bad = dir.filePath("bad.png");
  // The temporary stream is closed at the end of this statement, so the bytes are on disk before
  // the file is loaded.
  std::ofstream(bad.toStdString()) << "\x89PNG\r\n\x1a\n but nothing after the signature";
  std::string expected;
  // The expected text comes from loading the file directly, so the test holds the preview to the
  // loader's own message without fixing its wording. If loading did not throw, the text would stay
  // empty and the assertion below would stop the test.
  try {
    TLinearBitmap b;
    b.LoadFromFile(bad.toStdString());
  } catch (const std::exception& e) {
    expected = e.what();
  }
  ASSERT_FALSE(expected.empty());
  QSignalSpy shown(dialog.get(), &TOpenPictureDialogThread::PreviewShown);
  // A good picture goes first, so that the error has something to replace. The failed load also
  // emits PreviewShown, which is why the next wait asks for two.
  dialog->SelectionChanged(Picture("good.bmp", 20, 20));
  ASSERT_TRUE(WaitShown(shown));
  dialog->SelectionChanged(bad);
  ASSERT_TRUE(WaitShown(shown, 2));
  EXPECT_EQ(Info(), "Preview not available");
  EXPECT_EQ(dialog->PreviewBox->ErrorText.toStdString(), expected);
  EXPECT_TRUE(dialog->PreviewBox->PreviewPicture.isNull());
  EXPECT_FALSE(dialog->FullBitmap.Present);
}

TEST_F(OpenPictureDialogTest, FolderOrMissingFileClearsWithoutLoading) {
  QSignalSpy shown(dialog.get(), &TOpenPictureDialogThread::PreviewShown);
  // At 300 x 300 the picture exceeds the box, so there is a full bitmap as well as a preview for
  // the next selection to clear.
  dialog->SelectionChanged(Picture("one.bmp", 300, 300));
  ASSERT_TRUE(WaitShown(shown));
  ASSERT_FALSE(dialog->PreviewBox->PreviewPicture.isNull());
  ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
  for (const QString& path : {dir.filePath("sub"), dir.filePath("gone.bmp")}) {
    // Checked without waiting: the panel has to be cleared within the call itself.
    dialog->SelectionChanged(path);
    EXPECT_EQ(Info(), "");
    EXPECT_TRUE(dialog->PreviewBox->PreviewPicture.isNull());
    EXPECT_FALSE(dialog->FullBitmap.Present);
  }
  // A decode still under way for a file left for a folder never shows up.
  dialog->SelectionChanged(Picture("two.png", 3000, 2000));
  dialog->SelectionChanged(dir.filePath("sub"));
  QTest::qWait(300);
  // The one result counted is that of one.bmp; a second would mean the abandoned decode had still
  // been shown.
  EXPECT_EQ(shown.count(), 1);
  EXPECT_TRUE(dialog->PreviewBox->PreviewPicture.isNull());
}

TEST_F(OpenPictureDialogTest, ClickOpensTheFullPictureFittedInItsWindow) {
  const QString f = Picture("wide.bmp", 400, 100);
  QSignalSpy shown(dialog.get(), &TOpenPictureDialogThread::PreviewShown);
  dialog->SelectionChanged(f);
  ASSERT_TRUE(WaitShown(shown));
  bool seen = false;
  // Set up before the click, because the click opens a modal view and returns only once that view
  // closes. The callback closes it with Escape.
  WhenModal<TFullView>([&](TFullView& view) {
    seen = true;
    EXPECT_EQ(view.windowTitle(), f);
    const QRect r = view.PictureRect();
    // The picture is 400 x 100, a ratio of 4; the tolerance allows for sides rounded to whole
    // pixels.
    EXPECT_NEAR(double(r.width()) / r.height(), 4.0, 0.05);
    EXPECT_TRUE(view.rect().contains(r));
    view.resize(200, 300);  // taller than the picture: centred vertically
    const QRect tall = view.PictureRect();
    EXPECT_EQ(tall.width(), 200);
    // At width 200 the picture is 50 high, which leaves 250 of the 300 rows, so it starts at row
    // 125.
    EXPECT_EQ(tall.top(), (300 - 50) / 2);
    QTest::keyClick(&view, Qt::Key_Escape);
  });
  QTest::mouseClick(dialog->PreviewBox, Qt::LeftButton);
  EXPECT_TRUE(seen);
}

TEST_F(OpenPictureDialogTest, DetailColumnsAreWideEnoughForWhatTheyShow) {
  Picture("a.bmp", 100, 93);  // 27.3 KiB
  Picture("face with a long name.bmp", 300, 250);
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
  dialog->setViewMode(QFileDialog::Detail);
  auto* details = dialog->findChild<QTreeView*>("treeView");
  ASSERT_NE(details, nullptr);
  ASSERT_TRUE(details->isVisible());
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return details->model()->rowCount(details->rootIndex()) == 3; }));
  QTest::qWait(100);  // sizes and types come in after the names
  QHeaderView* header = details->header();
  for (int column = 1; column < header->count(); ++column) {
    if (header->isSectionHidden(column)) continue;
    const QString title = details->model()->headerData(column, Qt::Horizontal).toString();
    SCOPED_TRACE(title.toStdString());
    EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << "title cut off";
    for (int row = 0; row < 3; ++row) {
      const QModelIndex index = details->model()->index(row, column, details->rootIndex());
      QStyleOptionViewItem option;
      option.initFrom(details);
      option.font = details->font();
      const int needed = details->itemDelegateForIndex(index)->sizeHint(option, index).width();
      EXPECT_GE(details->columnWidth(column), needed) << index.data().toString().toStdString();
    }
  }
  // The sizes were there to be measured.
  const QModelIndex a = details->model()->index(1, 0, details->rootIndex());
  ASSERT_EQ(a.data().toString(), "a.bmp");
  EXPECT_TRUE(a.siblingAtColumn(1).data().toString().contains("KiB"));
}

TEST_F(OpenPictureDialogTest, OtherFileDialogsKeepColumnsTheUserSizes) {
  dialog.reset();  // stores the column layout the platform's dialogs share
  QFileDialog other;
  other.setOption(QFileDialog::DontUseNativeDialog);
  auto* details = other.findChild<QTreeView*>("treeView");
  ASSERT_NE(details, nullptr);
  for (int column = 0; column < details->header()->count(); ++column)
    EXPECT_EQ(details->header()->sectionResizeMode(column), QHeaderView::Interactive) << column;
}

TEST_F(OpenPictureDialogTest, EnteringAFolderKeepsTheFileTypeInSight) {
  const QStringList entries = FilterEntries(LoadFilterList(LoadStr(sKnownImageFormats)));
  ASSERT_GT(entries.size(), 2);
  auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
  auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
  ASSERT_NE(name, nullptr);
  ASSERT_NE(types, nullptr);
  // The entry of this one format, after the entry of all of them.
  const int bmp = 1 + EntryForSuffix(entries.mid(1), "bmp");
  ASSERT_GT(bmp, 0);
  struct Case {
    QString folder;
    int entry;
    bool typed;  // typed into the name box, else a double click in the list
  } cases[] = {
      {"dir.png", 0, true},  {"dir.png", bmp, true},  {"sub", bmp, true},
      {"dir.bmp", 0, false}, {"dir.png", bmp, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(
        (c.folder + (c.typed ? " typed, entry " : " clicked, entry ") + QString::number(c.entry))
            .toStdString());
    dialog->setNameFilters(entries);
    dialog->selectNameFilter(entries[c.entry]);
    // The folder among pictures of the types on offer.
    QTemporaryDir top;
    ASSERT_TRUE(QDir(top.path()).mkdir(c.folder));
    for (const char* file : {"face.png", "face.bmp"}) {
      TLinearBitmap b(4, 4, pf24bit);
      b.SaveToFile(top.filePath(file).toStdString());
    }
    dialog->setDirectory(top.path());
    if (c.typed) {
      name->setFocus();
      name->clear();
      QTest::keyClicks(name, c.folder);
      QCompleter* completer = name->completer();
      // The completions show what matches, as they do for the user.
      ASSERT_TRUE(QTest::qWaitFor([&] { return completer && completer->popup()->isVisible(); }));
      QTest::keyClick(completer->popup(), Qt::Key_Return);
    } else {
      QAbstractItemView* list = nullptr;
      for (auto* view : dialog->findChildren<QAbstractItemView*>()) {
        if (view->isVisible() &&
            (view->objectName() == "listView" || view->objectName() == "treeView"))
          list = view;
      }
      ASSERT_NE(list, nullptr);
      QModelIndex item;
      ASSERT_TRUE(QTest::qWaitFor([&] {
        for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
          item = list->model()->index(row, 0, list->rootIndex());
          if (item.data().toString() == c.folder) return true;
        }
        return false;
      }));
      // A double click: the first press, then the second.
      const QPoint at = list->visualRect(item).center();
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
      QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->directory().dirName() == c.folder; }));
    QTest::qWait(200);  // the new folder's contents arrive
    EXPECT_EQ(dialog->selectedNameFilter(), entries[c.entry]);
    EXPECT_EQ(types->currentText(), entries[c.entry]);
    ASSERT_TRUE(types->isVisible());
    // No completion list is left open (over the choice, taking the next click).
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_FALSE(name->completer() && name->completer()->popup()->isVisible());
    // Nothing else of the dialog's own lies over the choice.
    const QRect choice(types->mapToGlobal(QPoint(0, 0)), types->size());
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w != dialog.get() && w->isVisible()) {
        EXPECT_FALSE(w->frameGeometry().intersects(choice)) << w->metaObject()->className();
      }
    }
  }
}

TEST(OpenImageCommandTest, OpensThePicturesChosenInThePreviewDialog) {
  RegisterBuiltinLoaders();
  SetMessageHook([](const QString&, TMsgDlgType) { return mrNo; });
  QTemporaryDir dir;
  TLinearBitmap b(30, 20, pf24bit);
  b.Clear(0x808080);
  b.SaveToFile(dir.filePath("x.bmp").toStdString());
  auto form = std::make_unique<TMainForm>();
  form->show();
  bool seen = false;
  WhenModal<TOpenPictureDialogThread>([&](TOpenPictureDialogThread& d) {
    seen = true;
    EXPECT_NE(d.PreviewPanel, nullptr);
    EXPECT_TRUE(d.PreviewPanel->isVisible());
    d.setDirectory(dir.path());
    ChooseFile(d, dir.filePath("x.bmp"));
    QMetaObject::invokeMethod(&d, "accept");
  });
  form->ImageOpenItemClick();
  EXPECT_TRUE(seen);
  ASSERT_EQ(form->ImageWindows().size(), 1);
  EXPECT_EQ(form->ImageWindows().first()->FileName, dir.filePath("x.bmp"));
  form->close();
  form.reset();
  SetMessageHook(nullptr);
}

}  // namespace
}  // namespace tweenix
