#include "animation/ui/setup_form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "animation/frame_renderer.h"
#include "animation/timing_curves.h"
#include "animation/timing_strip.h"
#include "animation/ui/timing_curve_editor.h"
#include "foundation/texts.h"
#include "foundation/ui/bitmap_qt.h"

namespace tweenix {

namespace {
QString Text(int id) { return QString::fromStdString(LoadStr(id)); }

constexpr int kCurveTexts[] = {sCurveLinear,     sCurveEaseIn,    sCurveEaseOut, sCurveEaseInOut,
                               sCurveAccelerate, sCurveHoldStart, sCurveHoldEnd, sCurveConstant0,
                               sCurveConstant1,  sCurveCustom};
constexpr int kStripWidth = 96, kStripHeight = 72;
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
  QualityBox->addItems({Text(sQualityExact), Text(sQualitySmooth)});
  QualityBox->setToolTip(Text(sQualityHint));
  frames_row->addRow(Text(sRenderQuality), QualityBox);
  layout->addLayout(frames_row);

  auto* timing = new QGroupBox(Text(sTimingSection), this);
  auto* timing_layout = new QGridLayout(timing);
  auto curve_column = [&](int column, int label, QComboBox*& box, TTimingCurveEditor*& editor) {
    box = new QComboBox(timing);
    for (const int text : kCurveTexts) box->addItem(Text(text));
    auto* caption = new QLabel(Text(label), timing);
    caption->setBuddy(box);
    editor = new TTimingCurveEditor(timing);
    timing_layout->addWidget(caption, 0, 2 * column);
    timing_layout->addWidget(box, 0, 2 * column + 1);
    timing_layout->addWidget(editor, 1, 2 * column, 1, 2);
    connect(box, &QComboBox::currentIndexChanged, this,
            [this, box, editor] { CurvePresetChosen(box, editor); });
    connect(editor, &TTimingCurveEditor::CurveEdited, this, &TSetupForm::UpdateStrip);
  };
  curve_column(0, sShapeCurveLabel, ShapeBox, ShapeEditor);
  curve_column(1, sColourCurveLabel, ColourBox, ColourEditor);
  auto* strip = new QHBoxLayout;
  for (int k = 0; k < StripCount; ++k) {
    auto* cell = new QVBoxLayout;
    StripFrames[k] = new QLabel(timing);
    StripFrames[k]->setFixedSize(kStripWidth, kStripHeight);
    StripFrames[k]->setAlignment(Qt::AlignCenter);
    StripFrames[k]->setFrameShape(QFrame::StyledPanel);
    StripFrames[k]->setToolTip(Text(sTimingStripHint));
    auto* percent = new QLabel(QString("%1 %").arg(25 * k), timing);
    percent->setAlignment(Qt::AlignCenter);
    cell->addWidget(StripFrames[k]);
    cell->addWidget(percent);
    strip->addLayout(cell);
  }
  timing_layout->addLayout(strip, 2, 0, 1, 4);
  StripMessage = new QLabel(timing);
  StripMessage->setWordWrap(true);
  StripMessage->hide();
  timing_layout->addWidget(StripMessage, 3, 0, 1, 4);
  layout->addWidget(timing);

  auto* buttons = new QDialogButtonBox(this);
  OkButton = buttons->addButton(Text(sBtnOK), QDialogButtonBox::AcceptRole);
  CancelButton = buttons->addButton(Text(sBtnCancel), QDialogButtonBox::RejectRole);
  OkButton->setDefault(true);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(FramesEdit, &QLineEdit::textChanged, this, &TSetupForm::FramesChanged);
  connect(AccelerateBox, &QCheckBox::toggled, this, &TSetupForm::AccelerateToggled);
  connect(TypeGroup, &QButtonGroup::idToggled, this, [this](int, bool on) {
    if (on) UpdateStrip();
  });
  connect(AntialiasBox, &QCheckBox::toggled, this, &TSetupForm::UpdateStrip);
  connect(QualityBox, &QComboBox::currentIndexChanged, this, &TSetupForm::UpdateStrip);
}

void TSetupForm::SetPictures(const TLinearBitmap* Image1, const TLinearBitmap* Image2) {
  image1_ = Image1;
  image2_ = Image2;
}

void TSetupForm::CurvePresetChosen(QComboBox* Box, TTimingCurveEditor* Editor) {
  const int preset = std::clamp(Box->currentIndex(), 0, static_cast<int>(tcCustom));
  TTimingCurve curve{preset, {}};
  if (preset == tcCustom && Editor->Curve().Preset != tcCustom) {
    // A custom curve starts as the preset it replaces, in points to drag.
    for (const double x : {0.0, 0.25, 0.5, 0.75, 1.0})
      curve.Points.push_back({x, CurveValue(Editor->Curve(), x)});
  } else if (preset == tcCustom) {
    curve = Editor->Curve();
  }
  Editor->SetCurve(curve);
  Editor->setEnabled(preset == tcCustom);
  if (Box == ShapeBox && !loading_) {
    const QSignalBlocker quiet(AccelerateBox);
    AccelerateBox->setChecked(preset == tcAccelerate);
  }
  UpdateStrip();
}

void TSetupForm::AccelerateToggled(bool On) {
  // The accelerating play is the shape curve's accelerating preset.
  const int shape = ShapeBox->currentIndex();
  if (On && shape == tcLinear) ShapeBox->setCurrentIndex(tcAccelerate);
  if (!On && shape == tcAccelerate) ShapeBox->setCurrentIndex(tcLinear);
  UpdateStrip();
}

void TSetupForm::UpdateStrip() {
  if (loading_) return;
  TAnimDef project = project_;
  Store(project);
  // Frames that never show anything but the strip: no more than 2 to 500 are needed.
  if (project.Frames < 2) project.Frames = 2;
  std::vector<double> fractions;
  for (int k = 0; k < StripCount; ++k) fractions.push_back(k / (StripCount - 1.0));
  const TTimingStrip frames =
      RenderTimingStrip(project, image1_, image2_, fractions, DefaultFrameBackground);
  ++StripRenders;
  for (int k = 0; k < StripCount; ++k) {
    if (static_cast<size_t>(k) < frames.Frames.size())
      StripFrames[k]->setPixmap(
          QPixmap::fromImage(ToQImage(*frames.Frames[static_cast<size_t>(k)])
                                 .scaled(kStripWidth - 4, kStripHeight - 4, Qt::KeepAspectRatio,
                                         Qt::SmoothTransformation)));
    else
      StripFrames[k]->clear();
  }
  StripMessage->setText(QString::fromStdString(frames.Message));
  StripMessage->setVisible(!frames.Message.empty());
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
  if (auto* b = TypeGroup->button(AnimDef.AnimType))
    b->setChecked(true);
  else
    TypeGroup->button(0)->setChecked(true);
  FramesEdit->setText(QString::number(AnimDef.Frames));
  AccelerateBox->setChecked(AnimDef.Accelerate);
  AntialiasBox->setChecked(AnimDef.Antialias);
  QualityBox->setCurrentIndex(AnimDef.Quality == rqSmooth ? rqSmooth : rqExact);
  project_ = AnimDef;
  loading_ = true;
  const bool accelerates = AnimDef.Accelerate && AnimDef.ShapeCurve.IsDefault();
  ShapeEditor->SetCurve(accelerates ? TTimingCurve{tcAccelerate, {}} : AnimDef.ShapeCurve);
  ColourEditor->SetCurve(AnimDef.ColourCurve);
  ShapeBox->setCurrentIndex(ShapeEditor->Curve().Preset);
  ColourBox->setCurrentIndex(ColourEditor->Curve().Preset);
  ShapeEditor->setEnabled(ShapeEditor->Curve().Preset == tcCustom);
  ColourEditor->setEnabled(ColourEditor->Curve().Preset == tcCustom);
  loading_ = false;
  FramesChanged();
  UpdateStrip();
}

void TSetupForm::Store(TAnimDef& AnimDef) const {
  AnimDef.AnimType = std::max(0, TypeGroup->checkedId());
  AnimDef.Frames = FramesEdit->text().toInt();
  AnimDef.Accelerate = AccelerateBox->isChecked();
  AnimDef.Antialias = AntialiasBox->isChecked();
  AnimDef.Quality = QualityBox->currentIndex() == rqSmooth ? rqSmooth : rqExact;
  // The accelerating preset is stored as the accelerating play, which every reader knows.
  const TTimingCurve& shape = ShapeEditor->Curve();
  if (shape.Preset == tcAccelerate) {
    AnimDef.Accelerate = true;
    AnimDef.ShapeCurve = {};
  } else {
    if (!shape.IsDefault()) AnimDef.Accelerate = false;
    AnimDef.ShapeCurve = shape;
  }
  AnimDef.ColourCurve = ColourEditor->Curve();
}

bool TSetupForm::Execute(TAnimDef& AnimDef) {
  Load(AnimDef);
  if (exec() != QDialog::Accepted) return false;
  Store(AnimDef);
  return true;
}

}  // namespace tweenix
