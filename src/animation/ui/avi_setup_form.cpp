#include "animation/ui/avi_setup_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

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
  auto* buttons = new QDialogButtonBox(this);
  OkButton = buttons->addButton(Text(sBtnOK), QDialogButtonBox::AcceptRole);
  buttons->addButton(Text(sBtnCancel), QDialogButtonBox::RejectRole);
  OkButton->setDefault(true);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(FpsEdit, &QLineEdit::textChanged, this, &TAVISetupForm::FpsChanged);
  SetMode(false);
}

void TAVISetupForm::FpsChanged() {
  bool ok = false;
  const int n = FpsEdit->text().trimmed().toInt(&ok);
  OkButton->setEnabled(ok && n > 0);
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
  QDialog::accept();
}

bool TAVISetupForm::Execute(bool GIF, TExportOptions& Result, const std::string& Container) {
  SetMode(GIF, Container);
  if (exec() != QDialog::Accepted) return false;
  Result = Options();
  return true;
}

}  // namespace tweenix
