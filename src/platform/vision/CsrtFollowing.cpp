#include "platform/vision/CsrtFollowing.h"

namespace morvane {

cv::TrackerCSRT::Params csrtFollowingParams() {
    cv::TrackerCSRT::Params params;
    // The colour-histogram segmentation is most of a step's cost with the defaults; the
    // follower's own templates judge each answer anyway.
    params.use_segmentation = false;
    // Two ADMM iterations in place of four: each frame's filter enters the running one at 2 %,
    // so what a third and fourth refinement would add is averaged away. It saves about a fifth
    // of a step; on subjects of known motion the centres stay as close (on average within half
    // a pixel of four iterations' distance).
    params.admm_iterations = 2;
    // Nine scales 2 % apart: ±8 % a frame, far beyond how fast a subject grows or shrinks
    // between two frames, and fewer patches to sample than the defaults' 33.
    params.number_of_scales = 9;
    // The template stays at 200 pixels (a map of 50 cells of 4 pixels for boxes above about 50
    // pixels): smaller maps cost less but put the centres of larger boxes a pixel or two off.
    return params;
}

} // namespace morvane
