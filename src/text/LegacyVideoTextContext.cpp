/*
 * Hashes a canvas description by way of its JSON text, so the digest depends on the keys and
 * values that to_json writes.
 */
#include "text/LegacyVideoTextContext.h"

#include "platform/JsonError.h"
#include "platform/JsonWriter.h"
#include "platform/crypto/Digest.h"
#include "reframe/VerticalReframe.h"

namespace morvane {

QString LegacyVideoTextContext::digest() const {
    try {
        return Digest::sha256(QByteArray::fromStdString(JsonWriter::write(Json(*this))));
    } catch (const JsonError&) {
        return QString();
    }
}

void to_json(Json& j, const LegacyVideoTextContext& context) {
    j = Json{{"width", context.width},
             {"height", context.height},
             {"duration", context.duration},
             {"zooms", context.zooms}};
    // The key is left out when there is no plan, not written as null: the two would hash
    // differently.
    if (context.plan)
        j["plan"] = *context.plan;
}

} // namespace morvane
