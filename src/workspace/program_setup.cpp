#include "workspace/program_setup.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "foundation/safe_file.h"

namespace tweenix {

std::unique_ptr<TProgramSetup> Setup;

void InitSetup(const std::string& key) {
  Setup.reset();
  Setup = std::make_unique<TProgramSetup>(key);
}

std::string TProgramSetup::ConfigHome() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return x;
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.config";
  return "/tmp";
}

namespace {
// The legacy key "Software\Orrelwick\Tweenix" names the vendor and program; the
// "Software" root has no meaning in a per-user config folder.
std::string KeyToPath(const std::string& key) {
  std::string rel;
  std::stringstream ss(key);
  std::string part;
  bool first = true;
  while (std::getline(ss, part, '\\')) {
    if (part.empty() || part == "." || part == "..") continue;
    if (first && part == "Software") {
      first = false;
      continue;
    }
    first = false;
    if (!rel.empty()) rel += '/';
    rel += part;
  }
  if (rel.empty()) rel = "default";
  return TProgramSetup::ConfigHome() + "/" + rel + ".conf";
}
}  // namespace

TProgramSetup::TProgramSetup(const std::string& key) : Key_(key), Path_(KeyToPath(key)) {
  // Opening a key creates it when it is missing, as the settings store does.
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(Path_).parent_path(), ec);
  if (!std::filesystem::exists(Path_, ec)) std::ofstream(Path_).flush();
  Load();
}

TProgramSetup::~TProgramSetup() = default;

void TProgramSetup::Load() {
  std::ifstream in(Path_);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos || eq + 2 >= line.size() || line[eq + 2] != ':') continue;
    char type = line[eq + 1];
    if (type != 's' && type != 'i' && type != 'b') continue;
    Values_[line.substr(0, eq)] = Value{type, line.substr(eq + 3)};
  }
}

void TProgramSetup::Store() {
  // A crash or a full disk never leaves a half-written settings file, and no fixed
  // temporary name can be raced or left behind.
  std::string text;
  for (const auto& [name, v] : Values_) text += name + '=' + v.type + ':' + v.text + '\n';
  try {
    TSafeFile file(Path_);
    file.Stream().Write(text.data(), static_cast<int32_t>(text.size()));
    file.Commit();
  } catch (const std::exception& e) {
    // Settings are a convenience: the program goes on with what it has in memory.
    std::fprintf(stderr, "%s\n", e.what());
  }
}

std::string TProgramSetup::ReadString(const std::string& name, const std::string& def) const {
  std::lock_guard<std::mutex> g(Lock_);
  auto it = Values_.find(name);
  return (it != Values_.end() && it->second.type == 's') ? it->second.text : def;
}

int TProgramSetup::ReadInteger(const std::string& name, int def) const {
  std::lock_guard<std::mutex> g(Lock_);
  auto it = Values_.find(name);
  if (it == Values_.end() || (it->second.type != 'i' && it->second.type != 'b')) return def;
  char* end = nullptr;
  long v = std::strtol(it->second.text.c_str(), &end, 10);
  if (it->second.text.empty() || *end != '\0') return def;
  return static_cast<int>(v);
}

bool TProgramSetup::ReadBool(const std::string& name, bool def) const {
  // Booleans are stored as 32-bit numbers; any non-zero number is true.
  std::lock_guard<std::mutex> g(Lock_);
  auto it = Values_.find(name);
  if (it == Values_.end() || (it->second.type != 'i' && it->second.type != 'b')) return def;
  char* end = nullptr;
  long v = std::strtol(it->second.text.c_str(), &end, 10);
  if (it->second.text.empty() || *end != '\0') return def;
  return v != 0;
}

void TProgramSetup::Write(const std::string& name, char type, const std::string& text) {
  std::lock_guard<std::mutex> g(Lock_);
  // Line breaks would split the stored line; keep them out of names and values.
  std::string clean = text;
  for (char& c : clean)
    if (c == '\n' || c == '\r') c = ' ';
  Values_[name] = Value{type, clean};
  Store();
}

void TProgramSetup::WriteString(const std::string& name, const std::string& value) {
  Write(name, 's', value);
}
void TProgramSetup::WriteInteger(const std::string& name, int value) {
  Write(name, 'i', std::to_string(value));
}
void TProgramSetup::WriteBool(const std::string& name, bool value) {
  Write(name, 'b', value ? "1" : "0");
}

}  // namespace tweenix
