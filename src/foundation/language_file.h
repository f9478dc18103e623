#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tweenix {

// A language file LANGUAGE.lrs: UTF-8 text, one entry a line, in three sections.
//
//   # comment
//   [texts]
//   4107 = &Datei                      text number = text
//   [forms]
//   SetupForm.AccelerateBox.toolTip = ...   window.component.property = text
//   [end]
//
// The text after "=" runs to the end of the line without its outer blanks; "\n", "\t",
// "\s" (a blank) and "\\" stand for themselves. A file without its [end] line, with bytes
// that are not UTF-8, an unknown text number or a line that is no entry is damaged as a
// whole. A text whose printf placeholders differ from the English ones is left out alone.
// A window property "@4107" shows text 4107 of the table; other words replace it there.

// Properties of window components a language file may set.
const std::vector<std::string>& LanguagePropertyNames();

struct TLanguageFile {
  std::map<int, std::string> Texts;
  // "Window.Component.property" (the window's own properties: "Window.property").
  std::map<std::string, std::string> FormTexts;
  // Entries left out (wrong placeholders), each a message ready to show.
  std::vector<std::string> Refused;
};

// A language file is a few hundred KB; anything far larger is not one.
inline constexpr long long MaxLanguageFileBytes = 16LL * 1024 * 1024;

// The bytes of a language file: a regular file of at most MaxLanguageFileBytes. A pipe, a
// device or a larger file raises an exception naming the file, so nothing waits or grows
// without end.
std::string ReadLanguageFileBytes(const std::string& path);

// Reads a language file's bytes. A damaged file raises Exception with a message that names
// the file and the fault; a quoted line or key is cut to 80 characters. A translation whose
// placeholders ask for a field wider than MaxTextFieldWidth is left out as one with wrong
// placeholders is. Version checks are the caller's.
TLanguageFile ParseLanguageFile(const std::string& bytes, const std::string& file_name);

// Writes a complete file: every text of the table in `texts` (English where it has none)
// and every form property.
std::string WriteLanguageFile(const std::string& language, const std::map<int, std::string>& texts,
                              const std::vector<std::pair<std::string, std::string>>& form_texts);

// True when both texts take the same printf arguments in the same order.
bool SamePlaceholders(const std::string& english, const std::string& translated);

std::string EscapeLanguageText(const std::string& text);

}  // namespace tweenix
