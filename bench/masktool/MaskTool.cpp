// masktool: the blur masks' developer program.
//
//   masktool VIDEO START END X Y WIDTH HEIGHT MODE [SELECTION.json]
//
// Computes the masks of one blur region of VIDEO over START…END seconds whose box is X, Y,
// WIDTH, HEIGHT (fractions of the frame, origin at the top left), MODE "object" or "text", with
// the object selection of SELECTION.json (as the project file stores it) when given, through the
// editor's mask analysis with its real foreground and text finders, and prints the analysed
// region as the project file stores it. Progress goes to the standard error.

#include "platform/DescribedError.h"
#include "platform/Json.h"
#include "platform/av/MediaAsset.h"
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
        std::fputs("masktool VIDEO START END X Y WIDTH HEIGHT MODE [SELECTION.json]\n", stderr);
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
        if (arguments.size() > 9) {
            QFile file(arguments[9]);
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error("cannot read the selection");
            request.region.objectSelection =
                Json::parse(file.readAll().toStdString()).get<VideoObjectSelection>();
        }
        const av::MediaAsset asset = av::MediaAsset::open(request.url);
        const av::MediaTrack* track = asset.firstVideoTrack();
        if (!track)
            throw std::runtime_error("no video track");
        request.sourceWidth = track->naturalSize().width();
        request.sourceHeight = track->naturalSize().height();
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
