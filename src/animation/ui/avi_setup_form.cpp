#include "animation/ui/avi_setup_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "animation/video_codecs.h"
#include "animation/video_containers.h"
#include "foundation/texts.h"
#include "widgets/message_dialogs.h"

namespace tweenix {

namespace {
QString Text(int id) { return QString::fromStdString(LoadStr(id)); }
}  // namespace

QList<TAVISetupForm::CodecEntry> TAVISetupForm::Codecs() {
  QList<CodecEntry> list;
  for (const TVideoCodec& c : AvailableVideoCodecs())
    list << CodecEntry{QString::fromStdString(c.Caption), c.Codec};
  return list;
}

TAVISetupForm::TAVISetupForm(QWidget* parent) : QDialog(parent) {
  setObjectName("AVISetupForm");
  setWindowTitle(Text(sVideoSetupCaption));
  auto* layout = new QVBoxLayout(this);
  CodecLabel = new QLabel(Text(sCompressor), this);
  CodecList = new QComboBox(this);
  for (const CodecEntry& e : Codecs()) CodecList->addItem(e.Caption);
  GifLabel = new QLabel(Text(sGifLzw), this);
  layout->addWidget(CodecLabel);
  layout->addWidget(CodecList);
  layout->addWidget(GifLabel);
  OptimizePalBox = new QCheckBox(Text(sGlobalPalette), this);
  layout->addWidget(OptimizePalBox);
  auto* gif_form = new QFormLayout;
  GIFColorsList = new QComboBox(this);
  GIFColorsList->setObjectName("GIFColorsList");
  GIFColorsList->addItems({Text(sGIFColorsClassic), Text(sGIFColorsBest)});
  GIFColorsList->setCurrentIndex(1);
  GIFDitherList = new QComboBox(this);
  GIFDitherList->setObjectName("GIFDitherList");
  GIFDitherList->addItems(
      {Text(sGIFDitherNone), Text(sGIFDitherOrdered), Text(sGIFDitherDiffusion)});
  GIFDitherList->setCurrentIndex(2);
  GIFColorsLabel = new QLabel(Text(sGIFColorsLabel), this);
  GIFColorsLabel->setBuddy(GIFColorsList);
  GIFDitherLabel = new QLabel(Text(sGIFDitherLabel), this);
  GIFDitherLabel->setBuddy(GIFDitherList);
  gif_form->addRow(GIFColorsLabel, GIFColorsList);
  gif_form->addRow(GIFDitherLabel, GIFDitherList);
  layout->addLayout(gif_form);
  // Dithering is a choice of the best colours only.
  connect(GIFColorsList, &QComboBox::currentIndexChanged, this,
          [this](int i) { GIFDitherList->setEnabled(gif_ && i == 1); });
  auto* form = new QFormLayout;
  FpsEdit = new QLineEdit("15", this);
  form->addRow(Text(sFramesPerSecond), FpsEdit);
  layout->addLayout(form);
  MakeLoop = new QCheckBox(Text(sMakeLoop), this);
  layout->addWidget(MakeLoop);
  auto* size_row = new QHBoxLayout;
  SizeLabel = new QLabel(Text(sOutputSizeLabel), this);
  SizeList = new QComboBox(this);
  SizeList->setObjectName("SizeList");
  for (const TOutputSize& s : OutputSizePresets())
    SizeList->addItem(s.PicturesSize() ? Text(sPicturesSize)
                                       : QString("%1 x %2").arg(s.Width).arg(s.Height));
  SizeList->addItem(Text(sCustomSize));
  WidthEdit = new QSpinBox(this);
  HeightEdit = new QSpinBox(this);
  for (QSpinBox* e : {WidthEdit, HeightEdit}) e->setRange(2, 32768);
  WidthEdit->setValue(1920);
  HeightEdit->setValue(1080);
  SizeLabel->setBuddy(SizeList);
  size_row->addWidget(SizeList, 1);
  size_row->addWidget(WidthEdit);
  size_row->addWidget(new QLabel("x", this));
  size_row->addWidget(HeightEdit);
  form->addRow(SizeLabel, size_row);
  auto* buttons = new QDialogButtonBox(this);
  OkButton = buttons->addButton(Text(sBtnOK), QDialogButtonBox::AcceptRole);
  buttons->addButton(Text(sBtnCancel), QDialogButtonBox::RejectRole);
  OkButton->setDefault(true);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(FpsEdit, &QLineEdit::textChanged, this, &TAVISetupForm::FpsChanged);
  connect(SizeList, &QComboBox::currentIndexChanged, this, &TAVISetupForm::SizeChanged);
  SizeChanged();
  SetMode(false);
}

// Whole numbers from 1 up enable OK: " 15 " passes, while "", "0", "-5" and "12.5" do not.
void TAVISetupForm::FpsChanged() {
  bool ok = false;
  const int n = FpsEdit->text().trimmed().toInt(&ok);
  OkButton->setEnabled(ok && n > 0);
}

void TAVISetupForm::SizeChanged() {
  const int i = SizeList->currentIndex();
  const auto& presets = OutputSizePresets();
  const bool custom = i >= static_cast<int>(presets.size());
  WidthEdit->setEnabled(custom);
  HeightEdit->setEnabled(custom);
  if (!custom && i >= 0 && !presets[static_cast<size_t>(i)].PicturesSize()) {
    WidthEdit->setValue(presets[static_cast<size_t>(i)].Width);
    HeightEdit->setValue(presets[static_cast<size_t>(i)].Height);
  }
}

TOutputSize TAVISetupForm::OutputSize() const {
  const int i = SizeList->currentIndex();
  const auto& presets = OutputSizePresets();
  if (i >= 0 && i < static_cast<int>(presets.size())) return presets[static_cast<size_t>(i)];
  return {WidthEdit->value(), HeightEdit->value()};
}

void TAVISetupForm::SetOutputSize(const TOutputSize& Size) {
  const auto& presets = OutputSizePresets();
  int index = static_cast<int>(presets.size());
  for (size_t k = 0; k < presets.size(); ++k)
    if ((presets[k].PicturesSize() && Size.PicturesSize()) ||
        (presets[k].Width == Size.Width && presets[k].Height == Size.Height))
      index = static_cast<int>(k);
  SizeList->setCurrentIndex(index);
  if (!Size.PicturesSize()) {
    WidthEdit->setValue(Size.Width);
    HeightEdit->setValue(Size.Height);
  }
  SizeChanged();
}

void TAVISetupForm::SetFrameInfo(int Width, int Height, int Frames, const std::string& FileName) {
  frame_width_ = Width;
  frame_height_ = Height;
  frames_ = Frames;
  file_name_ = FileName;
}

bool TAVISetupForm::ConfirmSize() {
  if (frame_width_ < 1 || frame_height_ < 1) return true;
  const TExportOptions o = Options();
  const TFrameSize out = OutputFrameSize(frame_width_, frame_height_, OutputSize(), !gif_);
  const int frames = o.MakeLoop ? std::max(1, 2 * frames_ - 2) : frames_;
  const std::string file =
      file_name_.empty() ? "x." + (gif_ ? std::string("gif") : container_) : file_name_;
  const TExportSizeCheck check =
      CheckExportSize(gif_ ? ekGIF : ekVideo, file, o.Codec, out.Width, out.Height, frames);
  std::string text;
  switch (check.Warning) {
    case ewNone:
      return true;
    case ewVideoTooLarge:
      text = FmtLoadStr(sVideoTooLargeWarning, out.Width, out.Height, kVideoPlayableWidth,
                        kVideoPlayableHeight, check.Suggested.Width, check.Suggested.Height);
      break;
    case ewGifTooWide:
      text = FmtLoadStr(sGifTooWideWarning, out.Width, out.Height, kGifLongestSide,
                        check.EstimatedMB, check.Suggested.Width, check.Suggested.Height);
      break;
    case ewGifTooLarge:
      text = FmtLoadStr(sGifTooLargeWarning, check.EstimatedMB, check.Suggested.Width,
                        check.Suggested.Height);
      break;
  }
  switch (MessageDlg(QString::fromStdString(text), mtWarning, mbYes | mbNo | mbCancel)) {
    case mrYes:
      SetOutputSize({check.Suggested.Width, check.Suggested.Height});
      return true;
    case mrNo:
      return true;
    default:
      return false;
  }
}

void TAVISetupForm::SetMode(bool GIF, const std::string& Container) {
  gif_ = GIF;
  container_ = Container;
  if (!GIF) {
    const std::string wanted = DefaultVideoCodec(Container);
    const auto codecs = Codecs();
    for (int i = 0; i < codecs.size(); ++i)
      if (codecs[i].Codec == wanted) CodecList->setCurrentIndex(i);
  }
  CodecLabel->setVisible(!GIF);
  CodecList->setVisible(!GIF);
  GifLabel->setVisible(GIF);
  OptimizePalBox->setEnabled(GIF);
  for (QWidget* w : {static_cast<QWidget*>(GIFColorsLabel), static_cast<QWidget*>(GIFColorsList),
                     static_cast<QWidget*>(GIFDitherLabel), static_cast<QWidget*>(GIFDitherList)})
    w->setVisible(GIF);
  GIFDitherList->setEnabled(GIF && GIFColorsList->currentIndex() == 1);
  FpsChanged();
}

TExportOptions TAVISetupForm::Options() const {
  TExportOptions o;
  o.FramesPerSecond = FpsEdit->text().trimmed().toInt();
  o.MakeLoop = MakeLoop->isChecked();
  o.GlobalPalette = gif_ && OptimizePalBox->isChecked();
  o.GIFQuality = GIFColorsList->currentIndex() == 0 ? gqClassic : gqBest;
  const int dither = GIFDitherList->currentIndex();
  o.GIFDither = dither == 0 ? gdNone : dither == 1 ? gdOrdered : gdDiffusion;
  const auto codecs = Codecs();
  const int i = CodecList->currentIndex();
  if (!gif_ && i >= 0 && i < codecs.size()) o.Codec = codecs[i].Codec;
  return o;
}

void TAVISetupForm::accept() {
  const TExportOptions o = Options();
  if (!gif_ && !CodecFitsContainer(o.Codec, container_)) {
    MessageDlg(QString::fromStdString(CodecMismatchText(o.Codec, container_)), mtWarning, mbOK);
    return;
  }
  if (!ConfirmSize()) return;
  QDialog::accept();
}

bool TAVISetupForm::Execute(bool GIF, TExportOptions& Result, const std::string& Container) {
  SetMode(GIF, Container);
  // On cancel Result is left as the caller passed it.
  if (exec() != QDialog::Accepted) return false;
  Result = Options();
  return true;
}

}  // namespace tweenix
