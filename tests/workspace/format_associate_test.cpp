// Registering the program for its project files and picture types in a scratch
// $XDG_DATA_HOME and $XDG_CONFIG_HOME, checked with the desktop's own tools where present.
#include "workspace/format_associate.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "formats/bitmap_loaders.h"
#include "formats/builtin_loaders.h"
#include "foundation/texts.h"
#include "modal_driver.h"
#include "workspace/languages.h"
#include "workspace/main_form.h"

namespace tweenix {
namespace {

// Written out in full and not built with DesktopEntryId or MimeTypeForExt, so a change in those
// functions shows up as a failure.
const QString kId = "com.orrelwick.Tweenix.desktop";
const QString kType = "application/x-tweenix-project";
const QString kFilter = "Tweenix animation (*.twx)|*.twx|";

// A file that cannot be opened reads as an empty string. A check that some text is absent
// therefore also passes when the whole file is gone, as after unregistering.
QString Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Creates the parent folders first, since nothing exists in the scratch home at the start. A
// failed ASSERT leaves this function only.
void Write(const QString& path, const QString& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text.toUtf8());
}

// Points the two XDG variables at folders inside a temporary home, so registering touches none of
// the user's own files. The real values are saved before they are replaced and put back after each
// test, because the environment is shared by the whole process.
class FormatAssociateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    saved_data = qgetenv("XDG_DATA_HOME");
    saved_config = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_DATA_HOME", Data().toUtf8());
    qputenv("XDG_CONFIG_HOME", Config().toUtf8());
    RegisterBuiltinLoaders();
  }
  void TearDown() override {
    qputenv("XDG_DATA_HOME", saved_data);
    qputenv("XDG_CONFIG_HOME", saved_config);
  }

  QString Data() const { return home.filePath("data"); }
  QString Config() const { return home.filePath("config"); }
  QString Mimeapps() const { return Config() + "/mimeapps.list"; }
  QString Entry() const { return Data() + "/applications/" + kId; }

  // Runs xdg-mime as on a desktop that is none of the known ones, in the scratch folders
  // only; empty when xdg-mime is not installed.
  QString XdgMime(const QStringList& args) const {
    const QString tool = QStandardPaths::findExecutable("xdg-mime");
    if (tool.isEmpty()) return {};
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"XDG_CURRENT_DESKTOP", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                          "DESKTOP_SESSION", "DISPLAY", "WAYLAND_DISPLAY"})
      env.remove(v);
    env.insert("XDG_DATA_HOME", Data());
    env.insert("XDG_CONFIG_HOME", Config());
    // This folder is never created, so associations installed on the machine cannot answer in
    // place of those under test.
    env.insert("XDG_DATA_DIRS", home.filePath("system"));
    p.setProcessEnvironment(env);
    p.start(tool, args);
    // Waits up to 30 seconds; a tool that has not answered by then gives whatever it printed so
    // far, possibly nothing.
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }

  QTemporaryDir home;
  QByteArray saved_data, saved_config;
};

TEST_F(FormatAssociateTest, CaptionsFromTheFilter) {
  const QString filter =
      "Tweenix animation (*.twx)|*.twx|JPEG (*.jpg,*.jpeg;*.jpe)|*.jpg;*.jpeg;*.jpe|"
      "No pattern|*.x|";
  // Each pattern in the brackets gets its own caption, so the one JPEG entry yields three. "No
  // pattern" is left out although "*.x" follows it, because its description has no bracketed
  // pattern to take an extension from.
  const QStringList expected = {"Tweenix animation (*.twx)", "JPEG (*.jpg)", "JPEG (*.jpeg)",
                                "JPEG (*.jpe)"};
  EXPECT_EQ(AssociationCaptions(filter), expected);
  EXPECT_EQ(CaptionExt("JPEG (*.jpeg)"), ".jpeg");
  EXPECT_EQ(CaptionDescription("Tweenix animation (*.twx)"), "Tweenix animation");
  // Blanks in the program name are dropped for the file name of the entry. An extension may come
  // with or without its dot and in capitals, and one without a known type gets a type name made
  // from the extension.
  EXPECT_EQ(DesktopEntryId("Tween ix Pro"), "com.orrelwick.TweenixPro.desktop");
  EXPECT_EQ(MimeTypeForExt("TWX"), kType);
  EXPECT_EQ(MimeTypeForExt(".png"), "image/png");
  EXPECT_EQ(MimeTypeForExt(".nosuchthing"), "application/x-tweenix-nosuchthing");
}

TEST_F(FormatAssociateTest, RegisterMakesTheDefaultAndUnregisterTakesItBack) {
  const QString program = QCoreApplication::applicationFilePath();
  ASSERT_FALSE(IsAssociated(".twx", "Tweenix"));
  // A program name registers the extension, and an empty one, as further down, takes the
  // registration back. The missing dot here and the capitals in the next check show that both
  // spellings mean the same extension.
  Associate("twx", "Tweenix", "Tweenix animation", program, 0);
  EXPECT_TRUE(IsAssociated(".TWX", "Tweenix"));
  const QString entry = Read(Entry());
  // The program path is quoted so that blanks in it do not split the command, and %F lets the
  // desktop pass several files at once.
  EXPECT_TRUE(entry.contains("\nExec=\"" + program + "\" %F\n")) << entry.toStdString();
  EXPECT_TRUE(entry.contains("\nMimeType=" + kType + ";\n")) << entry.toStdString();
  const QString package = Read(Data() + "/mime/packages/com.orrelwick.Tweenix.xml");
  EXPECT_TRUE(package.contains("<comment>Tweenix animation</comment>")) << package.toStdString();
  EXPECT_TRUE(Read(Mimeapps()).contains(kType + "=" + kId + ";"));

  const QString project = home.filePath("x.twx");
  QFile::copy(QString(TWEENIX_SOURCE_DIR) + "/samples/sample.twx", project);
  if (QStandardPaths::findExecutable("xdg-mime").isEmpty()) {
    std::puts("xdg-mime not installed: its queries skipped");
  } else {
    EXPECT_EQ(XdgMime({"query", "default", kType}), kId);
    // Recognising the file, unlike asking for the default program, depends on these two further
    // tools, so it is tried only where both are present.
    if (!QStandardPaths::findExecutable("mimetype").isEmpty() &&
        !QStandardPaths::findExecutable("update-mime-database").isEmpty()) {
      EXPECT_EQ(XdgMime({"query", "filetype", project}), kType);
    }
  }

  // Unregistering the only type leaves nothing for the desktop entry or the type package to
  // describe, so both files go, as well as the line in mimeapps.list.
  Associate(".twx", "", "", program, 0);
  EXPECT_FALSE(IsAssociated(".twx", "Tweenix"));
  EXPECT_FALSE(QFile::exists(Entry()));
  EXPECT_FALSE(QFile::exists(Data() + "/mime/packages/com.orrelwick.Tweenix.xml"));
  EXPECT_FALSE(Read(Mimeapps()).contains(kType));
  if (!QStandardPaths::findExecutable("xdg-mime").isEmpty()) {
    EXPECT_NE(XdgMime({"query", "default", kType}), kId);
    // Without the package the type is unknown again, so the same file that was recognised before
    // no longer is.
    EXPECT_NE(XdgMime({"query", "filetype", project}), kType);
  }
}

TEST_F(FormatAssociateTest, WithoutDescriptionTheTypeHasNoNameOfItsOwn) {
  Associate(".twx", "Tweenix", "", QCoreApplication::applicationFilePath(), 0);
  const QString package = Read(Data() + "/mime/packages/com.orrelwick.Tweenix.xml");
  // The pattern has to be there even so, since it is what ties the extension to the type; only the
  // comment element is omitted.
  EXPECT_TRUE(package.contains("<glob pattern=\"*.twx\"/>")) << package.toStdString();
  EXPECT_FALSE(package.contains("<comment>")) << package.toStdString();
}

TEST_F(FormatAssociateTest, AnotherProgramsTypeAndOtherLinesStayAsTheyWere) {
  const QString before =
      "[Added Associations]\nimage/png=viewer.desktop;\n\n"
      "[Default Applications]\nimage/png=viewer.desktop;\ntext/plain=editor.desktop\n";
  Write(Mimeapps(), before);
  // The program is asked to unregister PNG, which another program owns: nothing changes.
  Associate(".png", "", "", QCoreApplication::applicationFilePath(), 0);
  // The whole text is compared, so even a reordered line or an added blank would fail.
  EXPECT_EQ(Read(Mimeapps()), before);
  // Registering and unregistering its own type leaves every other line in place.
  Associate(".twx", "Tweenix", "Tweenix animation", QCoreApplication::applicationFilePath(), 0);
  Associate(".twx", "", "", QCoreApplication::applicationFilePath(), 0);
  EXPECT_EQ(Read(Mimeapps()), before);
  // Registering a picture type puts the program first, keeping the other one listed.
  Associate(".png", "Tweenix", "PNG image", QCoreApplication::applicationFilePath(), 0);
  // The program is put in front of the existing value: "viewer.desktop;" becomes the program's id
  // followed by "viewer.desktop;". The first name is the default, and the other stays available
  // and becomes the default again after unregistering.
  EXPECT_TRUE(Read(Mimeapps()).contains("image/png=" + kId + ";viewer.desktop;"));
  // PNG already has a standard type, image/png, so no package of its own is written for it, unlike
  // for the project files.
  EXPECT_FALSE(QFile::exists(Data() + "/mime/packages/com.orrelwick.Tweenix-png.xml"));
  Associate(".png", "", "", QCoreApplication::applicationFilePath(), 0);
  EXPECT_EQ(Read(Mimeapps()), before);
}

TEST_F(FormatAssociateTest, UnregisteringKeepsAnEntryTheUserWrote) {
  // The user's own desktop entry under the program's name is not ours to delete.
  Write(Entry(), "[Desktop Entry]\nType=Application\nName=Mine\nExec=mine %F\n");
  Associate(".twx", "Tweenix", "Tweenix animation", QCoreApplication::applicationFilePath(), 0);
  // An existing entry is extended with the MimeType line and not replaced. Unregistering removes
  // that line alone and keeps the file, where an entry the program had made itself is deleted.
  EXPECT_TRUE(Read(Entry()).contains("MimeType=" + kType + ";"));
  Associate(".twx", "", "", QCoreApplication::applicationFilePath(), 0);
  EXPECT_EQ(Read(Entry()), "[Desktop Entry]\nType=Application\nName=Mine\nExec=mine %F\n");
}

TEST_F(FormatAssociateTest, DialogTicksByStateOrFirstRunAndOkAppliesTheBoxes) {
  const QString filter = kFilter + "PNG image (*.png)|*.png|";
  {
    TFormatAssociateForm form(nullptr, filter, false);
    EXPECT_EQ(form.windowTitle(), "Associate file formats with Tweenix");
    ASSERT_EQ(form.Boxes.size(), 2);
    EXPECT_EQ(form.Boxes[0]->text(), "Tweenix animation (*.twx)");
    EXPECT_FALSE(form.Boxes[0]->isChecked());
    EXPECT_FALSE(form.Boxes[1]->isChecked());
    EXPECT_TRUE(form.DescriptionBox->isChecked());
    EXPECT_FALSE(form.AllButton->isHidden());
    form.Boxes[0]->setChecked(true);
    form.AssociateButton->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
  }
  EXPECT_TRUE(IsAssociated(".twx", "Tweenix"));
  EXPECT_FALSE(IsAssociated(".png", "Tweenix"));
  {
    TFormatAssociateForm first(nullptr, filter, true);
    EXPECT_TRUE(first.Boxes[0]->isChecked());
    EXPECT_FALSE(first.Boxes[1]->isChecked());  // first run: pictures are the user's to tick
    TFormatAssociateForm again(nullptr, filter, false);
    EXPECT_TRUE(again.Boxes[0]->isChecked());  // follows the registration
    again.NoneButton->click();
    EXPECT_FALSE(again.Boxes[0]->isChecked());
    again.AssociateButton->click();
  }
  EXPECT_FALSE(IsAssociated(".twx", "Tweenix"));
  TFormatAssociateForm single(nullptr, kFilter, false);
  EXPECT_TRUE(single.AllButton->isHidden());
  EXPECT_TRUE(single.NoneButton->isHidden());
}

// The first run ticks the project type whether registered or not, and a picture type only
// when it is the program's already: OK at once registers projects and takes nothing away.
TEST_F(FormatAssociateTest, FirstRunTicksTheProjectTypeAloneAndKeepsWhatIsRegistered) {
  const QString program = QCoreApplication::applicationFilePath();
  const QString viewer = "[Default Applications]\nimage/jpeg=viewer.desktop;\n";
  const struct {
    const char* name;
    QStringList ours;  // picture types registered to the program before
    bool viewer;       // JPEG belongs to another program before
  } cases[] = {
      {"nothing registered", {}, false},
      {"PNG registered before", {".png"}, false},
      {"JPEG another program's", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(Data()).removeRecursively();
    QDir(Config()).removeRecursively();
    if (c.viewer) Write(Mimeapps(), viewer);
    for (const QString& ext : c.ours) Associate(ext, "Tweenix", "", program, 0);
    TFormatAssociateForm form(nullptr, AssociationFilter(), true);
    ASSERT_GT(form.Boxes.size(), 5);
    QStringList ticked;
    for (QCheckBox* box : form.Boxes)
      if (box->isChecked()) ticked << CaptionExt(box->text());
    EXPECT_EQ(ticked, QStringList{".twx"} + c.ours);
    form.AssociateButton->click();
    EXPECT_TRUE(IsAssociated(".twx", "Tweenix"));
    for (QCheckBox* box : form.Boxes) {
      const QString ext = CaptionExt(box->text());
      if (ext == ".twx") continue;
      EXPECT_EQ(IsAssociated(ext, "Tweenix"), c.ours.contains(ext)) << ext.toStdString();
    }
    EXPECT_EQ(Read(Mimeapps()).contains("image/jpeg=viewer.desktop;"), c.viewer);
  }
}

// The association list names a picture type as the save dialog and the registry name its
// format, in the language in use.
TEST_F(FormatAssociateTest, PictureTypesAreNamedAsTheSaveDialogNamesThem) {
  auto caption_of = [](const TFormatAssociateForm& form, const QString& ext) {
    for (QCheckBox* box : form.Boxes)
      if (CaptionExt(box->text()) == ext) return box->text();
    return QString("no box for " + ext);
  };
  {
    TFormatAssociateForm form(nullptr, AssociationFilter(), false);
    const struct {
      const char* ext;
      const char* caption;
    } cases[] = {
        {".emf", "Windows Enhanced metafile (*.emf)"},
        {".wmf", "Windows metafile (*.wmf)"},
        {".jpe", "Joint Picture Expert Group (*.jpe)"},
        {".mng", "Multiple-image Network Graphics (*.mng)"},
        {".twx", "Tweenix animation (*.twx)"},
    };
    for (const auto& c : cases) EXPECT_EQ(caption_of(form, c.ext), c.caption);
    // Every type the save dialog lists reads as it does there.
    const QStringList save = QString::fromStdString(SaveFilterList()).split('|');
    ASSERT_GE(save.size(), 16);
    for (int i = 0; i + 1 < save.size(); i += 2) {
      const QString ext = save[i + 1].mid(1);
      EXPECT_EQ(caption_of(form, ext), save[i]);
    }
  }
  // A type the registry does not know keeps the filter's words.
  {
    TFormatAssociateForm form(nullptr, kFilter + "Picture (*.nosuchthing)|*.nosuchthing|", false);
    EXPECT_EQ(caption_of(form, ".nosuchthing"), "Picture (*.nosuchthing)");
  }
  UseEnglish();
  LoadLanguageFile(TWEENIX_SOURCE_DIR "/data/languages/German.lrs");
  TFormatAssociateForm german(nullptr, AssociationFilter(), false);
  EXPECT_EQ(caption_of(german, ".emf"), "Erweiterte Windows-Metadatei (*.emf)");
  EXPECT_EQ(caption_of(german, ".wmf"), "Windows-Metadatei (*.wmf)");
  UseEnglish();
}

TEST_F(FormatAssociateTest, MenuCommandOffersProjectsAndEveryPictureFormat) {
  // The captions come from the same filter that the menu command is expected to use, so the number
  // of boxes can be compared with them below. Project files have to come first.
  const QStringList captions = AssociationCaptions(AssociationFilter());
  ASSERT_FALSE(captions.isEmpty());
  EXPECT_EQ(captions.first(), "Tweenix animation (*.twx)");
  for (const char* ext : {".bmp", ".png", ".jpg", ".gif", ".pcx"}) {
    bool found = false;
    for (const QString& c : captions) found = found || CaptionExt(c) == ext;
    EXPECT_TRUE(found) << ext;
  }
  TMainForm form;
  bool seen = false;
  // Armed before the trigger, which blocks until the dialog closes. Rejecting it leaves the
  // registrations untouched, and the flag proves that the command opened the dialog.
  WhenModal<TFormatAssociateForm>([&](TFormatAssociateForm& d) {
    seen = true;
    EXPECT_EQ(d.Boxes.size(), captions.size());
    d.reject();
  });
  form.Action("FormatAssociationItem")->trigger();
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace tweenix
