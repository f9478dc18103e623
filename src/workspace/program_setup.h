#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tweenix {

// Persistent per-user settings: named values of three types under one key. Each key is
// one file $XDG_CONFIG_HOME/<key path>.conf (backslashes of the key become folders), with
// lines "Name=s:text", "Name=i:123" or "Name=b:1". A value of another type than the one
// asked for reads as missing, so the caller's default applies.
class TProgramSetup {
 public:
  explicit TProgramSetup(const std::string& key);
  ~TProgramSetup();

  const std::string& Key() const { return Key_; }
  const std::string& FilePath() const { return Path_; }

  std::string ReadString(const std::string& name, const std::string& def) const;
  int ReadInteger(const std::string& name, int def) const;
  bool ReadBool(const std::string& name, bool def) const;

  void WriteString(const std::string& name, const std::string& value);
  void WriteInteger(const std::string& name, int value);
  void WriteBool(const std::string& name, bool value);

  // Settings folder: $XDG_CONFIG_HOME, or ~/.config.
  static std::string ConfigHome();

 private:
  struct Value {
    char type;  // 's', 'i', 'b'
    std::string text;
  };
  void Load();
  void Store();
  void Write(const std::string& name, char type, const std::string& text);

  std::string Key_;
  std::string Path_;
  mutable std::mutex Lock_;
  std::map<std::string, Value> Values_;
};

// The program-wide settings holder, created at start on "Software\Orrelwick\Tweenix".
extern std::unique_ptr<TProgramSetup> Setup;
void InitSetup(const std::string& key);

}  // namespace tweenix
