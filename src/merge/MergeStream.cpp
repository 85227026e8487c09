/*
 * Reads the codec name with a lookup that leaves the property map unchanged.
 */
#include "merge/MergeStream.h"

namespace morvane {

QString MergeStream::codec() const {
    const auto found = properties.find(QStringLiteral("codec_name"));
    return found == properties.end() ? QString() : found->second;
}

} // namespace morvane
