#include "support/TimeAxisFiles.h"

#include "support/OddMedia.h"

namespace morvane::test {

namespace {

QString recording(const char* name) {
    return QStringLiteral("/usr/share/doc/opencv-doc/examples/data/") + QLatin1String(name);
}

} // namespace

const std::vector<TimeAxisFile>& timeAxisFiles() {
    static const std::vector<TimeAxisFile> files{
        {"TransportStream", OddMedia::transportStream},
        {"MatroskaOffsetBy10", [] { return OddMedia::matroskaOffsetBy(10); }},
        {"MatroskaOffsetBy1000", [] { return OddMedia::matroskaOffsetBy(1000); }},
        {"SoundOutlastingPicture", OddMedia::soundOutlastingPicture},
        {"CutMp4", OddMedia::cutMp4, true},
        {"CutMatroska", OddMedia::cutMatroska, true},
        {"Vtest", [] { return recording("vtest.avi"); }},
        {"Megamind", [] { return recording("Megamind.avi"); }},
        {"Tree", [] { return recording("tree.avi"); }, false, true},
    };
    return files;
}

void PrintTo(const TimeAxisFile& file, std::ostream* out) {
    *out << file.name;
}

} // namespace morvane::test
