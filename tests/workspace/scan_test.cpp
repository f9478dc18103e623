#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <functional>

#include "devices/scan_test_env.h"
#include "devices/ui/scan_dialog.h"
#include "formats/builtin_loaders.h"
#include "modal_driver.h"
#include "widgets/message_dialogs.h"
#include "workspace/main_form.h"
#include "workspace/mdi_child.h"
#include "workspace/program_setup.h"

namespace tweenix {
namespace {

// Runs the event loop until Condition holds or a generous limit passes; false then.
bool WaitFor(const std::function<bool()>& condition) {
  // The condition is checked before the clock and before events are handled, so one that already
  // holds returns at once with events still queued. Callers that depend on those events call
  // processEvents afterwards. The 1 ms sleep keeps the loop from using a whole core.
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > 30000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

// Chooses Value in the combo box editor of an option, as a user would.
void Choose(TScanDialog& dialog, const char* option, const char* value) {
  // The ASSERT macros leave this helper, not the test that called it: a missing option or value is
  // recorded and the test goes on. The editor is looked up on each call, since a choice can change
  // which options have one.
  auto* combo = qobject_cast<QComboBox*>(dialog.Editor(option));
  ASSERT_NE(combo, nullptr) << option;
  const int index = combo->findText(value);
  ASSERT_GE(index, 0) << value;
  combo->setCurrentIndex(index);
  // setCurrentIndex does not emit activated, which Qt reserves for a choice by the user, so it is
  // sent by hand.
  emit combo->activated(index);
  QApplication::processEvents();  // the dialog describes the options again
}

void SetNumber(TScanDialog& dialog, const char* option, double value) {
  auto* spin = qobject_cast<QDoubleSpinBox*>(dialog.Editor(option));
  ASSERT_NE(spin, nullptr) << option;
  // Qt clamps a number outside the spin box's range without an error, so tests must pass values
  // the device accepts.
  spin->setValue(value);
  QApplication::processEvents();
}

void ClickScan(TScanDialog& dialog) { dialog.findChild<QPushButton*>("ScanButton")->click(); }

// Scans and waits for the end; a dialog a failed scan left open is closed, so that the
// command under test returns and the test can report what went wrong.
void ScanAndClose(TScanDialog& dialog) {
  ClickScan(dialog);
  EXPECT_TRUE(WaitFor([&] { return !dialog.Scanning(); }));
  // Events still queued when Scanning() turns false are handled before the dialog's visibility is
  // judged.
  QApplication::processEvents();
  if (dialog.isVisible()) {
    ADD_FAILURE() << "the scan did not finish the acquisition";
    dialog.reject();
  }
}

// A scan that takes minutes: small reads, each after a pause, so that a cancel always
// comes in the middle of it.
void MakeSlow(TScanner& scanner) {
  // The pairs are applied in order, so each switch, such as "read-limit", is on before its number
  // is set.
  for (const auto& [n, v] :
       std::vector<std::pair<std::string, std::string>>{{"resolution", "600"},
                                                        {"read-limit", "yes"},
                                                        {"read-limit-size", "512"},
                                                        {"read-delay", "yes"},
                                                        {"read-delay-duration", "10000"}})
    scanner.SetOptionText(n, v);
}

class ScanWorkspace : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, but TearDown still runs and then finds form null.
    if (!UseTestScanners()) GTEST_SKIP() << TestScannerSkipReason();
    RegisterBuiltinLoaders();
    asked.clear();
    // The hook captures this fixture, so TearDown has to remove it before the fixture is
    // destroyed. Answering mrNo at once keeps a question from waiting for a user.
    SetMessageHook([this](const QString& text, TMsgDlgType) {
      asked << text;
      return mrNo;
    });
    if (tweenix::Setup) tweenix::Setup->WriteString("ScanSource", "");
    {
      // This session ends with the block, before the main window exists and before a test starts
      // its own session.
      TScanSession session;
      for (const char* name : {"test:0", "test:1"}) OpenTestScanner(session, name);
    }
    form = std::make_unique<TMainForm>();
    form->setWindowState(Qt::WindowNoState);
    form->resize(1000, 800);
    form->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    if (form)
      for (TMDIChild* c : form->ImageWindows()) c->Changes = 0;
    // The form goes before the hook, so a message raised while it is destroyed still reaches the
    // hook. Changes was set to 0 first because a scanned picture counts as changed.
    form.reset();
    SetMessageHook(nullptr);
    if (tweenix::Setup) tweenix::Setup->WriteString("ScanSource", "");
  }

  std::unique_ptr<TMainForm> form;
  QStringList asked;
};

TEST_F(ScanWorkspace, AcquiredColourPageOpensAsAPictureWindow) {
  ASSERT_TRUE(form->Action("ActionScan")->isEnabled());
  QString device;
  WhenModal<TScanDialog>([&](TScanDialog& dialog) {
    device = dialog.findChild<QLabel*>()->text();
    Choose(dialog, "mode", "Color");
    Choose(dialog, "test-picture", "Color pattern");
    SetNumber(dialog, "resolution", 25);
    SetNumber(dialog, "br-x", 80);
    SetNumber(dialog, "br-y", 100);
    ScanAndClose(dialog);
  });
  form->Action("ActionScan")->trigger();
  EXPECT_TRUE(asked.isEmpty()) << asked.join("|").toStdString();
  EXPECT_TRUE(device.endsWith("test:0")) << device.toStdString();
  QList<TMDIChild*> windows = form->ImageWindows();
  ASSERT_EQ(windows.size(), 1);
  TMDIChild* c = windows[0];
  // Named as a pasted picture would be.
  EXPECT_EQ(c->FileName, QDir(form->ImagePath).filePath("Image1"));
  EXPECT_EQ(c->ImageNumber, 1);
  EXPECT_EQ(c->Changes, 1);
  EXPECT_EQ(c->Bitmap.Width, 78);
  EXPECT_EQ(c->Bitmap.Height, 98);
  ASSERT_EQ(c->Bitmap.PixelFormat, pf24bit);
  const uint8_t* red = c->Bitmap.PixelPtr(4, 36);
  EXPECT_EQ(red[0], 0);
  EXPECT_EQ(red[1], 0);
  EXPECT_EQ(red[2], 255);
}

TEST_F(ScanWorkspace, GreyPageIsAGreyPictureBesideTheFirst) {
  TMDIChild* first = form->CreateImageWindow("first", 10, 10, pf24bit);
  first->ImageNumber = 1;
  WhenModal<TScanDialog>([&](TScanDialog& dialog) {
    Choose(dialog, "mode", "Gray");
    Choose(dialog, "test-picture", "Solid white");
    SetNumber(dialog, "resolution", 20);
    ScanAndClose(dialog);
  });
  form->Action("ActionScan")->trigger();
  QList<TMDIChild*> windows = form->ImageWindows();
  ASSERT_EQ(windows.size(), 2);
  TMDIChild* scanned = windows[0] == first ? windows[1] : windows[0];
  EXPECT_EQ(scanned->FileName, QDir(form->ImagePath).filePath("Image2"));
  EXPECT_EQ(scanned->ImageNumber, 2);
  ASSERT_EQ(scanned->Bitmap.PixelFormat, pf8bit);
  EXPECT_TRUE(scanned->Bitmap.IsGrayScale());
  EXPECT_EQ(scanned->Bitmap.PixelPtr(0, 0)[0], 255);
}

TEST_F(ScanWorkspace, DeviceErrorIsShownInItsWordsAndOpensNothing) {
  bool open_after = false;
  WhenModal<TScanDialog>([&](TScanDialog& dialog) {
    Choose(dialog, "read-return-value", "SANE_STATUS_JAMMED");
    // ScanAndClose would report a failure here, because a failed scan is expected to leave the
    // dialog open.
    ClickScan(dialog);
    EXPECT_TRUE(WaitFor([&] { return !dialog.Scanning(); }));
    QApplication::processEvents();
    open_after = dialog.isVisible();
    dialog.reject();
  });
  form->Action("ActionScan")->trigger();
  EXPECT_TRUE(open_after);  // the user may change something and try again
  EXPECT_EQ(asked, QStringList{"Document feeder jammed."});
  EXPECT_TRUE(form->ImageWindows().isEmpty());
}

TEST_F(ScanWorkspace, ChosenSourceIsKeptAndUsed) {
  QStringList listed;
  WhenModal<QDialog>([&](QDialog& dialog) {
    auto* list = dialog.findChild<QListWidget*>("SourceList");
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < list->count(); ++i) listed << list->item(i)->text();
    // Row 1 is the second source, "test:1", so the result differs from the "test:0" used when
    // nothing was chosen.
    list->setCurrentRow(1);
    dialog.accept();
  });
  form->Action("FileSelectTWAINsourceItem")->trigger();
  EXPECT_EQ(listed,
            (QStringList{"Noname frontend-tester (test:0)", "Noname frontend-tester (test:1)"}));
  ASSERT_TRUE(tweenix::Setup);
  EXPECT_EQ(tweenix::Setup->ReadString("ScanSource", ""), "test:1");
  QString device;
  WhenModal<TScanDialog>([&](TScanDialog& dialog) {
    device = dialog.findChild<QLabel*>()->text();
    // No scan is needed: the label already tells which device was opened, and rejecting must leave
    // no picture window.
    dialog.reject();
  });
  form->Action("ActionScan")->trigger();
  EXPECT_TRUE(device.endsWith("test:1")) << device.toStdString();
  EXPECT_TRUE(form->ImageWindows().isEmpty());
}

TEST_F(ScanWorkspace, ASourceThatCannotBeOpenedSaysSo) {
  ASSERT_TRUE(tweenix::Setup);
  tweenix::Setup->WriteString("ScanSource", "test:9");
  // No dialog handler is registered, since opening the device fails before there is a dialog to
  // drive.
  form->Action("ActionScan")->trigger();
  ASSERT_EQ(asked.size(), 1);
  // Just the start is compared; the reason after the device name is left open.
  EXPECT_TRUE(asked[0].startsWith("Unable to open Data Source\ntest:9: "))
      << asked[0].toStdString();
}

// The dialog on its own, with a scanner the test holds.
class ScanDialogTest : public ScanWorkspace {};

TEST_F(ScanDialogTest, FeederPagesPendingComeInOneScan) {
  TScanSession session;
  auto owned = OpenTestScanner(session, "test:0");
  TScanner& scanner = *owned;
  scanner.SetOptionText("source", "Automatic Document Feeder");
  scanner.SetOptionText("resolution", "10");
  // Seven of the test feeder's ten sheets go first, so three are pending.
  std::atomic<bool> no{false};
  // The callback ignores these seven pages, leaving 10 - 7 = 3 in the feeder for the dialog.
  scanner.Scan([](TLinearBitmap&) {}, nullptr, no, 7);
  TScanDialog dialog(scanner);
  std::vector<TLinearBitmap> pages;
  // OnPage is set before the scan starts, and moves each page out of the dialog's hands.
  dialog.OnPage = [&](TLinearBitmap& page) { pages.push_back(std::move(page)); };
  dialog.show();
  dialog.StartScan();
  ASSERT_TRUE(WaitFor([&] { return !dialog.Scanning(); }));
  QApplication::processEvents();
  EXPECT_EQ(pages.size(), 3u);
  EXPECT_EQ(dialog.PagesDelivered(), 3);
  // The dialog was never closed by the test, so Accepted shows that it ends itself after a
  // successful scan.
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(asked.isEmpty());
}

TEST_F(ScanDialogTest, CancelStopsTheScanKeepsTheInterfaceAliveAndDeliversNothing) {
  TScanSession session;
  {
    // Inside this block the dialog is declared after the scanner it refers to, so it is destroyed
    // first. Both are gone when the device is opened again below.
    auto owned = OpenTestScanner(session, "test:0");
    TScanner& scanner = *owned;
    MakeSlow(scanner);
    TScanDialog dialog(scanner);
    int pages = 0;
    dialog.OnPage = [&](TLinearBitmap&) { ++pages; };
    dialog.show();
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(1);
    ClickScan(dialog);
    auto* bar = dialog.findChild<QProgressBar*>("ScanProgress");
    // A value above 0 proves that data has arrived, so the cancel below falls in the middle of the
    // scan.
    ASSERT_TRUE(WaitFor([&] { return bar->value() > 0; }));
    ASSERT_TRUE(dialog.Scanning());
    // The user-interface thread kept running while the device was read.
    EXPECT_GT(ticks, 0);
    EXPECT_FALSE(dialog.findChild<QPushButton*>("ScanButton")->isEnabled());
    dialog.findChild<QPushButton*>("CancelScanButton")->click();
    ASSERT_TRUE(WaitFor([&] { return !dialog.Scanning(); }));
    QApplication::processEvents();
    EXPECT_EQ(pages, 0);
    // Cancelling a scan differs from closing: the dialog stays open and can scan again.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.findChild<QPushButton*>("ScanButton")->isEnabled());
    EXPECT_EQ(dialog.findChild<QLabel*>("ScanStatus")->text(), "Scan cancelled");
    EXPECT_TRUE(asked.isEmpty());
  }
  // The acquisition over, the device is free again.
  EXPECT_NO_THROW(TScanner(session, "test:0"));
}

TEST_F(ScanDialogTest, ClosingDuringAScanCancelsIt) {
  TScanSession session;
  auto owned = OpenTestScanner(session, "test:0");
  TScanner& scanner = *owned;
  MakeSlow(scanner);
  TScanDialog dialog(scanner);
  int pages = 0;
  dialog.OnPage = [&](TLinearBitmap&) { ++pages; };
  dialog.show();
  dialog.StartScan();
  ASSERT_TRUE(dialog.Scanning());
  dialog.findChild<QPushButton*>("CloseButton")->click();
  // No events are handled between the click and this check, so closing has to wait for the scan to
  // stop before it returns.
  EXPECT_FALSE(dialog.Scanning());
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(pages, 0);
}

TEST_F(ScanDialogTest, MainAndAdvancedOptionsFollowTheDevice) {
  TScanSession session;
  auto owned = OpenTestScanner(session, "test:0");
  TScanner& scanner = *owned;
  TScanDialog dialog(scanner);
  for (const char* name : {"source", "mode", "resolution", "tl-x", "tl-y", "br-x", "br-y", "depth",
                           "test-picture", "read-return-value"})
    EXPECT_NE(dialog.Editor(name), nullptr) << name;
  // Three-pass order only exists for a three-pass colour scan.
  EXPECT_EQ(dialog.Editor("three-pass-order"), nullptr);
  // Editor gives null for an option that does not apply at the moment. Colour mode makes
  // "three-pass" available, and ticking that brings in "three-pass-order", so the steps must keep
  // this order.
  Choose(dialog, "mode", "Color");
  auto* three = qobject_cast<QCheckBox*>(dialog.Editor("three-pass"));
  ASSERT_NE(three, nullptr);
  three->setChecked(true);
  QApplication::processEvents();
  EXPECT_NE(dialog.Editor("three-pass-order"), nullptr);
  // The value is read back from the scanner, not the editor, to show that the change reached the
  // device.
  EXPECT_EQ(scanner.ValueText(*scanner.FindOption("three-pass")), "yes");
  SetNumber(dialog, "resolution", 150);
  EXPECT_EQ(scanner.ValueText(*scanner.FindOption("resolution")), "150");
}

}  // namespace
}  // namespace tweenix
