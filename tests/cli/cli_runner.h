#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/builtin_loaders.h"
#include "foundation/linear_bitmap.h"

namespace tweenix::testing {

// Runs the built tweenix-cli in a scratch folder of its own and keeps what it printed.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterBuiltinLoaders();
    dir_ = std::filesystem::temp_directory_path() /
           ("tweenix_cli_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a folder left by an earlier run that crashed is cleared before
    // use.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // A file that cannot be opened gives an empty string, not an error.
  static std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Exit code; the output lands in out_ and err_. Folder, when given, is where it runs.
  int Cli(const std::vector<std::string>& args, const std::string& Folder = {}) {
    std::string command = Folder.empty() ? std::string() : "cd '" + Folder + "' && ";
    command += std::string("'") + TWEENIX_CLI + "'";
    for (const auto& a : args) command += " '" + a + "'";
    command += " >'" + Path("stdout.txt") + "' 2>'" + Path("stderr.txt") + "'";
    const int status = std::system(command.c_str());
    out_ = ReadText(Path("stdout.txt"));
    err_ = ReadText(Path("stderr.txt"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A 24-bit picture with a pattern that differs per seed, saved as BMP.
  std::string SavePicture(const std::string& name, int w, int h, int seed) {
    TLinearBitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = b.PixelPtr(x, y);
        // The casts wrap values at 256: x = 40 with seed 1 gives 280 + 31 = 311, stored as 55.
        p[0] = static_cast<uint8_t>(x * 7 + seed * 31);
        p[1] = static_cast<uint8_t>(y * 11 + seed);
        p[2] = static_cast<uint8_t>((x ^ y) * 5 + seed * 3);
      }
    const std::string path = Path(name);
    b.SaveToFile(path);
    return path;
  }

  static TLinearBitmap Load(const std::string& path) {
    TLinearBitmap b;
    b.LoadFromFile(path);
    return b;
  }

  // The sizes and formats are compared first because memcmp reads a.Size bytes from both buffers.
  // Palettes are not compared.
  static bool SamePixels(const TLinearBitmap& a, const TLinearBitmap& b) {
    return a.Width == b.Width && a.Height == b.Height && a.PixelFormat == b.PixelFormat &&
           std::memcmp(a.Map.get(), b.Map.get(), static_cast<size_t>(a.Size)) == 0;
  }

  std::filesystem::path dir_;
  std::string out_, err_;
};

}  // namespace tweenix::testing
