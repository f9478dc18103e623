#include "project/sequence.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "foundation/input_file.h"
#include "foundation/safe_file.h"
#include "foundation/texts.h"

namespace tweenix {

namespace {

const char kHeader[] = "TWEENIX SEQUENCE";

[[noreturn]] void Damaged(const std::string& FileName, int Line, const std::string& Why) {
  throw ESequenceDamaged(FmtLoadStr(sSequenceDamaged, FileName.c_str(), Line, Why.c_str()), Line);
}

// Well-formed UTF-8 without overlong forms, surrogates or code points above U+10FFFF.
bool IsUtf8(const std::string& Text) {
  size_t i = 0;
  const size_t n = Text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(Text[i]);
    int more;
    uint32_t cp;
    if (c < 0x80) {
      if (c == 0) return false;
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      more = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (n - i <= static_cast<size_t>(more)) return false;
    for (int k = 1; k <= more; ++k) {
      const auto d = static_cast<unsigned char>(Text[i + static_cast<size_t>(k)]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static const uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<size_t>(more) + 1;
  }
  return true;
}

// A whole decimal number in Low..High; nothing else on the word.
bool ParseInt(const std::string& Word, long Low, long High, int& Value) {
  if (Word.empty() || Word.size() > 9) return false;
  long v = 0;
  for (char c : Word) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < Low || v > High) return false;
  Value = static_cast<int>(v);
  return true;
}

bool ParseColour(const std::string& Word, TColor& Colour) {
  if (Word.size() != 6) return false;
  uint32_t rgb = 0;
  for (char c : Word) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    rgb = (rgb << 4) | static_cast<uint32_t>(d);
  }
  // RRGGBB as written; stored with red in the low byte.
  Colour = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
  return true;
}

// The next space-separated word from Pos on; Pos moves past it and the spaces after it.
std::string NextWord(const std::string& Line, size_t& Pos) {
  while (Pos < Line.size() && (Line[Pos] == ' ' || Line[Pos] == '\t')) ++Pos;
  const size_t start = Pos;
  while (Pos < Line.size() && Line[Pos] != ' ' && Line[Pos] != '\t') ++Pos;
  std::string word = Line.substr(start, Pos - start);
  while (Pos < Line.size() && (Line[Pos] == ' ' || Line[Pos] == '\t')) ++Pos;
  return word;
}

std::filesystem::path FolderOf(const std::string& SequenceFile) {
  std::filesystem::path folder = std::filesystem::path(SequenceFile).parent_path();
  if (folder.empty()) folder = ".";
  return std::filesystem::absolute(folder).lexically_normal();
}

}  // namespace

std::string FormatSequence(const TSequence& Sequence) {
  std::string text = std::string(kHeader) + " " + std::to_string(SequenceVersion) + "\n";
  text += "size " + std::to_string(Sequence.Width) + " " + std::to_string(Sequence.Height) + "\n";
  char colour[8];
  const TColor c = Sequence.Background;
  std::snprintf(colour, sizeof colour, "%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  text += std::string("background ") + colour + "\n";
  for (const TSequenceStep& step : Sequence.Steps)
    text += "step " + std::to_string(step.Hold) + " " + step.Project + "\n";
  return text;
}

TSequence ParseSequence(const std::string& Text, const std::string& FileName) {
  if (!IsUtf8(Text)) Damaged(FileName, 0, LoadStr(sSequenceNotText));
  TSequence sequence;
  std::istringstream in(Text);
  std::string line;
  int number = 0;
  bool header = false;
  while (std::getline(in, line)) {
    ++number;
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (!header) {
      // The first line says what the file is, before anything else is trusted.
      size_t pos = 0;
      const std::string a = NextWord(line, pos), b = NextWord(line, pos);
      const std::string version = NextWord(line, pos);
      int v = 0;
      if (a + " " + b != kHeader || version.empty() || pos != line.size())
        Damaged(FileName, number, LoadStr(sSequenceNoHeader));
      if (!ParseInt(version, 0, 999999999, v))
        Damaged(FileName, number, LoadStr(sSequenceNoHeader));
      if (v != SequenceVersion) Damaged(FileName, number, FmtLoadStr(sSequenceUnknownVersion, v));
      header = true;
      continue;
    }
    size_t pos = 0;
    const std::string key = NextWord(line, pos);
    if (key.empty() || key[0] == '#') continue;
    const auto bad = [&](const char* what, const std::string& value) {
      Damaged(FileName, number, FmtLoadStr(sSequenceBadValue, what, value.c_str()));
    };
    if (key == "size") {
      const std::string w = NextWord(line, pos), h = NextWord(line, pos);
      if (!ParseInt(w, 0, MaxSequenceSide, sequence.Width) ||
          !ParseInt(h, 0, MaxSequenceSide, sequence.Height) || pos != line.size() ||
          ((sequence.Width == 0) != (sequence.Height == 0)))
        bad("size", line.substr(4));
    } else if (key == "background") {
      const std::string c = NextWord(line, pos);
      if (!ParseColour(c, sequence.Background) || pos != line.size()) bad("background", c);
    } else if (key == "step") {
      TSequenceStep step;
      const std::string hold = NextWord(line, pos);
      if (!ParseInt(hold, 0, MaxSequenceHold, step.Hold)) bad("hold", hold);
      step.Project = line.substr(pos);
      if (step.Project.empty()) bad("project", step.Project);
      sequence.Steps.push_back(std::move(step));
    } else {
      Damaged(FileName, number, FmtLoadStr(sSequenceBadLine, key.c_str()));
    }
  }
  if (!header) Damaged(FileName, 1, LoadStr(sSequenceNoHeader));
  if (sequence.Steps.empty()) Damaged(FileName, number, LoadStr(sSequenceNoSteps));
  return sequence;
}

TSequence LoadSequence(const std::string& FileName) {
  // Only a regular file: a named pipe would wait for a writer, a device never end.
  const auto in = OpenInputFile(FileName);
  in->ExactTransfer = false;  // the last piece is shorter
  std::string text;
  char buffer[65536];
  for (;;) {
    const int32_t n = in->Read(buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > MaxSequenceFileBytes) Damaged(FileName, 0, LoadStr(sSequenceNotText));
  }
  return ParseSequence(text, FileName);
}

void SaveSequence(const TSequence& Sequence, const std::string& FileName) {
  TSequence stored = Sequence;
  for (TSequenceStep& step : stored.Steps) {
    step.Project = StoredProjectPath(step.Project, FileName);
    // The reader takes a path to the line's end after the blanks that follow the hold.
    const std::string& p = step.Project;
    if (p.empty() || p.find_first_of("\r\n") != std::string::npos || p.front() == ' ' ||
        p.front() == '\t')
      throw EInOutError(FmtLoadStr(sSequencePathUnstorable, p.c_str()));
  }
  const std::string text = FormatSequence(stored);
  TSafeFile file(FileName);
  file.Stream().Write(text.data(), static_cast<int32_t>(text.size()));
  file.Commit();
}

std::string StoredProjectPath(const std::string& Project, const std::string& SequenceFile) {
  namespace fs = std::filesystem;
  const fs::path folder = FolderOf(SequenceFile);
  const fs::path project = fs::absolute(fs::path(Project)).lexically_normal();
  const fs::path relative = project.lexically_relative(folder);
  if (!relative.empty() && *relative.begin() != "..") return relative.generic_string();
  return project.generic_string();
}

std::string ResolvedProjectPath(const std::string& Stored, const std::string& SequenceFile) {
  namespace fs = std::filesystem;
  const fs::path stored(Stored);
  if (stored.is_absolute()) return stored.lexically_normal().string();
  return (FolderOf(SequenceFile) / stored).lexically_normal().string();
}

bool IsSequenceFileName(const std::string& FileName) {
  if (FileName.size() < 5) return false;
  std::string ext = FileName.substr(FileName.size() - 5);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".twxs";
}

}  // namespace tweenix
