#pragma once

#include "platform/CancellationToken.h"
#include "platform/image/ChannelLookup.h"
#include "platform/image/ColorMatrix.h"
#include "tools/TrackingFrameStamp.h"
#include "tracking/VideoBlurRegion.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace morvane::VideoBlurRenderer {

// At most this many regions are drawn on one frame; a longer list draws none.
inline constexpr std::size_t maximumRegionCount = 32;
// Blur radii (σ in pixels) above this leave their region out.
inline constexpr double maximumRadius = 4096;
// The sides of a usable frame, in pixels.
inline constexpr double maximumFrameSide = 32768;

// The frame (sRGB RGBA pixels, origin at the top left) with the regions drawn in list order,
// each over the result of the ones before: the region's rectangle, or its object or text mask,
// or everything outside either when it is inverted, blurred with σ = the region's radius for
// the frame's size at `radiusScale` and colour-corrected (corrected()), faded in by its entrance
// opacity. `time` is the frame's time on the regions' axis; a region whose id is in
// `objectTimes` is drawn at its own time there. More than maximumRegionCount regions, an
// unusable frame, a time that is not finite or a radius scale that is not a positive number
// give the frame back unchanged. No state but the decoded-mask cache: any thread, several at
// once.
QImage image(QImage frame, std::span<const VideoBlurRegion> regions, double time,
             double radiusScale, const std::map<QUuid, double>& objectTimes = {});

// The colour correction of one region on sRGB values: the exposure (in stops, on linear light,
// clipped to 0…1) and then the saturation (a mix towards the Rec. 709 luma of the encoded
// values, 1 = unchanged), each clamped to 0…255.
QImage corrected(QImage image, double exposure, double saturation);

// A rectangle with finite origin and size, each side within 1…maximumFrameSide.
bool usable(const QRectF& rect);

// The exposure's table of 8-bit levels: decode sRGB, × 2^exposure, clip to 0…1, encode sRGB.
// The identity for 0 or a value that is not finite.
morvane::image::ChannelTable exposureTable(double exposure);

// The saturation's matrix: with k = 1 − s, each output channel is s · itself plus k times the
// Rec. 709 luma (0.2126, 0.7152, 0.0722) of the input.
morvane::image::ColorMatrix3 saturationMatrix(double saturation);

// The export stage.
//
// Both functions draw the regions that are enabled and change anything, in list order, each
// limited to the exported range start…end (seconds on the regions' axis); filterGraph also leaves
// out regions of an inserted video. Region i of that list is addressed as "blur_" O "_" i (O the
// output label) in the graph and in the command text, so both must be given the same regions
// and range. All times in the stage count from the range's start; numbers are written with
// FFmpegExporter::number, exact source-frame times and fade starts with
// TrackingFrameTimeline::number, pixels as whole numbers of any parity.

// Whether the graph draws the regions in the picture's own 8-bit YCbCr 4:2:0 rather than in
// planar RGB: on a picture with even sides when every region drawn is a blurred rectangle, fixed
// or tracked, that is not inverted and corrects no colour. A picture that is not 4:2:0 already is
// then converted as its frames are tagged (as the encoder would convert it), and the graph's
// output is 4:2:0.
bool drawsInPicture(std::span<const VideoBlurRegion> regions, int width, int height, double start,
                    double end);

// The graph text that draws the regions on a width × height picture between the labels `input`
// and `output`, ending without ";". Unless drawsInPicture(), the picture is converted to 8-bit
// planar RGB and left in it, and rectangles are cut out of an effected copy and laid back (crop@,
// overlay@), a rectangle that is not inverted effected only in a window of the box and 3σ around it
// (crop@…window); keyed and re-projected rectangles merge through a white box that the commands
// move (scale@…manual, overlay@…manual); object and text regions merge through the mask stream
// `maskLabels` names for their id; fading regions blend over 0.3 s. `commandPath` is the file of
// cropCommands() when that text is not empty. The empty text when the stage cannot be built: a
// label that is not valid or equals the other, an invalid region list, a range that is empty or not
// finite, a side outside 1…32,768, an object or text region without mask coverage of its range or a
// valid mask label, a re-projected rectangle without a command path. In YCbCr each box is blurred
// in a window of it and 3σ, its chroma at half the σ, and laid into the picture through the box
// rounded out to even pixels (crop@…hull, overlay@…hull), into which the blurred box goes at its
// exact place at full chroma resolution: luma changes only inside the box, chroma only in samples
// that share pixels with it.
QString filterGraph(const QString& input, const QString& output,
                    std::span<const VideoBlurRegion> regions, int width, int height, double start,
                    double end, const std::optional<QString>& commandPath,
                    const std::map<QUuid, QString>& maskLabels);

// The sendcmd text that moves the tracked, keyed and re-projected rectangles of the same list:
// one line per interval, "START-END [enter] target command 'value', …;", lines joined by one
// line feed. Re-projected rectangles need the exact source frames of the range (`frameTimes`);
// without them their text is an empty line. The empty text when nothing moves, or for an invalid
// region list, an invalid output label, an empty range or a side below 1.
QString cropCommands(std::span<const VideoBlurRegion> regions, int width, int height, double start,
                     double end, const QString& output = QStringLiteral("blurred"),
                     const std::optional<std::vector<TrackingFrameStamp>>& frameTimes = {});

// The filters of one region's effect on a width × height picture, joined by ",": its Gaussian
// blur, its exposure as a table on sRGB levels, its saturation as a channel mixer, each with
// `enable` as its timeline expression when given; "null" when nothing changes.
QString effectFilters(const VideoBlurRegion& region, int width, int height,
                      const std::optional<QString>& enable = {});

// Writes the mask of an object or text region for the range start…end at width × height as
// grey full-frame PNGs in `directory` (made when missing), named after the region's id U:
// "mask-U-blank.png" (black, always written), "mask-U-<n>.png" for each distinct placed mask,
// and the concat list "mask-U.ffconcat" that plays them over the range (opened with
// "-f concat -safe 0"); returns the list's path. The mask moves at 30 frames a second while the
// region is tracked or keyed, else only where its mask changes; a re-projected region takes one
// frame per exact source frame of `frameTimes`. Returns when all is written: the distinct frames
// are drawn and written on a pool of its own, one thread a core; `token` is checked before the
// work and before every frame. Throws MaskOverlayError with the user's message for a
// bad region, range or size, a span over 10 minutes, missing mask coverage, missing frame times,
// a damaged mask, over 18,000 distinct frames or a PNG that cannot be written; FileSystemError
// for the folder and the list; CancelledError. Files written so far stay.
QString maskOverlay(const VideoBlurRegion& region, double start, double end, int width, int height,
                    const QString& directory,
                    const std::optional<std::vector<TrackingFrameStamp>>& frameTimes,
                    const CancellationToken& token);

// Where maskOverlay() writes the list of the region `id` in `directory`.
QString maskListPath(const QString& directory, const QUuid& id);

} // namespace morvane::VideoBlurRenderer
