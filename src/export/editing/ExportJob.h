#pragma once

#include "document/ClipSegment.h"

#include <QString>

namespace morvane {

// One file of an export run: the fragment and the path it is written to.
struct ExportJob {
    ClipSegment segment;
    QString output;
};

} // namespace morvane
