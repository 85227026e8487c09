// masktool: the blur masks' developer program.
//
//   masktool VIDEO START END X Y WIDTH HEIGHT MODE [PROJECT DURATION [SELECTION.json]]
//
// Computes the masks of one blur region of VIDEO over START…END seconds whose box is X, Y,
// WIDTH, HEIGHT (fractions of the frame, origin at the top left), MODE "object" or "text",
// through the editor's mask analysis with its real foreground and text finders, and prints the
// analysed region as the project file stores it. With PROJECT (a project file whose main track
// shows VIDEO, DURATION seconds long as the editor probes it) the region is tied to that
// project's canvas, as the editor ties what it measures, so that the editor draws its masks;
// with SELECTION.json (an object selection as the project file stores it) the selection picks
// the object. Progress goes to the standard error.

#include "platform/DescribedError.h"
#include "platform/Json.h"
#include "platform/av/MediaAsset.h"
#include "reframe/VerticalReframe.h"
#include "timeline/ClockIdentity.h"
#include "tools/SourceIdentity.h"
#include "tracking/TrackingCanvasContext.h"
#include "tracking/render/VideoBlurMaskAnalysisService.h"

#include <QCoreApplication>
#include <QFile>

#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <stdexcept>

using namespace morvane;

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 9) {
        std::fputs(
            "masktool VIDEO START END X Y WIDTH HEIGHT MODE [PROJECT DURATION [SELECTION.json]]\n",
            stderr);
        return 2;
    }
    try {
        VideoBlurMaskAnalysisService::Request request;
        request.url = arguments[1];
        request.region.start = arguments[2].toDouble();
        request.region.end = arguments[3].toDouble();
        request.region.box = {arguments[4].toDouble(), arguments[5].toDouble(),
                              arguments[6].toDouble(), arguments[7].toDouble()};
        request.region.mode =
            arguments[8] == QStringLiteral("text") ? VideoBlurMode::text : VideoBlurMode::object;
        const av::MediaAsset asset = av::MediaAsset::open(request.url);
        const av::MediaTrack* track = asset.firstVideoTrack();
        if (!track)
            throw std::runtime_error("no video track");
        request.sourceWidth = track->naturalSize().width();
        request.sourceHeight = track->naturalSize().height();
        if (arguments.size() > 10) {
            QFile file(arguments[9]);
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error("cannot read the project");
            const Json project = Json::parse(file.readAll().toStdString());
            const auto canvas = trackingCanvasState(
                TrackingReprojection::sourceIdentity(request.url),
                TrackingReprojection::clockIdentity(project.at("baseTimeline").get<BaseTimeline>(),
                                                    arguments[10].toDouble()),
                request.sourceWidth, request.sourceHeight, std::nullopt, {});
            if (!canvas)
                throw std::runtime_error("no canvas for the project");
            request.region.trackingProjection = TrackingProjection::make(*canvas, *canvas);
        }
        if (arguments.size() > 11) {
            QFile file(arguments[11]);
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error("cannot read the selection");
            request.region.objectSelection =
                Json::parse(file.readAll().toStdString()).get<VideoObjectSelection>();
        }
        const VideoBlurRegion region = VideoBlurMaskAnalysisService().analyze(
            request, [](double progress) { fmt::print(stderr, "\r{:5.1f} %", progress * 100); },
            {});
        fmt::print(stderr, "\n");
        Json json;
        to_json(json, region);
        fmt::print("{}\n", json.dump());
        return 0;
    } catch (const DescribedError& error) {
        fmt::print(stderr, "masktool: {}\n", error.errorDescription().toStdString());
    } catch (const std::exception& error) {
        fmt::print(stderr, "masktool: {}\n", error.what());
    }
    return 1;
}
