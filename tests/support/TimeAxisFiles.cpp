/*
 * Lists the media files for time-axis tests, pairing each name with a function that yields its
 * path, and prints an entry by name for GoogleTest.
 */
#include "support/TimeAxisFiles.h"

#include "support/DocRecordings.h"
#include "support/OddMedia.h"

namespace morvane::test {

const std::vector<TimeAxisFile>& timeAxisFiles() {
    // Built once, on the first call. The paths stay functions, so building the list neither makes
    // nor looks up a file.
    static const std::vector<TimeAxisFile> files{
        {"TransportStream", OddMedia::transportStream},
        {"MatroskaOffsetBy10", [] { return OddMedia::matroskaOffsetBy(10); }},
        {"MatroskaOffsetBy1000", [] { return OddMedia::matroskaOffsetBy(1000); }},
        {"SoundOutlastingPicture", OddMedia::soundOutlastingPicture},
        {"CutMp4", OddMedia::cutMp4, true},
        {"CutMatroska", OddMedia::cutMatroska, true},
        {"Vtest", [] { return DocRecordings::path("vtest.avi"); }},
        {"Megamind", [] { return DocRecordings::path("Megamind.avi"); }},
        {"Tree", [] { return DocRecordings::path("tree.avi"); }, false, true},
    };
    return files;
}

// GoogleTest finds this overload through the argument's namespace.
void PrintTo(const TimeAxisFile& file, std::ostream* out) {
    *out << file.name;
}

} // namespace morvane::test
