#pragma once

#include <QString>

#include <optional>
#include <set>

namespace morvane {

// The names of exported files: free names in a folder and the one extension of a save panel.
namespace ExportFileNames {

// The key under which two names count as the same file name: the canonical precomposed Unicode
// form, lower-cased.
QString nameKey(const QString& name);

// A stem of a user's name (a source or fragment name) and a fixed ending (such as the IN
// timecode): the name shortened (FileNameFit::cutToUtf8Bytes) so that the ending is kept whole,
// with room left for the numbering and the extension.
QString stemWithEnding(const QString& name, const QString& ending);

// The first of "stem.extension", "stem_2.extension", "stem_3.extension" … (each made to fit by
// FileNameFit::fittingName) for which no file exists in `folder` and whose key is not in
// `reserved`; the folder joined with that name.
QString availableOutputPath(const QString& folder, const QString& stem, const QString& extension,
                            const std::set<QString>& reserved = {});

// The first of "stem.jpg", "stem_2.jpg" … (made to fit) for which no file exists in `folder`.
QString availableFramePath(const QString& folder, const QString& stem);

// The path a save panel returned, with the one extension the export writes: a name without an
// extension gets it appended; a name with this extension (in any letter case) stays; a name with
// another extension gives none, because the file would not be what its name says.
std::optional<QString> withExtension(const QString& path, const QString& extension);

// The message shown when withExtension() refuses a name.
QString wrongExtensionTitle();
QString wrongExtensionMessage(const QString& extension);

} // namespace ExportFileNames
} // namespace morvane
