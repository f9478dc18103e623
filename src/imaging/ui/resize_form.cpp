#include "imaging/ui/resize_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/exceptions.h"
#include "foundation/linear_bitmap.h"
#include "foundation/texts.h"
#include "expressions/expression_eval.h"
#include "expressions/expression_symbols.h"
#include "imaging/resize.h"
#include "widgets/wait_cursor.h"
#include "widgets/message_dialogs.h"
#include "widgets/value_edits.h"

namespace tweenix {

namespace {
QString Text(int id) { return QString::fromStdString(LoadStr(id)); }
}  // namespace

TResizeForm::TResizeForm(QWidget* parent) : QDialog(parent) {
  setObjectName("ResizeForm");
  setWindowTitle(Text(sResizeCaption));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  XEdit = new TIntegerEdit(this);
  YEdit = new TIntegerEdit(this);
  for (TIntegerEdit* e : {XEdit, YEdit}) {
    e->SetMax(32767);
    e->SetMin(1);
  }
  XProc = new TFloatEdit(this);
  YProc = new TFloatEdit(this);
  for (TFloatEdit* e : {XProc, YProc}) e->SetMax(1000000000);

  auto* width_label = new QLabel(Text(sResizeWidthLabel), this);
  width_label->setBuddy(XEdit);
  auto* height_label = new QLabel(Text(sResizeHeightLabel), this);
  height_label->setBuddy(YEdit);
  grid->addWidget(width_label, 0, 0);
  grid->addWidget(XEdit, 0, 1);
  grid->addWidget(new QLabel(Text(sResizePixelsUnit), this), 0, 2);
  grid->addWidget(XProc, 1, 1);
  grid->addWidget(new QLabel(Text(sResizePercentUnit), this), 1, 2);
  grid->addWidget(height_label, 2, 0);
  grid->addWidget(YEdit, 2, 1);
  grid->addWidget(new QLabel(Text(sResizePixelsUnit), this), 2, 2);
  grid->addWidget(YProc, 3, 1);
  grid->addWidget(new QLabel(Text(sResizePercentUnit), this), 3, 2);
  layout->addLayout(grid);

  CheckBoxAspect = new QCheckBox(this);
  CheckBoxAspect->setChecked(true);
  layout->addWidget(CheckBoxAspect);

  auto* method_row = new QHBoxLayout;
  MethodComboBox = new QComboBox(this);
  auto* method_label = new QLabel(Text(sResizeMethodLabel), this);
  method_label->setBuddy(MethodComboBox);
  method_row->addWidget(method_label);
  method_row->addWidget(MethodComboBox, 1);
  layout->addLayout(method_row);

  auto* buttons = new QDialogButtonBox(this);
  // ActionRole leaves closing to OkBtnClick, which may refuse the chosen method and keep the
  // dialog open.
  OkBtn = buttons->addButton(Text(sBtnOK), QDialogButtonBox::ActionRole);
  CancelBtn = buttons->addButton(Text(sBtnCancel), QDialogButtonBox::RejectRole);
  OkBtn->setDefault(true);
  layout->addWidget(buttons);

  connect(OkBtn, &QPushButton::clicked, this, &TResizeForm::OkBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  XEdit->OnValueChange = [this] { XEditChange(); };
  YEdit->OnValueChange = [this] { YEditChange(); };
  XProc->OnValueChange = [this] { XProcChange(); };
  YProc->OnValueChange = [this] { YProcChange(); };
  // clicked is sent for the user's action and not for setChecked, so setting the box from code
  // does not start a recalculation.
  connect(CheckBoxAspect, &QCheckBox::clicked, this, &TResizeForm::CheckBoxAspectClick);
}

// Defined here and not in the header because deleting the bindings needs the complete
// TTemporaryBinding, which the header only declares.
TResizeForm::~TResizeForm() = default;

void TResizeForm::Prepare(const TLinearBitmap& Image) {
  // Checked before settings_ is replaced or a name is bound, so a refused picture leaves the
  // dialog as it was.
  if (!Image.Present || Image.Width < 1 || Image.Height < 1)
    throw ELinearBitmap(LoadStr(sInvalidBitmapSize));
  settings_ = std::make_unique<TResizeSettings>(Image.Width, Image.Height);
  // The four boxes are filled one after the other; without the flag the first would recalculate
  // the rest from a half-filled dialog. UpdateOk at the end makes up for the handlers that were
  // held back.
  syncing_ = true;
  XEdit->SetValue(Image.Width);
  YEdit->SetValue(Image.Height);
  XProc->SetValue(100);
  YProc->SetValue(100);
  syncing_ = false;
  CheckBoxAspect->setText(QString::fromStdString(settings_->AspectCaption()));

  TSymbolTable& table = DefaultSymbolTable();
  // Bindings of an earlier Prepare go before new ones for the same names are made.
  bindings_.clear();
  bindings_.push_back(std::make_unique<TTemporaryBinding>(table, "w", settings_->W0()));
  bindings_.push_back(std::make_unique<TTemporaryBinding>(table, "h", settings_->H0()));
  bindings_.push_back(std::make_unique<TTemporaryBinding>(table, "r", settings_->Ratio()));

  methods_ = ResizeMethodsFor(Image);
  MethodComboBox->clear();
  for (const TResizeMethodEntry& m : methods_) MethodComboBox->addItem(QString::fromStdString(m.Text));
  // The remembered number is used as a list position only when the list is complete. In a shorter
  // list the same position could be another method, so the first entry is taken instead.
  const bool full_list = methods_.size() == static_cast<size_t>(kResizeMethodCount);
  const int last = LastResizeMethod;
  MethodComboBox->setCurrentIndex(full_list && last >= 0 && last < kResizeMethodCount ? last : 0);
  UpdateOk();
}

// Translates the list position into the method number, as the two can differ when the picture
// allows fewer methods. Gives -1 while nothing is selected, for example before Prepare.
int TResizeForm::SelectedMethod() const {
  const int index = MethodComboBox->currentIndex();
  if (index < 0 || index >= static_cast<int>(methods_.size())) return -1;
  return methods_[static_cast<size_t>(index)].Method;
}

// The value is rounded to whole pixels for display: 66.7 appears as 67. Setting the text, not the
// value, lets the box judge it, so a size above 32767 makes the box invalid and UpdateOk blocks
// OK.
void TResizeForm::ShowPixels(TIntegerEdit* Edit, double Value) {
  syncing_ = true;
  Edit->setText(QString::number(Value, 'f', 0));
  syncing_ = false;
}

// The exact value matters because OkBtnClick copies the percentage back from the box. A width
// going from 300 to 100 is 33.333... percent, and the shown 33.33 would give a slightly different
// factor.
void TResizeForm::ShowPercent(TFloatEdit* Edit, double Value) {
  syncing_ = true;
  Edit->setText(TFloatEdit::Format(Value));
  // The box holds the exact percentage, not the two decimals it shows.
  if (Edit->Valid) Edit->SetValue(Value);
  syncing_ = false;
}

// The box being typed in is never rewritten, so the cursor and half-typed text stay untouched.
// Invalid text leaves settings_ and the other boxes alone and just disables OK; the other three
// handlers follow the same scheme.
void TResizeForm::XEditChange() {
  if (syncing_ || !settings_) return;
  if (XEdit->Valid) {
    settings_->WidthChanged(XEdit->Value());
    ShowPercent(XProc, settings_->XPercent);
    if (settings_->KeepAspect) {
      ShowPixels(YEdit, settings_->Height);
      ShowPercent(YProc, settings_->YPercent);
    }
  }
  UpdateOk();
}

void TResizeForm::YEditChange() {
  if (syncing_ || !settings_) return;
  if (YEdit->Valid) {
    settings_->HeightChanged(YEdit->Value());
    ShowPercent(YProc, settings_->YPercent);
    if (settings_->KeepAspect) {
      ShowPixels(XEdit, settings_->Width);
      ShowPercent(XProc, settings_->XPercent);
    }
  }
  UpdateOk();
}

// A percentage also rewrites its own pixel box, because the two show the same quantity. The height
// boxes follow only while the aspect ratio is kept.
void TResizeForm::XProcChange() {
  if (syncing_ || !settings_) return;
  if (XProc->Valid) {
    settings_->XPercentChanged(static_cast<double>(XProc->Value()));
    ShowPixels(XEdit, settings_->Width);
    if (settings_->KeepAspect) {
      ShowPixels(YEdit, settings_->Height);
      ShowPercent(YProc, settings_->YPercent);
    }
  }
  UpdateOk();
}

void TResizeForm::YProcChange() {
  if (syncing_ || !settings_) return;
  if (YProc->Valid) {
    settings_->YPercentChanged(static_cast<double>(YProc->Value()));
    ShowPixels(YEdit, settings_->Height);
    if (settings_->KeepAspect) {
      ShowPixels(XEdit, settings_->Width);
      ShowPercent(XProc, settings_->XPercent);
    }
  }
  UpdateOk();
}

// Recalculating from the width means that when the box is ticked the height follows the width and
// a height typed before is replaced.
void TResizeForm::CheckBoxAspectClick() {
  if (settings_) settings_->KeepAspect = CheckBoxAspect->isChecked();
  XEditChange();
}

// All four boxes count, including those filled by the code: with the ratio kept, a picture of 1000
// x 4000 widened to 10000 needs a height of 40000, which is over the limit.
void TResizeForm::UpdateOk() {
  OkBtn->setEnabled(XEdit->Valid && YEdit->Valid && XProc->Valid && YProc->Valid);
}

void TResizeForm::OkBtnClick() {
  // The button's state is tested as well because this method is public and can be called without a
  // click.
  if (!settings_ || !OkBtn->isEnabled()) return;
  // CheckMethod works on settings_, so the percentages in the boxes are stored there first.
  settings_->XPercent = static_cast<double>(XProc->Value());
  settings_->YPercent = static_cast<double>(YProc->Value());
  try {
    // A method that does not suit the size is reported and the dialog stays open, so the user can
    // choose another without typing the size again.
    settings_->CheckMethod(SelectedMethod());
  } catch (const Exception& e) {
    MessageDlg(QString::fromUtf8(e.what()), mtError, mbOK);
    return;
  }
  accept();
}

bool TResizeForm::Finish(TLinearBitmap& Image, bool Accepted) {
  // w, h and r leave the symbol table however this ends.
  const auto bindings = std::move(bindings_);
  bindings_.clear();
  if (!Accepted || !settings_) {
    XScale = 1.0;
    YScale = 1.0;
    return false;
  }
  // The boxes are the truth: a coupled value that went out of range kept its last valid one.
  settings_->Width = XEdit->Value();
  settings_->Height = YEdit->Value();
  TWaitCursor wait;
  return ApplyResizeSettings(Image, *settings_, SelectedMethod(), XScale, YScale);
}

bool TResizeForm::Execute(TLinearBitmap& Image) {
  // Set at the start so that a caller finds neutral factors even when there is no picture and no
  // dialog appears.
  XScale = 1.0;
  YScale = 1.0;
  if (!Image.Present) return false;
  Prepare(Image);
  const bool accepted = exec() == QDialog::Accepted;
  return Finish(Image, accepted);
}

bool RunResizeDialog(TLinearBitmap& Image, double& XScale, double& YScale, QWidget* Parent) {
  TResizeForm form(Parent);
  const bool changed = form.Execute(Image);
  XScale = form.XScale;
  YScale = form.YScale;
  return changed;
}

}  // namespace tweenix
