/*
 * Tests when the support dialog appears and how its check box is stored in the "ShowPleaseSupport"
 * setting. The tests share the global Setup object: one replaces it to reread the settings file,
 * another removes it, and the fixture puts it back. Dialog handlers are registered before the call
 * that opens the dialog, because that call blocks until it closes.
 */
#include "workspace/support_dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "modal_driver.h"
#include "workspace/main_form.h"
#include "workspace/program_setup.h"

namespace tweenix {
namespace {

constexpr char kKey[] = "Software\\Orrelwick\\Tweenix";

class SupportDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tweenix::Setup) InitSetup(kKey);
  }
  // A test may leave Setup null, so it is created again before the setting is switched back on for
  // the next test.
  void TearDown() override {
    if (!tweenix::Setup) InitSetup(kKey);
    tweenix::Setup->WriteBool("ShowPleaseSupport", true);
  }
};

// For "menu, switched off" the stored 0 opens the box unticked, the user ticks it, and true must
// be stored. For "start, switched off" no dialog opens and the stored false must remain.
TEST_F(SupportDialogTest, SettingDecidesAtStartAndTheBoxIsWrittenBack) {
  struct Case {
    const char* what;
    int stored;   // -1: no value yet
    bool always;  // from the menu
    bool shown;
    bool ticked;  // the box as the dialog opens
    bool tick;    // the box as the user leaves it
  } cases[] = {
      {"first start", -1, false, true, true, false},
      {"start, switched on", 1, false, true, true, true},
      {"start, switched off", 0, false, false, false, false},
      {"menu, switched off", 0, true, true, false, true},
      {"menu, switched on", 1, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InitSetup(kKey);
    if (c.stored >= 0)
      tweenix::Setup->WriteBool("ShowPleaseSupport", c.stored == 1);
    else
      tweenix::Setup->WriteString("ShowPleaseSupport",
                                  "");  // a value of another type reads as missing
    bool seen = false;
    if (c.shown) {
      WhenModal<TPleaseSupportForm>([&](TPleaseSupportForm& d) {
        seen = true;
        EXPECT_EQ(d.windowTitle(), "Please support Tweenix");
        EXPECT_EQ(d.Label4->toolTip(), "https://support.example/how");
        EXPECT_EQ(d.CheckBox1->isChecked(), c.ticked);
        d.CheckBox1->setChecked(c.tick);
        d.CloseButton->click();
      });
    }
    EXPECT_EQ(ShowSupportDialog("https://support.example/how", c.always), c.shown);
    EXPECT_EQ(seen, c.shown);
    // The stored value counts just when no dialog was shown, so the -1 of the first start never
    // decides here.
    const bool expected = c.shown ? c.tick : (c.stored != 0);
    // The default is the opposite of the expected value, so a missing setting fails the check.
    EXPECT_EQ(tweenix::Setup->ReadBool("ShowPleaseSupport", !expected), expected);
    // The value reaches the settings file, not only the holder in memory.
    InitSetup(kKey);
    EXPECT_EQ(tweenix::Setup->ReadBool("ShowPleaseSupport", !expected), expected);
  }
}

TEST_F(SupportDialogTest, WithoutSettingsShownAlwaysAndNothingSaved) {
  // With false on file, a dialog that still appears with its box ticked shows that the stored
  // value was not used.
  tweenix::Setup->WriteBool("ShowPleaseSupport", false);
  QFile file(QString::fromStdString(tweenix::Setup->FilePath()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray before = file.readAll();
  file.close();
  tweenix::Setup.reset();
  for (bool always : {false, true}) {
    bool seen = false;
    WhenModal<TPleaseSupportForm>([&](TPleaseSupportForm& d) {
      seen = true;
      EXPECT_TRUE(d.CheckBox1->isChecked());
      d.CheckBox1->setChecked(true);
      QTest::keyClick(&d, Qt::Key_Escape);
    });
    EXPECT_TRUE(ShowSupportDialog("https://support.example/how", always));
    EXPECT_TRUE(seen);
  }
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), before);
}

TEST_F(SupportDialogTest, MenuCommandShowsTheStoredState) {
  TMainForm form;
  // Written after the form is built, so the unticked box shows that the command reads the setting
  // when it runs.
  tweenix::Setup->WriteBool("ShowPleaseSupport", false);
  bool seen = false;
  WhenModal<TPleaseSupportForm>([&](TPleaseSupportForm& d) {
    seen = true;
    EXPECT_FALSE(d.CheckBox1->isChecked());
    EXPECT_FALSE(d.Label4->toolTip().isEmpty());
    d.CheckBox1->setChecked(true);
    QTest::keyClick(d.CloseButton, Qt::Key_Return);
  });
  form.Action("SupportItem")->trigger();
  EXPECT_TRUE(seen);
  EXPECT_TRUE(tweenix::Setup->ReadBool("ShowPleaseSupport", false));
}

}  // namespace
}  // namespace tweenix
