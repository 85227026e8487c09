/*
 * Joins the found Python and model folder into one pair, but only when both are present.
 */
#include "speech/GigaAMInspection.h"

namespace morvane {

std::optional<GigaAMInstallation> GigaAMInspection::installation() const {
    if (!ready())
        return std::nullopt;
    return GigaAMInstallation{*python, *models};
}

} // namespace morvane
