/*
 * Fits the active picture onto the other one from the marker pairs, through a modal dialog with
 * three options. RunAutoAccommodate hands the pictures and the project to the form, runs it and
 * clears those pointers again. OKBtnClick does the fit while the dialog is still open and accepts
 * only when it succeeds. The fit expects the first coordinate set of each pair to belong to the
 * moving picture, so the sets stay exchanged while the dialog is open if that picture is image 2.
 */
#include "imaging/ui/auto_warp_form.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/texts.h"
#include "widgets/wait_cursor.h"
#include "project/anim_def.h"
#include "widgets/message_dialogs.h"
#include "widgets/window_titles.h"

namespace tweenix {

namespace {

QString Text(int id) { return QString::fromStdString(LoadStr(id)); }

// Exchanges the pairs' coordinate sets while the active picture is image 2.
class TSwapWhileOpen {
 public:
  // The second exchange undoes the first, also when an exception leaves the scope. A copy would
  // exchange once more on its destruction, hence no copying.
  TSwapWhileOpen(TAnimDef& Project, bool Active) : project_(Project), active_(Active) {
    if (active_) project_.SwapPointImages();
  }
  ~TSwapWhileOpen() {
    if (active_) project_.SwapPointImages();
  }
  TSwapWhileOpen(const TSwapWhileOpen&) = delete;
  TSwapWhileOpen& operator=(const TSwapWhileOpen&) = delete;

 private:
  TAnimDef& project_;
  bool active_;
};

}  // namespace

TAutoWarpForm::TAutoWarpForm(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(Text(sAutoAccommodateCaption));
  KeepTitleWhole(this);
  GroupBox1 = new QGroupBox(this);
  ResizeBox = new QCheckBox(Text(sAutoResizeBox), GroupBox1);
  ResizeBox->setToolTip(Text(sAutoResizeHint));
  ResizeBox->setChecked(true);
  RotateBox = new QCheckBox(Text(sAutoRotateBox), GroupBox1);
  RotateBox->setToolTip(Text(sAutoRotateHint));
  auto* box1 = new QVBoxLayout(GroupBox1);
  box1->addWidget(ResizeBox);
  box1->addWidget(RotateBox);

  GroupBox2 = new QGroupBox(Text(sAutoBothImages), this);
  CropBox = new QCheckBox(Text(sAutoCropBox), GroupBox2);
  CropBox->setToolTip(Text(sAutoCropHint));
  CropBox->setChecked(true);
  auto* box2 = new QVBoxLayout(GroupBox2);
  box2->addWidget(CropBox);

  OKBtn = new QPushButton(Text(sBtnOK), this);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(Text(sBtnCancel), this);
  connect(OKBtn, &QPushButton::clicked, this, &TAutoWarpForm::OKBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(GroupBox1);
  layout->addWidget(GroupBox2);
  layout->addLayout(buttons);
}

TAutoWarpOptions TAutoWarpForm::Options() const {
  return {ResizeBox->isChecked(), RotateBox->isChecked(), CropBox->isChecked()};
}

void TAutoWarpForm::OKBtnClick() {
  if (!Project || !MovingBitmap || !FixedBitmap) return;
  try {
    TWaitCursor wait;
    // The span stops at PointCount, so entries of Points behind it take no part in the fit.
    AutoAccommodate(*MovingBitmap, *FixedBitmap,
                    TPairSpan(Project->Points.data(), static_cast<size_t>(Project->PointCount)),
                    Options(), &result_);
  } catch (const std::exception& error) {
    HandleException(error);
    return;
  }
  accept();
}

bool RunAutoAccommodate(TLinearBitmap& Active, int ActiveNumber, const QString& ActiveFileName,
                        TLinearBitmap& Other, TAnimDef& Project,
                        const TAutoWarpUndoHooks& Undo, QWidget* Parent) {
  // Comes before Record, so that too few pairs leave no entry in the undo history.
  CheckAutoWarpPointCount(Project.PointCount);
  if (Undo.Record) Undo.Record(Text(sMenuAutoAccommodate), Active);
  // Created once; the check boxes keep their states between uses.
  static QPointer<TAutoWarpForm> form;
  if (!form) form = new TAutoWarpForm(Parent);
  form->Project = &Project;
  form->MovingBitmap = &Active;
  form->FixedBitmap = &Other;
  form->GroupBox1->setTitle(QFileInfo(ActiveFileName).fileName());
  bool accepted = false;
  {
    TSwapWhileOpen swap(Project, ActiveNumber == 2);
    accepted = form->exec() == QDialog::Accepted;
  }
  // The form outlives this call, so it must not keep pointers to pictures that may be gone by the
  // next use. OKBtnClick does nothing while they are null.
  form->Project = nullptr;
  form->MovingBitmap = form->FixedBitmap = nullptr;
  if (!accepted && Undo.RemoveLast) Undo.RemoveLast();
  return accepted;
}

}  // namespace tweenix
