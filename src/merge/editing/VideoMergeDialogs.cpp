/*
 * Fills the four panel callbacks, in the struct's field order, with lambdas that return empty
 * answers and do nothing.
 */
#include "merge/editing/VideoMergeDialogs.h"

namespace morvane {

VideoMergeDialogs VideoMergeDialogs::closingEverything() {
    return {
        [] { return QStringList(); },
        [](const std::optional<QString>&) { return std::optional<QString>(); },
        [](const QString&, const QString&, const QString&) { return std::optional<QString>(); },
        [](const QString&) {},
    };
}

} // namespace morvane
