#include "workspace/languages.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QLibraryInfo>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <map>

#include "animation/ui/setup_form.h"
#include "foundation/exceptions.h"
#include "foundation/language_file.h"
#include "foundation/texts.h"
#include "modal_driver.h"
#include "widgets/message_dialogs.h"
#include "workspace/language_template.h"
#include "workspace/main_form.h"
#include "workspace/program_setup.h"

namespace tweenix {
namespace {

// Language files in the user's folder (the tests' XDG_DATA_HOME is a scratch folder),
// settings of their own, message boxes recorded.
class LanguagesTest : public ::testing::Test {
 protected:
  // Starts from an empty folder and a stored language of English, whatever an earlier run left
  // behind. InitSetup has to come before the first use of the settings holder.
  void SetUp() override {
    folder = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath("Tweenix/languages");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    InitSetup("Software\\Orrelwick\\TweenixLanguagesTest");
    tweenix::Setup->WriteString("Language", "English");
    SetMessageHook([this](const QString& text, TMsgDlgType) {
      asked << text;
      return mrOk;
    });
  }
  // Goes back to the built-in texts, because a loaded language would otherwise carry over into
  // later tests. The hook captures this fixture and must not outlive it.
  void TearDown() override {
    UseEnglish();
    SetMessageHook(nullptr);
    tweenix::Setup.reset();
    QDir(folder).removeRecursively();
  }
  // The bytes are written unchanged, so a test can store invalid UTF-8 or an empty file. The file
  // is closed on return, so the path can be loaded at once.
  QString Write(const QString& name, const std::string& bytes) {
    const QString path = QDir(folder).filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
  }
  // A small file for this program version with the given texts and properties.
  static std::string Language(std::map<int, std::string> texts, const std::string& forms = "") {
    // A version text given by the caller wins, which lets a test make a file for another version.
    // Otherwise the current one is filled in, as a file without it is refused.
    if (!texts.count(sVersionText)) texts[sVersionText] = LoadStr(sVersionText);
    std::string out = "[texts]\n";
    for (const auto& [id, text] : texts)
      out += std::to_string(id) + " = " + EscapeLanguageText(text) + "\n";
    // The closing mark is always the last 6 bytes, and the tests for cut files rely on that.
    return out + "[forms]\n" + forms + "[end]\n";
  }
  // Takes the texts as they read now, in whatever language is active, so that two snapshots show
  // whether a load changed any.
  static std::map<int, std::string> AllTexts() {
    std::map<int, std::string> texts;
    for (int id : AllTextIds()) texts[id] = LoadStr(id);
    return texts;
  }
  static QStringList MenuCaptions(TMainForm& form) {
    QStringList captions;
    for (QAction* a : form.menuBar()->actions()) captions << a->text();
    return captions;
  }

  QString folder;
  QStringList asked;
};

TEST_F(LanguagesTest, TemplateLoadedBackChangesNothing) {
  // Both snapshots are taken before loading, since afterwards the same calls would report the
  // loaded file's texts.
  const auto texts = AllTexts();
  const auto forms = AllFormTexts();
  const std::string bytes = LanguageTemplate();
  const auto file = ParseLanguageFile(bytes, "English.lrs");
  // Equal counts show that the template leaves out no table text and no window property.
  EXPECT_EQ(file.Texts.size(), AllTextIds().size());
  EXPECT_EQ(file.FormTexts.size(), forms.size());
  EXPECT_TRUE(file.FormTexts.count("TMainForm.File1.title"));
  EXPECT_TRUE(file.FormTexts.count("TSetupForm.windowTitle"));
  EXPECT_TRUE(file.FormTexts.count("TLanguageSelectorForm.OKButton.text"));

  LoadLanguageFile(Write("Template.lrs", bytes));
  // The language is named after its file, without the extension.
  EXPECT_EQ(CurrentLanguage(), "Template");
  EXPECT_EQ(AllTexts(), texts);
  EXPECT_EQ(AllFormTexts(), forms);
}

TEST_F(LanguagesTest, StartLoadsTheChosenLanguage) {
  Write("Deutsch.lrs", Language({{sMenuFile, "&Datei"}, {sMenuEdit, "&Bearbeiten"}}));
  tweenix::Setup->WriteString("Language", "Deutsch");
  LoadLanguage(sVersionText);
  EXPECT_EQ(CurrentLanguage(), "Deutsch");
  EXPECT_TRUE(asked.isEmpty());
  TMainForm form;
  const QStringList captions = MenuCaptions(form);
  EXPECT_EQ(captions.value(0), "&Datei");
  EXPECT_EQ(captions.value(1), "&Bearbeiten");
  // Texts the file does not give stay English.
  EXPECT_EQ(captions.value(2), QString::fromStdString(BuiltinStr(sMenuImage)));
}

TEST_F(LanguagesTest, FileForAnotherVersionIsRefusedAndTheSettingReset) {
  Write("Old.lrs", Language({{sVersionText, "1.54.0"}, {sMenuFile, "&Datei"}}));
  tweenix::Setup->WriteString("Language", "Old");
  LoadLanguage(sVersionText);
  // Comparing the whole list also proves that the message came exactly once.
  EXPECT_EQ(asked, QStringList{"Language file from other program version selected"});
  // Unlike a damaged file, one for another version resets the setting, so the next load goes by
  // English.
  EXPECT_EQ(tweenix::Setup->ReadString("Language", "?"), "English");
  EXPECT_EQ(CurrentLanguage(), "English");
  EXPECT_EQ(LoadStr(sMenuFile), BuiltinStr(sMenuFile));
  // A file without a version text is no file for this version either.
  Write("NoVersion.lrs", "[texts]\n" + std::to_string(sMenuFile) + " = &Datei\n[end]\n");
  tweenix::Setup->WriteString("Language", "NoVersion");
  LoadLanguage(sVersionText);
  EXPECT_EQ(tweenix::Setup->ReadString("Language", "?"), "English");
  EXPECT_EQ(LoadStr(sMenuFile), BuiltinStr(sMenuFile));
}

// A missing or damaged file: English, no message, the setting as it was.
TEST_F(LanguagesTest, MissingOrDamagedFileLeavesEnglishQuietly) {
  // The damaged cases vary this valid file. Cutting 6 characters removes exactly "[end]" and its
  // line break, and inserting at 8 puts the unknown id directly behind the "[texts]" line. The
  // bytes FF and FE never occur in valid UTF-8.
  const std::string good = Language({{sMenuFile, "&Datei"}});
  const struct {
    const char* name;
    std::string bytes;  // empty: no file at all
  } cases[] = {
      {"missing", ""},
      {"truncated", good.substr(0, good.size() - 6)},
      {"bad UTF-8", Language({{sMenuFile, "\xFF\xFE"}})},
      {"unknown id", Language({{sMenuFile, "&Datei"}}).insert(8, "99999999 = x\n")},
  };
  for (const auto& c : cases) {
    // Clears the previous case's file; without this the "missing" case would depend on its place
    // in the list.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    if (!c.bytes.empty()) Write("Broken.lrs", c.bytes);
    tweenix::Setup->WriteString("Language", "Broken");
    LoadLanguage(sVersionText);
    EXPECT_TRUE(asked.isEmpty()) << c.name;
    EXPECT_EQ(tweenix::Setup->ReadString("Language", "?"), "Broken") << c.name;
    EXPECT_EQ(CurrentLanguage(), "English") << c.name;
    EXPECT_EQ(LoadStr(sMenuFile), BuiltinStr(sMenuFile)) << c.name;
  }
  // Asked for directly, the damage is named.
  Write("Broken.lrs", good.substr(0, good.size() - 6));
  // The exception is caught by hand because its wording matters: it must say that the file is cut
  // off.
  try {
    LoadLanguageFile(QDir(folder).filePath("Broken.lrs"));
    ADD_FAILURE() << "damaged file loaded";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("cut off"), std::string::npos) << e.what();
  }
}

TEST_F(LanguagesTest, WrongPlaceholderKeepsEnglishForThatTextOnly) {
  // The built-in text takes a file name, a string, so a translation with %d does not fit its
  // argument. Only that entry is dropped, and the menu text beside it stays translated.
  Write("Mixed.lrs", Language({{sMenuFile, "&Datei"}, {sNoSuchFile, "Datei %d fehlt"}}));
  tweenix::Setup->WriteString("Language", "Mixed");
  LoadLanguage(sVersionText);
  EXPECT_EQ(CurrentLanguage(), "Mixed");
  EXPECT_EQ(LoadStr(sMenuFile), "&Datei");
  EXPECT_EQ(LoadStr(sNoSuchFile), BuiltinStr(sNoSuchFile));
  EXPECT_EQ(FmtLoadStr(sNoSuchFile, "a.bmp"), "Cannot open \"a.bmp\": there is no such file");
}

TEST_F(LanguagesTest, EnglishNeverTouchesAFile) {
  Write("English.lrs", "not a language file");
  tweenix::Setup->WriteString("Language", "English");
  LoadLanguage(sVersionText);
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_EQ(CurrentLanguage(), "English");
}

TEST_F(LanguagesTest, WithoutSettingsHolderLoadingFails) {
  // Both calls need the stored language, so without a holder they must throw rather than fall back
  // to English. TearDown can reset the empty holder once more without harm.
  tweenix::Setup.reset();
  EXPECT_THROW(LoadLanguage(sVersionText), Exception);
  EXPECT_THROW(ShowLanguageSelector(true), Exception);
}

// A window property in the file words one place otherwise than the table does; the window
// takes it when shown. Properties the window filled itself are left alone.
TEST_F(LanguagesTest, WindowPropertiesApplyWhenTheWindowIsShown) {
  Write("Custom.lrs", Language({{sAcceleratingPlay, "&Beschleunigt abspielen"}},
                               "TSetupForm.CheckBox1.text = &Beschleunigt\n"
                               "TSetupForm.CheckBox2.toolTip = Kanten weich\n"
                               "TSetupForm.Label1.text = " +
                                   BuiltinStr(sBtnOK) + "\n"));
  LoadLanguageFile(QDir(folder).filePath("Custom.lrs"));
  TSetupForm form;
  // Set before the window is shown, and therefore before the file's properties are applied; the
  // value from the file must not overwrite it.
  form.AntialiasBox->setToolTip("set by the window");
  form.show();
  QApplication::processEvents();
  // The property names this check box itself, so it wins over the longer table text given in the
  // same file.
  EXPECT_EQ(form.AccelerateBox->text(), "&Beschleunigt");
  EXPECT_EQ(form.AntialiasBox->toolTip(), "set by the window");
  // A property given as a text of the table keeps the window's own text.
  const auto texts = FormTexts(&form);
  const auto label = std::find_if(texts.begin(), texts.end(), [](const auto& t) {
    return t.first == "TSetupForm.Label1.text";
  });
  // The iterator is dereferenced next, so a missing label has to end the test here.
  ASSERT_NE(label, texts.end());
  // The file gave the label the built-in OK text, which belongs to the table, so it was ignored.
  // An "@" followed by an id marks a property that still takes its text from the table.
  EXPECT_EQ(label->second, "@" + std::to_string(sNumberOfFrames));
}

// The shipped translation: complete, loadable, and every menu of its own.
TEST_F(LanguagesTest, GermanIsCompleteAndChangesEveryMenu) {
  const QString german = TWEENIX_SOURCE_DIR "/data/languages/German.lrs";
  QFile f(german);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const auto file = ParseLanguageFile(f.readAll().toStdString(), "German.lrs");
  // The streamed operand is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(file.Refused.empty()) << file.Refused.front();
  for (int id : AllTextIds())
    EXPECT_TRUE(file.Texts.count(id)) << "no German for " << id << " " << BuiltinStr(id);

  // This window and the texts read from it must come before the German file is loaded, as they are
  // the English side of the comparison.
  TMainForm english;
  const QStringList english_captions = MenuCaptions(english);
  // Keyed by object name, which is the same in both windows while the captions differ. Actions
  // without a name cannot be matched and are left out.
  std::map<QString, QString> english_items;
  for (QAction* a : english.findChildren<QAction*>())
    if (!a->objectName().isEmpty()) english_items[a->objectName()] = a->text();
  LoadLanguageFile(german);
  EXPECT_EQ(CurrentLanguage(), "German");
  TMainForm form;
  form.show();
  const QStringList captions = MenuCaptions(form);
  // The loop below uses one index for both lists, so their lengths must agree first.
  ASSERT_EQ(captions.size(), english_captions.size());
  // "Animation" is the German word too.
  for (int i = 0; i < captions.size(); ++i)
    if (captions[i] != "&Animation") {
      EXPECT_NE(captions[i], english_captions[i]);
    }
  // The exemption above may cover one menu only, otherwise a second untranslated or repeated
  // caption could hide behind it.
  EXPECT_EQ(captions.count("&Animation"), 1);
  // Every command of every menu reads otherwise, and no menu gives a letter twice.
  for (QMenu* menu : form.findChildren<QMenu*>()) {
    // Letters need to be unique only within one menu, so each menu starts with an empty set.
    QSet<QChar> letters;
    for (QAction* a : menu->actions()) {
      if (a->isSeparator()) continue;
      if (english_items.count(a->objectName())) {
        EXPECT_NE(a->text(), english_items[a->objectName()]) << a->objectName().toStdString();
      }
      const int amp = a->text().indexOf('&');
      // Skips a caption with no "&" or with nothing after it, since it has no access letter to
      // compare.
      if (amp < 0 || amp + 1 >= a->text().size()) continue;
      // Access keys ignore case, so "&Datei" and "&drucken" would clash on "d".
      const QChar letter = a->text()[amp + 1].toLower();
      EXPECT_FALSE(letters.contains(letter))
          << menu->title().toStdString() << ": " << a->text().toStdString();
      letters.insert(letter);
    }
  }
  QSet<QChar> bar_letters;
  for (const QString& c : captions) {
    const int amp = c.indexOf('&');
    // Every menu on the bar must have an access letter; stopping here also keeps the index below
    // from starting at -1.
    ASSERT_GE(amp, 0) << c.toStdString();
    EXPECT_FALSE(bar_letters.contains(c[amp + 1].toLower())) << c.toStdString();
    bar_letters.insert(c[amp + 1].toLower());
  }
}

TEST_F(LanguagesTest, SelectorListsTheFilesAndEnglishSorted) {
  Write("Zulu.lrs", "");
  Write("deutsch.lrs", "");
  Write("Afrikaans.lrs", "");
  Write("notes.txt", "");
  QDir(folder).mkpath("Folder.lrs");
  tweenix::Setup->WriteString("Language", "Zulu");
  TLanguageSelectorForm form;
  QStringList items;
  for (int i = 0; i < form.ListBox->count(); ++i) items << form.ListBox->item(i)->text();
  // The order ignores case, which puts "deutsch" before "English". The text file and the folder
  // named like a language file are left out, while empty .lrs files are listed.
  EXPECT_EQ(items, (QStringList{"Afrikaans", "deutsch", "English", "Zulu"}));
  ASSERT_TRUE(form.ListBox->currentItem());
  EXPECT_EQ(form.ListBox->currentItem()->text(), "Zulu");
  EXPECT_EQ(form.windowTitle(), "Select program language");
  EXPECT_TRUE(form.OKButton->isDefault());
}

// Each language by its own name; the setting keeps the file's name, so a stored choice
// still picks its file.
TEST_F(LanguagesTest, SelectorListsEachLanguageByItsOwnName) {
  QFile::copy(TWEENIX_SOURCE_DIR "/data/languages/German.lrs", QDir(folder).filePath("German.lrs"));
  Write("Francais.lrs", Language({{sLanguageOwnName, "Français"}}));
  Write("Deutsch.lrs", Language({{sLanguageOwnName, "Deutsch"}}));
  Write("Template.lrs", Language({{sLanguageOwnName, "English"}}));  // not translated yet
  Write("Klingon.lrs", Language({{sMenuFile, "&Datei"}}));           // gives no name
  const std::string damaged = Language({{sLanguageOwnName, "Broken"}});
  Write("Damaged.lrs", damaged.substr(0, damaged.size() - 6));
  for (const char* name : {"German:Deutsch", "English:English", "Klingon:Klingon",
                           "Damaged:Damaged", "Missing:Missing"}) {
    const QStringList pair = QString::fromUtf8(name).split(':');
    EXPECT_EQ(LanguageOwnName(pair[0]).toStdString(), pair[1].toStdString());
  }

  tweenix::Setup->WriteString("Language", "German");
  TLanguageSelectorForm form;
  QStringList shown, files;
  for (int i = 0; i < form.ListBox->count(); ++i) {
    shown << form.ListBox->item(i)->text();
    files << form.ListBox->item(i)->data(Qt::UserRole).toString();
  }
  EXPECT_EQ(shown.join('|').toStdString(),
            "Damaged|Deutsch|Deutsch (German)|English|English (Template)|Français|Klingon");
  EXPECT_EQ(files.join('|').toStdString(),
            "Damaged|Deutsch|German|English|Template|Francais|Klingon");
  ASSERT_TRUE(form.ListBox->currentItem());
  EXPECT_EQ(form.ListBox->currentItem()->text().toStdString(), "Deutsch (German)");
  // The stored choice again: closes without the restart message.
  form.show();
  form.OKButton->click();
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_EQ(tweenix::Setup->ReadString("Language", "?"), "German");

  TLanguageSelectorForm again;
  const auto french = again.ListBox->findItems("Français", Qt::MatchExactly);
  ASSERT_EQ(french.size(), 1);
  again.ListBox->setCurrentItem(french.front());
  again.show();
  again.OKButton->click();
  EXPECT_EQ(asked, QStringList{"Program must be restarted for changes to take effect"});
  EXPECT_EQ(tweenix::Setup->ReadString("Language", "?"), "Francais");
}

// Menus show the key names of the language, which Qt translates; English keeps its own.
TEST_F(LanguagesTest, GermanMenusShowGermanKeyNames) {
  const QString qm = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_de.qm";
  ASSERT_TRUE(QFile::exists(qm)) << qm.toStdString() << " missing: qt6-translations-l10n";
  const struct {
    const char* action;
    const char* english;
    const char* german;
  } cases[] = {
      {"ActionSaveAnimation", "Ctrl+S", "Strg+S"},
      {"Deletepoint1", "Del", "Entf"},
      {"Paste1", "Shift+Ins", "Umschalt+Einfg"},
      {"Zoomin1", "PgUp", "Bild aufwärts"},
      {"RunAction", "F9", "F9"},
  };
  // What a menu shows beside a command: its first key.
  auto shown = [](TMainForm& form, const char* name) {
    QAction* a = form.Action(name);
    return a ? a->shortcut().toString(QKeySequence::NativeText).toStdString()
             : std::string("no command ") + name;
  };
  auto check = [&](bool german) {
    TMainForm form;
    for (const auto& c : cases)
      EXPECT_EQ(shown(form, c.action), german ? c.german : c.english) << c.action;
  };
  check(false);
  LoadLanguageFile(TWEENIX_SOURCE_DIR "/data/languages/German.lrs");
  check(true);
  UseEnglish();
  check(false);

  // A language Qt has no translation for keeps the English key names, and says so.
  testing::internal::CaptureStderr();
  LoadLanguageFile(Write("Klingon.lrs", Language({{sLanguageCode, "tlh"}, {sMenuFile, "&Datei"}})));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(CurrentLanguage(), "Klingon");
  EXPECT_EQ(LoadStr(sMenuFile), "&Datei");
  EXPECT_NE(said.find("qtbase_tlh.qm"), std::string::npos) << said;
  check(false);
}

TEST_F(LanguagesTest, SelectorAsksForRestartOnlyWhenTheChoiceChanges) {
  Write("Deutsch.lrs", "");
  const struct {
    const char* stored;
    const char* chosen;  // nullptr: nothing selected
    bool closes;
    const char* message;
    const char* stored_after;
  } cases[] = {
      {"English", "English", true, nullptr, "English"},
      {"English", "Deutsch", true, "Program must be restarted for changes to take effect",
       "Deutsch"},
      {"Deutsch", "English", true, "Program must be restarted for changes to take effect",
       "English"},
      {"Deutsch", nullptr, false, "No language selected", "Deutsch"},
  };
  for (const auto& c : cases) {
    asked.clear();
    tweenix::Setup->WriteString("Language", c.stored);
    // Built after the setting is written, because the window selects the stored language when it
    // is created.
    TLanguageSelectorForm form;
    if (c.chosen) {
      form.ListBox->setCurrentItem(form.ListBox->findItems(c.chosen, Qt::MatchExactly).front());
    } else {
      // Clearing the selection leaves the list's current item in place, so OK has to go by what is
      // selected to notice that nothing is.
      form.ListBox->clearSelection();
    }
    form.show();
    form.OKButton->click();
    EXPECT_EQ(form.isVisible(), !c.closes) << c.chosen;
    // Only a real change of language brings the restart message; confirming the stored one closes
    // the window silently.
    EXPECT_EQ(asked, c.message ? QStringList{c.message} : QStringList{}) << c.chosen;
    EXPECT_EQ(tweenix::Setup->ReadString("Language", "?"), c.stored_after);
    // Until the next start the program keeps speaking as it did.
    EXPECT_EQ(CurrentLanguage(), "English");
  }
}

TEST_F(LanguagesTest, FirstStartShowsTheSelectorOnlyWithLanguagesToChoose) {
  bool shown = false;
  // Stays armed through the first call, which opens no window, and answers the second one.
  // Rejecting the window lets the blocking call return.
  WhenModal<TLanguageSelectorForm>([&](TLanguageSelectorForm& f) {
    shown = true;
    f.reject();
  });
  ShowLanguageSelector(false);
  EXPECT_FALSE(shown);
  Write("Deutsch.lrs", "");
  ShowLanguageSelector(false);
  EXPECT_TRUE(shown);
  // The menu command shows it with English alone too.
  QDir(folder).removeRecursively();
  // Cleared so that the result can come only from the last call, where the list must hold English
  // and nothing else.
  shown = false;
  WhenModal<TLanguageSelectorForm>([&](TLanguageSelectorForm& f) {
    shown = f.ListBox->count() == 1;
    f.reject();
  });
  ShowLanguageSelector(true);
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace tweenix
