#include "animation/frame_export.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "animation/avi_compressor.h"
#include "animation/video_codecs.h"
#include "animation/video_containers.h"
#include "formats/bitmap_loaders.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

std::mutex& FactoryLock() {
  // A function-local static is built on first use, so the lock and the factory work even when
  // called during static initialisation.
  static std::mutex lock;
  return lock;
}

TFrameExport::SinkFactory& Factory() {
  static TFrameExport::SinkFactory factory;
  return factory;
}

std::string Upper(std::string s) {
  // The cast to unsigned char matters: std::toupper is undefined for negative values, which bytes
  // above 127 can be where char is signed.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

int DigitCount(int n) {
  int digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

// Grows a 24-bit picture to the right and down, repeating its last column and row.
void RepeatEdges(TLinearBitmap& Picture, int Width, int Height) {
  // The old size is read before ResizeCanvas changes it. Rows are filled downwards, so row h - 1
  // already has its right edge repeated when the rows below copy it whole.
  const int w = Picture.Width, h = Picture.Height;
  Picture.ResizeCanvas(Width, Height, 0, 0, 0);
  for (int y = 0; y < Height; ++y) {
    uint8_t* row = Picture.ScanLine(y);
    if (y >= h) std::memcpy(row, Picture.ScanLine(h - 1), static_cast<size_t>(Width) * 3);
    for (int x = w; x < Width; ++x) std::memcpy(row + 3 * x, row + 3 * (w - 1), 3);
  }
}

}  // namespace

void TFrameExport::SetSinkFactory(SinkFactory F) {
  std::lock_guard<std::mutex> g(FactoryLock());
  Factory() = std::move(F);
}

std::string TFrameExport::ExtensionOf(const std::string& FileName) {
  const auto slash = FileName.find_last_of('/');
  const auto dot = FileName.rfind('.');
  // A dot before the last slash belongs to a directory: "out.d/clip" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return FileName.substr(dot + 1);
}

std::optional<TExportKind> TFrameExport::KindOf(const std::string& FileName) {
  const std::string ext = Upper(ExtensionOf(FileName));
  if (ext.empty()) return std::nullopt;
  // Video and GIF are decided before the format registry is asked, so a loader that can also save
  // one of these extensions does not turn it into numbered files.
  if (ext == "AVI" || ext == "MP4" || ext == "MKV" || ext == "WEBM") return ekVideo;
  if (ext == "GIF") return ekGIF;
  for (TBitmapLoader* loader : BitmapLoaders().Loaders())
    if (loader->CanSave(ext)) return ekPictureFiles;
  return std::nullopt;
}

TFrameExport::TFrameExport(TExportKind Kind, std::string FileName, TExportOptions Options)
    : Kind_(Kind), FileName_(std::move(FileName)), Options_(std::move(Options)) {}

// Only a finished export replaces the target; one that ends any other way leaves it alone.
TFrameExport::~TFrameExport() { Abandon(); }

bool TFrameExport::Open(const TLinearBitmap& A, const TLinearBitmap& B, int Frames,
                        TFrameSize Frame) {
  Format_ = A.PixelFormat;
  const int width = std::max(A.Width, Frame.Width), height = std::max(A.Height, Frame.Height);
  FramesWritten = 0;
  if (Kind_ == ekPictureFiles) {
    const auto dot = FileName_.rfind('.');
    Prefix_ = FileName_.substr(0, dot);
    // The whole extension: ".jpeg" names a format as ".jpg" does.
    Extension_ = dot == std::string::npos ? std::string() : FileName_.substr(dot);
    Digits_ = DigitCount(std::max(0, Frames - 1));
    FramesToWrite = Frames;
    Width = width;
    Height = height;
    return true;
  }
  Settings_ = std::make_unique<TAVISettings>();
  Settings_->FrameRate = Options_.FramesPerSecond;
  if (Kind_ == ekVideo) {
    // A codec the file type cannot hold is refused rather than quietly replaced.
    const std::string container = VideoContainerOf(FileName_);
    if (Options_.Codec.empty()) Options_.Codec = DefaultVideoCodec(container);
    if (!CodecFitsContainer(Options_.Codec, container))
      throw Exception(FmtLoadStr(sErrorCreatingVideo, VideoContainerTitle(container).c_str(),
                                 FileName_.c_str(),
                                 CodecMismatchText(Options_.Codec, container).c_str()));
    Settings_->Codec = Options_.Codec;
    Settings_->Quality = Options_.Quality;
    const TVideoEncoding encoding = ChooseVideoEncoding(FileName_, Options_.Codec, width, height);
    Settings_->Width = encoding.Width;
    Settings_->Height = encoding.Height;
    BlackBorder_ = encoding.BlackBorder;
  } else {
    Settings_->Flags = (Options_.MakeLoop ? 30207 : 0) + (Options_.GlobalPalette ? 65536 : 0);
    Settings_->GIFQuality = Options_.GIFQuality;
    Settings_->GIFDither = Options_.GIFDither;
    Settings_->Width = width;
    Settings_->Height = height;
  }
  Width = Settings_->Width;
  Height = Settings_->Height;
  {
    std::lock_guard<std::mutex> g(FactoryLock());
    Sink_ = Factory() ? Factory()(Kind_) : CreateFrameSink(Kind_);
  }
  if (!Sink_) throw Exception(LoadStr(sErrorCreatingAVI));
  const int result = Sink_->Open(FileName_, *Settings_);
  if (result != 0) {
    const std::string message = Sink_->LastError();
    Sink_.reset();
    if (result == -1) return false;
    throw Exception(message.empty() ? LoadStr(sErrorCreatingAVI) : message);
  }
  Sink_->ChoosePalette(A, B, Options_.GlobalPalette);
  FramesToWrite =
      Options_.MakeLoop ? static_cast<int>(std::min<int64_t>(2LL * Frames - 2, INT32_MAX)) : Frames;
  return true;
}

std::string TFrameExport::FrameFileName(int Number) const {
  std::string digits = std::to_string(Number);
  if (static_cast<int>(digits.size()) < Digits_)
    digits.insert(0, static_cast<size_t>(Digits_) - digits.size(), '0');
  return Prefix_ + digits + Extension_;
}

TLinearBitmap TFrameExport::Capture(const TLinearBitmap& Frame) const {
  TLinearBitmap picture;
  // The frame buffer has three bytes a pixel even for 8-bit runs. The first byte of each becomes
  // the index into the grey palette.
  if (Format_ == pf8bit) {
    picture.New(Frame.Width, Frame.Height, pf8bit);
    *picture.Palette = GrayPal;
    for (int y = 0; y < Frame.Height; ++y) {
      const uint8_t* src = Frame.ScanLine(y);
      uint8_t* dst = picture.ScanLine(y);
      for (int x = 0; x < Frame.Width; ++x) dst[x] = src[3 * x];
    }
  } else {
    picture.New(Frame.Width, Frame.Height, pf24bit);
    for (int y = 0; y < Frame.Height; ++y)
      std::memcpy(picture.ScanLine(y), Frame.ScanLine(y), static_cast<size_t>(Frame.BytesPerLine));
  }
  return picture;
}

void TFrameExport::WriteFrame(const TFrameRenderer& Renderer) {
  WritePicture(Capture(Renderer.FrameBuffer()));
}

void TFrameExport::SavePictureFile(const TLinearBitmap& Picture, int Number) {
  // The mark outlives the exception, so Succeeded stays false even if the caller goes on to call
  // Finish. It is atomic because several writers may fail at once.
  try {
    Picture.SaveToFile(FrameFileName(Number));
  } catch (...) {
    Failed_ = true;
    throw;
  }
}

void TFrameExport::WritePicture(TLinearBitmap picture) {
  if (Kind_ == ekPictureFiles) {
    SavePictureFile(picture, FramesWritten);
    ++FramesWritten;
    return;
  }
  // Once the sink has been abandoned or closed, further frames are dropped without an error.
  if (!Sink_) return;
  int result;
  try {
    picture.SetPixelFormat(pf24bit);
    if (BlackBorder_) {
      // Centres the picture; an odd remainder leaves the wider border on the far side: 101 columns
      // in 104 start at column 1, with 2 left over.
      picture.ResizeCanvas(Width, Height, (Width - picture.Width) / 2,
                           (Height - picture.Height) / 2, 0);
    } else if (picture.Width != Width || picture.Height != Height) {
      RepeatEdges(picture, Width, Height);
    }
    result = Sink_->WriteFrame(picture.GetDIB());
  } catch (...) {
    Abandon();
    throw;
  }
  // A sink that cannot take a frame ends the export, and the target keeps what it had.
  if (result != 0) {
    // The message must be fetched before Abandon, which destroys the sink. Setting the count to
    // its target afterwards makes AllWritten true, so a caller polling it stops.
    const std::string message = SinkError(*Sink_);
    Abandon();
    FramesWritten = FramesToWrite;
    throw Exception(message);
  }
  ++FramesWritten;
}

std::string TFrameExport::SinkError(const TAVICompressor& Sink) const {
  const std::string message = Sink.LastError();
  if (!message.empty()) return message;
  return FmtLoadStr(sFileError, FileName_.c_str(), LoadStr(sWriteError).c_str());
}

struct TFrameExport::TPipeline::State {
  // Numbering continues from the frames already written, so pictures saved through WriteFrame
  // before the pipeline started are not overwritten.
  State(TFrameExport& e, std::function<void(int, int)> p)
      : Export(e), Progress(std::move(p)), First(e.FramesWritten) {
    // A video or GIF takes its frames one after another; numbered pictures are separate
    // files, each compressed on its own, so several are written at once.
    bool side_by_side = false;
    if (!e.WritesToSink()) {
      try {
        side_by_side = FindSaver(UpperFileExt(e.FrameFileName(0))).SavesConcurrently();
      } catch (const std::exception&) {
        // No handler: the first file written says so.
      }
    }
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency may return 0, which the clamp turns into one writer; 64 cores give 16.
    // A sink always gets exactly one, which keeps its frames in order.
    const int writers =
        !side_by_side ? 1 : std::clamp(e.PictureWriters > 0 ? e.PictureWriters : cores, 1, 16);
    MostWaiting = static_cast<size_t>(writers);
    try {
      for (int k = 0; k < writers; ++k) Writers.emplace_back([this] { Run(); });
    } catch (...) {
      // A thread the system refused: the ones started must end before this goes.
      {
        std::lock_guard<std::mutex> hold(Lock);
        Done = true;
      }
      Changed.notify_all();
      // State's destructor does not run when its constructor throws, and destroying a joinable
      // std::thread ends the program, so the started threads are joined here.
      for (std::thread& writer : Writers) writer.join();
      throw;
    }
  }

  TFrameExport& Export;
  std::function<void(int, int)> Progress;
  const int First;  // the number of the first picture file
  mutable std::mutex Lock;
  std::condition_variable Changed;
  // Frames handed over and not taken yet, with their place in the run.
  std::deque<std::pair<int, TLinearBitmap>> Waiting;
  size_t MostWaiting = 1;
  int Submitted = 0;
  int Writing = 0;
  bool Done = false;
  std::exception_ptr Failure;
  bool Reported = false;
  std::mutex ProgressLock;  // one report at a time, never a smaller count after a larger
  std::vector<std::thread> Writers;

  void Run() {
    for (;;) {
      std::unique_lock<std::mutex> hold(Lock);
      Changed.wait(hold, [&] { return !Waiting.empty() || Done || Failure; });
      // Done alone does not stop a writer while frames wait; a failure does, and leaves the queue
      // as it is.
      if (Waiting.empty() || Failure) return;
      auto [number, picture] = std::move(Waiting.front());
      Waiting.pop_front();
      // Counted under the same hold of the lock as the pop, so Drain cannot see an empty queue and
      // no writing while this frame is in between.
      ++Writing;
      hold.unlock();
      Changed.notify_all();
      try {
        if (Export.WritesToSink()) {
          Export.WritePicture(std::move(picture));
        } else {
          Export.SavePictureFile(picture, number);
          std::lock_guard<std::mutex> count(Lock);
          ++Export.FramesWritten;
        }
        if (Progress) {
          // The count is read only after ProgressLock is taken; read earlier, a delayed writer
          // could report 5 after another reported 6. Lock is released before the callback, so
          // Progress may call Busy, and an exception from it counts as a writer's failure.
          std::lock_guard<std::mutex> report(ProgressLock);
          int written;
          {
            std::lock_guard<std::mutex> count(Lock);
            written = Export.FramesWritten;
          }
          Progress(written, Export.FramesToWrite);
        }
      } catch (...) {
        // Everything that can throw above runs with hold released, so it can be locked again here.
        // Only the first failure is kept.
        hold.lock();
        if (!Failure) Failure = std::current_exception();
        --Writing;
        hold.unlock();
        Changed.notify_all();
        return;
      }
      hold.lock();
      // Lowered only after Progress has returned, so no callback is still running when Drain comes
      // back.
      --Writing;
      hold.unlock();
      Changed.notify_all();
    }
  }

  // Raises the writers' failure the first time it is seen. Needs Lock.
  void Raise() {
    if (!Failure || Reported) return;
    Reported = true;
    std::rethrow_exception(Failure);
  }
};

TFrameExport::TPipeline::TPipeline(TFrameExport& Export,
                                   std::function<void(int Written, int ToWrite)> Progress)
    : State_(std::make_unique<State>(Export, std::move(Progress))) {}

// A failure not yet raised is dropped here, so callers who need to hear of it must call Drain
// first. The writers use State and the export, hence the join before either can go.
TFrameExport::TPipeline::~TPipeline() {
  {
    std::lock_guard<std::mutex> hold(State_->Lock);
    State_->Waiting.clear();
    State_->Done = true;
  }
  State_->Changed.notify_all();
  for (std::thread& writer : State_->Writers) writer.join();
}

bool TFrameExport::TPipeline::Busy() const {
  std::lock_guard<std::mutex> hold(State_->Lock);
  // Not busy after a failure: a caller that waits for room then reaches Submit and gets the
  // exception.
  return State_->Waiting.size() >= State_->MostWaiting && !State_->Failure;
}

void TFrameExport::TPipeline::Submit(const TFrameRenderer& Renderer) {
  Submit(Renderer.FrameBuffer());
}

void TFrameExport::TPipeline::Submit(const TLinearBitmap& Frame) {
  TLinearBitmap picture = State_->Export.Capture(Frame);
  {
    std::unique_lock<std::mutex> hold(State_->Lock);
    State_->Changed.wait(
        hold, [&] { return State_->Waiting.size() < State_->MostWaiting || State_->Failure; });
    State_->Raise();
    if (State_->Failure) return;  // reported before: the export has ended
    State_->Waiting.emplace_back(State_->First + State_->Submitted++, std::move(picture));
  }
  State_->Changed.notify_all();
}

void TFrameExport::TPipeline::Drain() {
  std::unique_lock<std::mutex> hold(State_->Lock);
  // After a failure the other writers still finish the file they are at.
  State_->Changed.wait(
      hold, [&] { return (State_->Waiting.empty() || State_->Failure) && State_->Writing == 0; });
  State_->Raise();
}

void TFrameExport::WriteAll(TFrameRenderer& Renderer,
                            const std::function<void(int Written, int ToWrite)>& Progress) {
  // Frame n is converted and encoded on a second thread while frame n + 1 is drawn.
  TPipeline pipeline(*this, Progress);
  int step = Renderer.Step;
  int frame = Renderer.StartFrame;
  int submitted = 0;
  const bool loops = Loops();
  // Picture files end when the frame leaves the range; a looping sink never leaves it and ends by
  // count.
  while (frame >= 0 && frame <= Renderer.LastFrame &&
         !(WritesToSink() && submitted >= FramesToWrite)) {
    Renderer.CurrentFrame = frame;
    Renderer.RenderFrame();
    pipeline.Submit(Renderer);
    ++submitted;
    frame += step;
    // The step has already gone one past the end, so two steps back skip the end frame: with
    // LastFrame 3, frame 4 becomes 2, and -1 becomes 1.
    if (loops && (frame == -1 || frame > Renderer.LastFrame)) {
      step = -step;
      frame += 2 * step;
    }
  }
  // Without this the pipeline's destructor would drop the waiting frames and hide a late failure.
  pipeline.Drain();
}

void TFrameExport::Finish() {
  if (!Sink_) {
    Finished_ = true;
    return;
  }
  // Stopped before its first frame: there is nothing to save (and an animated GIF
  // without frames cannot be written), so the target stays as it was.
  if (FramesWritten == 0) {
    Abandon();
    return;
  }
  // Taken out of the member first, so the destructor's Abandon finds no sink and cannot discard a
  // finished file.
  std::unique_ptr<TAVICompressor> sink = std::move(Sink_);
  int result;
  try {
    result = sink->Close();
  } catch (...) {
    Failed_ = true;
    sink->Discard();
    throw;
  }
  if (result != 0) {
    Failed_ = true;
    throw Exception(SinkError(*sink));
  }
  Finished_ = true;
}

void TFrameExport::Abandon() {
  // Makes repeated calls harmless. Picture files have no sink, so those already written stay on
  // disk.
  if (!Sink_) return;
  Failed_ = true;
  std::unique_ptr<TAVICompressor> sink = std::move(Sink_);
  sink->Discard();
}

}  // namespace tweenix
