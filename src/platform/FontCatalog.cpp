/*
 * Lists the installed faces through fontconfig and answers lookups by PostScript name, family or
 * trait. The constructor fills one list of faces and an index from lower-cased name to list
 * position, and makes sure that the list holds a system face to fall back on. Neither changes
 * afterwards, so the face pointers and references handed out stay valid as long as the catalogue.
 * A chosen face becomes a QFont through its family and style name.
 */
#include "platform/FontCatalog.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <limits>
#include <utility>

namespace morvane {
namespace {

constexpr int boldWeight = FC_WEIGHT_BOLD;

// DejaVu Sans, the system font, where fonts-dejavu-core puts it.
const QString systemPostScriptName = QStringLiteral("DejaVuSans");
const QString systemFontFile = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");

// Takes the first value when a font carries several, such as family names in different languages.
// The string belongs to the pattern, so it is copied before the pattern goes.
QString text(FcPattern* pattern, const char* object) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(value));
}

// A value that is missing or of another type, such as the weight range of a variable font, gives
// the fallback.
int number(FcPattern* pattern, const char* object, int fallback) {
    int value = 0;
    return FcPatternGetInteger(pattern, object, 0, &value) == FcResultMatch ? value : fallback;
}

struct Listed {
    FontCatalog::Face face;
    QString file;
};

std::vector<Listed> installedFaces() {
    std::vector<Listed> result;
    if (!FcInit())
        return result;
    FcPattern* pattern = FcPatternCreate();
    // FcFontList fills in only the properties named here, so any further one read in the loop must
    // be added to this list.
    FcObjectSet* objects = FcObjectSetBuild(FC_POSTSCRIPT_NAME, FC_FAMILY, FC_STYLE, FC_WEIGHT,
                                            FC_SLANT, FC_WIDTH, FC_FILE, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern* font = set->fonts[i];
            Listed listed{{text(font, FC_POSTSCRIPT_NAME), text(font, FC_FAMILY),
                           text(font, FC_STYLE), number(font, FC_WEIGHT, FC_WEIGHT_REGULAR),
                           number(font, FC_SLANT, FC_SLANT_ROMAN),
                           number(font, FC_WIDTH, FC_WIDTH_NORMAL)},
                          text(font, FC_FILE)};
            // The PostScript name is the lookup key and the family is what a QFont is made from,
            // so a face lacking either is left out.
            if (!listed.face.postScriptName.isEmpty() && !listed.face.family.isEmpty())
                result.push_back(std::move(listed));
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return result;
}

} // namespace

FontCatalog::FontCatalog() {
    QString systemFile = systemFontFile;
    for (Listed& listed : installedFaces()) {
        const QString key = listed.face.postScriptName.toLower();
        // A face installed twice (two files of one name) is listed once.
        if (byName.contains(key))
            continue;
        // The file fontconfig reports takes the place of the fixed path, which serves only when
        // the face is not listed.
        if (key == systemPostScriptName.toLower())
            systemFile = listed.file;
        // The size before the push is the position this face is about to get.
        byName.insert(key, faces.size());
        faces.push_back(std::move(listed.face));
    }
    Face systemFont{systemPostScriptName,   QStringLiteral("DejaVu Sans"),
                    QStringLiteral("Book"), FC_WEIGHT_BOOK,
                    FC_SLANT_ROMAN,         FC_WIDTH_NORMAL};
    // Loaded from its file, so that Qt draws this very file under the family's name.
    if (QGuiApplication::instance()) {
        // A file that cannot be loaded gives id -1 and an empty family list, and the family name
        // set above stays.
        const int id = QFontDatabase::addApplicationFont(systemFile);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty())
            systemFont.family = families.first();
    }
    const auto found = byName.constFind(systemPostScriptName.toLower());
    if (found != byName.constEnd()) {
        system = *found;
        faces[system].family = systemFont.family;
    } else {
        // This face gets no entry in byName, so isAvailable() and face() do not report it, while
        // systemFace() still does.
        system = faces.size();
        faces.push_back(std::move(systemFont));
    }
}

const FontCatalog& FontCatalog::shared() {
    // Built once, even when several threads make the first call together. A first call before the
    // QGuiApplication exists leaves the system font unregistered with Qt for the life of the
    // catalogue.
    static const FontCatalog catalog;
    return catalog;
}

bool FontCatalog::isAvailable(const QString& postScriptName) const {
    return byName.contains(postScriptName.toLower());
}

const FontCatalog::Face* FontCatalog::face(const QString& postScriptName) const {
    const auto found = byName.constFind(postScriptName.toLower());
    return found == byName.constEnd() ? nullptr : &faces[*found];
}

const FontCatalog::Face* FontCatalog::regularFace(const QString& family) const {
    const auto best = [&](Qt::CaseSensitivity sensitivity) {
        const Face* chosen = nullptr;
        const auto distance = [](const Face& face) {
            // Pairs compare width first, then weight: a face of normal width and weight 100 gives
            // (0, 20) and beats one of width 75 and weight 80, which gives (25, 0).
            return std::pair{std::abs(face.width - FC_WIDTH_NORMAL),
                             std::abs(face.weight - FC_WEIGHT_REGULAR)};
        };
        for (const Face& face : faces) {
            // A bold or slanted face is never a family's regular one, nor is the system face
            // loaded from its own file when it is not installed (its name would not resolve).
            if (face.slant > FC_SLANT_ROMAN || face.weight >= boldWeight ||
                face.family.compare(family, sensitivity) != 0 ||
                !byName.contains(face.postScriptName.toLower()))
                continue;
            // The strict comparison keeps the earlier face in the list on a tie.
            if (!chosen || distance(face) < distance(*chosen))
                chosen = &face;
        }
        return chosen;
    };
    const Face* exact = best(Qt::CaseSensitive);
    return exact ? exact : best(Qt::CaseInsensitive);
}

const FontCatalog::Face& FontCatalog::resolved(const std::optional<QString>& postScriptName,
                                               bool bold, bool italic) const {
    // A missing, empty or unknown name leaves the system face as the base, so there is a face to
    // return in every case.
    const Face* base = &systemFace();
    if (postScriptName && !postScriptName->isEmpty())
        if (const auto found = byName.constFind(postScriptName->toLower());
            found != byName.constEnd())
            base = &faces[*found];
    if (!bold && !italic)
        return *base;
    const Face* face = withTraits(*base, bold, italic);
    return face ? *face : *base;
}

const FontCatalog::Face* FontCatalog::withTraits(const Face& base, bool bold, bool italic) const {
    // Bold alone keeps the slant and italic alone the weight, as a copy with one more trait.
    const bool slanted = italic || base.slant > FC_SLANT_ROMAN;
    // A base heavier than bold keeps its own weight as the target: 210 stays 210, while 80 is
    // raised to 200.
    const int wantedWeight = bold ? std::max(base.weight, boldWeight) : base.weight;
    const Face* best = nullptr;
    int bestDistance = std::numeric_limits<int>::max();
    for (const Face& face : faces) {
        // Without bold only the base's exact weight passes, so the distance is 0 and the first
        // match wins. With bold and a target of 200, faces of weight 205 and 210 lie 5 and 10
        // away, and 205 is taken.
        if (face.family != base.family || face.width != base.width ||
            (face.slant > FC_SLANT_ROMAN) != slanted || (bold && face.weight < boldWeight) ||
            (!bold && face.weight != base.weight))
            continue;
        const int distance = std::abs(face.weight - wantedWeight);
        if (distance < bestDistance) {
            best = &face;
            bestDistance = distance;
        }
    }
    return best;
}

QFont FontCatalog::font(const Face& face, double pointSize) {
    QFont font(face.family);
    font.setStyleName(face.style);
    font.setPointSizeF(pointSize);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

} // namespace morvane
