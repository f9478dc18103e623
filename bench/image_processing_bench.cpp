// Resizing, rotation and filters on a 4000 x 3000 photo-like picture, beside ImageMagick
// doing the nearest equivalent on one thread (when its convert program is installed).
// The ImageMagick rows include reading and writing an uncompressed file: subtract the
// "ImageMagick/copy" row to compare the operations alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <sys/resource.h>

#include "formats/builtin_loaders.h"
#include "foundation/linear_bitmap.h"
#include "imaging/adaptive_smooth.h"
#include "imaging/filters.h"
#include "imaging/resize.h"
#include "imaging/rotate.h"

namespace tweenix {
namespace {

// The sample photo grown to 4000 x 3000 with a little sensor noise.
const TLinearBitmap& Photo() {
  // Runs once, on first use; every benchmark then shares this picture, so none may change it.
  // RunOnCopy hands out copies for that reason.
  static const TLinearBitmap photo = [] {
    RegisterBuiltinLoaders();
    std::string dir = __FILE__;  // the build passes absolute source paths
    // Cuts the file name off the source path, so /src/bench/x.cpp leads to /src/bench/../samples.
    dir = dir.substr(0, dir.rfind('/')) + "/../samples";
    TLinearBitmap picture;
    picture.LoadFromFile(dir + "/face1.bmp");
    picture.SetPixelFormat(pf24bit);
    InterpolateResize(picture, 4000, 3000);
    // The fixed seed gives the same noise on every run, so results can be compared between builds.
    std::mt19937 random(5);
    // Each byte, and so each channel separately, moves by -2 to 2. The cast to int comes before
    // the subtraction because unsigned arithmetic would wrap below zero, and the clamp keeps 255 +
    // 2 at 255 where a plain cast would turn it into 1.
    for (int i = 0; i < picture.Size; ++i)
      picture.Map[i] = static_cast<uint8_t>(std::clamp(picture.Map[i] + static_cast<int>(random() % 5) - 2, 0, 255));
    return picture;
  }();
  return photo;
}

// The operations change their picture in place, so each pass needs an untouched copy; otherwise a
// second pass would resize or filter the result of the first. Making the copy is kept out of the
// timing, but freeing it at the end of the pass is not.
template <typename Operation>
void RunOnCopy(benchmark::State& state, Operation operation) {
  for (auto _ : state) {
    state.PauseTiming();
    TLinearBitmap picture(Photo());
    state.ResumeTiming();
    operation(picture);
    benchmark::DoNotOptimize(picture.Map.get());
  }
}

void BM_Resize(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  const int percent = static_cast<int>(state.range(1));
  RunOnCopy(state, [&](TLinearBitmap& p) {
    // Multiplying before dividing keeps the integers exact: 50 percent gives 2000 x 1500 and 200
    // percent gives 8000 x 6000.
    ResizeWithMethod(p, 4000 * percent / 100, 3000 * percent / 100, method);
  });
}
// Every method is paired with both sizes, which makes twelve rows, each run once.
BENCHMARK(BM_Resize)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {50, 200}})
    ->ArgNames({"method", "percent"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_Rotate30(benchmark::State& state) {
  // The angle is in radians, so 30 degrees becomes about 0.524. White fills the uncovered corners,
  // as in the rotate_30 row below.
  RunOnCopy(state, [](TLinearBitmap& p) { Rotate(p, 0xFFFFFF, 30 * M_PI / 180); });
}
BENCHMARK(BM_Rotate30)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Smooth(benchmark::State& state) {
  RunOnCopy(state, [](TLinearBitmap& p) { Smooth(p); });
}
BENCHMARK(BM_Smooth)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NoiseReduction(benchmark::State& state) {
  RunOnCopy(state, [](TLinearBitmap& p) { AdaptiveSmooth(p, 20, 3, false); });
}
BENCHMARK(BM_NoiseReduction)->Unit(benchmark::kMillisecond)->Iterations(1);

// ImageMagick through its command-line program, one thread, from and to PPM files.
const char* kConvert = "/usr/bin/convert-im6.q16";

// The PPM file is written on the first call and its path reused afterwards, so all ImageMagick
// rows read the same noisy picture as our own rows.
const std::string& PhotoFile() {
  static const std::string path = [] {
    const std::string file =
        (std::filesystem::temp_directory_path() / "tweenix_bench_photo.ppm").string();
    TLinearBitmap picture(Photo());
    // PPM is written here directly: R, G, B per pixel.
    std::string data = "P6\n4000 3000\n255\n";
    // Room for the header and all 36,000,000 pixel bytes at once, so the push_backs below never
    // have to move the string.
    data.reserve(data.size() + static_cast<size_t>(picture.Size));
    // Stepping three bytes at a time through the whole buffer needs rows without padding; 4000 * 3
    // = 12000 is a multiple of four, so there is none.
    for (int i = 0; i < picture.Size; i += 3) {
      data.push_back(static_cast<char>(picture.Map[i + 2]));
      data.push_back(static_cast<char>(picture.Map[i + 1]));
      data.push_back(static_cast<char>(picture.Map[i]));
    }
    FILE* f = std::fopen(file.c_str(), "wb");
    if (f) {
      std::fwrite(data.data(), 1, data.size(), f);
      std::fclose(f);
    }
    return file;
  }();
  return path;
}

void ImageMagick(benchmark::State& state, const std::string& operation) {
  if (!std::filesystem::exists(kConvert)) {
    state.SkipWithError("ImageMagick is not installed");
    return;
  }
  const std::string out =
      (std::filesystem::temp_directory_path() / "tweenix_bench_out.ppm").string();
  // PhotoFile is called here, ahead of the loop, so the input exists before the first measurement.
  // The high memory and map limits are there to keep the pixels in memory instead of a disk cache,
  // which would distort the result.
  const std::string command = std::string(kConvert) + " -limit thread 1 -limit memory 8GiB -limit map 8GiB " + PhotoFile() + " " +
                              operation + " " + out;
  // The time is the child's processor time, comparable with the CPU column of our rows.
  for (auto _ : state) {
    rusage before{}, after{};
    // The system adds up the usage of all finished children since the program began, so one
    // reading says nothing about this command. With 12.0 seconds before and 14.5 after, the pass
    // took 2.5.
    getrusage(RUSAGE_CHILDREN, &before);
    if (std::system(command.c_str()) != 0) state.SkipWithError("convert failed");
    getrusage(RUSAGE_CHILDREN, &after);
    auto seconds = [](const rusage& r) {
      // Only the microseconds are divided by 1e6; user and system time both count.
      return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };
    // This value is used because the rows are registered with UseManualTime; the wall clock around
    // the command is ignored.
    state.SetIterationTime(seconds(after) - seconds(before));
  }
  std::filesystem::remove(out);
}

void BM_ImageMagick(benchmark::State& state, const char* operation) { ImageMagick(state, operation); }
BENCHMARK_CAPTURE(BM_ImageMagick, copy, "")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
// The percentages here and below match those of BM_Resize, so the output sizes are the same on
// both sides.
BENCHMARK_CAPTURE(BM_ImageMagick, triangle_50, "-filter Triangle -resize 50%")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ImageMagick, triangle_200, "-filter Triangle -resize 200%")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ImageMagick, sample_50, "-sample 50%")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ImageMagick, sample_200, "-sample 200%")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ImageMagick, cubic_50, "-filter Cubic -resize 50%")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ImageMagick, cubic_200, "-filter Cubic -resize 200%")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ImageMagick, sinc_50, "-filter Sinc -resize 50%")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ImageMagick, sinc_200, "-filter Sinc -resize 200%")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
// ImageMagick turns clockwise for positive angles, hence the minus sign for a counter-clockwise
// turn.
BENCHMARK_CAPTURE(BM_ImageMagick, rotate_30, "-background white -rotate -30")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
// The weights add up to 6, and convolve:scale=! divides them by that sum, so the centre counts 2/6
// and each direct neighbour 1/6. Without it the picture would come out six times too bright.
BENCHMARK_CAPTURE(BM_ImageMagick, smooth, "-define convolve:scale=! -morphology Convolve 3x3:0,1,0,1,2,1,0,1,0")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ImageMagick, despeckle, "-despeckle")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tweenix
