/*
 * Builds the footage and scripted parts that scene analysis is measured with, and scores the cuts
 * it finds. The two recording builders read a JSON description, compose an ffmpeg filter graph
 * from it and hand the encode to made() with a staged path to write to. They fill in size,
 * duration and cut times from the same numbers as the graph, so the expected values match the
 * footage. Marked recordings carry frame numbers, while scoreCuts compares seconds.
 */
#include "support/SceneEvaluation.h"

#include "platform/vision/OpenCvSceneVision.h"
#include "reframe/VerticalReframe.h"
#include "reframe/render/VideoSceneObserver.h"
#include "support/EvaluationFiles.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvane::evaluation {
namespace {

// Throws when the JSON value is not a string, so a malformed description stops the caller.
QString text(const Json& json) {
    return QString::fromStdString(json.get<std::string>());
}

// Drops the sound and caps the distance between key frames at keyFrames. Callers pass twice the
// frame rate, which gives a key frame at least about every two seconds.
QStringList h264(int keyFrames) {
    return {QStringLiteral("-an"),      QStringLiteral("-c:v"),     QStringLiteral("libx264"),
            QStringLiteral("-preset"),  QStringLiteral("veryfast"), QStringLiteral("-crf"),
            QStringLiteral("20"),       QStringLiteral("-g"),       QString::number(keyFrames),
            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
}

} // namespace

SmartSceneAnalyzer stillSubjectsAnalyzer(int threads) {
    return SmartSceneAnalyzer(
        VideoSceneObserver::opener(VideoSceneObserver::openCvDetectors(),
                                   std::make_shared<vision::OpenCvSceneVision>(), threads),
        [](const QString&, double start, double end, const std::vector<SubjectBox>& subjects,
           std::int64_t, std::int64_t, const SmartSceneAnalyzer::Progress&,
           const CancellationTokenPtr&) {
            // One plan per subject, in the order of the subjects given, so index i means the same
            // subject on both sides.
            std::vector<VerticalReframe> plans(subjects.size());
            for (std::size_t i = 0; i < subjects.size(); ++i) {
                plans[i].start = start;
                plans[i].end = end;
                // The box centre is what the plan follows: x 0.2 with width 0.4 gives 0.4.
                const double x = subjects[i].x + subjects[i].width / 2;
                const double y = subjects[i].y + subjects[i].height / 2;
                // Two samples with the same centre, at both ends of the stretch, hold the subject
                // still throughout.
                plans[i].samples = std::vector<ReframeSample>{{start, x, y, true, std::nullopt},
                                                              {end, x, y, true, std::nullopt}};
            }
            return plans;
        });
}

JoinedStretches joinedStreet(const QString& folder) {
    const Json json = readDataFile(QStringLiteral("scenes/joined-street.json"));
    JoinedStretches joined;
    joined.size = QSize(json.at("width").get<int>(), json.at("height").get<int>());
    joined.rate = json.at("rate").get<double>();
    QString graph;
    QString parts;
    int frames = 0;
    const Json& stretches = json.at("stretches");
    // Each stretch becomes one trimmed chain labelled p0, p1 and so on, and parts gathers the
    // labels in the same order for concat. end_frame is exclusive, so firstFrame 100 with 50
    // frames trims 100 to 150. Resetting the timestamps makes every piece start at zero, as concat
    // expects.
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        const int first = stretches[i].at("firstFrame").get<int>();
        const int count = stretches[i].at("frames").get<int>();
        graph += QStringLiteral("[0]trim=start_frame=%1:end_frame=%2,setpts=PTS-STARTPTS[p%3];")
                     .arg(first)
                     .arg(first + count)
                     .arg(i);
        parts += QStringLiteral("[p%1]").arg(i);
        frames += count;
        // The running total gives the end of this stretch in the joined video: 50 and 70 frames at
        // 10 fps give 5 s and 12 s.
        joined.cuts.push_back(frames / joined.rate);
    }
    // The last end is the end of the video, not a cut, so 5 s alone remains in that example. The
    // description must hold at least one stretch.
    joined.cuts.pop_back();
    joined.duration = frames / joined.rate;
    graph += parts + QStringLiteral("concat=n=%1:v=1:a=0").arg(stretches.size());
    // The lambda captures the graph and the JSON by reference, and writes to the staged path
    // rather than to the final name.
    joined.video = made(folder, QStringLiteral("joined-street.mp4"), [&](const QString& staged) {
        runFfmpeg(QStringList{QStringLiteral("-i"), text(json.at("file")),
                              QStringLiteral("-filter_complex"), graph} +
                  h264(int(joined.rate) * 2) + QStringList{staged});
    });
    return joined;
}

WebcamRecording screenWithWebcam(const QString& folder) {
    const Json json = readDataFile(QStringLiteral("scenes/screen-webcam.json"));
    const Json& camera = json.at("camera");
    WebcamRecording recording;
    recording.size = QSize(json.at("size").at(0).get<int>(), json.at("size").at(1).get<int>());
    const int rate = json.at("rate").get<int>();
    const double length = camera.at("length").get<double>();
    // The camera stretch plays forward and then reversed, so the recording lasts twice its length.
    recording.duration = 2 * length;
    const Json& crop = camera.at("crop");
    const Json& window = camera.at("window");
    const int frame = camera.at("frame").get<int>();
    const QRect picture(window.at(0).get<int>(), window.at(1).get<int>(), window.at(2).get<int>(),
                        window.at(3).get<int>());
    // Grows the picture by the frame on all four sides: a 200x150 picture at (1000, 500) with a
    // frame of 4 becomes 208x158 at (996, 496). The same rectangle sizes the pad filter, places
    // the overlay and is returned as the expected camera window.
    recording.camera = picture.adjusted(-frame, -frame, frame, frame);
    // A document window of lines of "text" on the desktop, the camera forward and then back.
    QString document = QStringLiteral("drawbox=x=80:y=70:w=760:h=560:color=white:t=fill");
    // Twelve bars stand for text, 38 pixels apart from y 130 to y 548, inside the white box that
    // ends at y 630. Every third bar is shorter, like the last line of a paragraph.
    for (int line = 0; line < 12; ++line)
        document += QStringLiteral(",drawbox=x=130:y=%1:w=%2:h=12:color=0x303030:t=fill")
                        .arg(130 + 38 * line)
                        .arg(line % 3 == 2 ? 420 : 640);
    // Input 0 is the desktop and input 1 the camera. The reversed copy starts on the frame where
    // the forward one ends, so the turn adds no jump that could pass for a cut. The document goes
    // in first and must have its own placeholders filled by then, because later arg() calls would
    // replace any that were left. The crop is stored as x, y, width, height, while the filter
    // wants width and height first, hence the indexes 2, 3, 0, 1.
    const QString graph =
        QStringLiteral("[0]%1[desk];"
                       "[1]fps=%2,trim=duration=%3,setpts=PTS-STARTPTS,crop=%4:%5:%6:%7,"
                       "scale=%8:%9,setsar=1,split[f][b];[b]reverse[r];[f][r]concat=n=2:v=1:a=0,"
                       "pad=%10:%11:%12:%12:color=0x141420[cam];"
                       "[desk][cam]overlay=x=%13:y=%14:shortest=1")
            .arg(document)
            .arg(rate)
            .arg(length)
            .arg(crop.at(2).get<int>())
            .arg(crop.at(3).get<int>())
            .arg(crop.at(0).get<int>())
            .arg(crop.at(1).get<int>())
            .arg(picture.width())
            .arg(picture.height())
            .arg(recording.camera.width())
            .arg(recording.camera.height())
            .arg(frame)
            .arg(recording.camera.x())
            .arg(recording.camera.y());
    recording.video = made(folder, QStringLiteral("screen-webcam.mp4"), [&](const QString& staged) {
        // Options placed before an input apply to that input alone: lavfi belongs to the plain
        // colour, and -ss seeks in the camera file. The final -t limits the output.
        runFfmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                              QStringLiteral("color=c=0x7a8594:s=%1x%2:r=%3:d=%4")
                                  .arg(recording.size.width())
                                  .arg(recording.size.height())
                                  .arg(rate)
                                  .arg(recording.duration),
                              QStringLiteral("-ss"),
                              QString::number(camera.at("from").get<double>()),
                              QStringLiteral("-i"), text(camera.at("file")),
                              QStringLiteral("-filter_complex"), graph, QStringLiteral("-t"),
                              QString::number(recording.duration)} +
                  h264(2 * rate) + QStringList{staged});
    });
    return recording;
}

std::vector<MarkedCuts> markedCuts() {
    std::vector<MarkedCuts> recordings;
    const Json json = readDataFile(QStringLiteral("scenes/marked-cuts.json"));
    for (const Json& entry : json.at("recordings")) {
        // The shot list starts empty and stays so for continuous footage, which makes every cut
        // found there an invented one.
        MarkedCuts recording{text(entry.at("name")), text(entry.at("file")), {}};
        for (const Json& frame : entry.at("firstFramesOfShots"))
            recording.firstFramesOfShots.push_back(std::size_t(frame.get<int>()));
        recordings.push_back(std::move(recording));
    }
    return recordings;
}

// True cuts choose in the order given, and a choice is not revised. With found {1.2} and truth
// {1.0, 1.3}, 1.0 takes 1.2 although 1.3 is nearer, and 1.3 counts as missed. With found {1.0,
// 5.2}, truth {1.1, 3.0} and rate 30, one cut is found at offset -3, one is missed and one
// invented.
CutScore scoreCuts(const std::vector<double>& found, const std::vector<double>& truth,
                   double rate) {
    constexpr double reach = 0.5;
    CutScore score;
    std::vector<bool> taken(found.size(), false);
    for (const double cut : truth) {
        // An index past the end means that no free cut is in reach.
        std::size_t best = found.size();
        double nearest = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < found.size(); ++i)
            if (!taken[i] && std::abs(found[i] - cut) <= reach &&
                std::abs(found[i] - cut) < nearest) {
                // The comparison is strict, so of two equally near cuts the one listed first wins.
                nearest = std::abs(found[i] - cut);
                best = i;
            }
        if (best == found.size()) {
            ++score.missed;
            continue;
        }
        taken[best] = true;
        ++score.found;
        score.offsets.push_back((found[best] - cut) * rate);
    }
    score.invented = int(std::count(taken.begin(), taken.end(), false));
    return score;
}

} // namespace morvane::evaluation
