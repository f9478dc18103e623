#include "workspace/picture_reading.h"

#include <QApplication>
#include <QProgressDialog>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/picture_limits.h"
#include "foundation/progress.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

// Raised inside the reader to stop it; never seen outside this file.
TWEENIX_DECLARE_EXCEPTION(EReadingCancelled, Exception);

struct TReading {
  std::atomic<int> Percent{0};
  std::atomic<int64_t> Width{0}, Height{0};
  std::atomic<bool> Cancel{false};
  std::mutex Lock;
  std::condition_variable Finished;
  bool Done = false;
  TLinearBitmap Picture;
  std::exception_ptr Error;
};

void Read(TReading& r, const std::string& FileName) {
  {
    ScopedProgressHook hook([&r](int percent) {
      r.Percent = percent;
      if (r.Cancel) throw EReadingCancelled("cancelled");
    });
    TScopedPictureSizeObserver observer([&r](int64_t w, int64_t h) {
      if (static_cast<double>(w) * h > static_cast<double>(r.Width) * r.Height)
        r.Width = w, r.Height = h;
      if (r.Cancel) throw EReadingCancelled("cancelled");
    });
    try {
      r.Picture.LoadFromFile(FileName);
    } catch (...) {
      r.Error = std::current_exception();
    }
  }
  std::lock_guard<std::mutex> guard(r.Lock);
  r.Done = true;
  r.Finished.notify_all();
}

}  // namespace

bool ReadPictureCancellable(const std::string& FileName, TLinearBitmap& Picture, QWidget* Parent) {
  auto reading = std::make_shared<TReading>();
  std::thread worker(Read, std::ref(*reading), FileName);
  std::unique_ptr<QProgressDialog> dialog;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(reading->Lock);
      if (reading->Finished.wait_for(lock, std::chrono::milliseconds(20),
                                     [&] { return reading->Done; }))
        break;
    }
    const int64_t w = reading->Width, h = reading->Height;
    if (!dialog && static_cast<double>(w) * static_cast<double>(h) > LargePicturePixels) {
      dialog = std::make_unique<QProgressDialog>(
          QString::fromStdString(FmtLoadStr(sReadingLargePicture, FileName.c_str(),
                                            static_cast<long long>(w), static_cast<long long>(h))),
          QString::fromStdString(LoadStr(sBtnCancel)), 0, 100, Parent);
      dialog->setWindowTitle(QString::fromStdString(LoadStr(sApplicationTitle)));
      dialog->setWindowModality(Qt::ApplicationModal);
      dialog->setMinimumDuration(0);
      dialog->setAutoClose(false);
      dialog->setAutoReset(false);
      QObject::connect(dialog.get(), &QProgressDialog::canceled,
                       [reading] { reading->Cancel = true; });
      dialog->show();
    }
    if (dialog && dialog->wasCanceled()) reading->Cancel = true;
    if (dialog && !reading->Cancel) dialog->setValue(reading->Percent);
    // Until the dialog is there nothing may start another command in the meantime.
    QCoreApplication::processEvents(
        dialog ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents, 20);
  }
  worker.join();
  dialog.reset();
  if (reading->Cancel) {
    Picture = TLinearBitmap();
    return false;
  }
  Picture = std::move(reading->Picture);
  if (reading->Error) std::rethrow_exception(reading->Error);
  return true;
}

}  // namespace tweenix
