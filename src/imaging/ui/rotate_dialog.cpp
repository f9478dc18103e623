/*
 * Asks for a direction, an angle and a background colour, then rotates the picture. angle_ is the
 * one value that counts: the fixed buttons and the free box both write to it, and RadiansAngle and
 * Finish read it together with the direction. The constructor restores the last angle, Prepare
 * picks the background from the picture, and Finish applies everything after the modal loop.
 * Prepare has to run before the loop, or the swatch stays white.
 */
#include "imaging/ui/rotate_dialog.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "foundation/texts.h"
#include "imaging/rotate.h"
#include "imaging/rotate_settings.h"
#include "widgets/wait_cursor.h"
#include "widgets/value_edits.h"

namespace tweenix {

namespace {

QString Text(int id) { return QString::fromStdString(LoadStr(id)); }

// TColor holds red in the low byte: 0xff8040 is red 64, green 128 and blue 255. QColor takes red
// first, so the bytes are picked out one by one.
QColor ToQColor(TColor c) { return QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff); }

// The inverse of ToQColor; QColor's alpha is dropped.
TColor FromQColor(const QColor& c) {
  return static_cast<TColor>(c.red()) | static_cast<TColor>(c.green()) << 8 |
         static_cast<TColor>(c.blue()) << 16;
}

}  // namespace

TRotateDialog::TRotateDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("RotateDialog");
  setWindowTitle(Text(sRotateCaption));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  auto* layout = new QVBoxLayout(this);
  auto* choices = new QHBoxLayout;

  auto* direction = new QGroupBox(Text(sRotateDirection), this);
  auto* direction_layout = new QVBoxLayout(direction);
  DirectionBox = new QButtonGroup(this);
  // The ids match the order of the list, and Right compares with id 1, so the order of the two
  // texts must stay.
  int id = 0;
  for (int text : {sRotateLeft, sRotateRight}) {
    auto* b = new QRadioButton(Text(text), direction);
    DirectionBox->addButton(b, id++);
    direction_layout->addWidget(b);
  }
  choices->addWidget(direction);

  auto* angle = new QGroupBox(Text(sRotateAngle), this);
  auto* angle_layout = new QVBoxLayout(angle);
  AngleBox = new QButtonGroup(this);
  // AngleBoxClick computes the angle from these ids, so the fixed turns need 0, 1 and 2 in rising
  // order, and the free button takes 3.
  id = 0;
  for (int text : {sRotate90, sRotate180, sRotate270}) {
    auto* b = new QRadioButton(Text(text), angle);
    AngleBox->addButton(b, id++);
    angle_layout->addWidget(b);
  }
  auto* free_row = new QHBoxLayout;
  auto* free_button = new QRadioButton(Text(sRotateFree), angle);
  AngleBox->addButton(free_button, 3);
  AngleEdit = new TFloatEdit(angle);
  AngleEdit->SetMin(-1e100L);
  AngleEdit->SetMax(1e100L);
  free_row->addWidget(free_button);
  free_row->addWidget(AngleEdit);
  angle_layout->addLayout(free_row);
  choices->addWidget(angle);
  layout->addLayout(choices);

  auto* bottom = new QHBoxLayout;
  ColorPanel = new QPushButton(this);
  ColorPanel->setToolTip(Text(sRotateBackgroundHint));
  ColorPanel->setFixedSize(32, 24);
  // Keeps Enter on OK when the swatch has the focus.
  ColorPanel->setAutoDefault(false);
  // The swatch says what it is for: the colour of the corners the turn uncovers.
  auto* color_label = new QLabel(Text(sRotateBackgroundHint) + ":", this);
  color_label->setBuddy(ColorPanel);
  bottom->addWidget(color_label);
  bottom->addWidget(ColorPanel);
  auto* buttons = new QDialogButtonBox(this);
  OkButton = buttons->addButton(Text(sBtnOK), QDialogButtonBox::AcceptRole);
  CancelButton = buttons->addButton(Text(sBtnCancel), QDialogButtonBox::RejectRole);
  OkButton->setDefault(true);
  bottom->addWidget(buttons, 1);
  layout->addLayout(bottom);

  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // idClicked is sent for clicks and not for setChecked, so AngleEditChange can check the free
  // button without coming back through AngleBoxClick.
  connect(AngleBox, &QButtonGroup::idClicked, this, &TRotateDialog::AngleBoxClick);
  connect(ColorPanel, &QPushButton::clicked, this, &TRotateDialog::ColorPanelClick);
  AngleEdit->OnValueChange = [this] { AngleEditChange(); };
  SetBackground(0xffffff);
  // Runs last because it needs the button groups and the angle box to exist.
  FormCreate();
}

// The text of the free box is set only when the last angle was a free one. A change in that box
// selects the free button, which would be wrong for a remembered fixed turn.
void TRotateDialog::FormCreate() {
  const TRotateSettings last = RotateSettingsFromLast(LastRotateAngle);
  angle_ = last.Degrees;
  DirectionBox->button(last.Right ? 1 : 0)->setChecked(true);
  if (last.Choice == TRotateSettings::AngleFree) {
    AngleEdit->setText(QString::fromStdString(last.FreeText));
    AngleBox->button(3)->setChecked(true);
  } else {
    AngleBox->button(static_cast<int>(last.Choice))->setChecked(true);
  }
}

bool TRotateDialog::Right() const { return DirectionBox->checkedId() == 1; }

// Uses the same two inputs as Finish, so it tells the turn that Finish would make. The direction
// goes in separately because angle_ does not carry its sign.
double TRotateDialog::RadiansAngle() const {
  TRotateSettings settings;
  settings.Right = Right();
  settings.Degrees = angle_;
  return RotateRadians(settings);
}

// Bits above the three colour bytes are cut off, so Background returns a plain colour value.
// Swatch and stored colour are changed together here and cannot differ.
void TRotateDialog::SetBackground(TColor Colour) {
  background_ = Colour & 0xffffff;
  ColorPanel->setStyleSheet(
      QString("background-color: %1; border: 1px solid black;").arg(ToQColor(background_).name()));
}

void TRotateDialog::AngleBoxClick(int Index) {
  // Index 0, 1 and 2 give 90, 180 and 270 degrees. OK is enabled again because invalid text in the
  // free box no longer matters once a fixed turn is chosen.
  if (Index >= 0 && Index < 3) {
    OkButton->setEnabled(true);
    angle_ = (Index + 1) * 90.0;
  } else {
    // Going back to the free angle reads the box again, which also disables OK if its text is
    // invalid.
    AngleEditChange();
  }
}

// Typing in the box is enough to choose the free angle; the button need not be clicked first.
void TRotateDialog::AngleEditChange() {
  angle_ = static_cast<double>(AngleEdit->Value());
  OkButton->setEnabled(AngleEdit->Valid);
  AngleBox->button(3)->setChecked(true);
}

void TRotateDialog::ColorPanelClick() {
  // Qt keeps the custom colours for the whole run of the program.
  const QColor chosen = QColorDialog::getColor(ToQColor(background_), this, QString());
  // getColor returns an invalid colour when the user cancels, and the old background then stays.
  if (chosen.isValid()) SetBackground(FromQColor(chosen));
}

void TRotateDialog::Prepare(const TLinearBitmap& Image) { SetBackground(DominantColor(Image)); }

bool TRotateDialog::Finish(TLinearBitmap& Image, bool Accepted) {
  // A cancelled dialog leaves before the picture is touched.
  if (!Accepted) return false;
  TRotateSettings settings;
  settings.Right = Right();
  settings.Degrees = angle_;
  TWaitCursor wait;
  ApplyRotateSettings(Image, settings, background_);
  return true;
}

bool TRotateDialog::Execute(TLinearBitmap& Image) {
  Prepare(Image);
  return Finish(Image, exec() == QDialog::Accepted);
}

bool RunRotateDialog(TLinearBitmap& Image, QWidget* Parent) {
  // Tested before the dialog is built, since Execute goes straight to the picture's dominant
  // colour without asking whether there is an image.
  if (!Image.Present) return false;
  TRotateDialog dialog(Parent);
  return dialog.Execute(Image);
}

}  // namespace tweenix
