#include "workspace/languages.h"

#include <cxxabi.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMap>
#include <QMdiArea>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <QTranslator>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <typeinfo>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/language_file.h"
#include "foundation/linear_bitmap.h"
#include "foundation/texts.h"
#include "widgets/message_dialogs.h"
#include "workspace/program_setup.h"

namespace tweenix {

namespace {

QString Text(int id) { return QString::fromStdString(LoadStr(id)); }

const char kEnglish[] = "English";
const char kApplied[] = "tweenixLanguageApplied";

// A default-constructed record means English: no window texts and an empty TableTexts, which
// UseEnglish relies on.
struct TLoadedLanguage {
  QString Name = kEnglish;
  std::map<std::string, std::string> FormTexts;
  // Every text of the table, English and loaded: a window property that reads like one
  // of them follows the table rather than the file.
  QSet<QString> TableTexts;
};

TLoadedLanguage& Loaded() {
  static TLoadedLanguage loaded;
  return loaded;
}

// Applies the loaded window properties to each window when it is first shown, so windows
// built at any time speak the language without code of their own.
class TFormLanguageFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      auto* w = qobject_cast<QWidget*>(watched);
      // Menus are windows to Qt as well, but their texts belong to the form that holds them; the
      // mark keeps a window shown again from being handled twice.
      if (w && w->isWindow() && !qobject_cast<QMenu*>(w) && !w->property(kApplied).isValid()) {
        w->setProperty(kApplied, true);
        ReloadForm(w);
      }
    }
    return false;
  }
};

// Installed once and owned by the application; without an application object nothing happens, and
// the next language load tries again.
void InstallFormFilter() {
  static TFormLanguageFilter* filter = nullptr;
  if (!filter && qApp) {
    filter = new TFormLanguageFilter(qApp);
    qApp->installEventFilter(filter);
  }
}

// typeid gives the object's real class even where it has no Q_OBJECT macro: "tweenix::TMainForm"
// becomes "TMainForm". The demangled text is allocated with malloc, hence std::free. A failed
// demangling gives an empty string.
QString ClassName(const QObject* o) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(typeid(*o).name(), nullptr, nullptr, &status), &std::free);
  QString s = status == 0 && name ? QString::fromLatin1(name.get()) : QString();
  const int colon = s.lastIndexOf("::");
  return colon >= 0 ? s.mid(colon + 2) : s;
}

QString FormName(const QWidget* form) {
  const QString cls = ClassName(form);
  // Bare Qt windows have no class of their own; their object name tells them apart.
  if ((cls.isEmpty() || cls.startsWith('Q')) && !form->objectName().isEmpty())
    return form->objectName();
  return cls;
}

// The Qt class a component is built from, without the Q: "Label", "PushButton".
QString BaseName(const QObject* o) {
  // Climbs from the object's class to the first Qt one, so a subclass of QLabel is counted as
  // "Label".
  for (const QMetaObject* m = o->metaObject(); m; m = m->superClass()) {
    const QString name = m->className();
    if (name.startsWith('Q') && !name.contains("::")) return name.mid(1);
  }
  return "Component";
}

// The tip QAction makes from its text when none is set: "&Open..." gives "Open". ShownTexts
// compares with it to leave out tips that only repeat the text.
QString DefaultActionToolTip(const QAction* a) {
  QString t = a->text();
  t.remove('&');
  while (t.endsWith('.')) t.chop(1);
  return t;
}

struct TComponent {
  QObject* Object;
  QString Name;
};

// Walks depth first in child order, with numbers and used shared by the whole form. Unnamed
// components are numbered per Qt class, so the third unnamed label is "Label3"; adding or
// reordering unnamed ones shifts the later names, and keys in existing language files then miss
// them. An object name avoids that.
void CollectComponents(QObject* parent, const QWidget* form, QMap<QString, int>& numbers,
                       QSet<QString>& used, std::vector<TComponent>& out) {
  for (QObject* child : parent->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    auto* a = qobject_cast<QAction*>(child);
    if (!w && !a) continue;
    // Other windows are forms of their own; image windows are the user's pictures.
    if (w && w != form && w->isWindow() && !qobject_cast<QMenu*>(w)) continue;
    if (qobject_cast<QMdiArea*>(child)) continue;
    if (a && a->menu()) continue;  // a menu's own action repeats the menu's title
    QString name = child->objectName();
    // Qt's own inner widgets get no entry of their own, but their children are still walked.
    if (name.startsWith("qt_")) {
      name.clear();
    } else if (name.isEmpty()) {
      const QString base = BaseName(child);
      name = base + QString::number(++numbers[base]);
    }
    if (!name.isEmpty()) {
      QString unique = name;
      for (int n = 2; used.contains(unique); ++n) unique = name + "_" + QString::number(n);
      used.insert(unique);
      out.push_back({child, unique});
    }
    if (w) CollectComponents(w, form, numbers, used, out);
  }
}

// The text properties a component shows, non-empty ones only.
std::vector<std::pair<const char*, QString>> ShownTexts(QObject* o, bool is_form) {
  std::vector<std::pair<const char*, QString>> texts;
  auto add = [&](const char* property) {
    const QString value = o->property(property).toString();
    if (!value.isEmpty()) texts.push_back({property, value});
  };
  if (is_form) add("windowTitle");
  if (auto* a = qobject_cast<QAction*>(o)) {
    add("text");
    if (a->toolTip() != DefaultActionToolTip(a)) add("toolTip");
    add("statusTip");
    return texts;
  }
  auto* tool = qobject_cast<QToolButton*>(o);
  // A tool button with a default action takes its text and tips from that action, so they are not
  // listed a second time for the button.
  const bool from_action = tool && tool->defaultAction();
  if (qobject_cast<QMenu*>(o) || qobject_cast<QGroupBox*>(o)) add("title");
  if (qobject_cast<QDockWidget*>(o)) add("windowTitle");
  if ((qobject_cast<QAbstractButton*>(o) && !from_action) || qobject_cast<QLabel*>(o)) add("text");
  if (qobject_cast<QLineEdit*>(o)) add("placeholderText");
  if (!from_action) {
    add("toolTip");
    add("statusTip");
  }
  return texts;
}

std::vector<TComponent> Components(QWidget* form) {
  // The form comes first with an empty name, so its keys read "TAboutBox.windowTitle" while a
  // component's read "TAboutBox.Label1.text".
  std::vector<TComponent> list{{form, QString()}};
  QMap<QString, int> numbers;
  QSet<QString> used;
  CollectComponents(form, form, numbers, used, list);
  return list;
}

QString LanguageName(const QString& path) { return QFileInfo(path).completeBaseName(); }

// Qt's own texts in the loaded language: the key names that menus show beside their
// commands ("Strg+S", "Entf") come from Qt, not from the language file.
QPointer<QTranslator>& QtTexts() {
  static QPointer<QTranslator> translator;
  return translator;
}

void DropQtTexts() {
  if (QTranslator* t = QtTexts()) {
    QCoreApplication::removeTranslator(t);
    delete t;
  }
}

void UseQtTexts(const std::string& code) {
  DropQtTexts();
  auto* app = QCoreApplication::instance();
  if (!app || code.empty() || code == BuiltinStr(sLanguageCode)) return;
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  auto* translator = new QTranslator(app);
  if (!translator->load(QLocale(QString::fromStdString(code)), "qtbase", "_", folder)) {
    delete translator;
    std::fprintf(stderr, "%s\n",
                 FmtLoadStr(sLanguageNoQtTexts, ("qtbase_" + code + ".qm").c_str(),
                            folder.toUtf8().constData())
                     .c_str());
    return;
  }
  QCoreApplication::installTranslator(translator);
  QtTexts() = translator;
}

}  // namespace

// The order is the search order: FindLanguageFile takes the first match, so a file in the user's
// data folder goes before one of the same name beside the program. With the program in /usr/bin
// the last folder is /usr/share/tweenix/languages.
QStringList LanguageFolders() {
  QStringList folders;
  QString data_home = qEnvironmentVariable("XDG_DATA_HOME");
  if (data_home.isEmpty()) data_home = QDir::home().filePath(".local/share");
  folders << QDir(data_home).filePath("Tweenix/languages");
  const QDir program(QCoreApplication::applicationDirPath());
  folders << program.filePath("languages");
  folders << QDir::cleanPath(program.filePath("../share/tweenix/languages"));
  return folders;
}

QString FindLanguageFile(const QString& language) {
  for (const QString& folder : LanguageFolders()) {
    const QFileInfo file(QDir(folder).filePath(language + ".lrs"));
    if (file.isFile()) return file.filePath();
  }
  return {};
}

QStringList AvailableLanguages() {
  QSet<QString> names{kEnglish};
  for (const QString& folder : LanguageFolders())
    for (const QFileInfo& f : QDir(folder).entryInfoList({"*.lrs"}, QDir::Files))
      names.insert(f.completeBaseName());
  QStringList list(names.begin(), names.end());
  list.sort(Qt::CaseInsensitive);
  return list;
}

void UseEnglish() {
  ClearLoadedStrs();
  Loaded() = TLoadedLanguage{};
  DropQtTexts();
}

QString CurrentLanguage() { return Loaded().Name; }

QString LanguageOwnName(const QString& language) {
  if (language == kEnglish) return QString::fromStdString(BuiltinStr(sLanguageOwnName));
  const QString path = FindLanguageFile(language);
  if (path.isEmpty()) return language;
  try {
    const TLanguageFile file =
        ParseLanguageFile(ReadLanguageFileBytes(path.toStdString()), path.toStdString());
    const auto name = file.Texts.find(sLanguageOwnName);
    if (name != file.Texts.end() && !QString::fromStdString(name->second).trimmed().isEmpty())
      return QString::fromStdString(name->second).trimmed();
  } catch (const std::exception&) {
    // A damaged file is still listed, by its file name; it is refused when loaded.
  }
  return language;
}

namespace {

// Reads and checks a file; applies it only when its version text is `version`.
bool ApplyLanguageFile(const QString& path, int version_id, const std::string& version) {
  const TLanguageFile file =
      ParseLanguageFile(ReadLanguageFileBytes(path.toStdString()), path.toStdString());
  auto v = file.Texts.find(version_id);
  if (v == file.Texts.end() || v->second != version) return false;
  for (const std::string& refused : file.Refused) std::fprintf(stderr, "%s\n", refused.c_str());
  UseEnglish();
  TLoadedLanguage loaded;
  loaded.Name = LanguageName(path);
  loaded.FormTexts = file.FormTexts;
  for (const auto& [id, text] : file.Texts) SetLoadedStr(id, text);
  for (int id : AllTextIds()) {
    loaded.TableTexts.insert(QString::fromStdString(BuiltinStr(id)));
    loaded.TableTexts.insert(QString::fromStdString(LoadStr(id)));
  }
  Loaded() = std::move(loaded);
  UseQtTexts(LoadStr(sLanguageCode));
  InstallFormFilter();
  return true;
}

}  // namespace

void LoadLanguageFile(const QString& path) {
  const std::string version = LoadStr(sVersionText);
  if (!ApplyLanguageFile(path, sVersionText, version))
    throw Exception(LoadStr(sLanguageOtherVersion));
}

// Needs Setup to exist. An English setting, a language without a file and a file that throws all
// leave the setting alone; only a file of another version resets it.
void LoadLanguage(int VersionText) {
  if (!Setup) throw Exception(LoadStr(sSetupNotAssigned));
  const std::string language = Setup->ReadString("Language", kEnglish);
  if (language == kEnglish) return;
  const QString path = FindLanguageFile(QString::fromStdString(language));
  if (path.isEmpty()) return;
  const std::string version = LoadStr(VersionText);
  try {
    if (ApplyLanguageFile(path, VersionText, version)) return;
  } catch (const std::exception& e) {
    // An unreadable file leaves English and the setting as they are.
    std::fprintf(stderr, "%s\n", e.what());
    return;
  }
  // Storing English keeps the same message from coming back at the next load.
  Setup->WriteString("Language", kEnglish);
  UseEnglish();
  MessageDlg(Text(sLanguageOtherVersion), mtError, mbOK);
}

std::vector<std::pair<std::string, std::string>> FormTexts(QWidget* form) {
  // A property showing a text of the table names it ("@4059"), so that changing the text
  // changes every place that shows it; only other words stand in the file themselves.
  std::map<std::string, int> table;
  // emplace keeps the first id when two share a text: if ids 12 and 40 both read "Close" and 12
  // comes first, a property showing it is written "@12".
  for (int id : AllTextIds()) table.emplace(LoadStr(id), id);
  std::vector<std::pair<std::string, std::string>> texts;
  const QString form_name = FormName(form);
  for (const TComponent& c : Components(form)) {
    const QString prefix = c.Name.isEmpty() ? form_name : form_name + "." + c.Name;
    for (const auto& [property, value] : ShownTexts(c.Object, c.Object == form)) {
      std::string text = value.toStdString();
      if (auto id = table.find(text); id != table.end()) text = '@' + std::to_string(id->second);
      texts.push_back({(prefix + "." + property).toStdString(), text});
    }
  }
  return texts;
}

void ReloadForm(QWidget* form) {
  const TLoadedLanguage& loaded = Loaded();
  if (loaded.FormTexts.empty()) return;
  const QString form_name = FormName(form);
  for (const TComponent& c : Components(form)) {
    const QString prefix = c.Name.isEmpty() ? form_name : form_name + "." + c.Name;
    for (const std::string& property : LanguagePropertyNames()) {
      auto it = loaded.FormTexts.find(prefix.toStdString() + "." + property);
      if (it == loaded.FormTexts.end()) continue;
      // Only a text of the table gives way to other words for this place: pictures'
      // names, sizes and other changing contents stay as the window set them.
      const QString value = QString::fromStdString(it->second);
      // A label showing the table's "Close" with "Shut" in the file becomes "Shut"; one showing
      // "cat.gif" stays. Values that begin with "@" or are table texts need nothing, because the
      // window already took its words from the table. A replaced text is no longer one of the
      // table's, so a second call passes over it.
      if (value.startsWith('@') || loaded.TableTexts.contains(value) ||
          !loaded.TableTexts.contains(c.Object->property(property.c_str()).toString()))
        continue;
      c.Object->setProperty(property.c_str(), value);
    }
  }
}

TLanguageSelectorForm::TLanguageSelectorForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Text(sLanguageSelectorCaption));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  auto* layout = new QVBoxLayout(this);
  ListBox = new QListWidget(this);
  ListBox->setObjectName("ListBox");
  layout->addWidget(ListBox);
  auto* buttons = new QDialogButtonBox(this);
  OKButton = buttons->addButton(Text(sBtnOK), QDialogButtonBox::AcceptRole);
  OKButton->setObjectName("OKButton");
  OKButton->setDefault(true);
  CancelButton = buttons->addButton(Text(sBtnCancel), QDialogButtonBox::RejectRole);
  CancelButton->setObjectName("CancelButton");
  layout->addWidget(buttons);
  connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(ListBox, &QListWidget::itemDoubleClicked, this, [this] { OKButtonClick(); });

  // Each language by its own name; the item keeps the file's name, which is what the
  // setting stores.
  struct TEntry {
    QString Shown, Language;
  };
  std::vector<TEntry> entries;
  QMap<QString, int> uses;
  for (const QString& language : AvailableLanguages()) {
    entries.push_back({LanguageOwnName(language), language});
    ++uses[entries.back().Shown.toLower()];
  }
  // Two files for one language are told apart by their file names.
  for (TEntry& e : entries)
    if (uses[e.Shown.toLower()] > 1 && e.Shown.compare(e.Language, Qt::CaseInsensitive) != 0)
      e.Shown += " (" + e.Language + ")";
  std::stable_sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) {
    return a.Shown.compare(b.Shown, Qt::CaseInsensitive) < 0;
  });
  const QString current =
      Setup ? QString::fromStdString(Setup->ReadString("Language", kEnglish)) : kEnglish;
  for (const TEntry& e : entries) {
    auto* item = new QListWidgetItem(e.Shown, ListBox);
    item->setData(Qt::UserRole, e.Language);
    if (e.Language == current) ListBox->setCurrentItem(item);
  }
}

// The choice is stored before the dialog closes; with nothing selected an error is shown and the
// dialog stays open. Cancel goes straight to reject and stores nothing.
void TLanguageSelectorForm::OKButtonClick() {
  if (ListBox->selectedItems().isEmpty()) {
    MessageDlg(Text(sNoLanguageSelected), mtError, mbOK);
    return;
  }
  FormClose();
  accept();
}

void TLanguageSelectorForm::FormClose() {
  if (!Setup || ListBox->selectedItems().isEmpty()) return;
  const std::string chosen =
      ListBox->selectedItems().front()->data(Qt::UserRole).toString().toStdString();
  if (chosen == Setup->ReadString("Language", kEnglish)) return;
  Setup->WriteString("Language", chosen);
  MessageDlg(Text(sLanguageRestart), mtInformation, mbOK);
}

void ShowLanguageSelector(bool Interactive) {
  if (!Setup) throw Exception(LoadStr(sSetupNotAssigned));
  TLanguageSelectorForm form(QApplication::activeWindow());
  // When the user did not ask for it, the dialog appears only if there is a choice; English is
  // always listed, so a count below 2 means no other language was found.
  if (!Interactive && form.ListBox->count() < 2) return;
  form.exec();
}

}  // namespace tweenix
