#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tweenix::cli {

// Small option parser shared by the subcommands: positional arguments in order, options
// "--name value" or "--flag". Unknown options are usage errors.
class Args {
 public:
  // value_options take a value; flag_options do not. Both without the leading "--".
  Args(const std::vector<std::string>& args, const std::vector<std::string>& value_options,
       const std::vector<std::string>& flag_options);

  const std::vector<std::string>& Positional() const { return positional_; }
  // Fails with a usage error unless the count lies in [min, max].
  void RequirePositional(size_t min, size_t max) const;

  bool Flag(const std::string& name) const;
  std::optional<std::string> Value(const std::string& name) const;
  // Every value of an option that may repeat.
  std::vector<std::string> Values(const std::string& name) const;

  // Checked conversions; the message names the option and the bad text.
  static long Int(const std::string& what, const std::string& text, long min, long max);
  static double Double(const std::string& what, const std::string& text);
  // "RRGGBB" or "#RRGGBB" to 0xRRGGBB.
  static uint32_t Color(const std::string& what, const std::string& text);

 private:
  std::vector<std::string> positional_;
  std::vector<std::pair<std::string, std::string>> values_;
  std::vector<std::string> flags_;
};

}  // namespace tweenix::cli
