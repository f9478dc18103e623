#pragma once

#include <QDialog>
#include <QStringList>

#include "animation/frame_export.h"
#include "animation/output_size.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace tweenix {

// Video setup: compressor, frames per second, "Make loop" and, for GIF output,
// "Global palette". The check boxes keep their state between uses; the export reads it.
class TAVISetupForm : public QDialog {
  Q_OBJECT
 public:
  explicit TAVISetupForm(QWidget* parent = nullptr);

  // Shows the dialog for video (GIF false) or animated GIF output; true on OK, with the
  // choices in Options. Container is the video file's type ("mp4", "avi"...): its default
  // compressor is preselected, and one it cannot hold is refused with a message.
  bool Execute(bool GIF, TExportOptions& Options, const std::string& Container = "avi");
  // Prepares the controls for a mode without showing the dialog.
  void SetMode(bool GIF, const std::string& Container = "avi");
  void accept() override;
  TExportOptions Options() const;

  // The output size: "Pictures' size", a preset or a custom box.
  TOutputSize OutputSize() const;
  void SetOutputSize(const TOutputSize& Size);
  // The frame the pictures make and the frames of one run, for the warnings about what
  // players will not play; 0 x 0 leaves them out.
  void SetFrameInfo(int Width, int Height, int Frames, const std::string& FileName = {});

  // Compressor entries: shown text and the codec passed to the video sink.
  struct CodecEntry {
    QString Caption;
    std::string Codec;
  };
  static QList<CodecEntry> Codecs();

  QComboBox* CodecList = nullptr;
  QLabel* CodecLabel = nullptr;
  QLabel* GifLabel = nullptr;
  QCheckBox* OptimizePalBox = nullptr;
  // GIF: classic or best colours, and the dithering of the best.
  QLabel* GIFColorsLabel = nullptr;
  QComboBox* GIFColorsList = nullptr;
  QLabel* GIFDitherLabel = nullptr;
  QComboBox* GIFDitherList = nullptr;
  QLineEdit* FpsEdit = nullptr;
  QCheckBox* MakeLoop = nullptr;
  QPushButton* OkButton = nullptr;
  QLabel* SizeLabel = nullptr;
  QComboBox* SizeList = nullptr;
  QSpinBox* WidthEdit = nullptr;
  QSpinBox* HeightEdit = nullptr;

 private:
  void FpsChanged();
  void SizeChanged();
  // Asks about a size players will not play; false keeps the dialog open.
  bool ConfirmSize();
  int frame_width_ = 0, frame_height_ = 0, frames_ = 0;
  std::string file_name_;
  bool gif_ = false;
  std::string container_ = "avi";
};

}  // namespace tweenix
