#include "platform/vision/OpenCvBoxFollower.h"

#include "platform/image/OpenCvImage.h"
#include "platform/image/PixelFormat.h"
#include "platform/vision/BoxFlow.h"
#include "platform/vision/BoxLook.h"
#include "platform/vision/CorrelationFilter.h"
#include "platform/vision/CsrtFollowing.h"
#include "platform/vision/OpenCvPersonDetector.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/tracking.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace morvane::vision {
namespace {

// The flow, the looks and the filter are measured on a grey picture whose longer side is at most
// 480 pixels, unless the box would have a side under 40 pixels there: a small box is measured on
// a larger picture, up to the picture itself.
constexpr double grayLongestSide = 480;
constexpr double leastWorkingSide = 40;
// A cut: the picture's 16 × 12 thumbnail changed by this many grey levels on average (Megamind's
// cuts change it by 38 to 41, its camera moves by 3 at most, vtest.avi's walkers by 2).
const cv::Size thumbnailSize(16, 12);
constexpr double cutChange = 16;
// A box whose smaller side exceeds this many pixels of the picture is followed by CSRT on every
// picture: the filter's 64 cells then grow coarser than CSRT's, and a large smooth subject gives
// it several peaks. Smaller boxes are followed by the filter.
constexpr double largeSide = 120;

// The judgement of a place (see judged()): the filter's peak-to-sidelobe ratio counts from 4 and
// in full from 8, or from 0.35 and in full from 0.75 of its level while sure (that level taken
// between 4 and 12); the colours count in full at their level while sure and not at all a
// quarter below it; the filter's peak counts in full within 0.15 of the box's diagonal from the
// place and not at all from 0.45.
constexpr double psrFloor = 4;
constexpr double psrSpan = 4;
constexpr double leastPsrLevel = 4;
constexpr double mostPsrLevel = 12;
constexpr double relativePsrFloor = 0.35;
constexpr double relativePsrSpan = 0.4;
constexpr double colourSpan = 0.25;
constexpr double freeOffset = 0.15;
constexpr double offsetSpan = 0.3;
// Trust moves half way to each picture's judgement; below `doubtGate` the subject is lost, and
// while it is, the follower's confidence is at most `lostConfidence`. Its colours a fifth below
// their level, the filter's peak 0.6 of the diagonal away or the box half out of the picture lose
// it at once.
constexpr double trustRate = 0.5;
constexpr double doubtGate = 0.35;
constexpr double lostConfidence = 0.1;
constexpr double collapsedColour = 0.2;
constexpr double collapsedOffset = 0.6;
// A step whose points came back poorly or whose confidence is weak lets CSRT follow the next
// picture too.
constexpr double shakyReliable = 0.5;
constexpr double shakyConfidence = 0.6;
// A small box the filter is sure of is checked against the seed's grey picture every fifth
// picture: the filter's small errors add up to a drift as it learns (on a textured square, 40
// pixels of 80 in a minute), the seed's picture does not. Where it matches 0.8 or better (the
// subject still looks as it did) 0.03 to 0.2 of the diagonal from the filter's place, and at least
// a pixel and a half, the box is taken there.
constexpr int seedCheckInterval = 5;
constexpr double seedCheckMatch = 0.8;
constexpr double seedCheckDrift = 0.03;
constexpr double seedCheckLeast = 1.5;
constexpr double seedCheckReach = 0.2;
// Finding the subject again: a place judged 0.7 or more, the filter standing out 7 times over and
// the colours within 0.06 of their level, on two pictures in a row within 0.3 of the diagonal.
// The search covers half a diagonal around where the subject would be had it gone on, 0.15 more
// each picture, up to three; that place is guessed up to 30 pictures ahead.
constexpr double refoundJudgement = 0.7;
constexpr double refoundPsr = 7;
constexpr double refoundColour = 0.06;
constexpr double refoundAgain = 0.3;
constexpr double searchRadius = 0.5;
constexpr double searchGrowth = 0.15;
constexpr double widestSearch = 3;
constexpr int furthestGuess = 30;
// The template's best places searched, from this correlation on.
constexpr int searchedPeaks = 4;
constexpr double leastPeak = 0.3;
// Pictures judged 0.5 or more teach the model (colours at 5 %, the filter at 7.5 %) and the
// levels (at 10 %); the velocity takes 30 % of each step's move.
constexpr double learningJudgement = 0.5;
constexpr double modelRate = 0.05;
constexpr double filterRate = 0.075;
constexpr double levelRate = 0.1;
constexpr double velocityRate = 0.3;
// A face: a seed box with a frontal face of 0.4 to 1.2 times its sides within a quarter of its
// diagonal from its centre. While sure, every third picture the face is looked for around where
// the box puts it (0.75 to 1.35 times its side, twice its side around), and one within a quarter
// of the diagonal takes the box to it: the correlation filters drift off a face that turns, the
// cascade finds it again once it faces the camera. A box taken more than 0.05 of its diagonal
// starts CSRT anew there.
constexpr double faceSeedLeast = 0.4;
constexpr double faceSeedMost = 1.2;
constexpr double faceReach = 0.25;
constexpr int faceInterval = 3;
constexpr double faceLeast = 0.75;
constexpr double faceMost = 1.35;
constexpr double faceSearch = 2;
constexpr double faceRestart = 0.05;
// The cascade's smallest window.
constexpr double cascadeWindow = 24;

// The mean grey of each of 16 × 12 cells of a grey picture (OpenCV's area resampling takes longer
// for a size that does not divide the picture's).
cv::Mat thumbnailOf(const cv::Mat& gray) {
    cv::Mat sums = cv::Mat::zeros(thumbnailSize, CV_64F);
    cv::Mat counts = cv::Mat::zeros(thumbnailSize, CV_64F);
    for (int y = 0; y < gray.rows; ++y) {
        const uchar* row = gray.ptr<uchar>(y);
        auto* sumRow = sums.ptr<double>(y * thumbnailSize.height / gray.rows);
        auto* countRow = counts.ptr<double>(y * thumbnailSize.height / gray.rows);
        for (int x = 0; x < gray.cols; ++x) {
            const int cell = x * thumbnailSize.width / gray.cols;
            sumRow[cell] += row[x];
            countRow[cell] += 1;
        }
    }
    cv::Mat thumbnail;
    cv::divide(sums, cv::max(counts, 1.0), thumbnail);
    return thumbnail;
}

// One picture as the follower measures it. Its full-size colours (BGR, for CSRT) are made only
// when asked for.
class Pictures {
public:
    // `share`: the size of the working grey picture over the picture's, at most 1. The buffers
    // are taken from `last` (the last picture's): the same sizes each picture, no new memory to
    // fault in.
    Pictures(const QImage& picture, double share, Pictures* last)
        : colour(image::fourByteImage(picture)) {
        if (colour.isNull())
            throw std::runtime_error("The box follower cannot read an empty picture");
        if (last) {
            smallRgba = last->smallRgba;
            smallBgr = last->smallBgr;
            gray = last->gray;
            fullBgr = last->fullBgr;
        }
        rgba = image::constMatOf(colour);
        redFirst = image::channelOrder(colour).red == 0;
        cv::Mat small = rgba;
        if (share < 1) {
            scale = share;
            cv::resize(
                rgba, smallRgba,
                cv::Size(std::max(1, int(rgba.cols * scale)), std::max(1, int(rgba.rows * scale))),
                0, 0, cv::INTER_AREA);
            small = smallRgba;
        }
        cv::cvtColor(small, smallBgr, redFirst ? cv::COLOR_RGBA2BGR : cv::COLOR_BGRA2BGR);
        cv::cvtColor(smallBgr, gray, cv::COLOR_BGR2GRAY);
        thumbnail = thumbnailOf(gray);
    }

    const cv::Mat& bgr() {
        if (!fullBgrMade) {
            fullBgrMade = true;
            cv::cvtColor(rgba, fullBgr, redFirst ? cv::COLOR_RGBA2BGR : cv::COLOR_BGRA2BGR);
        }
        return fullBgr;
    }
    cv::Size size() const { return rgba.size(); }

    // The grey picture at its working size, its colours at that size, and that size over the
    // picture's.
    cv::Mat gray;
    cv::Mat smallBgr;
    double scale = 1;
    cv::Mat thumbnail;

private:
    QImage colour;
    cv::Mat rgba;
    bool redFirst = true;
    // Buffers of the follower's own, never views of the picture.
    cv::Mat smallRgba;
    cv::Mat fullBgr;
    bool fullBgrMade = false;
};

cv::Rect2d scaled(const cv::Rect2d& box, double scale) {
    return {box.x * scale, box.y * scale, box.width * scale, box.height * scale};
}

cv::Rect2d centredAt(const cv::Point2d& centre, const cv::Size2d& size) {
    return {centre.x - 0.5 * size.width, centre.y - 0.5 * size.height, size.width, size.height};
}

cv::Point2d centreOf(const cv::Rect2d& box) {
    return {box.x + 0.5 * box.width, box.y + 0.5 * box.height};
}

// CSRT's box (whole pixels, at least 2 a side, inside the picture) for a box of the picture.
cv::Rect csrtBox(const cv::Rect2d& box, const cv::Size& size) {
    return cv::Rect(cvRound(box.x), cvRound(box.y), std::max(2, cvRound(box.width)),
                    std::max(2, cvRound(box.height))) &
           cv::Rect(0, 0, size.width, size.height);
}

// The part of a box the filter watches: the upper three fifths of a box more than 1.6 times as
// tall as wide (a standing person's head and trunk, whose picture changes less from step to step
// than the legs'), else the whole box.
cv::Rect2d watched(const cv::Rect2d& box) {
    if (box.height <= 1.6 * box.width)
        return box;
    return {box.x, box.y, box.width, 0.6 * box.height};
}

std::runtime_error openCvError(const cv::Exception& error) {
    return std::runtime_error("OpenCV's tracker failed: " + error.msg);
}

double clamp01(double value) {
    return std::clamp(value, 0.0, 1.0);
}

// The share of the box inside a picture of `size`.
double insideShare(const cv::Rect2d& box, const cv::Size& size) {
    const cv::Rect2d inside = box & cv::Rect2d(0, 0, size.width, size.height);
    return box.area() > 0 ? inside.area() / box.area() : 0;
}

// OpenCV's cascade of frontal faces, read once for each thread (a cascade serves one search at a
// time); empty where its file cannot be read, and faces are then followed as any box is.
cv::CascadeClassifier& faceCascade() {
    thread_local cv::CascadeClassifier cascade = [] {
        cv::CascadeClassifier read;
        read.load(
            OpenCvPersonDetector::faceCascadeFile(OpenCvPersonDetector::defaultCascadeFolder())
                .toStdString());
        return read;
    }();
    return cascade;
}

// The frontal faces whose sides lie between `least` and `most` in `area` of the grey picture,
// in its pixels; a part too small for the cascade's windows is enlarged for it.
std::vector<cv::Rect2d> facesIn(const cv::Mat& gray, const cv::Rect2d& area, double least,
                                double most) {
    cv::CascadeClassifier& cascade = faceCascade();
    const cv::Rect part = cv::Rect(area) & cv::Rect(0, 0, gray.cols, gray.rows);
    if (cascade.empty() || part.width < least || part.height < least)
        return {};
    const double enlarge = std::max(1.0, cascadeWindow / std::max(least, 1.0));
    cv::Mat picture = gray(part);
    if (enlarge > 1)
        cv::resize(gray(part), picture, cv::Size(), enlarge, enlarge, cv::INTER_LINEAR);
    std::vector<cv::Rect> rects;
    try {
        cascade.detectMultiScale(picture, rects, 1.1, 3, 0,
                                 cv::Size(int(least * enlarge), int(least * enlarge)),
                                 cv::Size(int(most * enlarge), int(most * enlarge)));
    } catch (const cv::Exception&) {
        return {};
    }
    std::vector<cv::Rect2d> faces;
    for (const cv::Rect& rect : rects)
        faces.emplace_back(part.x + rect.x / enlarge, part.y + rect.y / enlarge,
                           rect.width / enlarge, rect.height / enlarge);
    return faces;
}

// Of the faces, the one nearest `place` within `reach`.
std::optional<cv::Rect2d> faceNear(const std::vector<cv::Rect2d>& faces, const cv::Point2d& place,
                                   double reach) {
    std::optional<cv::Rect2d> nearest;
    double distance = reach;
    for (const cv::Rect2d& face : faces) {
        const double d = cv::norm(centreOf(face) - place);
        if (d <= distance) {
            distance = d;
            nearest = face;
        }
    }
    return nearest;
}

// How the follower judges a place of the picture.
struct Judgement {
    // The filter's peak-to-sidelobe ratio there, the colours' likeness to the model, the
    // distance of the filter's peak from the place (part of the box's diagonal).
    double psr = 0;
    double colour = 0;
    double offset = 0;
    // 0…1: whether the place shows the subject.
    double confidence = 0;
    std::optional<BoxLook> look;
};

} // namespace

struct OpenCvBoxFollower::State {
    cv::Ptr<cv::TrackerCSRT> tracker;
    std::optional<CorrelationFilter> filter;
    // The subject's colours and grey template as seen in the pictures the follower was sure of.
    std::optional<BoxLook> model;
    std::vector<cv::Mat> pyramid;
    cv::Mat thumbnail;
    // The last picture, whose buffers the next one takes, and the working grey picture's share
    // of the pictures' size.
    std::optional<Pictures> last;
    double share = 1;
    // Where the box stands on the working grey picture, and the box's size there.
    cv::Point2d centre;
    cv::Size2d size;
    bool large = false;
    // Whether the subject is followed; its move per picture while it was, smoothed; where it was
    // seen last and the pictures since.
    bool sure = true;
    cv::Point2d velocity;
    cv::Point2d lastSure;
    int sinceSure = 0;
    // The filter's peak-to-sidelobe ratio and the colours' likeness while sure, smoothed.
    double psrLevel = 0;
    double colourLevel = 1;
    // How much the follower trusts its answers, from the judgements of the last pictures.
    double trust = 1;
    // Whether the last step's points came back poorly or its confidence was weak.
    bool shaky = false;
    // A place that looked like the subject on the last picture while it was lost.
    std::optional<cv::Point2d> pending;
    // The last answer.
    std::optional<Observation> answer;
    // The box's grey picture at the seed, and the pictures since it was last matched.
    cv::Mat seedPatch;
    int sinceSeedCheck = 0;
    // For a face: its side on the working grey picture, the box's centre from the face's, and
    // the pictures since the face was last looked for.
    std::optional<double> faceSide;
    cv::Point2d faceOffset;
    int sinceFace = 0;

    Judgement judged(const Pictures& pictures, const cv::Point2d& place) const;
    // Where the filter's peak puts the box's centre when the box stands at `place`.
    cv::Point2d filterPeak(const Pictures& pictures, const cv::Point2d& place) const;
    // The best place to find the subject again on the picture, starting from CSRT's.
    std::pair<cv::Point2d, Judgement> searched(const Pictures& pictures,
                                               const cv::Point2d& tracked) const;
    void restartTracker(Pictures& pictures, const cv::Rect2d& box);
};

Judgement OpenCvBoxFollower::State::judged(const Pictures& pictures,
                                           const cv::Point2d& place) const {
    const cv::Rect2d box = centredAt(place, size);
    const double diagonal = std::hypot(size.width, size.height);
    const cv::Rect2d part = watched(box);
    const CorrelationFilter::Answer filtered = filter->answer(pictures.gray, part);
    Judgement judgement;
    judgement.look = BoxLook::of(pictures.gray, pictures.smallBgr, box);
    judgement.psr = filtered.peakToSidelobe;
    judgement.colour = model->colourLikeness(*judgement.look);
    judgement.offset =
        cv::norm(filtered.centre + centreOf(box) - centreOf(part) - place) / diagonal;
    const double level = std::clamp(psrLevel, leastPsrLevel, mostPsrLevel);
    const double psrTerm =
        std::max(clamp01((judgement.psr - psrFloor) / psrSpan),
                 clamp01((judgement.psr / level - relativePsrFloor) / relativePsrSpan));
    const double colourTerm = clamp01(1 - (colourLevel - judgement.colour) / colourSpan);
    const double offsetTerm = clamp01(1 - (judgement.offset - freeOffset) / offsetSpan);
    judgement.confidence =
        insideShare(box, pictures.gray.size()) < 0.5 ? 0 : psrTerm * colourTerm * offsetTerm;
    return judgement;
}

cv::Point2d OpenCvBoxFollower::State::filterPeak(const Pictures& pictures,
                                                 const cv::Point2d& place) const {
    const cv::Rect2d box = centredAt(place, size);
    const cv::Rect2d part = watched(box);
    return filter->answer(pictures.gray, part).centre + centreOf(box) - centreOf(part);
}

std::pair<cv::Point2d, Judgement>
OpenCvBoxFollower::State::searched(const Pictures& pictures, const cv::Point2d& tracked) const {
    // Where CSRT stands, where the subject would be had it gone on as before, and the places
    // around that which look most like its grey template; each also where the filter's peak
    // puts it from there.
    const double diagonal = std::hypot(size.width, size.height);
    const cv::Point2d ahead = lastSure + velocity * double(std::min(sinceSure + 1, furthestGuess));
    std::vector<cv::Point2d> places{tracked, ahead};
    const double radius =
        diagonal * std::min(searchRadius + searchGrowth * sinceSure, widestSearch);
    const cv::Rect2d area(ahead.x - radius - 0.5 * size.width, ahead.y - radius - 0.5 * size.height,
                          2 * radius + size.width, 2 * radius + size.height);
    cv::Mat response = model->response(pictures.gray, area, size);
    const double sx = size.width / BoxLook::columns;
    const double sy = size.height / BoxLook::rows;
    for (int k = 0; k < searchedPeaks; ++k) {
        double best = 0;
        cv::Point at;
        cv::minMaxLoc(response, nullptr, &best, nullptr, &at);
        if (best < leastPeak)
            break;
        places.emplace_back(area.x + at.x * sx + 0.5 * size.width,
                            area.y + at.y * sy + 0.5 * size.height);
        cv::circle(response, at, int(0.6 * BoxLook::rows), cv::Scalar(-1), cv::FILLED);
    }
    std::pair<cv::Point2d, Judgement> best{tracked, Judgement{}};
    best.second.confidence = -1;
    for (const cv::Point2d& place : places)
        for (const cv::Point2d& candidate : {place, filterPeak(pictures, place)}) {
            Judgement judgement = judged(pictures, candidate);
            if (judgement.confidence > best.second.confidence)
                best = {candidate, std::move(judgement)};
        }
    return best;
}

void OpenCvBoxFollower::State::restartTracker(Pictures& pictures, const cv::Rect2d& box) {
    try {
        tracker = cv::TrackerCSRT::create(csrtFollowingParams());
        tracker->init(pictures.bgr(), csrtBox(box, pictures.size()));
    } catch (const cv::Exception& error) {
        tracker.reset();
        throw openCvError(error);
    }
}

OpenCvBoxFollower::OpenCvBoxFollower() : state(std::make_unique<State>()) {}

OpenCvBoxFollower::~OpenCvBoxFollower() = default;

void OpenCvBoxFollower::seed(const QImage& picture, const QRectF& box) {
    const double longest = std::max({picture.width(), picture.height(), 1});
    const double smaller = std::min(box.width() * picture.width(), box.height() * picture.height());
    const double share = std::min(
        1.0, std::max(grayLongestSide / longest, leastWorkingSide / std::max(smaller, 1e-3)));
    Pictures pictures(picture, share, nullptr);
    const cv::Size size = pictures.size();
    const cv::Rect2d exact(box.x() * size.width, box.y() * size.height, box.width() * size.width,
                           box.height() * size.height);
    if (csrtBox(exact, size).empty())
        throw std::runtime_error("The box to follow lies outside the picture");
    state->restartTracker(pictures, exact);
    const cv::Rect2d small = scaled(exact, pictures.scale);
    state->filter.emplace(pictures.gray, watched(small));
    state->model = BoxLook::of(pictures.gray, pictures.smallBgr, small);
    state->pyramid = BoxFlow::pyramidOf(pictures.gray);
    state->thumbnail = pictures.thumbnail;
    state->share = share;
    state->centre = centreOf(small);
    state->size = small.size();
    state->large = std::min(exact.width, exact.height) > largeSide;
    state->sure = true;
    state->velocity = cv::Point2d();
    state->lastSure = state->centre;
    state->sinceSure = 0;
    state->psrLevel = 0;
    state->colourLevel = 1;
    state->trust = 1;
    state->shaky = false;
    state->pending.reset();
    state->answer.reset();
    state->seedPatch = pictures.gray(csrtBox(small, pictures.gray.size())).clone();
    state->sinceSeedCheck = 0;
    const double diagonal = std::hypot(small.width, small.height);
    const double shorter = std::min(small.width, small.height);
    const double longer = std::max(small.width, small.height);
    const auto face = faceNear(facesIn(pictures.gray, centredAt(state->centre, small.size() * 1.5),
                                       faceSeedLeast * shorter, faceSeedMost * longer),
                               state->centre, faceReach * diagonal);
    state->faceSide = face ? std::optional(face->width) : std::nullopt;
    state->faceOffset = face ? state->centre - centreOf(*face) : cv::Point2d();
    state->sinceFace = 0;
    state->last = std::move(pictures);
}

std::optional<BoxFollower::Observation> OpenCvBoxFollower::update(const QImage& picture) {
    if (!state->tracker)
        return std::nullopt;
    Pictures pictures(picture, state->share, state->last ? &*state->last : nullptr);
    const double scale = pictures.scale;
    const cv::Size graySize = pictures.gray.size();
    cv::Mat change;
    cv::absdiff(pictures.thumbnail, state->thumbnail, change);
    // The same picture again (a frame shown over several of the caller's times): the same answer,
    // nothing learnt twice.
    if (state->answer && cv::countNonZero(change) == 0)
        return state->answer;
    const bool cut = cv::mean(change)[0] > cutChange;
    state->thumbnail = pictures.thumbnail;

    // CSRT follows a large box, and a small one while the filter is unsure of it or has lost it.
    const bool csrtStep = state->large || !state->sure || state->shaky;
    cv::Rect found;
    bool followed = true;
    if (csrtStep) {
        try {
            followed = state->tracker->update(pictures.bgr(), found);
        } catch (const cv::Exception& error) {
            throw openCvError(error);
        }
    }
    std::vector<cv::Mat> pyramid = BoxFlow::pyramidOf(pictures.gray);
    const BoxFlow flow =
        BoxFlow::between(state->pyramid, pyramid, centredAt(state->centre, state->size));
    state->pyramid = std::move(pyramid);
    const double diagonal = std::hypot(state->size.width, state->size.height);

    // Between CSRT's steps the filter's peak around where the points moved the box.
    cv::Point2d tracked = csrtStep && followed && !found.empty()
                              ? centreOf(scaled(cv::Rect2d(found), scale))
                              : state->filterPeak(pictures, state->centre + flow.shift);
    // The seed's picture takes a small box back where it still matches near it.
    if (!csrtStep && !cut && ++state->sinceSeedCheck >= seedCheckInterval) {
        state->sinceSeedCheck = 0;
        const double reach = seedCheckReach * diagonal;
        const cv::Rect area = cv::Rect(cvFloor(tracked.x - 0.5 * state->seedPatch.cols - reach),
                                       cvFloor(tracked.y - 0.5 * state->seedPatch.rows - reach),
                                       state->seedPatch.cols + cvCeil(2 * reach) + 1,
                                       state->seedPatch.rows + cvCeil(2 * reach) + 1) &
                              cv::Rect(0, 0, graySize.width, graySize.height);
        if (area.width > state->seedPatch.cols && area.height > state->seedPatch.rows) {
            cv::Mat match;
            cv::matchTemplate(pictures.gray(area), state->seedPatch, match, cv::TM_CCOEFF_NORMED);
            double best = 0;
            cv::Point at;
            cv::minMaxLoc(match, nullptr, &best, nullptr, &at);
            const cv::Point2d place(area.x + at.x + 0.5 * state->seedPatch.cols,
                                    area.y + at.y + 0.5 * state->seedPatch.rows);
            const double apart = cv::norm(place - tracked);
            if (best >= seedCheckMatch && apart <= reach &&
                apart > std::max(seedCheckDrift * diagonal, seedCheckLeast))
                tracked = place;
        }
    }
    // A face found near where the box puts it takes the box to it.
    bool faceMoved = false;
    if (state->faceSide && state->sure && !cut && ++state->sinceFace >= faceInterval) {
        state->sinceFace = 0;
        const double side = *state->faceSide;
        const cv::Point2d expected = tracked - state->faceOffset;
        const auto face = faceNear(facesIn(pictures.gray,
                                           centredAt(expected, cv::Size2d(side, side) * faceSearch),
                                           faceLeast * side, faceMost * side),
                                   expected, faceReach * diagonal);
        if (face) {
            const cv::Point2d place = centreOf(*face) + state->faceOffset;
            faceMoved = cv::norm(place - tracked) > faceRestart * diagonal;
            tracked = place;
        }
    }
    cv::Point2d answer = tracked;
    Judgement judgement = state->judged(pictures, tracked);
    bool refound = false;
    if (cut) {
        state->trust = 0;
        state->pending.reset();
    } else if (state->sure) {
        // Colours unlike the subject's or the filter's peak elsewhere lose it at once; otherwise
        // trust follows the judgements.
        const bool collapsed = insideShare(centredAt(tracked, state->size), graySize) < 0.5 ||
                               judgement.colour < state->colourLevel - collapsedColour ||
                               judgement.offset > collapsedOffset;
        state->trust =
            collapsed ? 0 : (1 - trustRate) * state->trust + trustRate * judgement.confidence;
    } else {
        auto [place, best] = state->searched(pictures, tracked);
        const bool likely = best.confidence >= refoundJudgement && best.psr >= refoundPsr &&
                            best.colour >= state->colourLevel - refoundColour;
        // The subject is found again where it looks like itself on two pictures in a row.
        refound = likely && state->pending &&
                  cv::norm(place - *state->pending) <= refoundAgain * diagonal;
        state->pending = likely ? std::optional(place) : std::nullopt;
        if (refound) {
            answer = place;
            judgement = std::move(best);
            state->trust = judgement.confidence;
        } else {
            state->trust = std::min(lostConfidence, judgement.confidence);
        }
    }
    // CSRT lost the box where the follower's own measures did not find it again.
    if (!followed && !refound)
        state->trust = std::min(state->trust, lostConfidence);
    const double confidence = state->trust;

    const cv::Point2d move = answer - state->centre;
    state->centre = answer;
    const bool wasSure = state->sure;
    state->sure = confidence >= doubtGate;
    if (state->sure) {
        if (wasSure)
            state->velocity = (1 - velocityRate) * state->velocity + velocityRate * move;
        state->lastSure = answer;
        state->sinceSure = 0;
        state->pending.reset();
        // Only pictures that look like the subject teach the model.
        if (judgement.confidence >= learningJudgement) {
            state->model->blend(*judgement.look, modelRate);
            state->filter->learn(pictures.gray, watched(centredAt(answer, state->size)),
                                 filterRate);
            state->psrLevel = state->psrLevel == 0
                                  ? judgement.psr
                                  : (1 - levelRate) * state->psrLevel + levelRate * judgement.psr;
            state->colourLevel =
                (1 - levelRate) * state->colourLevel + levelRate * judgement.colour;
        }
        if (refound || faceMoved)
            state->restartTracker(pictures, scaled(centredAt(answer, state->size), 1 / scale));
    } else {
        ++state->sinceSure;
    }
    state->shaky = flow.reliable < shakyReliable || confidence < shakyConfidence;
    const QRectF box((answer.x - 0.5 * state->size.width) / graySize.width,
                     (answer.y - 0.5 * state->size.height) / graySize.height,
                     state->size.width / graySize.width, state->size.height / graySize.height);
    state->last = std::move(pictures);
    state->answer = Observation{box, confidence};
    return state->answer;
}

} // namespace morvane::vision
