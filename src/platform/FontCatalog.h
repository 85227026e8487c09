#pragma once

#include <QFont>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace morvane {

// The fonts installed on the system, by PostScript name, read once from fontconfig. Texts name
// their font by PostScript name; the catalogue resolves a name (and the bold and italic traits)
// to one installed face, so that every renderer and inspector draws and lists the same faces.
// The system font is DejaVu Sans, loaded from its own file, so that the preview, the export and
// the tests measure the same glyphs whatever the desktop's default font is. Built on first use;
// safe from any thread.
class FontCatalog {
public:
    // One installed face.
    struct Face {
        QString postScriptName;
        QString family;
        QString style;
        int weight = 0; // fontconfig's scale: 80 regular, 200 bold
        int slant = 0;  // 0 upright, above 0 italic or oblique
        int width = 100;

        bool operator==(const Face&) const = default;
    };

    static const FontCatalog& shared();

    // Whether a face of that PostScript name is installed; letter case does not count.
    bool isAvailable(const QString& postScriptName) const;
    // The face text is drawn with: the named face when it is installed, else the system font;
    // with `bold` or `italic`, the face of the same family and width that has those traits,
    // when the family has one (else the face itself).
    const Face& resolved(const std::optional<QString>& postScriptName, bool bold,
                         bool italic) const;
    const Face& systemFace() const { return faces[system]; }
    // The installed face of that PostScript name (any letter case); null when none is.
    const Face* face(const QString& postScriptName) const;
    // A family's regular face: upright, of normal width when it has one, with the weight
    // nearest the regular one; null for a family without an installed upright face lighter than
    // bold (a family of bold faces only has no regular one). The family name is
    // compared as the font database spells it, then in any letter case.
    const Face* regularFace(const QString& family) const;

    // A font of the face at `pointSize` (pixels on a 72-dpi device): its family and style name
    // are set, so that Qt never synthesises a bold or slanted face. Outlines are not hinted, so
    // glyphs scale with the size alone.
    static QFont font(const Face& face, double pointSize);

private:
    FontCatalog();

    const Face* withTraits(const Face& base, bool bold, bool italic) const;

    std::vector<Face> faces;
    QHash<QString, std::size_t> byName;
    std::size_t system = 0;
};

} // namespace morvane
