/*
 * Compares effect records member by member, where VerticalReframe is complete.
 */
#include "document/EffectRecords.h"

#include "reframe/VerticalReframe.h"

namespace morvane {

bool EffectRecords::operator==(const EffectRecords&) const = default;

} // namespace morvane
