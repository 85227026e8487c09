#pragma once

#include <opencv2/core.hpp>

namespace morvane::vision {

// What a box of a picture looks like to the box follower: its grey levels sampled at 32 × 24
// points (each at the centre of its cell, bilinear, the picture's edges repeating outward) with
// their mean taken away, and the colours of its upper and lower halves as histograms of 4 × 4 × 4
// bins of red, green and blue (a walker's coat and trousers, a face's hair and chin count apart).
// A look can be blended into another one, as the follower's model of its subject takes in each
// picture it is sure of.
class BoxLook {
public:
    static constexpr int columns = 32;
    static constexpr int rows = 24;

    // The look of `box` (pixels, fractional) on a grey picture and the colour picture (BGR, 8
    // bits a channel) it was made of, of the same size.
    static BoxLook of(const cv::Mat& gray, const cv::Mat& bgr, const cv::Rect2d& box);

    // The Bhattacharyya coefficient of the colour histograms, 0 (no colour in common) … 1.
    double colourLikeness(const BoxLook& other) const;
    // The grey samples of the template matched over `area` of a grey picture at this look's
    // scale (the box's size over 32 × 24): the correlation at each place of the template's top
    // left, one place per sample step, origin at the area's top left.
    cv::Mat response(const cv::Mat& gray, const cv::Rect2d& area, const cv::Size2d& box) const;

    // Moves this look towards `newer` by `rate` (0…1): a running mean of the looks taken in.
    void blend(const BoxLook& newer, double rate);

private:
    // 32 × 24 grey samples (CV_32F) with their mean taken away, and the two histograms side by
    // side (CV_32F), each summing to a half.
    cv::Mat samples;
    cv::Mat colours;
};

} // namespace morvane::vision
