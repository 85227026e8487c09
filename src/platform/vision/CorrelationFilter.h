#pragma once

#include <opencv2/core.hpp>

namespace morvane::vision {

// A correlation filter of a box's grey picture (minimum output sum of squared error, one
// channel): the box and as much again around it resampled to 64 × 64, log-scaled, normalised
// and windowed, and a filter learnt in the Fourier domain to answer it with a sharp peak at its
// centre. Its answer on a later picture tells where the box's content went and, by how far the
// peak stands out of the rest (its peak-to-sidelobe ratio), whether the content is still there:
// a subject that is occluded, gone or swapped for another one answers with a flat, low peak.
class CorrelationFilter {
public:
    struct Answer {
        // Where the peak puts the box's centre, pixels of the picture.
        cv::Point2d centre;
        // The peak's height over the mean of the response outside an 11 × 11 window around it,
        // in standard deviations of that rest.
        double peakToSidelobe = 0;
    };

    // A filter learnt from `box` (pixels) of a grey picture.
    CorrelationFilter(const cv::Mat& gray, const cv::Rect2d& box);

    // The filter's answer around `box` (a box of the learnt size at its guessed place).
    Answer answer(const cv::Mat& gray, const cv::Rect2d& box) const;
    // Takes the picture of `box` into the filter at `rate` (0…1).
    void learn(const cv::Mat& gray, const cv::Rect2d& box, double rate);

private:
    // The filter's picture over the box, on each axis.
    double context = 2;
    cv::Mat window;
    // The wanted response's spectrum, and the filter's numerator and denominator.
    cv::Mat target;
    cv::Mat numerator;
    cv::Mat denominator;
    // Their quotient.
    cv::Mat filter;

    void divide();
    // The spectrum of the filter's picture of `box`, turned by `turn` radians and scaled by
    // `scale` about its centre.
    cv::Mat spectrumOf(const cv::Mat& gray, const cv::Rect2d& box, double turn, double scale) const;
};

} // namespace morvane::vision
