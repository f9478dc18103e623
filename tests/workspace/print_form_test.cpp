#include "devices/ui/print_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPageSize>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <cstdlib>

#include "foundation/linear_bitmap.h"
#include "widgets/message_dialogs.h"

namespace tweenix {
namespace {

class PrintFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    picture.New(300, 200, pf24bit);
    picture.FillBytes(90);
    SetMessageHook([this](const QString& text, TMsgDlgType) {
      messages.push_back(text.toStdString());
      return static_cast<int>(mrOk);
    });
    // A PDF printer at a known page and resolution, whatever the machine has.
    QPrinter& printer = form.Printer();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setResolution(600);
    // Prepare comes after the printer settings because the expected layout carries their 600 dpi.
    // Showing the form and running the pending events then gives the preview widgets the geometry
    // that the tests read.
    form.Prepare(picture);
    form.resize(900, 700);
    form.show();
    QApplication::processEvents();
  }
  // The hook captures this fixture, so it has to be removed before the fixture is destroyed.
  void TearDown() override { SetMessageHook(nullptr); }

  // The point is in the widget's own coordinates, and the global position is derived from it at
  // the time of the call. A move event names no causing button, as Qt expects; the last argument
  // says which buttons are held.
  static void Mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
  }

  // Turns a preview pixel into a printed dot. The multiplication comes first because integer
  // division of shapeLeft by the panel width would give 0 for positions inside the page.
  int PrintedLeftFor(int shapeLeft) const {
    return form.Layout.PageWidth * shapeLeft / form.PagePanel->width();
  }

  // Members are destroyed in reverse order, so the picture outlives the form that was prepared
  // from it.
  TLinearBitmap picture;
  TPrintForm form;
  std::vector<std::string> messages;
};

TEST_F(PrintFormTest, ControlsAsLaidOut) {
  EXPECT_EQ(form.windowTitle(), "Print");
  EXPECT_EQ(form.PrintButton->toolTip(), "Print");
  EXPECT_EQ(form.PrinterSetupButton->toolTip(), "Printer setup");
  EXPECT_EQ(form.CloseButton->toolTip(), "Abort");
  EXPECT_EQ(form.FitButton->text(), "Fit");
  EXPECT_EQ(form.FitButton->toolTip(), "Fit to page");
  EXPECT_TRUE(form.CenterCheckBox->isChecked());
  EXPECT_FALSE(form.HighQualityResizeCheckBox->isChecked());
  EXPECT_FALSE(form.CheckBoxColorMatching->isChecked());
  // Nothing here offers colour management: the box says so instead of pretending.
  EXPECT_FALSE(form.CheckBoxColorMatching->isEnabled());
  EXPECT_FALSE(form.CheckBoxColorMatching->toolTip().isEmpty());
  EXPECT_EQ(form.PagePanel->toolTip(), "Drag to scale image");
  EXPECT_EQ(form.ImageShape->toolTip(), "Drag to move image");
  EXPECT_EQ(form.Layout.DpiX, 600);
  // 300 dots at 600 dpi are half an inch or 1.27 cm, and 200 dots are 0.847 cm, both shown to one
  // decimal.
  EXPECT_EQ(form.SizeLabel->text(), "1.3 cm x 0.8 cm");
}

TEST_F(PrintFormTest, SizeEditLimitsAndStep) {
  EXPECT_EQ(form.SizeEdit->minimum(), 1);
  EXPECT_EQ(form.SizeEdit->maximum(), 100000);
  EXPECT_EQ(form.SizeEdit->singleStep(), 10);
  // The width follows the kept value, not the typed one: 0 is raised to 1 percent, which prints
  // 300 * 1 / 100 = 3 dots.
  const struct {
    int typed, kept, width;
  } cases[] = {{50, 50, 150}, {0, 1, 3}, {250000, 100000, 300000}, {333, 333, 999}};
  for (const auto& c : cases) {
    form.SizeEdit->setValue(c.typed);
    EXPECT_EQ(form.SizeEdit->value(), c.kept);
    EXPECT_EQ(form.Layout.PrintWidth, c.width) << c.typed;
    EXPECT_EQ(form.Layout.PrintX, (form.Layout.PageWidth - c.width) / 2) << c.typed;
  }
  form.SizeEdit->stepUp();
  EXPECT_EQ(form.SizeEdit->value(), 343);
}

TEST_F(PrintFormTest, EnterInTheSizeBoxKeepsTheTypedSize) {
  form.SizeEdit->setFocus();
  form.SizeEdit->findChild<QLineEdit*>()->selectAll();
  QTest::keyClicks(form.SizeEdit, "2994");
  QTest::keyClick(form.SizeEdit, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(form.SizeEdit->value(), 2994);
  EXPECT_EQ(form.Layout.PrintWidth, 3 * 2994);
  EXPECT_TRUE(form.isVisible());
}

TEST_F(PrintFormTest, PreviewShowsThePageAndThePicture) {
  const TPrintLayout& l = form.Layout;
  const QRect page = form.PagePanel->geometry();
  // The page keeps its shape within a pixel, with the margin above it.
  EXPECT_EQ(page.top(), TPrintForm::PreviewMargin);
  EXPECT_NEAR(page.width() * 1.0 / page.height(), l.PageWidth * 1.0 / l.PageHeight, 0.01);
  EXPECT_EQ(page.height(), form.PreviewPanel->height() - 2 * TPrintForm::PreviewMargin);
  // 1000 percent prints 3000 by 2000 dots, which at 600 dpi is 12.7 by 8.47 cm. The preview scales
  // the dots by page.width() / PageWidth and rounds to the nearest pixel.
  form.SizeEdit->setValue(1000);
  const QRect shape = form.ImageShape->geometry();
  EXPECT_EQ(shape.width(), std::lround(page.width() * 3000.0 / l.PageWidth));
  EXPECT_EQ(shape.left(), std::lround(page.width() * double(l.PrintX) / l.PageWidth));
  EXPECT_EQ(form.SizeLabel->text(), "12.7 cm x 8.5 cm");
}

TEST_F(PrintFormTest, DragMovesAndUnchecksCentre) {
  form.SizeEdit->setValue(1000);
  const QPoint start = form.ImageShape->pos();
  // From (5, 5) to (25, -5) is 20 right and 10 up. The release must add no shift of its own.
  Mouse(form.ImageShape, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
  Mouse(form.ImageShape, QEvent::MouseMove, {25, -5}, Qt::LeftButton);
  Mouse(form.ImageShape, QEvent::MouseButtonRelease, {25, -5}, Qt::NoButton);
  EXPECT_EQ(form.ImageShape->pos(), start + QPoint(20, -10));
  EXPECT_FALSE(form.CenterCheckBox->isChecked());
  EXPECT_EQ(form.Layout.PrintX, PrintedLeftFor(start.x() + 20));
  EXPECT_EQ(form.Layout.PrintY,
            form.Layout.PageHeight * (start.y() - 10) / form.PagePanel->height());
  // A size change keeps the corner where it was dragged; checking centre again centres.
  const int x = form.Layout.PrintX;
  form.SizeEdit->setValue(500);
  EXPECT_EQ(form.Layout.PrintX, x);
  form.CenterCheckBox->click();
  EXPECT_TRUE(form.CenterCheckBox->isChecked());
  EXPECT_EQ(form.Layout.PrintX, (form.Layout.PageWidth - 1500) / 2);
  // Moving without the button held does nothing.
  const QPoint before = form.ImageShape->pos();
  Mouse(form.ImageShape, QEvent::MouseMove, {60, 60}, Qt::NoButton);
  EXPECT_EQ(form.ImageShape->pos(), before);
}

TEST_F(PrintFormTest, DragOnThePageScales) {
  // The change in percent matches the sum of both pointer offsets: (35, -15) is +30 and -20, so
  // 100 becomes 110, and (5, 60) is 0 and +55, which gives 155. The last case sums to -610 and
  // stops at the minimum of 1.
  const struct {
    QPoint to;
    int size;
  } cases[] = {{{35, -15}, 110}, {{5, 60}, 155}, {{-300, -300}, 1}};
  for (const auto& c : cases) {
    form.SizeEdit->setValue(100);
    Mouse(form.PagePanel, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    Mouse(form.PagePanel, QEvent::MouseMove, c.to, Qt::LeftButton);
    Mouse(form.PagePanel, QEvent::MouseButtonRelease, c.to, Qt::NoButton);
    EXPECT_EQ(form.SizeEdit->value(), c.size);
    EXPECT_EQ(form.Layout.PrintWidth, std::lround(300 * c.size / 100.0));
  }
}

TEST_F(PrintFormTest, FitCentresAndFillsThePage) {
  // This drag clears the centre box, so Fit has to check it again.
  Mouse(form.ImageShape, QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton);
  Mouse(form.ImageShape, QEvent::MouseMove, {-30, -30}, Qt::LeftButton);
  ASSERT_FALSE(form.CenterCheckBox->isChecked());
  form.FitButton->click();
  const TPrintLayout& l = form.Layout;
  // The smaller ratio belongs to the side that reaches the page edge first. The cast drops the
  // fraction, since rounding up could push the picture past that edge.
  const int fit = static_cast<int>(std::min(l.PageWidth / 300.0, l.PageHeight / 200.0) * 100);
  EXPECT_EQ(form.SizeEdit->value(), fit);
  EXPECT_TRUE(form.CenterCheckBox->isChecked());
  EXPECT_EQ(l.PrintX, (l.PageWidth - l.PrintWidth) / 2);
  EXPECT_EQ(l.PrintY, (l.PageHeight - l.PrintHeight) / 2);
  EXPECT_LE(l.PrintWidth, l.PageWidth);
  // One percent more would be too wide, so the fit is the largest whole percentage. The width is
  // the limiting side for a 3:2 picture on upright A4.
  EXPECT_GT(300 * (fit + 1) / 100, l.PageWidth);
}

TEST_F(PrintFormTest, PrintWritesThePdfAndCloses) {
  QTemporaryDir dir;
  const QString path = dir.filePath("picture.pdf");
  int asked = 0;
  form.RunPrintDialog = [&](QPrinter& printer) {
    ++asked;
    printer.setOutputFileName(path);
    return true;
  };
  form.PrintButtonClick();
  EXPECT_EQ(asked, 1);
  // The streamed text is evaluated only when the check fails, so front() is reached only with a
  // message in the list.
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  QFile pdf(path);
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  EXPECT_TRUE(pdf.read(5) == "%PDF-");
  EXPECT_EQ(form.windowTitle(), "Print");
  // The printer keeps the name the user chose, not the scratch file's.
  EXPECT_EQ(form.Printer().outputFileName(), path);
}

TEST_F(PrintFormTest, CancelledOrFailedPrintKeepsTheWindowOpen) {
  // False stands for a cancelled dialog, which must stay silent and not end the form as accepted.
  form.RunPrintDialog = [](QPrinter&) { return false; };
  form.PrintButtonClick();
  EXPECT_NE(form.result(), QDialog::Accepted);
  EXPECT_TRUE(messages.empty());

  QTemporaryDir dir;
  // The folder "missing" was not created in the temporary one, so the output file cannot be opened
  // there.
  const QString path = dir.filePath("missing/picture.pdf");
  form.RunPrintDialog = [&](QPrinter& printer) {
    printer.setOutputFileName(path);
    return true;
  };
  form.PrintButtonClick();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("missing/picture.pdf"), std::string::npos) << messages[0];
  EXPECT_NE(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.windowTitle(), "Print");
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Red, green, blue and yellow quarters, as a BGR picture.
const uint8_t kQuarters[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 255, 255}};

void FillQuarters(TLinearBitmap& b) {
  for (int y = 0; y < b.Height; ++y)
    for (int x = 0; x < b.Width; ++x) {
      const uint8_t* c = kQuarters[(y * 2 / b.Height) * 2 + x * 2 / b.Width];
      std::copy(c, c + 3, b.ScanLine(y) + 3 * x);
    }
}

bool Near(QRgb seen, const uint8_t* bgr) {
  return std::abs(qRed(seen) - bgr[2]) < 40 && std::abs(qGreen(seen) - bgr[1]) < 40 &&
         std::abs(qBlue(seen) - bgr[0]) < 40;
}

TEST_F(PrintFormTest, PreviewDrawsThePictureInItsBox) {
  FillQuarters(picture);
  form.Prepare(picture);
  form.FormShow();
  const struct {
    int size;
    QPoint drag;  // the box moved by this much on the preview first
  } cases[] = {{300, {}}, {1000, {}}, {1600, {}}, {1000, {-120, 90}}, {100000, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size);
    form.CenterCheckBox->setChecked(true);
    form.CenterCheckBoxClick();
    form.SizeEdit->setValue(c.size);
    if (!c.drag.isNull()) {
      Mouse(form.ImageShape, QEvent::MouseButtonPress, {40, 40}, Qt::LeftButton);
      Mouse(form.ImageShape, QEvent::MouseMove, QPoint(40, 40) + c.drag, Qt::LeftButton);
      Mouse(form.ImageShape, QEvent::MouseButtonRelease, QPoint(40, 40) + c.drag, Qt::NoButton);
    }
    // What the user sees: the page with the box on it, cut off at the page's edges.
    const QImage page = form.PagePanel->grab().toImage();
    const QRect box = form.ImageShape->geometry();
    const QRect label(form.ImageShape->mapTo(form.PagePanel, form.SizeLabel->pos()),
                      form.SizeLabel->size());
    const QRect seen = box & form.PagePanel->rect().adjusted(1, 1, -1, -1);
    ASSERT_FALSE(seen.isEmpty());
    int checked = 0;
    for (int q = 0; q < 4; ++q) {
      // The middle of the part of each quarter that lies on the page.
      const QRect quarter(box.left() + (q % 2) * box.width() / 2,
                          box.top() + (q / 2) * box.height() / 2, box.width() / 2,
                          box.height() / 2);
      const QRect shown = quarter.adjusted(2, 2, -2, -2) & seen;
      if (shown.width() < 3 || shown.height() < 3 || label.contains(shown.center())) continue;
      ++checked;
      const QRgb colour = page.pixel(shown.center());
      EXPECT_TRUE(Near(colour, kQuarters[q]))
          << "quarter " << q << " at " << shown.center().x() << "," << shown.center().y()
          << " shows " << QColor(colour).name().toStdString();
    }
    EXPECT_GE(checked, 2);
    // The navy edge of the box stays where it lies on the page.
    if (box.left() > 1 && box.top() > 1 && box.left() < page.width() - 2) {
      EXPECT_EQ(page.pixel(box.left(), box.top() + box.height() / 2) & 0xffffff, 0x000080u);
    }
  }
  // The page around the box stays white.
  form.CenterCheckBox->setChecked(true);
  form.CenterCheckBoxClick();
  form.SizeEdit->setValue(1000);
  const QImage page = form.PagePanel->grab().toImage();
  const QRect box = form.ImageShape->geometry();
  EXPECT_EQ(page.pixel(box.left() / 2, box.center().y()) & 0xffffff, 0xffffffu);
  EXPECT_EQ(page.pixel(box.center().x(), (box.bottom() + page.height()) / 2) & 0xffffff, 0xffffffu);
}

TEST_F(PrintFormTest, ReducedPictureIsSmoothed) {
  // Single-pixel black and white stripes average to grey when reduced smoothly; picking
  // pixels would show black or white.
  for (int y = 0; y < picture.Height; ++y)
    for (int x = 0; x < picture.Width * 3; ++x) picture.ScanLine(y)[x] = (x / 3) % 2 ? 255 : 0;
  form.Prepare(picture);
  form.FormShow();
  form.SizeEdit->setValue(300);
  const QRect box = form.ImageShape->rect();
  ASSERT_LT(box.width() * 3, picture.Width);
  form.SizeLabel->hide();
  const QImage shown = form.ImageShape->grab().toImage();
  for (int x = box.width() / 4; x < box.width() * 3 / 4; ++x) {
    const int grey = qGreen(shown.pixel(x, box.height() / 2));
    EXPECT_GT(grey, 80) << x;
    EXPECT_LT(grey, 175) << x;
  }
}

TEST(PrintImage, NoPictureShowsNothing) {
  TLinearBitmap empty;
  // Nothing in this test would close a dialog, so a call that opened one would not return.
  EXPECT_FALSE(PrintImage(empty));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace tweenix
