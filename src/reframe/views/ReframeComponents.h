#pragma once

namespace morvane {

class SmartLayoutEditing;
class SmartPanelCropEditing;
class VerticalReframeEditing;
class VerticalTrackingEditing;

// The components of the 9:16 frame that its views show and command, handed to each view by
// whoever builds it.
struct ReframeComponents {
    VerticalReframeEditing& vertical;
    VerticalTrackingEditing& tracking;
    SmartLayoutEditing& smart;
    SmartPanelCropEditing& crops;
};

} // namespace morvane
