#pragma once

#include "media/VideoMediaOverlay.h"
#include "reframe/SmartLayout.h"

#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace morvane {
struct VerticalReframe;
}

namespace morvane::VideoMediaSmartLayout {

// The smart layout of start…end for the separately recorded webcam: the range is cut wherever
// a visible webcam piece, one of its reveals or a scene of `layout` begins or ends, and each
// stretch becomes a scene with the webcam panel and "Основной контент" in two full-width bands
// (the webcam keeps its side and, within 0.2…0.8, its height), or the main content alone where
// no webcam image shows. Panels already set up (in `cameraLayout` first, then in `layout`) are
// reused with their ids; the group of the first webcam piece is marked as managed. Without an
// enabled webcam piece in the range, or with more than 128 scenes, `layout` comes back as it is.
SmartLayout sceneLayout(const SmartLayout& layout, const std::vector<VideoMediaOverlay>& media,
                        double start, double end,
                        const std::optional<SmartLayout>& cameraLayout = std::nullopt);

// The webcam groups a plan's smart layouts show (panels of the layouts and of their scenes,
// and the managed groups), through the pieces of a montage plan.
std::set<QUuid> linkedGroups(const std::optional<VerticalReframe>& plan);

// A webcam piece as the smart layout in force at `at` draws it on a width × height canvas: in
// its panel's block with the panel's crop of the camera (the piece's own crop while the panel
// follows it), or hidden when the layout manages its group but shows no panel of it then.
// Any other overlay, or a time outside the plan, gives the overlay unchanged.
VideoMediaOverlay projected(const VideoMediaOverlay& overlay,
                            const std::optional<VerticalReframe>& plan, double at,
                            std::int64_t width, std::int64_t height);

// The overlays of an export with every webcam piece of a linked group cut where a plan, a timed
// plan or a scene of `plan` begins or ends inside start…end, each part projected at its middle
// (so it keeps one geometry over its whole span); `originalIDs` maps each part's id to the
// piece it was cut from. A part's id depends only on the piece's id and the part's bounds, so
// that every export of the same piece names it alike.
struct ExportProjection {
    std::vector<VideoMediaOverlay> overlays;
    std::map<QUuid, QUuid> originalIDs;
};

// Without a linked group the overlays come back unchanged. Throws VideoMediaError
// invalidGeometry when the projected list is not a valid overlay list.
ExportProjection exportProjection(const std::vector<VideoMediaOverlay>& overlays,
                                  const std::optional<VerticalReframe>& plan, double start,
                                  double end, std::int64_t width, std::int64_t height);

// The id of the part start…end of the piece `id`: the first 16 bytes of the SHA-256 of
// "UPPER-CASE-UUID:bits(start):bits(end)", bits being the double's 64-bit pattern in decimal.
QUuid variantID(const QUuid& id, double start, double end);

} // namespace morvane::VideoMediaSmartLayout
