#pragma once

#include "core/FragmentExportError.h"
#include "render/FragmentExportRequest.h"

#include <optional>

namespace morvane {

struct ClipSegment;

// What the export engine of this build can write. A fragment whose effects or sound need a
// stage or an engine that is not there yet is refused by the engine with FragmentExportError
// before anything runs; the readiness rules ask the same question here first, so that the
// inspector names the reason and no export starts that would fail.
namespace FragmentExportSupport {

// The engine's refusal of the fragment over start…end (its own range unless given) when it is
// handed `stages` (and the media sound), in the engine's order: speed effects, then, for a
// fragment with picture, the first effect stage in their order that has records to draw and
// either is not in the list or cannot draw them as they are. None when the engine exports it.
std::optional<FragmentExportError> refusal(const ClipSegment& segment,
                                           const FragmentExportStageList& stages);
std::optional<FragmentExportError> refusal(const ClipSegment& segment, double start, double end,
                                           const FragmentExportStageList& stages);

} // namespace FragmentExportSupport
} // namespace morvane
