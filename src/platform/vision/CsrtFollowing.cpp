#include "platform/vision/CsrtFollowing.h"

namespace morvane {

cv::TrackerCSRT::Params csrtFollowingParams() {
    cv::TrackerCSRT::Params params;
    params.use_segmentation = false;
    params.number_of_scales = 17;
    return params;
}

} // namespace morvane
