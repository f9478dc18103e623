#pragma once

#include <QString>
#include <QStringList>

#include "foundation/linear_bitmap.h"

namespace tweenix {

// Where a file dialog opens: the remembered folder while it exists and is not the
// program's own folder, else the user's pictures folder, else the home folder.
QString StartFolder(const QString& remembered);
QString DefaultPictureFolder();

// The registry's "Description (*.a,*.b)|*.a;*.b|..." filter as file dialog entries, one
// per format: "Description (*.a *.b)".
QStringList FilterEntries(const std::string& registry_filter);
// The entry of Entries that lists the pattern *.Suffix (any case), or -1.
int EntryForSuffix(const QStringList& entries, const QString& suffix);
// The first pattern's suffix of a dialog entry ("png" for "PNG (*.png)").
QString EntrySuffix(const QString& entry);

// The format "Save image as" proposes: the picture's own when a writer exists and it can
// hold the picture (GIF only for 8-bit pictures), else PNG.
QString ProposedSaveSuffix(const QString& file_name, TPixelFormat format);

}  // namespace tweenix
