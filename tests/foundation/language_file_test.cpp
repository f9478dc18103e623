#include "foundation/language_file.h"

#include <gtest/gtest.h>

#include "foundation/exceptions.h"
#include "foundation/texts.h"

namespace tweenix {
namespace {

std::string File(const std::string& texts, const std::string& forms = "") {
  return "# test\n[texts]\n" + texts + "[forms]\n" + forms + "[end]\n";
}

// A window property showing a text of the table.
std::string Ref(int id) {
  std::string ref = "@";
  ref += std::to_string(id);
  return ref;
}

// The text goes in as it is, without escaping. Callers with special characters pass it through
// EscapeLanguageText first, and the tests for damage use the gap to insert bad bytes.
std::string Entry(int id, const std::string& text) {
  return std::to_string(id) + " = " + text + "\n";
}

TEST(LanguageFile, ReadsTextsAndFormProperties) {
  const auto file =
      ParseLanguageFile(File(Entry(sMenuFile, "&Datei") + Entry(sNoSuchFile, "Datei \"%s\" fehlt"),
                             "TSetupForm.windowTitle = Animation einrichten\n"
                             "TMainForm.File1.statusTip = Befehle für Dateien\n"
                             "TMainForm.Edit1.title = @" +
                                 std::to_string(sMenuEdit) + "\n"),
                        "German.lrs");
  EXPECT_EQ(file.Texts.at(sMenuFile), "&Datei");
  EXPECT_EQ(file.Texts.at(sNoSuchFile), "Datei \"%s\" fehlt");
  EXPECT_EQ(file.FormTexts.at("TSetupForm.windowTitle"), "Animation einrichten");
  EXPECT_EQ(file.FormTexts.at("TMainForm.File1.statusTip"), "Befehle für Dateien");
  // The reference stays in the map as "@" and the number; parsing does not replace it by the text
  // it names.
  EXPECT_EQ(file.FormTexts.at("TMainForm.Edit1.title"), Ref(sMenuEdit));
  EXPECT_TRUE(file.Refused.empty());
}

TEST(LanguageFile, EscapesSurviveTheRoundTrip) {
  // These texts contain what the line format treats specially: blanks at the ends, line breaks,
  // tabs, backslashes, the comment sign and the equals sign. Unescaped, " lead" would lose its
  // blank, as the one after "=" is not part of the value.
  for (const std::string text : {" lead", "trail ", "two\nlines", "tab\there", "back\\slash",
                                 "# not a comment", "a = b", " "}) {
    const auto file = ParseLanguageFile(File(Entry(sMenuFile, EscapeLanguageText(text))), "x.lrs");
    EXPECT_EQ(file.Texts.at(sMenuFile), text);
  }
}

TEST(LanguageFile, WindowsLineEndsAndByteOrderMarkAreRead) {
  // The first three bytes are the UTF-8 byte order mark. The "\r" inside the entry joins the "\n"
  // that Entry appends, giving a Windows line end that must not remain in the text.
  const auto file = ParseLanguageFile(
      "\xEF\xBB\xBF[texts]\r\n" + Entry(sMenuFile, "&Datei\r") + "[end]\r\n", "x.lrs");
  EXPECT_EQ(file.Texts.at(sMenuFile), "&Datei");
}

// A damaged file is refused as a whole, with a message naming the file and the fault.
TEST(LanguageFile, DamagedFilesAreRefused) {
  const std::string good = File(Entry(sMenuFile, "&Datei"));
  // Removing 7 characters takes "[end]\n" and the line end before it, so the closing mark is
  // missing. The literal with F6 DF is split because a hex escape would swallow the following "e"
  // as another digit. C0 AF is a slash in two bytes, which UTF-8 forbids, and the NUL case passes
  // its length because the string would otherwise end at the NUL.
  const struct {
    const char* name;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"truncated", good.substr(0, good.size() - 7), "cut off"},
      {"cut in a line", good.substr(0, good.find("Datei") + 2), "cut off"},
      {"empty", "", "cut off"},
      {"bad UTF-8",
       File(Entry(sMenuFile,
                  "Gr\xF6\xDF"
                  "e")),
       "UTF-8"},
      {"cut UTF-8 sequence", "[texts]\n" + Entry(sMenuFile, "Gr\xC3"), "UTF-8"},
      {"overlong UTF-8", File(Entry(sMenuFile, "\xC0\xAF")), "UTF-8"},
      {"NUL byte", File(Entry(sMenuFile, std::string("a\0b", 3))), "UTF-8"},
      {"unknown id", File(Entry(999999, "x")), "999999 is not a text number"},
      {"id that is no number", File("File = Datei\n"), "File is not a text number"},
      {"negative id", File("-5 = x\n"), "-5 is not a text number"},
      {"huge id", File("123456789012345678901 = x\n"), "is not a text number"},
      {"id twice", File(Entry(sMenuFile, "a") + Entry(sMenuFile, "b")), "given twice"},
      {"no equals sign", File("4059 Datei\n"), "no \"=\""},
      {"unknown section", "[strings]\n[end]\n", "unknown section [strings]"},
      {"entry before a section", Entry(sMenuFile, "x") + "[end]\n", "before the first section"},
      {"bad escape", File(Entry(sMenuFile, "a\\qb")), "backslash"},
      {"escape at line end", File(Entry(sMenuFile, "a\\")), "backslash"},
      {"unknown property", File("", "TSetupForm.Label1.font = Arial\n"), "window property"},
      {"property without window", File("", "caption = x\n"), "window property"},
      {"property naming no text", File("", "TSetupForm.windowTitle = @999999\n"),
       "@999999 is not a text number"},
      {"text after end", File("") + "4059 = x\n", "after the [end]"},
  };
  for (const auto& c : cases) {
    // The parser must throw. The message is searched for fragments, so its remaining wording may
    // change without breaking the test.
    try {
      ParseLanguageFile(c.bytes, "Broken.lrs");
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const Exception& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("Broken.lrs"), std::string::npos) << c.name << ": " << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << c.name << ": " << message;
    }
  }
}

// An entry whose placeholders would format other arguments than the English text is
// refused alone and the English text used; the rest of the file stays.
TEST(LanguageFile, WrongPlaceholdersRefuseOnlyTheirEntry) {
  const std::string english = BuiltinStr(sPointOutsidePicture);  // six %d
  // Guards the table below: its verdicts hold for exactly these six %d, so a changed English text
  // should stop the test here.
  ASSERT_EQ(english, "Point %d lies outside image %d: (%d, %d) is not inside %d x %d");
  // Flags and widths may differ, and %% takes no argument. The refused texts change the kind,
  // length or number of arguments: %ld reads a long, %*d takes an extra int for the width, %n
  // writes through a pointer and %1$d picks its argument by number.
  const struct {
    const char* text;
    bool accepted;
  } cases[] = {
      {"Punkt %d außerhalb von Bild %d: (%d, %d) nicht in %d x %d", true},
      {"Punkt %3d außerhalb von Bild %-d: (%+d, %d) nicht in %d x %d (100 %%)", true},
      {"Punkt %s außerhalb von Bild %d: (%d, %d) nicht in %d x %d", false},
      {"Punkt %d außerhalb von Bild %d: (%d, %d) nicht in %d", false},
      {"Punkt %d außerhalb von Bild %d: (%d, %d) nicht in %d x %d %d", false},
      {"Punkt %ld außerhalb von Bild %d: (%d, %d) nicht in %d x %d", false},
      {"Punkt %d außerhalb von Bild %d: (%d, %d) nicht in %d x %d %n", false},
      {"Punkt %1$d außerhalb von Bild %d: (%d, %d) nicht in %d x %d", false},
      {"Punkt %*d außerhalb von Bild %d: (%d, %d) nicht in %d x %d", false},
      {"Punkt % außerhalb", false},
  };
  for (const auto& c : cases) {
    const auto file = ParseLanguageFile(
        File(Entry(sMenuFile, "&Datei") + Entry(sPointOutsidePicture, c.text)), "de.lrs");
    EXPECT_EQ(file.Texts.at(sMenuFile), "&Datei");
    // A refused entry still has a value in Texts, the English one, so a lookup of the number
    // succeeds either way.
    EXPECT_EQ(file.Texts.at(sPointOutsidePicture), c.accepted ? c.text : english) << c.text;
    ASSERT_EQ(file.Refused.size(), c.accepted ? 0u : 1u) << c.text;
    if (!c.accepted) {
      EXPECT_NE(file.Refused[0].find("de.lrs\", line 4"), std::string::npos);
    }
  }
  // Wider lengths are kinds of their own too.
  EXPECT_TRUE(SamePlaceholders("%s %lld..%lld", "%s von %lld bis %lld"));
  EXPECT_FALSE(SamePlaceholders("%s %lld..%lld", "%s von %d bis %d"));
  // A precision written as digits takes no argument, so it may differ.
  EXPECT_TRUE(SamePlaceholders("%.1f cm", "%.2f cm"));
}

TEST(LanguageFile, FieldsWiderThanTheBoundAreRefusedAlone) {
  const std::string english = BuiltinStr(sPointOutsidePicture);
  const struct {
    const char* text;
    long long width;  // 0: accepted
  } cases[] = {
      {"Punkt %100d außerhalb von Bild %d: (%d, %d) nicht in %d x %.100d", 0},
      {"Punkt %101d außerhalb von Bild %d: (%d, %d) nicht in %d x %d", 101},
      {"Punkt %d außerhalb von Bild %d: (%d, %d) nicht in %d x %.999999999d", 999999999},
      {"Punkt %-0999999999999999999999d außerhalb von Bild %d: (%d, %d) nicht in %d x %d",
       1000000000000LL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto file = ParseLanguageFile(File(Entry(sPointOutsidePicture, c.text)), "de.lrs");
    EXPECT_EQ(file.Texts.at(sPointOutsidePicture), c.width ? english : c.text);
    ASSERT_EQ(file.Refused.size(), c.width ? 1u : 0u);
    if (c.width) {
      EXPECT_EQ(file.Refused[0], "de.lrs, line 3: text " + std::to_string(sPointOutsidePicture) +
                                     " asks for a field " + std::to_string(c.width) +
                                     " characters wide; at most 100 are allowed");
    }
  }
}

TEST(LanguageFile, AQuotedLineIsCutTo80Characters) {
  const std::string long_key(3000, '7');
  // The cut falls inside the second byte of an "ä": the whole letter goes.
  const std::string umlauts = std::string(74, 'a') + "\xC3\xA4\xC3\xA4\xC3\xA4" + "zzzz";
  const struct {
    std::string bytes;
    std::string quoted;
  } cases[] = {
      {"[" + std::string(5000, 's') + "]\n[end]\n", "[" + std::string(76, 's') + "..."},
      {File(long_key + " = x\n"), std::string(77, '7') + "... is not a text number"},
      {File("", "W." + umlauts + ".text = x\n"), "W." + std::string(74, 'a') + "..."},
      {"[short]\n[end]\n", "[short]"},
  };
  for (const auto& c : cases) {
    try {
      ParseLanguageFile(c.bytes, "Broken.lrs");
      ADD_FAILURE() << c.quoted << ": accepted";
    } catch (const Exception& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.quoted), std::string::npos) << message.substr(0, 300);
      EXPECT_LT(message.size(), 250u) << message.substr(0, 300);
    }
  }
}

TEST(LanguageFile, WrittenFileHoldsEveryTextAndReadsBack) {
  // The second text begins with a blank and ends with a line break, so it comes back intact only
  // if the writer escapes it.
  std::map<int, std::string> texts{{sMenuFile, "&Datei"}, {sMenuEdit, " Bearbeiten\n"}};
  const std::string bytes =
      WriteLanguageFile("German", texts, {{"TSetupForm.windowTitle", "Animation einrichten"}});
  const auto file = ParseLanguageFile(bytes, "German.lrs");
  // Two texts went in, but the file has an entry for each known number; the rest are filled with
  // the built-in English.
  EXPECT_EQ(file.Texts.size(), AllTextIds().size());
  for (int id : AllTextIds()) {
    auto it = texts.find(id);
    EXPECT_EQ(file.Texts.at(id), it != texts.end() ? it->second : BuiltinStr(id)) << id;
  }
  EXPECT_EQ(file.FormTexts.at("TSetupForm.windowTitle"), "Animation einrichten");
  // Translated texts carry their English original above them; English ones do not.
  EXPECT_NE(
      bytes.find("# " + BuiltinStr(sMenuFile) + "\n" + std::to_string(sMenuFile) + " = &Datei\n"),
      std::string::npos);
  // sMenuNew is missing from the texts given, so its entry is already English and gets no comment
  // line above it.
  EXPECT_EQ(bytes.find("# " + BuiltinStr(sMenuNew) + "\n"), std::string::npos);
}

}  // namespace
}  // namespace tweenix
