/*
 * Checks how error text gets its full stop, how message forms choose button order, default button
 * and result, and how a label is styled as a link. The modal cases queue their input first and
 * then call exec, whose return value is the result under test.
 */
#include "widgets/message_dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <QTimer>

namespace tweenix {
namespace {

TEST(FormatErrorText, FinalPeriodOnlyAfterLettersAndDigits) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"File not found", "File not found."},
      {"Error 42", "Error 42."},
      {"Done.", "Done."},
      {"Stop!", "Stop!"},
      {"(see log)", "(see log)"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatErrorText(c.in).toStdString(), c.out) << c.in;
}

// Runs the dialog modally and presses Escape (or closes it) once it is shown.
int RunWithKey(TMessageForm& form, bool close_box) {
  // Queued before exec because exec blocks; the zero timer fires once the dialog's own event loop
  // is running.
  QTimer::singleShot(0, &form, [&form, close_box] {
    if (close_box)
      form.reject();
    else
      QTest::keyClick(&form, Qt::Key_Escape);
  });
  return form.exec();
}

TEST(MessageForm, ButtonOrderDefaultsAndEscape) {
  // The flags are given as Cancel, No, Yes, yet the buttons must come out as Yes, No, Cancel.
  TMessageForm ync("Save?", mtConfirmation, mbCancel | mbNo | mbYes);
  ASSERT_EQ(ync.Buttons().size(), 3);
  EXPECT_EQ(ync.Buttons()[0]->text(), "&Yes");
  EXPECT_EQ(ync.Buttons()[1]->text(), "&No");
  EXPECT_EQ(ync.Buttons()[2]->text(), "Cancel");
  EXPECT_EQ(ync.DefaultButton(), ync.Buttons()[0]);
  EXPECT_EQ(RunWithKey(ync, false), mrCancel);

  // Without a Cancel button Escape answers No; with neither, as in the next form, it answers OK.
  TMessageForm yn("Remove?", mtConfirmation, mbYes | mbNo);
  EXPECT_EQ(RunWithKey(yn, false), mrNo);

  TMessageForm ok("Note", mtWarning, mbOK | mbYes);
  EXPECT_EQ(ok.DefaultButton()->text(), "OK");
  EXPECT_EQ(RunWithKey(ok, false), mrOk);
  EXPECT_EQ(ok.windowTitle(), "Warning");
}

TEST(MessageForm, ChoiceResultsAreOneBased) {
  QStringList captions{"&Even", "&Odd", "Cancel"};
  TMessageForm escape("Select lines to remove:", mtConfirmation, captions, 1000);
  // Escape picks the Cancel caption, the third of three, hence 3; reject gives 0, which belongs to
  // no caption.
  EXPECT_EQ(RunWithKey(escape, false), 3);
  TMessageForm closed("Select lines to remove:", mtConfirmation, captions, 1000);
  EXPECT_EQ(RunWithKey(closed, true), 0);
  TMessageForm click("Select lines to remove:", mtConfirmation, captions, 1000);
  QTimer::singleShot(0, &click, [&click] { click.Buttons()[1]->click(); });
  EXPECT_EQ(click.exec(), 2);
}

TEST(MakeLink, LooksLikeALink) {
  QLabel label("Tweenix home");
  label.setToolTip("https://example.invalid/tweenix");
  MakeLink(&label);
  EXPECT_TRUE(label.font().underline());
  EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(Qt::blue));
  EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
}

}  // namespace
}  // namespace tweenix
