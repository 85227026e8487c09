/*
 * Gives every thumbnail a new id, so separately built ones compare unequal.
 */
#include "editor/TimelineThumbnail.h"

namespace morvane {

TimelineThumbnail::TimelineThumbnail(double time, std::optional<QImage> image)
    : id(QUuid::createUuid()), time(time), image(std::move(image)) {}

} // namespace morvane
