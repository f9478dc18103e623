/*
 * Supplies file dialogs with a starting folder, filter entries and a suffix to propose on saving.
 * FilterEntries builds the entries from the registry's filter, and EntryForSuffix and EntrySuffix
 * read them back, so all three depend on the same "(*.a *.b)" spelling.
 */
#include "workspace/file_dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include "formats/bitmap_loaders.h"

namespace tweenix {

QString DefaultPictureFolder() {
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return pictures;
  return QDir::homePath();
}

QString StartFolder(const QString& remembered) {
  if (!remembered.isEmpty()) {
    const QFileInfo info(remembered);
    // Both sides are compared in canonical form, so a link to the program's folder is turned down
    // too.
    const QString program = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
    if (info.isDir() && info.canonicalFilePath() != program) return info.absoluteFilePath();
  }
  return DefaultPictureFolder();
}

QStringList FilterEntries(const std::string& registry_filter) {
  // Anchored at the end, so "Raw (old) (*.raw)" loses only its last bracket and becomes "Raw
  // (old)".
  static const QRegularExpression trailing_patterns(R"(\s*\([^()]*\)\s*$)");
  QStringList entries;
  const QStringList parts = QString::fromStdString(registry_filter).split('|');
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i];
    description.remove(trailing_patterns);
    QStringList patterns;
    for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts))
      if (!patterns.contains(p.toLower())) patterns << p.toLower();
    if (patterns.isEmpty()) continue;
    entries << description + " (" + patterns.join(' ') + ")";
  }
  return entries;
}

int EntryForSuffix(const QStringList& entries, const QString& suffix) {
  if (suffix.isEmpty()) return -1;
  const QString pattern = "*." + suffix.toLower();
  for (int i = 0; i < entries.size(); ++i) {
    const QString& e = entries[i];
    const qsizetype open = e.lastIndexOf('(');
    if (open < 0) continue;
    // "PNG (*.png *.apng)" yields "*.png" and "*.apng"; whole patterns are compared, so "pn" finds
    // nothing.
    const QStringList patterns = e.mid(open + 1).chopped(1).split(' ', Qt::SkipEmptyParts);
    if (patterns.contains(pattern)) return i;
  }
  return -1;
}

QString EntrySuffix(const QString& entry) {
  static const QRegularExpression first(R"(\(\*\.([A-Za-z0-9_]+))");
  const auto match = first.match(entry);
  return match.hasMatch() ? match.captured(1) : QString();
}

QString ProposedSaveSuffix(const QString& file_name, TPixelFormat format) {
  const QString suffix = QFileInfo(file_name).suffix().toLower();
  if (!suffix.isEmpty()) {
    bool writable = true;
    try {
      // Called only for its exception: one thrown here means no writer takes this suffix.
      FindSaver(suffix.toUpper().toStdString());
    } catch (const std::exception&) {
      writable = false;
    }
    // A 24-bit picture named "a.gif" therefore gets "png".
    const bool fits = suffix != "gif" || format == pf8bit;
    if (writable && fits) return suffix;
  }
  return "png";
}

}  // namespace tweenix
