#pragma once

#include <QDialog>
#include <QFileDialog>
#include <QImage>
#include <QPointer>
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/linear_bitmap.h"

class QLabel;
class QFrame;

namespace tweenix {

// A decoded preview: the picture reduced to fit the box (or the picture itself when it
// fits), the full picture when it had to be reduced, or the error that stopped decoding.
struct TPicturePreviewResult {
  std::string FileName;
  TLinearBitmap Preview;
  TLinearBitmap Full;
  std::string ErrorText;
};

// Decodes the newest requested picture on a thread of its own; a request made while a
// picture is decoded only replaces the wanted name. Results go to the callback on the
// thread that owns this object, and only while their file is still the one wanted.
class TImageLoader : public QObject {
  Q_OBJECT
 public:
  using TCallback = std::function<void(std::shared_ptr<TPicturePreviewResult>)>;
  // BoxWidth x BoxHeight is the area a preview must fit.
  TImageLoader(int BoxWidth, int BoxHeight, TCallback Callback);
  ~TImageLoader() override;

  void Request(const QString& FileName);
  QString Wanted() const;

 private:
  void Execute();
  void Deliver(std::shared_ptr<TPicturePreviewResult> result);

  const int BoxWidth_, BoxHeight_;
  TCallback Callback_;
  mutable std::mutex Lock_;
  std::condition_variable Wakeup_;
  std::string Wanted_, Current_;
  bool Pending_ = false;
  bool Stop_ = false;
  std::thread Thread_;
};

// The box the preview is drawn in: the picture at its top left; a click on a picture
// opens it at full size. An error text is shown in the box when decoding failed.
class TPreviewBox : public QWidget {
  Q_OBJECT
 public:
  explicit TPreviewBox(QWidget* parent);
  QImage PreviewPicture;
  QString ErrorText;

 signals:
  void Clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
};

// The full-size view of a previewed picture: fitted into the window with its aspect kept,
// centred, the rest in the window's background colour; Escape closes it.
class TFullView : public QDialog {
  Q_OBJECT
 public:
  // Full may be empty; then Preview is shown stretched.
  TFullView(QWidget* parent, const QString& caption, const TLinearBitmap& Full,
            const QImage& Preview);
  QRect PictureRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const TLinearBitmap& Full_;
  QImage Preview_;
  QSize PictureSize_;
};

// The file open dialog of "Open image": the platform's list and filters with a preview
// panel beside them showing the selected picture and its size in pixels.
class TOpenPictureDialogThread : public QFileDialog {
  Q_OBJECT
 public:
  explicit TOpenPictureDialogThread(QWidget* parent);
  ~TOpenPictureDialogThread() override;

  QFrame* PreviewPanel = nullptr;
  QLabel* InfoLabel = nullptr;
  TPreviewBox* PreviewBox = nullptr;
  TLinearBitmap FullBitmap;
  std::unique_ptr<TImageLoader> Loader;
  QString PreviewFileName;

  void SelectionChanged(const QString& path);
  void PreviewLoaded(std::shared_ptr<TPicturePreviewResult> result);
  // Opens the full view of the preview shown (modal).
  void PreviewBoxClick();

 signals:
  // A decoded result reached the panel (a picture or an error).
  void PreviewShown(const QString& file_name);

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  void ClearPreview();
};

}  // namespace tweenix
