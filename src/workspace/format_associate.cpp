#include "workspace/format_associate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeDatabase>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "formats/bitmap_loaders.h"
#include "foundation/exceptions.h"
#include "foundation/texts.h"

// Q_INIT_RESOURCE must not be used inside a namespace, so this wrapper stands outside; PackageText
// and AddToEntry call it before they read from ":/desktop".
static void InitDesktopResources() { Q_INIT_RESOURCE(desktop); }

namespace tweenix {

namespace {

QString Text(int id) { return QString::fromStdString(LoadStr(id)); }

const QString kProjectType = "application/x-tweenix-project";
const QString kOwnTypePrefix = "application/x-tweenix-";
// Marks a desktop entry this program wrote, so that only such an entry is ever deleted.
const QString kMarkerLine = "X-Orrelwick-Registered=true";

// An unset, empty or relative value counts as not given: XDG_DATA_HOME="data" still leads to
// ".local/share" under the home folder.
QString XdgHome(const char* variable, const QString& fallback) {
  const QString value = qEnvironmentVariable(variable);
  return !value.isEmpty() && QDir::isAbsolutePath(value) ? value
                                                         : QDir::homePath() + "/" + fallback;
}
QString DataHome() { return XdgHome("XDG_DATA_HOME", ".local/share"); }
QString ConfigHome() { return XdgHome("XDG_CONFIG_HOME", ".config"); }

QString NormalExt(const QString& ext) {
  const QString lower = ext.toLower();
  return lower.startsWith('.') ? lower : "." + lower;
}

bool IsOwnType(const QString& type) { return type.startsWith(kOwnTypePrefix); }

QString EntryPath(const QString& id) { return DataHome() + "/applications/" + id; }
QString MimeappsPath() { return ConfigHome() + "/mimeapps.list"; }
// One package file per type this program defines.
QString PackagePath(const QString& id, const QString& type) {
  // For the id "a.b.desktop" the project type gives "a.b.xml" and the type
  // "application/x-tweenix-foo" gives "a.b-foo.xml", so each type has a file of its own.
  QString base = id.chopped(QStringLiteral(".desktop").size());
  if (type != kProjectType) base += "-" + type.mid(kOwnTypePrefix.size());
  return DataHome() + "/mime/packages/" + base + ".xml";
}

QString ReadText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// QSaveFile puts the new text in place only on commit, so a failed write leaves the old file whole
// and ends in EInOutError.
void WriteText(const QString& path, const QString& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 || !f.commit())
    throw EInOutError(FmtLoadStr(sErrorOpeningFile, path.toUtf8().constData(),
                                 f.errorString().toUtf8().constData()));
}

void RemoveFile(const QString& path) {
  if (QFileInfo::exists(path) && !QFile::remove(path))
    throw EInOutError(FmtLoadStr(sErrorOpeningFile, path.toUtf8().constData(), "cannot delete"));
}

// The lines of a key file and the range of one group's lines (after its header).
struct TKeyFile {
  QStringList Lines;
  // Index one past the group's last line, which is the next header or Lines.size(); an insertion
  // there stays within the group.
  int GroupEnd(int header) const {
    int i = header + 1;
    while (i < Lines.size() && !Lines[i].startsWith('[')) ++i;
    return i;
  }
  int Group(const QString& name) const { return Lines.indexOf("[" + name + "]"); }
  // The "=" is part of the comparison, so a search for "Name" passes over "Name[de]="; an absent
  // key gives -1.
  int Key(int header, const QString& key) const {
    for (int i = header + 1; i < GroupEnd(header); ++i)
      if (Lines[i].startsWith(key + "=")) return i;
    return -1;
  }
  // Accepts the -1 of a failed Key search as an empty list; "k=a;b;" gives a and b, the final ";"
  // adding nothing.
  QStringList Values(int line, const QString& key) const {
    return line < 0 ? QStringList()
                    : Lines[line].mid(key.size() + 1).split(';', Qt::SkipEmptyParts);
  }
};

TKeyFile ReadKeyFile(const QString& path) {
  TKeyFile f;
  const QString text = ReadText(path);
  if (!text.isEmpty()) f.Lines = text.split('\n');
  while (!f.Lines.isEmpty() && f.Lines.last().isEmpty()) f.Lines.removeLast();
  return f;
}

void WriteKeyFile(const QString& path, const TKeyFile& f) {
  WriteText(path, f.Lines.join('\n') + "\n");
}

// Sets or clears a list key of a group, creating the group when needed; an empty list
// drops the key.
void SetListKey(TKeyFile& f, const QString& group, const QString& key, const QStringList& values) {
  // Changes are made below the group's header, so a header position the caller already holds stays
  // valid, as AddToEntry needs.
  int header = f.Group(group);
  if (header < 0) {
    if (values.isEmpty()) return;
    if (!f.Lines.isEmpty()) f.Lines << "";
    f.Lines << "[" + group + "]";
    header = f.Lines.size() - 1;
  }
  const int line = f.Key(header, key);
  const QString text = key + "=" + values.join(';') + ";";
  if (values.isEmpty()) {
    if (line >= 0) f.Lines.removeAt(line);
  } else if (line >= 0) {
    f.Lines[line] = text;
  } else {
    // New keys go before the blank lines that part this group from the next: with the header at 0,
    // one key at 1, a blank at 2 and the next header at 3, the search steps back from 3 to 2 and
    // inserts there.
    int at = f.GroupEnd(header);
    while (at > header + 1 && f.Lines[at - 1].isEmpty()) --at;
    f.Lines.insert(at, text);
  }
}

const QString kDefaults = "Default Applications";

// Only the user's own mimeapps.list counts; the first id in the type's list is taken as the
// default, and an absent group, key or value gives an empty string.
QString DefaultFor(const QString& type) {
  const TKeyFile f = ReadKeyFile(MimeappsPath());
  const int header = f.Group(kDefaults);
  if (header < 0) return {};
  const QStringList ids = f.Values(f.Key(header, type), type);
  return ids.isEmpty() ? QString() : ids.first();
}

// Quoting of an Exec argument (desktop entry rules).
QString ExecQuoted(const QString& path) {
  QString q = path;
  // The backslash must come first, or the backslashes put before the other characters would be
  // doubled again: a$b becomes a\$b.
  for (const char* c : {"\\", "\"", "`", "$"}) q.replace(c, QString("\\") + c);
  return "\"" + q + "\"";
}

// A tool that is not installed is passed over, and its exit code is not looked at, so the
// registration stands either way. The caller waits for it, at most 30 seconds.
void Refresh(const QString& tool, const QStringList& args) {
  const QString path = QStandardPaths::findExecutable(tool);
  if (path.isEmpty()) return;
  QProcess p;
  p.start(path, args);
  p.waitForFinished(30000);
}

// Runs after the files are written, since both tools build their caches from them; the type
// database is rebuilt only when one of this program's own types is concerned.
void RefreshCaches(bool types) {
  if (types) {
    QDir().mkpath(DataHome() + "/mime/packages");
    Refresh("update-mime-database", {DataHome() + "/mime"});
  }
  Refresh("update-desktop-database", {"-q", DataHome() + "/applications"});
}

QString XmlEscaped(const QString& s) { return s.toHtmlEscaped(); }

QString PackageText(const QString& type, const QString& ext, const QString& description) {
  QString xml;
  if (type == kProjectType) {
    InitDesktopResources();
    xml = ReadText(":/desktop/mime.xml");
  } else {
    xml = QString(
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
              "  <mime-type type=\"%1\">\n"
              "    <comment></comment>\n"
              "    <glob pattern=\"*%2\"/>\n"
              "  </mime-type>\n"
              "</mime-info>\n")
              .arg(type, ext);
  }
  // The indent is captured and put back by "\1"; the pattern includes the line break, so with no
  // description the whole line goes.
  static const QRegularExpression comment(R"(( *)<comment>[^<]*</comment>\n)");
  // Without a description the desktop shows its generic name for the type.
  return xml.replace(comment, description.isEmpty()
                                  ? QString()
                                  : "\\1<comment>" + XmlEscaped(description) + "</comment>\n");
}

// Path, template and marker matter only when there is no entry yet; otherwise the entry just gains
// the type and keeps its other lines.
void AddToEntry(const QString& id, const QString& type, const QString& program_path) {
  TKeyFile entry = ReadKeyFile(EntryPath(id));
  const QString group = "Desktop Entry";
  int header = entry.Group(group);
  if (header < 0) {
    InitDesktopResources();
    entry.Lines = ReadText(":/desktop/entry.desktop").trimmed().split('\n');
    header = entry.Group(group);
    // Both lines are replaced in place, so the template must contain Exec and TryExec in its
    // "Desktop Entry" group.
    entry.Lines[entry.Key(header, "Exec")] = "Exec=" + ExecQuoted(program_path) + " %F";
    entry.Lines[entry.Key(header, "TryExec")] = "TryExec=" + program_path;
    SetListKey(entry, group, "MimeType", {});
    entry.Lines.insert(entry.GroupEnd(header), kMarkerLine);
  }
  QStringList types = entry.Values(entry.Key(header, "MimeType"), "MimeType");
  if (!types.contains(type)) types << type;
  SetListKey(entry, group, "MimeType", types);
  WriteKeyFile(EntryPath(id), entry);
}

void RemoveFromEntry(const QString& id, const QString& type) {
  const QString path = EntryPath(id);
  TKeyFile entry = ReadKeyFile(path);
  const QString group = "Desktop Entry";
  const int header = entry.Group(group);
  if (header < 0) return;
  QStringList types = entry.Values(entry.Key(header, "MimeType"), "MimeType");
  if (!types.removeAll(type)) return;
  // An entry this program wrote goes with its last type; one without the marker stays and only
  // loses the key.
  if (types.isEmpty() && entry.Lines.contains(kMarkerLine)) {
    RemoveFile(path);
    return;
  }
  SetListKey(entry, group, "MimeType", types);
  WriteKeyFile(path, entry);
}

void SetDefault(const QString& type, const QString& id, bool on) {
  TKeyFile f = ReadKeyFile(MimeappsPath());
  const int header = f.Group(kDefaults);
  QStringList ids = header < 0 ? QStringList() : f.Values(f.Key(header, type), type);
  // Taking the id out first prevents a duplicate and moves it to the front: "a;b;" with b on
  // becomes "b;a;", and with b off again "a;", so the earlier default returns.
  ids.removeAll(id);
  if (on) ids.prepend(id);
  SetListKey(f, kDefaults, type, ids);
  WriteKeyFile(MimeappsPath(), f);
}

void Register(const QString& ext, const QString& program, const QString& description,
              const QString& program_path) {
  const QString type = MimeTypeForExt(ext);
  const QString id = DesktopEntryId(program);
  if (IsOwnType(type)) WriteText(PackagePath(id, type), PackageText(type, ext, description));
  AddToEntry(id, type, program_path);
  SetDefault(type, id, true);
  RefreshCaches(IsOwnType(type));
}

void Unregister(const QString& ext, const QString& program) {
  const QString type = MimeTypeForExt(ext);
  const QString id = DesktopEntryId(program);
  // Another program's default stays as it is.
  if (DefaultFor(type) != id) return;
  SetDefault(type, id, false);
  RemoveFromEntry(id, type);
  if (IsOwnType(type)) RemoveFile(PackagePath(id, type));
  RefreshCaches(IsOwnType(type));
}

}  // namespace

QString DesktopEntryId(const QString& ProgramName) {
  QString name = ProgramName;
  // "My App" becomes "com.orrelwick.MyApp.desktop". The id is both the entry's file name and the
  // value in mimeapps.list, so it must come out the same for registering, testing and removing.
  name.remove(' ');
  return "com.orrelwick." + name + ".desktop";
}

QString MimeTypeForExt(const QString& Ext) {
  const QString ext = NormalExt(Ext);
  if (ext == ".twx") return kProjectType;
  const QMimeType type = QMimeDatabase().mimeTypeForFile("x" + ext, QMimeDatabase::MatchExtension);
  // Once registered, one of this program's types may be the desktop's answer; turning it down and
  // building the name from the extension gives the same type before and after, for example
  // "application/x-tweenix-foo" for ".foo".
  if (type.isValid() && !type.isDefault() && !IsOwnType(type.name())) return type.name();
  return kOwnTypePrefix + ext.mid(1);
}

bool IsAssociated(const QString& Ext, const QString& ProgramName) {
  return !ProgramName.isEmpty() && DefaultFor(MimeTypeForExt(Ext)) == DesktopEntryId(ProgramName);
}

void Associate(const QString& Ext, const QString& ProgramName, const QString& Description,
               const QString& ProgramPath, int) {
  // One icon per program here: the desktop entry names it, the type definition its own.
  if (ProgramName.isEmpty())
    Unregister(Ext, Text(sApplicationTitle));
  else
    Register(Ext, ProgramName, Description, ProgramPath);
}

// --- the dialog ---

QString AssociationFilter() {
  // The project type, then every picture format the registry reads (without its
  // all-formats entry).
  QStringList pictures = QString::fromStdString(LoadFilterList("")).split('|');
  pictures = pictures.mid(2);
  return Text(sTweenixAnimation) + " (*.twx)|*.twx|" + pictures.join('|');
}

QStringList AssociationCaptions(const QString& Filter) {
  static const QRegularExpression pattern(R"(\*(\.[^ ),;|]+))");
  QStringList captions;
  const QStringList parts = Filter.split('|');
  // Reads only the description half of each pair: "Foo (*.a,*.b)|*.a;*.b|" gives "Foo (*.a)" and
  // "Foo (*.b)". A pair without "(*." gives no caption.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    const QString& text = parts[i];
    const qsizetype open = text.indexOf("(*.");
    if (open < 0) continue;
    const QString description = text.left(open);
    auto it = pattern.globalMatch(text.mid(open));
    while (it.hasNext()) captions << description + "(*" + it.next().captured(1) + ")";
  }
  return captions;
}

QString CaptionExt(const QString& Caption) {
  const qsizetype open = Caption.lastIndexOf("(*");
  return open < 0 ? QString() : Caption.mid(open + 2).chopped(1);
}

QString CaptionDescription(const QString& Caption) {
  const qsizetype open = Caption.lastIndexOf(" (*.");
  return open < 0 ? Caption : Caption.left(open);
}

namespace {

// A picture type is named as its format is everywhere else (the open dialog's entries may
// group formats under one name: "Windows metafile (*.wmf,*.emf)").
QString NamedByFormat(const QString& caption) {
  const QString ext = CaptionExt(caption);
  if (ext.isEmpty() || MimeTypeForExt(ext) == kProjectType) return caption;
  const std::string name = FormatDescription(ext.mid(1).toStdString());
  return name.empty() ? caption : QString::fromStdString(name) + " (*" + ext + ")";
}

}  // namespace

TFormatAssociateForm::TFormatAssociateForm(QWidget* parent, const QString& Filter, bool FirstRun)
    : QDialog(parent) {
  setObjectName("FormatAssociateForm");
  setWindowTitle(Text(sAssociateCaption) + " " + Text(sApplicationTitle));
  auto* panel = new QFrame(this);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  ScrollBox = new QScrollArea(panel);
  ScrollBox->setFrameStyle(QFrame::NoFrame);
  auto* boxes = new QWidget;
  const QString title = Text(sApplicationTitle);
  int y = 4;
  for (const QString& caption : AssociationCaptions(Filter)) {
    auto* box = new QCheckBox(NamedByFormat(caption), boxes);
    box->move(6, y);
    box->adjustSize();
    y += box->height() + 4;
    // The first run offers the project type alone: one OK must not take the user's picture
    // types from their viewer. A type already registered to the program stays so.
    const QString ext = CaptionExt(caption);
    box->setChecked((FirstRun && MimeTypeForExt(ext) == kProjectType) || IsAssociated(ext, title));
    Boxes << box;
  }
  int widest = 0;
  for (QCheckBox* box : Boxes) widest = std::max(widest, box->width());
  boxes->resize(widest + 12, y);
  ScrollBox->setWidget(boxes);
  auto* panel_layout = new QVBoxLayout(panel);
  panel_layout->setContentsMargins(1, 1, 1, 1);
  panel_layout->addWidget(ScrollBox);
  panel->setMinimumSize(std::min(widest + 40, 360), std::min(y + 8, 260));

  AssociateButton = new QPushButton(Text(sAssociateOK), this);
  AssociateButton->setObjectName("AssociateButton");
  AssociateButton->setToolTip(Text(sAssociateOKHint));
  AssociateButton->setDefault(true);
  CloseButton = new QPushButton(Text(sBtnCancel), this);
  CloseButton->setObjectName("CloseButton");
  AllButton = new QPushButton(Text(sAssociateSelectAll), this);
  AllButton->setObjectName("AllButton");
  NoneButton = new QPushButton(Text(sAssociateDeselectAll), this);
  NoneButton->setObjectName("NoneButton");
  DescriptionBox = new QCheckBox(Text(sAssociateDescription), this);
  DescriptionBox->setObjectName("DescriptionBox");
  DescriptionBox->setToolTip(Text(sAssociateDescriptionHint));
  DescriptionBox->setChecked(true);
  NoteLabel = new QLabel(Text(sAssociateNote), this);
  NoteLabel->setWordWrap(true);
  QFont bold = NoteLabel->font();
  bold.setBold(true);
  NoteLabel->setFont(bold);
  if (Boxes.size() == 1) {
    AllButton->hide();
    NoneButton->hide();
  }

  auto* buttons = new QVBoxLayout;
  for (QWidget* w : {static_cast<QWidget*>(AssociateButton), static_cast<QWidget*>(CloseButton),
                     static_cast<QWidget*>(AllButton), static_cast<QWidget*>(NoneButton),
                     static_cast<QWidget*>(DescriptionBox)})
    buttons->addWidget(w, 0, Qt::AlignLeft | Qt::AlignTop);
  buttons->addStretch();
  auto* top = new QHBoxLayout;
  top->addWidget(panel, 1, Qt::AlignLeft | Qt::AlignTop);
  top->addLayout(buttons);
  auto* all = new QVBoxLayout(this);
  all->addLayout(top, 1);
  all->addWidget(NoteLabel);

  connect(AssociateButton, &QPushButton::clicked, this,
          &TFormatAssociateForm::AssociateButtonClick);
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(AllButton, &QPushButton::clicked, this, &TFormatAssociateForm::AllButtonClick);
  connect(NoneButton, &QPushButton::clicked, this, &TFormatAssociateForm::NoneButtonClick);
}

void TFormatAssociateForm::AllButtonClick() {
  for (QCheckBox* box : Boxes) box->setChecked(true);
}

void TFormatAssociateForm::NoneButtonClick() {
  for (QCheckBox* box : Boxes) box->setChecked(false);
}

// A ticked box is registered again even when it already was, which renews its description; an
// unticked one is taken back only if this program holds the default.
void TFormatAssociateForm::AssociateButtonClick() {
  const QString title = Text(sApplicationTitle);
  const QString program = QCoreApplication::applicationFilePath();
  for (QCheckBox* box : Boxes) {
    const QString ext = CaptionExt(box->text());
    if (box->isChecked()) {
      const QString description =
          DescriptionBox->isChecked() ? CaptionDescription(box->text()) : QString();
      Associate(ext, title, description, program, IconIndex);
    } else if (IsAssociated(ext, title)) {
      Associate(ext, QString(), QString(), program, IconIndex);
    }
  }
  accept();
}

int ShowAssociationDialog(QWidget* parent, const QString& Filter, int IconIndex, bool FirstRun) {
  TFormatAssociateForm form(parent, Filter, FirstRun);
  form.IconIndex = IconIndex;
  // A filter without captions leaves nothing to choose, so the result is Rejected without a
  // window.
  if (form.Boxes.isEmpty()) return QDialog::Rejected;
  return form.exec();
}

}  // namespace tweenix
