/*
 * Writes a file identity as a JSON object with three keys.
 */
#include "audio/FileIdentity.h"

namespace morvane {

void to_json(Json& j, const FileIdentity& identity) {
    j = Json{{"path", identity.path.toStdString()},
             {"size", identity.size},
             {"modified", identity.modified}};
}

} // namespace morvane
