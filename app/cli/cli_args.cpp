/*
 * Splits a subcommand's arguments into flags, option values and positional arguments, and converts
 * texts to numbers and colours. The constructor does all the sorting in one pass, and the query
 * methods then only read the three lists it filled. The conversions are static and need no Args
 * object, so other parsers can use them. Bad input of either kind ends in a UsageError.
 */
#include "cli_args.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "cli_command.h"

namespace tweenix::cli {

namespace {
bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}
}  // namespace

Args::Args(const std::vector<std::string>& args, const std::vector<std::string>& value_options,
           const std::vector<std::string>& flag_options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A bare "--" and tokens with a single dash, such as "-5", fall through to the positional
    // arguments.
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      std::string name = a.substr(2);
      if (Contains(flag_options, name)) {
        flags_.push_back(name);
      } else if (Contains(value_options, name)) {
        if (i + 1 >= args.size()) throw UsageError{"option --" + name + " needs a value"};
        // The increment skips the value, so it isn't parsed again, even if it starts with "--".
        values_.emplace_back(name, args[++i]);
      } else {
        throw UsageError{"unknown option " + a};
      }
    } else if (a == "-o" && Contains(value_options, "o")) {
      if (i + 1 >= args.size()) throw UsageError{"option -o needs a value"};
      // Stored under "o", where "--o FILE" ends up as well.
      values_.emplace_back("o", args[++i]);
    } else {
      positional_.push_back(a);
    }
  }
}

void Args::RequirePositional(size_t min, size_t max) const {
  if (positional_.size() < min) throw UsageError{"missing arguments"};
  // With max 2 and three arguments, positional_[2] is the first surplus one.
  if (positional_.size() > max) throw UsageError{"too many arguments: " + positional_[max]};
}

bool Args::Flag(const std::string& name) const { return Contains(flags_, name); }

// The last of several equal options wins.
std::optional<std::string> Args::Value(const std::string& name) const {
  std::optional<std::string> result;
  for (const auto& [n, v] : values_)
    if (n == name) result = v;
  return result;
}

std::vector<std::string> Args::Values(const std::string& name) const {
  std::vector<std::string> result;
  for (const auto& [n, v] : values_)
    if (n == name) result.push_back(v);
  return result;
}

long Args::Int(const std::string& what, const std::string& text, long min, long max) {
  // strtol sets errno on overflow but never clears it, so an old ERANGE would reject a good
  // number.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno == ERANGE)
    throw UsageError{what + ": '" + text + "' is not a whole number"};
  if (v < min || v > max)
    throw UsageError{what + ": " + text + " is outside " + std::to_string(min) + ".." +
                     std::to_string(max)};
  return v;
}

double Args::Double(const std::string& what, const std::string& text) {
  char* end = nullptr;
  // Exponents work, so "1e3" is 1000; "inf", "nan" and the overflowing "1e999" fail the finite
  // test.
  double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(v))
    throw UsageError{what + ": '" + text + "' is not a number"};
  return v;
}

uint32_t Args::Color(const std::string& what, const std::string& text) {
  std::string t = (!text.empty() && text[0] == '#') ? text.substr(1) : text;
  if (t.size() != 6 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    throw UsageError{what + ": '" + text + "' is not a colour RRGGBB"};
  // Six checked hex digits are at most 0xFFFFFF.
  return static_cast<uint32_t>(std::strtoul(t.c_str(), nullptr, 16));
}

}  // namespace tweenix::cli
