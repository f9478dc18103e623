#include "formats/plugin_host.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tweenix_image_plugin.h"

namespace tweenix {

namespace {

// Longest filter text taken from a library; more is surely not a filter.
constexpr size_t kMaxFilter = 65536;
// Extension buffer handed to the libraries: 260 characters and the terminator.
constexpr size_t kExtBuffer = 261;

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void Reply(std::vector<std::string> fields) {
  fields.push_back("end");
  WriteAll(PluginHostReplyFd, EncodeHostFields(fields));
}

bool ToInt(const char* text, int64_t& value) {
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') return false;
  value = v;
  return true;
}

std::string ReadFilter(void* handle, const char* name) {
  auto get = reinterpret_cast<TLibGetFilter>(::dlsym(handle, name));
  if (!get) return {};
  const char* text = get();
  return text ? std::string(text, ::strnlen(text, kMaxFilter)) : std::string();
}

// Opens the library and checks its exports; on refusal answers the reason ("refused",
// code, detail) and gives null.
void* OpenChecked(const char* path) {
  void* handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    Reply({"refused", "dlopen", why ? why : "?"});
    return nullptr;
  }
  if (!::dlsym(handle, "LibFreeImage")) {
    Reply({"refused", "nofree", ""});
    return nullptr;
  }
  if (!::dlsym(handle, "LibLoadImage") && !::dlsym(handle, "LibSaveImage")) {
    Reply({"refused", "noloadsave", ""});
    return nullptr;
  }
  auto version = reinterpret_cast<TLibInterfaceVersion>(::dlsym(handle, "LibInterfaceVersion"));
  if (!version) {
    Reply({"refused", "noversion", ""});
    return nullptr;
  }
  const int v = version();
  if (v != TWEENIX_PLUGIN_INTERFACE_VERSION) {
    Reply({"refused", "version", std::to_string(v)});
    return nullptr;
  }
  return handle;
}

struct ExtBuffer {
  char text[kExtBuffer] = {};
  explicit ExtBuffer(const std::string& ext) {
    std::memcpy(text, ext.data(), std::min(ext.size(), kExtBuffer - 1));
  }
};

// Copies Size bytes of the library's memory without trusting that they are all there:
// false when some are not mapped, where a plain copy would crash.
bool CopyChecked(void* to, const void* from, size_t size) {
  size_t done = 0;
  while (done < size) {
    const size_t chunk = std::min<size_t>(size - done, size_t{1} << 30);
    iovec local{static_cast<char*>(to) + done, chunk};
    iovec remote{const_cast<char*>(static_cast<const char*>(from) + done), chunk};
    const ssize_t n = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == ENOSYS || errno == EPERM)) {
      // Not allowed here: a plain copy, and a crash ends only this process.
      std::memcpy(local.iov_base, remote.iov_base, size - done);
      return true;
    }
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int Probe(const char* path) {
  void* handle = OpenChecked(path);
  if (!handle) return 0;
  Reply({"accepted", ::dlsym(handle, "LibLoadImage") ? "1" : "0",
         ::dlsym(handle, "LibSaveImage") ? "1" : "0", ReadFilter(handle, "LibGetLoadFilter"),
         ReadFilter(handle, "LibGetSaveFilter")});
  return 0;
}

int Load(char** argv) {
  int64_t maxPixels = 0;
  if (!ToInt(argv[5], maxPixels)) return 2;
  void* handle = OpenChecked(argv[1]);
  if (!handle) return 0;
  auto load = reinterpret_cast<TLibLoadImage>(::dlsym(handle, "LibLoadImage"));
  auto release = reinterpret_cast<TLibFreeImage>(::dlsym(handle, "LibFreeImage"));
  if (!load) {
    Reply({"refused", "noload", ""});
    return 0;
  }
  TImageContainer c{};
  std::string options = argv[4];
  c.Options = options.data();
  ExtBuffer ext(argv[3]);
  const int result = load(argv[2], ext.text, &c);
  if (result != 0) {
    Reply({"result", std::to_string(result)});
    return 0;
  }
  const int channels = TIMAGE_CHANNELS(c.Format);
  const int layout = (c.Format >> 4) & 0x0F;
  const bool palette = c.Palette && channels == 1 && layout != 2;
  std::string status = "copied";
  int64_t bytes = 0;
  if (c.Width < 1 || c.Height < 1 || !c.Data || channels == 0)
    status = "nodata";
  else if (static_cast<int64_t>(c.Width) * c.Height > maxPixels)
    status = "toolarge";
  else if ((bytes = PluginPictureBytes(c.Format, c.Width, c.Height)) < 0)
    status = "toolarge";
  if (status == "copied") {
    const size_t total = static_cast<size_t>(bytes) + (palette ? PluginHostPaletteBytes : 0);
    void* map = MAP_FAILED;
    if (::ftruncate(PluginHostPictureFd, static_cast<off_t>(total)) == 0)
      map = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, PluginHostPictureFd, 0);
    if (map == MAP_FAILED) {
      status = "nomemory";
    } else {
      auto* to = static_cast<uint8_t*>(map);
      if (!CopyChecked(to, c.Data, static_cast<size_t>(bytes)) ||
          (palette && !CopyChecked(to + bytes, c.Palette, PluginHostPaletteBytes)))
        status = "short";
      ::munmap(map, total);
    }
  }
  // The library gets its memory back whatever becomes of the picture.
  release(&c);
  Reply({"picture", status, std::to_string(c.Format), std::to_string(c.Width),
         std::to_string(c.Height), palette ? "1" : "0"});
  return 0;
}

int Save(char** argv) {
  int64_t width = 0, height = 0, bytesPerLine = 0, format = 0, palette = 0;
  if (!ToInt(argv[5], width) || !ToInt(argv[6], height) || !ToInt(argv[7], bytesPerLine) ||
      !ToInt(argv[8], format) || !ToInt(argv[9], palette))
    return 2;
  if (width < 1 || height < 1 || bytesPerLine < 1 || width > INT32_MAX || height > INT32_MAX ||
      bytesPerLine > INT32_MAX)
    return 2;
  struct stat st {};
  if (::fstat(PluginHostPictureFd, &st) != 0) return 2;
  const int64_t need = height * bytesPerLine + (palette ? 768 : 0);
  if (st.st_size < need) return 2;
  void* handle = OpenChecked(argv[1]);
  if (!handle) return 0;
  auto save = reinterpret_cast<TLibSaveImage>(::dlsym(handle, "LibSaveImage"));
  if (!save) {
    Reply({"refused", "nosave", ""});
    return 0;
  }
  void* map =
      ::mmap(nullptr, static_cast<size_t>(need), PROT_READ, MAP_SHARED, PluginHostPictureFd, 0);
  if (map == MAP_FAILED) return 2;
  TImageContainer c{};
  c.Width = static_cast<int32_t>(width);
  c.Height = static_cast<int32_t>(height);
  c.BytesPerLine = static_cast<int32_t>(bytesPerLine);
  c.Format = static_cast<int32_t>(format);
  c.Data = map;
  c.Palette = palette ? static_cast<uint8_t*>(map) + height * bytesPerLine : nullptr;
  std::string options = argv[4];
  c.Options = options.data();
  ExtBuffer ext(argv[3]);
  const int result = save(argv[2], ext.text, &c);
  Reply({"result", std::to_string(result)});
  return 0;
}

}  // namespace

std::string EncodeHostFields(const std::vector<std::string>& Fields) {
  std::string out;
  for (const auto& f : Fields) out += std::to_string(f.size()) + ":" + f;
  return out;
}

bool DecodeHostFields(const std::string& Text, std::vector<std::string>& Fields) {
  Fields.clear();
  size_t p = 0;
  while (p < Text.size()) {
    size_t length = 0, digits = 0;
    while (p < Text.size() && Text[p] >= '0' && Text[p] <= '9' && digits < 9) {
      length = length * 10 + static_cast<size_t>(Text[p] - '0');
      ++p;
      ++digits;
    }
    if (digits == 0 || p >= Text.size() || Text[p] != ':') return false;
    ++p;
    if (length > Text.size() - p) return false;
    Fields.push_back(Text.substr(p, length));
    p += length;
  }
  return !Fields.empty() && Fields.back() == "end";
}

int64_t PluginPictureBytes(int32_t Format, int64_t Width, int64_t Height) {
  const int64_t channels = TIMAGE_CHANNELS(Format);
  const int64_t sample = ((Format >> 4) & 0x0F) == 2 ? 2 : 1;
  int64_t r = 0;
  if (Width < 0 || Height < 0 || __builtin_mul_overflow(Width, Height, &r) ||
      __builtin_mul_overflow(r, channels * sample, &r))
    return -1;
  return r;
}

int PluginHostMain(int argc, char** argv) {
  // A library's crash ends the helper with its signal, which the program reports, also
  // where a sanitizer or a debugger put handlers of its own.
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::signal(sig, SIG_DFL);
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  // argv[1] on: the arguments of the mode.
  if (mode == "probe" && argc == 3) return Probe(argv[2]);
  if (mode == "load" && argc == 7) return Load(argv + 1);
  if (mode == "save" && argc == 11) return Save(argv + 1);
  return 2;
}

}  // namespace tweenix
