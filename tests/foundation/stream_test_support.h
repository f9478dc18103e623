#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "foundation/texts.h"

namespace tweenix::testing {

// A readable stream over fixed bytes that records what it is asked for. It honours
// ExactTransfer like the file stream does.
class ScriptedSource : public TBaseStream {
 public:
  explicit ScriptedSource(std::vector<uint8_t> data) : data(std::move(data)) { CanRead = true; }

  int32_t Read(void* buffer, int32_t count) override {
    requests.push_back(count);
    const int32_t n = std::min<int32_t>(count, static_cast<int32_t>(data.size() - pos));
    if (n > 0) std::memcpy(buffer, data.data() + pos, static_cast<size_t>(n));
    pos += static_cast<size_t>(n);
    if (ExactTransfer && n != count) throw EInOutError(LoadStr(sReadLessThanExpected));
    return n;
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int32_t Available() override { return static_cast<int32_t>(data.size() - pos); }

  std::vector<uint8_t> data;
  size_t pos = 0;
  std::vector<int32_t> requests;
};

// A writable stream that collects what it gets, each call separately; it accepts at most
// `capacity` bytes in total and returns the short count beyond that.
class CollectingSink : public TBaseStream {
 public:
  CollectingSink() { CanWrite = true; }

  int32_t Write(const void* buffer, int32_t count) override {
    const auto room = static_cast<int32_t>(std::min<size_t>(capacity - bytes.size(), INT32_MAX));
    const int32_t n = std::min(count, room);
    const auto* p = static_cast<const uint8_t*>(buffer);
    bytes.insert(bytes.end(), p, p + n);
    writes.push_back(count);
    return n;
  }
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Available() override { return 0; }

  std::vector<uint8_t> bytes;
  std::vector<int32_t> writes;
  size_t capacity = SIZE_MAX;
};

// A fresh folder for one test, removed with everything in it afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tweenix-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string File(const std::string& name) const { return (path / name).string(); }

  std::filesystem::path path;
};

inline std::vector<uint8_t> PatternBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x >> 24);
  }
  return v;
}

// The message of the exception that f throws, or "" when it throws none.
template <typename F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace tweenix::testing
