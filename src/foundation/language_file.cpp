#include "foundation/language_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "foundation/exceptions.h"
#include "foundation/input_file.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

// Offset of the first byte that breaks UTF-8 (overlong forms, surrogates and code points
// past U+10FFFF included), or npos.
size_t FirstBadUtf8(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    const unsigned c = p[i];
    size_t len = 0;
    unsigned cp = 0;
    if (c < 0x80) {
      // A zero byte is valid UTF-8 but is refused as well.
      if (c == 0) return i;
      ++i;
      // The high bits of the first byte give the length of the sequence, the remaining bits the
      // start of the code point.
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return i;
    }
    // The sequence is cut off by the end of the text; this test also keeps the loop below within
    // bounds.
    if (i + len > n) return i;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return i;
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Smallest code point that needs each length, indexed by length. The pair C0 80 decodes to 0,
    // which is below 0x80 and so overlong.
    const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += len;
  }
  return std::string::npos;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  // The carriage return is dropped at the end only, which lets files with Windows line ends parse
  // the same way.
  return s.substr(b, e - b);
}

bool Unescape(const std::string& raw, std::string& out) {
  out.clear();
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      out += raw[i];
      continue;
    }
    // A lone backslash at the end escapes nothing and makes the text invalid. On failure, out
    // holds only the part decoded so far.
    if (++i == raw.size()) return false;
    switch (raw[i]) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 's':
        out += ' ';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        return false;
    }
  }
  return true;
}

bool IsIdentifier(const std::string& s) {
  // The cast matters: passing a negative char to the character functions is undefined, and bytes
  // of non-ASCII letters can be negative.
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}

// "Window.property" or "Window.Component.property" with a known property.
bool IsFormKey(const std::string& key) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t dot; (dot = key.find('.', start)) != std::string::npos; start = dot + 1)
    parts.push_back(key.substr(start, dot - start));
  // The piece after the last dot, or the whole key if there is none. Doubled dots produce an empty
  // part, which IsIdentifier refuses.
  parts.push_back(key.substr(start));
  if (parts.size() < 2 || parts.size() > 3) return false;
  if (!std::all_of(parts.begin(), parts.end(), IsIdentifier)) return false;
  const auto& names = LanguagePropertyNames();
  return std::find(names.begin(), names.end(), parts.back()) != names.end();
}

// strchr also finds the terminating zero of the set, so a zero character has to be excluded first.
bool In(const char* set, char c) { return c != '\0' && std::strchr(set, c) != nullptr; }

// The argument kinds of a printf pattern: length modifier and conversion of each
// placeholder, "%%" left out. Anything this program's texts never use (positional "%1$s",
// "*" widths, "%n") is an argument of its own kind that no English text matches.
std::vector<std::string> ArgumentKinds(const std::string& s) {
  std::vector<std::string> kinds;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    // Flags, width and precision are stepped over, as they do not change the argument's type:
    // "%-5.2f" gives "f" and "%ld" gives "ld". A bare percent sign in prose counts too: "50%
    // discount" gives "d", because the blank is a flag; "50%% discount" gives nothing.
    size_t j = i + 1;
    if (j < s.size() && s[j] == '%') {
      i = j;
      continue;
    }
    while (j < s.size() && In("-+ #0", s[j])) ++j;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
    if (j < s.size() && s[j] == '.') {
      ++j;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
    }
    const size_t modifier = j;
    while (j < s.size() && In("hlLqjzt", s[j])) ++j;
    if (j < s.size() && In("diouxXeEfFgGaAcsp", s[j]))
      kinds.push_back(s.substr(modifier, j + 1 - modifier));
    else  // kept whole: starting with "%", it equals no kind above
      kinds.push_back(s.substr(i, j + 1 - i));
    // Continues after the character that ended the placeholder. For "%1$s" the kind is "%1$", and
    // the "s" is then plain text.
    i = j;
  }
  return kinds;
}

// What a message quotes of a line: at most 80 characters, cut between UTF-8 sequences.
std::string Quoted(const std::string& s) {
  constexpr size_t kMax = 80;
  if (s.size() <= kMax) return s;
  size_t cut = kMax - 3;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return s.substr(0, cut) + "...";
}

std::string LineFault(int line, const std::string& reason) {
  return FmtLoadStr(sLanguageLine, line, reason.c_str());
}

}  // namespace

const std::vector<std::string>& LanguagePropertyNames() {
  static const std::vector<std::string> names = {"windowTitle", "title",     "text",
                                                 "toolTip",     "statusTip", "placeholderText"};
  return names;
}

bool SamePlaceholders(const std::string& english, const std::string& translated) {
  // Order counts as well as kind, since arguments are passed by position: "%d of %s" does not
  // match "%s of %d", while "%5d" matches "%d".
  return ArgumentKinds(english) == ArgumentKinds(translated);
}

std::string EscapeLanguageText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Blanks are escaped only at the two ends, where Trim would remove them on reading: " a b "
    // becomes "\sa b\s". Of several leading blanks the first is enough, as trimming stops at its
    // backslash.
    const char c = text[i];
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c == ' ' && (i == 0 || i + 1 == text.size()))
      out += "\\s";
    else
      out += c;
  }
  return out;
}

std::string ReadLanguageFileBytes(const std::string& path) {
  const auto file = OpenInputFile(path);
  auto too_large = [&](long long size) {
    return Exception(FmtLoadStr(sLanguageFileTooLarge, path.c_str(), size, MaxLanguageFileBytes));
  };
  struct stat st {};
  if (::fstat(file->Handle, &st) == 0 && st.st_size > MaxLanguageFileBytes)
    throw too_large(static_cast<long long>(st.st_size));
  std::string bytes;
  char buffer[65536];
  // The size may grow while it is read; the limit holds for what arrives.
  file->SetExactTransfer(false);
  for (int32_t n; (n = file->Read(buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<size_t>(n));
    if (static_cast<long long>(bytes.size()) > MaxLanguageFileBytes)
      throw too_large(static_cast<long long>(bytes.size()));
  }
  return bytes;
}

TLanguageFile ParseLanguageFile(const std::string& bytes, const std::string& file_name) {
  auto damaged = [&](const std::string& reason) {
    return Exception(FmtLoadStr(sLanguageDamaged, file_name.c_str(), reason.c_str()));
  };
  std::string text = bytes;
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  if (size_t bad = FirstBadUtf8(text); bad != std::string::npos)
    throw damaged(FmtLoadStr(sLanguageBadUtf8, static_cast<long long>(bad)));

  std::set<int> known;
  for (int id : AllTextIds()) known.insert(id);

  TLanguageFile file;
  enum { kNone, kTexts, kForms, kEnd } section = kNone;
  int line_no = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++line_no;
    if (line.empty() || line[0] == '#') continue;
    if (section == kEnd) throw damaged(LineFault(line_no, LoadStr(sLanguageAfterEnd)));
    if (line[0] == '[') {
      if (line == "[texts]")
        section = kTexts;
      else if (line == "[forms]")
        section = kForms;
      else if (line == "[end]")
        section = kEnd;
      else
        throw damaged(
            LineFault(line_no, FmtLoadStr(sLanguageUnknownSection, Quoted(line).c_str())));
      continue;
    }
    if (section == kNone) throw damaged(LineFault(line_no, LoadStr(sLanguageOutsideSection)));
    const size_t eq = line.find('=');
    if (eq == std::string::npos) throw damaged(LineFault(line_no, LoadStr(sLanguageNoEquals)));
    const std::string key = Trim(line.substr(0, eq));
    std::string value;
    if (!Unescape(Trim(line.substr(eq + 1)), value))
      throw damaged(LineFault(line_no, LoadStr(sLanguageBadEscape)));
    if (section == kTexts) {
      const bool digits =
          !key.empty() && key.size() < 10 && std::all_of(key.begin(), key.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
          });
      const int id = digits ? std::stoi(key) : -1;
      if (!known.count(id))
        throw damaged(LineFault(line_no, FmtLoadStr(sLanguageUnknownId, Quoted(key).c_str())));
      if (file.Texts.count(id))
        throw damaged(LineFault(line_no, FmtLoadStr(sLanguageDuplicate, Quoted(key).c_str())));
      const std::string english = BuiltinStr(id);
      if (const long long wide = WidestTextField(value); wide > MaxTextFieldWidth) {
        file.Refused.push_back(FmtLoadStr(sLanguageFieldTooWide, file_name.c_str(), line_no, id,
                                          wide, MaxTextFieldWidth));
        file.Texts[id] = english;
        continue;
      }
      if (!SamePlaceholders(english, value)) {
        file.Refused.push_back(
            FmtLoadStr(sLanguagePlaceholders, file_name.c_str(), line_no, id, english.c_str()));
        // Kept as English, so the id still counts as given.
        file.Texts[id] = english;
        continue;
      }
      file.Texts[id] = value;
    } else {
      if (!IsFormKey(key))
        throw damaged(LineFault(line_no, FmtLoadStr(sLanguageBadProperty, Quoted(key).c_str())));
      if (value.size() > 1 && value[0] == '@') {
        const std::string ref = value.substr(1);
        const bool digits = ref.size() < 10 && std::all_of(ref.begin(), ref.end(), [](char c) {
                              return std::isdigit(static_cast<unsigned char>(c));
                            });
        if (!digits || !known.count(std::stoi(ref)))
          throw damaged(LineFault(line_no, FmtLoadStr(sLanguageUnknownId, Quoted(value).c_str())));
      }
      if (file.FormTexts.count(key))
        throw damaged(LineFault(line_no, FmtLoadStr(sLanguageDuplicate, Quoted(key).c_str())));
      file.FormTexts[key] = value;
    }
  }
  if (section != kEnd) throw damaged(LoadStr(sLanguageNoEnd));
  return file;
}

std::string WriteLanguageFile(const std::string& language, const std::map<int, std::string>& texts,
                              const std::vector<std::pair<std::string, std::string>>& form_texts) {
  std::string out;
  out += "# Tweenix language file: " + language + "\n";
  out +=
      "# Each line \"name = text\". [texts]: the program's texts by number; [forms]: window\n"
      "# properties as Window.Component.property. In a text \\n is a line break, \\t a tab,\n"
      "# \\s a blank at the start or end, \\\\ a backslash. Keep every %d, %s... in its order\n"
      "# and one & per caption. Text " +
      std::to_string(sVersionText) +
      " must hold the program version the file is made for.\n"
      "# A window property \"@4059\" shows text 4059; give it words of its own only where\n"
      "# this one place needs them.\n\n[texts]\n";
  // Goes through the program's own ids, so a text missing from the map is written in English and
  // an unknown id in the map is left out.
  for (int id : AllTextIds()) {
    auto it = texts.find(id);
    const std::string english = BuiltinStr(id);
    const std::string& value = it != texts.end() ? it->second : english;
    // A translation shows its English original above it, for review and diffs.
    if (value != english) out += "# " + EscapeLanguageText(english) + "\n";
    out += std::to_string(id) + " = " + EscapeLanguageText(value) + "\n";
  }
  out += "\n[forms]\n";
  // The properties keep the caller's order; only the values are escaped.
  for (const auto& [key, value] : form_texts) out += key + " = " + EscapeLanguageText(value) + "\n";
  out += "\n[end]\n";
  return out;
}

}  // namespace tweenix
