/*
 * Runs a modal dialog that smooths a picture in place, with a preview that can be undone. The
 * boxes report changes to FilterModified, which marks the current settings as not yet applied;
 * PreviewButtonClick applies them to the picture, and OKBtnClick calls it first if that is still
 * due. saved_ decides about undoing: while it is set, leaving without OK puts the unfiltered
 * pixels back, and OK drops it before closing. The accepted settings are kept outside the dialog
 * and fill the boxes of the next one.
 */
#include "imaging/ui/noise_reduction_form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/exceptions.h"
#include "foundation/linear_bitmap.h"
#include "foundation/texts.h"
#include "imaging/adaptive_smooth.h"
#include "widgets/wait_cursor.h"
#include "widgets/message_dialogs.h"
#include "widgets/value_edits.h"

namespace tweenix {

namespace {

QString Text(int id) { return QString::fromStdString(LoadStr(id)); }

// Errors of a button end in the program's error display; the dialog stays open.
template <typename F>
void Guarded(F&& action) {
  // Qt does not support exceptions that leave a slot and run through its event loop, so they have
  // to be caught here.
  try {
    action();
  } catch (const std::exception& e) {
    HandleException(e);
  }
}

}  // namespace

TAdaptiveSmoothFilterForm::TAdaptiveSmoothFilterForm(TLinearBitmap& Picture,
                                                     QWidget* PreviewWindow, QWidget* parent)
    : QDialog(parent), picture_(Picture), preview_window_(PreviewWindow) {
  setObjectName("AdaptiveSmoothFilterForm");
  setWindowTitle(Text(sNoiseCaption));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  auto* layout = new QVBoxLayout(this);

  Bevel1 = new QFrame(this);
  Bevel1->setFrameShape(QFrame::StyledPanel);
  auto* settings = new QVBoxLayout(Bevel1);
  auto* strength_row = new QFormLayout;
  FilterStrengthEdit = new TIntegerEdit(Bevel1);
  FilterStrengthEdit->SetMax(100000);
  FilterStrengthEdit->SetMin(1);
  FilterStrengthEdit->setToolTip(Text(sNoiseStrengthHint));
  auto* strength_label = new QLabel(Text(sNoiseStrengthLabel), Bevel1);
  strength_label->setBuddy(FilterStrengthEdit);
  strength_row->addRow(strength_label, FilterStrengthEdit);
  settings->addLayout(strength_row);

  auto* sizes = new QGroupBox(Text(sNoiseSizeGroup), Bevel1);
  sizes->setToolTip(Text(sNoiseSizeHint));
  auto* sizes_layout = new QVBoxLayout(sizes);
  FilterSizeRadioGroup = new QButtonGroup(this);
  // The ids run from 0 in list order; FilterSize computes the size from them and LastSizeIndex
  // stores them.
  int id = 0;
  for (int text : {sNoiseSize3, sNoiseSize5, sNoiseSize7}) {
    auto* b = new QRadioButton(Text(text), sizes);
    FilterSizeRadioGroup->addButton(b, id++);
    sizes_layout->addWidget(b);
  }
  settings->addWidget(sizes);
  DoubleSizeCheckBox = new QCheckBox(Text(sNoiseDoubleSize), Bevel1);
  settings->addWidget(DoubleSizeCheckBox);
  layout->addWidget(Bevel1);

  auto* buttons = new QDialogButtonBox(this);
  // With ActionRole the button box reports no acceptance of its own, so OKBtnClick alone decides
  // whether the dialog closes.
  OKBtn = buttons->addButton(Text(sNoiseOK), QDialogButtonBox::ActionRole);
  PreviewButton = buttons->addButton(Text(sNoisePreview), QDialogButtonBox::ActionRole);
  CancelBtn = buttons->addButton(Text(sNoiseCancel), QDialogButtonBox::RejectRole);
  OKBtn->setDefault(true);
  // Without this, Enter would press Preview instead of OK whenever Preview has the focus.
  PreviewButton->setAutoDefault(false);
  layout->addWidget(buttons);

  FilterStrengthEdit->SetValue(LastStrength);
  // 100000 has six digits; the box must show the whole remembered strength.
  FilterStrengthEdit->setMaxLength(std::max(5, static_cast<int>(FilterStrengthEdit->text().size())));
  // button() returns null for an unknown id, so a remembered index outside 0 to 2 falls back to
  // the first size.
  const int size_index = LastSizeIndex >= 0 && LastSizeIndex < 3 ? LastSizeIndex : 0;
  FilterSizeRadioGroup->button(size_index)->setChecked(true);
  DoubleSizeCheckBox->setChecked(LastDoubleSize);
  PreviewButton->setVisible(preview_window_ != nullptr);

  // Connected after the boxes have their start values, so filling them calls no handler.
  // needs_preview_ starts as true, so OK filters even when nothing was changed.
  connect(OKBtn, &QPushButton::clicked, this, [this] { Guarded([this] { OKBtnClick(); }); });
  connect(PreviewButton, &QPushButton::clicked, this,
          [this] { Guarded([this] { PreviewButtonClick(); }); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  FilterStrengthEdit->OnValueChange = [this] { FilterModified(); };
  // A change of size toggles two buttons, one off and one on; reacting to the one going on gives a
  // single call.
  connect(FilterSizeRadioGroup, &QButtonGroup::idToggled, this, [this](int, bool on) {
    if (on) FilterModified();
  });
  connect(DoubleSizeCheckBox, &QCheckBox::toggled, this, [this] { FilterModified(); });
}

TAdaptiveSmoothFilterForm::~TAdaptiveSmoothFilterForm() {
  // Closed without OK or Cancel: the picture must not keep a preview.
  RestoreSavedPixels();
}

int TAdaptiveSmoothFilterForm::Strength() const { return FilterStrengthEdit->Value(); }

int TAdaptiveSmoothFilterForm::FilterSize() const {
  // Id 0 gives 3, id 1 gives 5 and id 2 gives 7. With no button checked the id is -1, which counts
  // as 0.
  return 3 + 2 * std::max(0, FilterSizeRadioGroup->checkedId());
}

bool TAdaptiveSmoothFilterForm::DoubleSize() const { return DoubleSizeCheckBox->isChecked(); }

void TAdaptiveSmoothFilterForm::FilterModified() {
  needs_preview_ = true;
  PreviewButton->setEnabled(true);
}

void TAdaptiveSmoothFilterForm::PreviewButtonClick() {
  if (!FilterStrengthEdit->Valid) throw Exception(LoadStr(sInvalidFilterStrength));
  TWaitCursor wait;
  PreviewButton->setEnabled(false);
  // The original is set aside once, before the first filtering, so that later previews do not
  // replace it with filtered pixels and a failing filter can still be undone.
  if (!saved_) {
    saved_ = std::make_unique<TLinearBitmap>();
    saved_->TakeOver(picture_);
  }
  picture_ = *saved_;
  AdaptiveSmooth(picture_, Strength(), FilterSize(), DoubleSize());
  if (preview_window_) preview_window_->repaint();
  // Reached only when the filter did not throw; otherwise the flag stays true and OK filters
  // again.
  needs_preview_ = false;
}

void TAdaptiveSmoothFilterForm::OKBtnClick() {
  // An invalid strength throws here, before saved_ is dropped and before the settings are
  // remembered. If the preview is up to date, the picture already holds the result and is not
  // filtered twice.
  if (needs_preview_) PreviewButtonClick();
  saved_.reset();
  LastStrength = Strength();
  LastSizeIndex = std::max(0, FilterSizeRadioGroup->checkedId());
  LastDoubleSize = DoubleSize();
  done(QDialog::Accepted);
}

// Does nothing when no preview was made or OK has dropped the saved picture, so done and the
// destructor can both call it.
void TAdaptiveSmoothFilterForm::RestoreSavedPixels() {
  if (!saved_) return;
  picture_.TakeOver(*saved_);
  saved_.reset();
  if (preview_window_) preview_window_->update();
}

void TAdaptiveSmoothFilterForm::done(int r) {
  // Cancel, Escape and the window's close button all arrive here through reject, so this one test
  // covers them.
  if (r != QDialog::Accepted) RestoreSavedPixels();
  QDialog::done(r);
}

bool RunNoiseReduction(TLinearBitmap& Picture, QWidget* PreviewWindow, QWidget* Parent) {
  TAdaptiveSmoothFilterForm form(Picture, PreviewWindow, Parent);
  return form.exec() == QDialog::Accepted;
}

}  // namespace tweenix
