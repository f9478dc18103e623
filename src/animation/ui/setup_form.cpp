/*
 * Edits a project's animation settings in a modal dialog. Execute fills the controls with Load,
 * runs the dialog and writes back with Store only after OK. Radio button ids and QualityBox rows
 * serve directly as the stored values, so reordering them changes what is stored. FramesChanged
 * keeps OK disabled while the frame count is unusable, and Store relies on that, as it converts
 * the text unchecked.
 */
#include "animation/ui/setup_form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "foundation/texts.h"

namespace tweenix {

namespace {
QString Text(int id) { return QString::fromStdString(LoadStr(id)); }
}  // namespace

TSetupForm::TSetupForm(QWidget* parent) : QDialog(parent) {
  setObjectName("SetupForm");
  setWindowTitle(Text(sAnimationSetupCaption));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  auto* layout = new QVBoxLayout(this);
  auto* types = new QGroupBox(Text(sAnimationType), this);
  auto* types_layout = new QVBoxLayout(types);
  TypeGroup = new QButtonGroup(this);
  const int type_texts[] = {sAnimType0, sAnimType1, sAnimType2, sAnimType3};
  for (int i = 0; i < 4; ++i) {
    auto* b = new QRadioButton(Text(type_texts[i]), types);
    // The id is the AnimType value that Load looks up and Store reads back.
    TypeGroup->addButton(b, i);
    types_layout->addWidget(b);
  }
  layout->addWidget(types);
  AccelerateBox = new QCheckBox(Text(sAcceleratingPlay), this);
  AccelerateBox->setToolTip(Text(sAcceleratingHint));
  AntialiasBox = new QCheckBox(Text(sAntialiasing), this);
  AntialiasBox->setToolTip(Text(sAntialiasingHint));
  layout->addWidget(AccelerateBox);
  layout->addWidget(AntialiasBox);
  auto* frames_row = new QFormLayout;
  FramesEdit = new QLineEdit(this);
  FramesEdit->setMaxLength(6);
  frames_row->addRow(Text(sNumberOfFrames), FramesEdit);
  QualityBox = new QComboBox(this);
  // Rows follow TRenderQuality, exact before smooth, because Load and Store use the row as the
  // enum value.
  QualityBox->addItems({Text(sQualityExact), Text(sQualitySmooth)});
  QualityBox->setToolTip(Text(sQualityHint));
  frames_row->addRow(Text(sRenderQuality), QualityBox);
  layout->addLayout(frames_row);
  auto* buttons = new QDialogButtonBox(this);
  OkButton = buttons->addButton(Text(sBtnOK), QDialogButtonBox::AcceptRole);
  CancelButton = buttons->addButton(Text(sBtnCancel), QDialogButtonBox::RejectRole);
  OkButton->setDefault(true);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(FramesEdit, &QLineEdit::textChanged, this, &TSetupForm::FramesChanged);
}

void TSetupForm::FramesChanged() {
  bool ok = false;
  const QString text = FramesEdit->text();
  const int n = text.toInt(&ok);
  // Only plain digits: "25x", "+3" and blanks are not a number of frames.
  const bool digits =
      !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
  // Both 2 and 500 pass, 1 and 501 do not; "025" passes as 25, since leading zeros are digits too.
  OkButton->setEnabled(ok && digits && n >= 2 && n <= 500);
}

void TSetupForm::Load(const TAnimDef& AnimDef) {
  // A type that has no button, such as 7, falls back to the first one.
  if (auto* b = TypeGroup->button(AnimDef.AnimType))
    b->setChecked(true);
  else
    TypeGroup->button(0)->setChecked(true);
  FramesEdit->setText(QString::number(AnimDef.Frames));
  AccelerateBox->setChecked(AnimDef.Accelerate);
  AntialiasBox->setChecked(AnimDef.Antialias);
  QualityBox->setCurrentIndex(AnimDef.Quality == rqSmooth ? rqSmooth : rqExact);
  // setText emits no signal when the text is unchanged, so OK is brought up to date here in any
  // case.
  FramesChanged();
}

void TSetupForm::Store(TAnimDef& AnimDef) const {
  // checkedId is -1 with no button checked, which becomes type 0.
  AnimDef.AnimType = std::max(0, TypeGroup->checkedId());
  AnimDef.Frames = FramesEdit->text().toInt();
  AnimDef.Accelerate = AccelerateBox->isChecked();
  AnimDef.Antialias = AntialiasBox->isChecked();
  AnimDef.Quality = QualityBox->currentIndex() == rqSmooth ? rqSmooth : rqExact;
}

bool TSetupForm::Execute(TAnimDef& AnimDef) {
  Load(AnimDef);
  if (exec() != QDialog::Accepted) return false;
  Store(AnimDef);
  return true;
}

}  // namespace tweenix
