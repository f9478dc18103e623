#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "animation/avi_compressor.h"
#include "animation/frame_renderer.h"
#include "foundation/linear_bitmap.h"

namespace tweenix {

class TAVICompressor;
struct TAVISettings;

// Where "Save as video" writes: a video through a frame sink, an animated GIF, or one
// picture file per frame through the format registry.
enum TExportKind { ekVideo, ekGIF, ekPictureFiles };

// What the video setup dialog (or the command line) decided.
struct TExportOptions {
  int FramesPerSecond = 15;
  bool MakeLoop = false;
  bool GlobalPalette = false;
  // Four-character code or a codec name of the video library; empty: the file type's
  // default (DefaultVideoCodec).
  std::string Codec;
  int Quality = 5000;
  TGIFQuality GIFQuality = gqBest;
  TGIFDither GIFDither = gdDefault;
};

// The output side of an export run: opens the target, takes each frame the renderer
// produced in run order, and finishes the output when destroyed or on Finish.
class TFrameExport {
 public:
  // The output a file name's extension asks for, in any letter case: a video for .avi,
  // .mp4, .mkv and .webm, an animated GIF for .gif, numbered picture files for any other
  // extension the format registry writes. None without an extension or for one that
  // nothing here writes.
  static std::optional<TExportKind> KindOf(const std::string& FileName);
  // The extension of a file name without the dot ("" when the last component has none).
  static std::string ExtensionOf(const std::string& FileName);

  TFrameExport(TExportKind Kind, std::string FileName, TExportOptions Options);
  ~TFrameExport();
  TFrameExport(const TFrameExport&) = delete;
  TFrameExport& operator=(const TFrameExport&) = delete;

  // Opens the output for frames of picture A's size and format and Frames frames; B is
  // the other picture of the run (the GIF palette looks at both). Frames larger than A
  // (pictures of two sizes with corner points at each one's corners) widen the output to
  // Frame, so that nothing is cut off. Returns false when the user cancelled a
  // compressor's options; raises on errors ("Error creating AVI file" for a sink that
  // cannot be opened).
  bool Open(const TLinearBitmap& A, const TLinearBitmap& B, int Frames, TFrameSize Frame = {});

  // Writes the renderer's current frame buffer. A failing sink write ends the export
  // (AllWritten becomes true) and raises the sink's error; the target keeps what it had.
  // A picture file error is raised.
  void WriteFrame(const TFrameRenderer& Renderer);
  // Closes the sink, which finishes its file and puts it in place; raises what failed.
  // Without a frame written it drops the sink instead, and the target stays as it was.
  void Finish();
  // Drops the sink and what it wrote, leaving the target as it was.
  void Abandon();
  // Finished, and nothing failed on the way: only then may the user hear that it is saved.
  bool Succeeded() const { return Finished_ && !Failed_; }

  TExportKind Kind() const { return Kind_; }
  const std::string& FileName() const { return FileName_; }
  bool WritesToSink() const { return Kind_ != ekPictureFiles; }
  // Turning at the ends of the run: only for sinks with "Make loop".
  bool Loops() const { return WritesToSink() && Options_.MakeLoop; }
  bool AllWritten() const { return WritesToSink() && FramesWritten >= FramesToWrite; }

  int FramesToWrite = 0;
  int FramesWritten = 0;
  // Threads writing numbered picture files side by side; 0: one per processor core.
  int PictureWriters = 0;
  int Width = 0;  // output frame size (classic AVI: rounded up to multiples of 4)
  int Height = 0;

  // Picture-file names: Prefix + zero-padded number + Extension.
  std::string FrameFileName(int Number) const;
  const std::string& Prefix() const { return Prefix_; }
  const std::string& Extension() const { return Extension_; }

  // Renders and writes every frame of a prepared renderer in export order: from its
  // start frame with its step, turning at the ends without repeating them when the
  // export loops. Each frame is written while the next is drawn; Progress(written,
  // to_write) follows each frame written, called on the writing thread.
  void WriteAll(TFrameRenderer& Renderer,
                const std::function<void(int Written, int ToWrite)>& Progress = {});

  // Writes captured frames on a thread of its own while the caller draws the next one,
  // in the order given; one frame waits at most, so memory stays flat. Numbered picture
  // files are written on one thread per core, each under its own number, as many
  // waiting as there are writers. What a writer meets (a failing sink, a picture file
  // that cannot be written) comes back from the next Submit or from Drain, once. The
  // export's own counters belong to the writers while the pipeline lives.
  class TPipeline {
   public:
    explicit TPipeline(TFrameExport& Export,
                       std::function<void(int Written, int ToWrite)> Progress = {});
    // Drops the frames still waiting and waits for those being written.
    ~TPipeline();
    TPipeline(const TPipeline&) = delete;
    TPipeline& operator=(const TPipeline&) = delete;

    // As many frames wait as the writers allow: Submit would block until one is taken.
    bool Busy() const;
    // Captures the renderer's frame and hands it over, waiting while the queue is full.
    void Submit(const TFrameRenderer& Renderer);
    // The same for a 24-bit frame drawn elsewhere (a sequence's frames, fitted to its size).
    void Submit(const TLinearBitmap& Frame);
    // Waits until every frame handed over is written.
    void Drain();

   private:
    struct State;
    std::unique_ptr<State> State_;
  };

  // Sinks come from CreateFrameSink; tests put their own in with a factory.
  using SinkFactory = std::function<std::unique_ptr<TAVICompressor>(TExportKind)>;
  static void SetSinkFactory(SinkFactory Factory);

 private:
  TExportKind Kind_;
  std::string FileName_;
  TExportOptions Options_;
  std::string Prefix_;
  std::string Extension_;
  int Digits_ = 1;
  bool BlackBorder_ = true;  // the classic AVI writer's centring; otherwise edges repeat
  TPixelFormat Format_ = pf24bit;
  std::string SinkError(const TAVICompressor& Sink) const;
  // The frame buffer as the picture to write: 8-bit runs give grey pictures.
  TLinearBitmap Capture(const TLinearBitmap& Frame) const;
  void WritePicture(TLinearBitmap Picture);
  // Picture file Number; safe to call from several threads at once.
  void SavePictureFile(const TLinearBitmap& Picture, int Number);
  bool Finished_ = false;
  std::atomic<bool> Failed_{false};
  std::unique_ptr<TAVICompressor> Sink_;
  std::unique_ptr<TAVISettings> Settings_;
};

}  // namespace tweenix
