#include "reframe/render/VideoSceneObserver.h"

#include "core/MorvaneError.h"
#include "platform/CancelledError.h"
#include "platform/vision/OpenCvSceneVision.h"
#include "support/MediaFixtures.h"
#include "support/MediaFixturesRecordings.h"
#include "support/SceneEvaluation.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

using namespace morvane;

namespace {

const QString examples = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/");

// Red, green and blue, switching at 4.0 and 8.0 s: 12 s at `rate` frames per second,
// 320 × 180, a key frame every 2 s.
QString threePictures(int rate = 30) {
    QStringList arguments;
    for (const char* colour : {"red", "green", "blue"})
        arguments
            << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
            << QStringLiteral("color=c=%1:s=320x180:r=%2:d=4").arg(QLatin1String(colour)).arg(rate);
    arguments << QStringLiteral("-filter_complex") << QStringLiteral("[0][1][2]concat=n=3:v=1:a=0")
              << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-g")
              << QString::number(2 * rate) << QStringLiteral("-pix_fmt")
              << QStringLiteral("yuv420p");
    return test::MediaFixtures::make(QStringLiteral("scenes-three-pictures-%1.mp4").arg(rate),
                                     arguments);
}

// The camera window of the screen recording, in pixels of its 960 × 540 frame.
const QRect cameraWindow(650, 40, 264, 196);

// A screen recording: a plain grey desktop, a white slide with lines of "text", and the
// speaker (Megamind.avi from 1 s on, cropped to his face) in a dark-framed window in the top right
// corner; 6 s.
QString screenRecording() {
    const QString slide = QStringLiteral("drawbox=x=48:y=54:w=528:h=378:color=white:t=fill,"
                                         "drawbox=x=96:y=120:w=400:h=10:color=black:t=fill,"
                                         "drawbox=x=96:y=200:w=360:h=10:color=black:t=fill,"
                                         "drawbox=x=96:y=280:w=420:h=10:color=black:t=fill");
    const QString graph =
        QStringLiteral(
            "[0]%1[desk];[1]crop=400:294:150:136,scale=256:188,pad=264:196:4:4:color=0x141420[cam];"
            "[desk][cam]overlay=x=%2:y=%3:shortest=1")
            .arg(slide)
            .arg(cameraWindow.x())
            .arg(cameraWindow.y());
    return test::MediaFixtures::make(
        QStringLiteral("scenes-screen-recording.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("color=c=0x808080:s=960x540:r=30:d=6"), QStringLiteral("-ss"),
         QStringLiteral("1"), QStringLiteral("-i"), examples + QStringLiteral("Megamind.avi"),
         QStringLiteral("-filter_complex"), graph, QStringLiteral("-t"), QStringLiteral("6"),
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-g"),
         QStringLiteral("60"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
}

// The analyzer on real frames with OpenCV; subjects are "tracked" by a scripted tracker that
// keeps them still, since the object tracker is not part of this test.
SmartSceneAnalyzer analyzer(int threads) {
    return evaluation::stillSubjectsAnalyzer(threads);
}

SmartSceneAnalyzer::Request request(const QString& url, double end, int width, int height) {
    SmartSceneAnalyzer::Request r;
    r.url = url;
    r.start = 0;
    r.end = end;
    r.initial = SmartLayout::make({SmartPanel{}});
    r.sourceWidth = width;
    r.sourceHeight = height;
    return r;
}

// At 30 frames per second the frames between two samples are read together; at 240 there are
// too many to keep and each halving step reads its frame alone.
TEST(SmartSceneClip, CutsARealClipWhereItsPictureChanges) {
    for (const int rate : {30, 240}) {
        SCOPED_TRACE(rate);
        const QString clip = threePictures(rate);
        std::vector<double> progress;
        const SmartLayout result = analyzer(2).analyze(
            request(clip, 12, 320, 180), [&](double value) { progress.push_back(value); }, {});
        ASSERT_TRUE(result.scenes);
        ASSERT_EQ(result.scenes->size(), 3u);
        EXPECT_NEAR(result.scenes->at(0).end, 4.0, 1.1 / rate);
        EXPECT_NEAR(result.scenes->at(1).end, 8.0, 1.1 / rate);
        EXPECT_EQ(result.scenes->at(2).end, 12);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 1.0);
    }
}

TEST(SmartSceneClip, ProposesTheCameraWindowOfAScreenRecording) {
    ASSERT_TRUE(QFile::exists(examples + QStringLiteral("Megamind.avi")))
        << "opencv-doc is missing: scripts/setup installs it";
    const QString clip = screenRecording();
    std::vector<double> progress;
    const SmartLayout result = analyzer(4).analyze(
        request(clip, 6, 960, 540), [&](double value) { progress.push_back(value); }, {});
    ASSERT_TRUE(result.scenes);
    const auto camera =
        std::find_if(result.scenes->begin(), result.scenes->end(), [](const SmartScene& scene) {
            return !scene.panels.empty() && scene.panels[0].title == QStringLiteral("Вебкамера");
        });
    ASSERT_NE(camera, result.scenes->end());
    const SubjectBox& box = camera->panels[0].source;
    EXPECT_NEAR(box.x, cameraWindow.x() / 960.0, 0.02);
    EXPECT_NEAR(box.y, cameraWindow.y() / 540.0, 0.02);
    EXPECT_NEAR(box.width, cameraWindow.width() / 960.0, 0.02);
    EXPECT_NEAR(box.height, cameraWindow.height() / 540.0, 0.02);
    ASSERT_EQ(camera->panels.size(), 2u);
    EXPECT_EQ(camera->panels[1].title, QStringLiteral("Основной контент"));
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

// Walkers of the pedestrian recording for 3 s, then the close-up of a face for 3 s, at
// 640 × 480 and 25 frames per second with a key frame every 2 s: people on most samples, found
// on some and missed on others.
QString walkersThenFace() {
    return test::MediaFixtures::make(
        QStringLiteral("scenes-walkers-then-face.mp4"),
        {QStringLiteral("-ss"),
         QStringLiteral("18"),
         QStringLiteral("-t"),
         QStringLiteral("3"),
         QStringLiteral("-i"),
         examples + QStringLiteral("vtest.avi"),
         QStringLiteral("-ss"),
         QStringLiteral("1"),
         QStringLiteral("-t"),
         QStringLiteral("3"),
         QStringLiteral("-i"),
         examples + QStringLiteral("Megamind.avi"),
         QStringLiteral("-filter_complex"),
         QStringLiteral("[0]scale=640:480,fps=25,setsar=1[a];[1]scale=640:480,fps=25,setsar=1[b];"
                        "[a][b]concat=n=2:v=1:a=0"),
         QStringLiteral("-c:v"),
         QStringLiteral("libx264"),
         QStringLiteral("-g"),
         QStringLiteral("50"),
         QStringLiteral("-pix_fmt"),
         QStringLiteral("yuv420p")});
}

// What a scene says apart from its fresh identifiers.
std::string described(const SmartLayout& layout) {
    std::string text;
    const auto box = [](const SubjectBox& b) {
        return QStringLiteral(" (%1 %2 %3 %4)").arg(b.x).arg(b.y).arg(b.width).arg(b.height);
    };
    for (const SmartScene& scene : layout.scenes.value_or(std::vector<SmartScene>{})) {
        QString line = QStringLiteral("%1–%2 %3:").arg(scene.start).arg(scene.end).arg(scene.note);
        for (const SmartPanel& panel : scene.panels)
            line += QStringLiteral(" [%1%2%3%4]")
                        .arg(panel.title, box(panel.source), box(panel.destination),
                             panel.subject ? box(*panel.subject) : QString());
        text += line.toStdString() + "\n";
    }
    return text;
}

// The samples are read on a thread of their own and described on a pool in whatever order the
// threads finish: the scenes must not depend on how many threads there are.
TEST(SmartSceneClip, FindsTheSameScenesOnOneTwoAndEightThreads) {
    ASSERT_TRUE(QFile::exists(examples + QStringLiteral("vtest.avi")))
        << "opencv-doc is missing: scripts/setup installs it";
    const QString clip = walkersThenFace();
    const SmartLayout alone = analyzer(1).analyze(request(clip, 6, 640, 480), {}, {});
    ASSERT_TRUE(alone.scenes);
    ASSERT_GE(alone.scenes->size(), 2u) << described(alone);
    // People were found on the samples described on the pool.
    VideoSceneObserver observer(clip, 0, 6, VideoSceneObserver::openCvDetectors(),
                                std::make_shared<vision::OpenCvSceneVision>(), 2);
    const std::vector<double> times = SmartSceneAnalyzer::sampleTimes(0, 6, 25);
    std::size_t withPeople = 0;
    for (std::size_t i = 0; i < times.size(); ++i)
        withPeople +=
            (i == 0 ? observer.begin(times, std::nullopt, {}) : observer.next({})).people.empty()
                ? 0
                : 1;
    EXPECT_GE(withPeople, times.size() / 2);
    for (const int threads : {2, 8})
        EXPECT_EQ(described(analyzer(threads).analyze(request(clip, 6, 640, 480), {}, {})),
                  described(alone))
            << threads << " threads";
}

// Stretches of the real recordings of opencv-doc joined with hard cuts, at 640 × 480 and 25
// frames per second with a key frame every 2 s. Each part is (file, its first second, its
// length); every stretch is continuous footage of its recording.
struct Part {
    const char* file;
    double from;
    double length;
};

QString joined(const QString& name, const std::vector<Part>& parts) {
    QStringList arguments;
    QString graph;
    QString inputs;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        arguments << QStringLiteral("-i") << examples + QLatin1String(parts[i].file);
        // Whole frames at 25 per second first, so that each part is a whole number of them.
        graph += QStringLiteral("[%1]fps=25,trim=start=%2:duration=%3,setpts=PTS-STARTPTS,"
                                "scale=640:480,setsar=1[p%1];")
                     .arg(i)
                     .arg(parts[i].from)
                     .arg(parts[i].length);
        inputs += QStringLiteral("[p%1]").arg(i);
    }
    graph += inputs + QStringLiteral("concat=n=%1:v=1:a=0").arg(parts.size());
    arguments << QStringLiteral("-filter_complex") << graph << QStringLiteral("-an")
              << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-g")
              << QStringLiteral("50") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    return test::MediaFixtures::make(name, arguments);
}

// The people found on a street or a film frame come and go from sample to sample; the hard cuts
// are found on the picture, to the frame, and continuous footage is one scene.
TEST(SmartSceneClip, FindsTheHardCutsOfJoinedRecordingsAndNoneInContinuousFootage) {
    ASSERT_TRUE(QFile::exists(examples + QStringLiteral("vtest.avi")))
        << "opencv-doc is missing: scripts/setup installs it";
    struct Case {
        QString name;
        std::vector<Part> parts;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("scenes-street-film-tree.mp4"),
         {{"vtest.avi", 3, 4.2}, {"Megamind.avi", 0.2, 3.6}, {"tree.avi", 5, 5}}},
        {QStringLiteral("scenes-tree-street-film.mp4"),
         {{"tree.avi", 0, 3.6}, {"vtest.avi", 40, 4.8}, {"Megamind.avi", 4.3, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString clip = joined(c.name, c.parts);
        double end = 0;
        std::vector<double> cuts;
        for (const Part& part : c.parts)
            cuts.push_back(end += part.length);
        cuts.pop_back();
        const SmartLayout result = analyzer(4).analyze(request(clip, end, 640, 480), {}, {});
        ASSERT_TRUE(result.scenes);
        ASSERT_EQ(result.scenes->size(), cuts.size() + 1) << described(result);
        for (std::size_t i = 0; i < cuts.size(); ++i)
            EXPECT_NEAR(result.scenes->at(i).end, cuts[i], 1.1 / 25) << described(result);
    }

    // 20 s of the street recording as it is: walkers come and go, the picture stays.
    SmartSceneAnalyzer::Request street =
        request(examples + QStringLiteral("vtest.avi"), 50, 768, 576);
    street.start = 30;
    const SmartLayout uncut = analyzer(4).analyze(street, {}, {});
    EXPECT_EQ(uncut, street.initial) << described(uncut);
}

// Three stretches of one fixed street camera joined: at each cut only the walkers change, so the
// cut stands on the people and on the picture's jump from one frame to the next; the people are
// walkers a tenth to a fifth of the picture's height.
TEST(SmartSceneClip, FindsTheCutsOfJoinedStretchesOfOneStreetCamera) {
    const evaluation::JoinedStretches street =
        evaluation::joinedStreet(test::MediaFixtures::folder());
    const SmartLayout result = analyzer(4).analyze(
        request(street.video, street.duration, street.size.width(), street.size.height()), {}, {});
    std::vector<double> cuts;
    if (result.scenes)
        for (std::size_t i = 0; i + 1 < result.scenes->size(); ++i)
            cuts.push_back(result.scenes->at(i).end);
    const evaluation::CutScore score = evaluation::scoreCuts(cuts, street.cuts, street.rate);
    EXPECT_EQ(score.missed, 0) << described(result);
    EXPECT_EQ(score.invented, 0) << described(result);
    for (const double offset : score.offsets)
        EXPECT_LE(std::abs(offset), 1.1) << described(result);
}

// A screen recording whose camera window is small (a face of about 32 pixels at the size the
// analysis looks at): the camera panel stands over the whole recording.
TEST(SmartSceneClip, ProposesTheCameraPanelOverAWholeRecordingWithASmallWebcam) {
    const evaluation::WebcamRecording recording =
        evaluation::screenWithWebcam(test::MediaFixtures::folder());
    const double width = recording.size.width();
    const double height = recording.size.height();
    const SmartLayout result =
        analyzer(4).analyze(request(recording.video, recording.duration, recording.size.width(),
                                    recording.size.height()),
                            {}, {});
    ASSERT_TRUE(result.scenes) << described(result);
    EXPECT_DOUBLE_EQ(result.scenes->front().start, 0);
    EXPECT_DOUBLE_EQ(result.scenes->back().end, recording.duration);
    for (const SmartScene& scene : *result.scenes) {
        ASSERT_FALSE(scene.panels.empty());
        EXPECT_EQ(scene.panels[0].title, QStringLiteral("Вебкамера")) << described(result);
        const SubjectBox& box = scene.panels[0].source;
        EXPECT_NEAR(box.x, recording.camera.x() / width, 0.01);
        EXPECT_NEAR(box.y, recording.camera.y() / height, 0.01);
        EXPECT_NEAR(box.width, recording.camera.width() / width, 0.01);
        EXPECT_NEAR(box.height, recording.camera.height() / height, 0.01);
    }
}

// Recordings as users bring them: a phone's turned, variable-rate H.264 and an archived AVI
// whose B-frames' references carry no time. The observer decodes their samples on one thread and
// turns and scales them on the pool's: each sample must be the picture the reader itself gives
// for that time.
TEST(SmartSceneClip, ObservesThePicturesOfPhoneAndArchiveRecordingsAtTheirSampleTimes) {
    namespace recordings = test::MediaFixturesRecordings;
    const auto vision = std::make_shared<vision::OpenCvSceneVision>();
    for (const QString& file : {recordings::phone(), recordings::archiveAvi()}) {
        SCOPED_TRACE(file.toStdString());
        const double end = 4.4;
        VideoSceneObserver observer(file, 0, end, VideoSceneObserver::openCvDetectors(), vision, 8);
        const std::vector<double> times =
            SmartSceneAnalyzer::sampleTimes(0, end, observer.nominalFrameRate());
        av::VideoFrameReader::Options options;
        options.maximumSize = QSize(VideoSceneObserver::frameSide, VideoSceneObserver::frameSide);
        av::VideoFrameReader reader(file, options);
        for (std::size_t i = 0; i < times.size(); ++i) {
            const SceneFrame observed =
                i == 0 ? observer.begin(times, std::nullopt, {}) : observer.next({});
            const av::VideoFrame expected = reader.frameAt(times[i]);
            EXPECT_DOUBLE_EQ(observed.time, expected.time) << times[i];
            EXPECT_EQ(observed.signature, vision->signature(expected.image)) << times[i];
        }
        EXPECT_EQ(reader.outputSize().width() < reader.outputSize().height(),
                  file == recordings::phone());
    }
}

TEST(SmartSceneClip, CancellingMidRunGivesNoLayout) {
    const QString clip = threePictures();
    const auto token = CancellationToken::create();
    bool finished = false;
    EXPECT_THROW(
        {
            analyzer(2).analyze(
                request(clip, 12, 320, 180),
                [&](double value) {
                    if (value >= 0.3)
                        token->cancel();
                },
                token);
            finished = true;
        },
        CancelledError);
    EXPECT_FALSE(finished);
}

TEST(SmartSceneClip, RefusesAFileWithoutVideo) {
    const QString sound = test::MediaFixtures::make(
        QStringLiteral("scenes-sound-only.m4a"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=1000:duration=2"), QStringLiteral("-c:a"),
         QStringLiteral("aac")});
    try {
        analyzer(1).analyze(request(sound, 1, 320, 180), {}, {});
        ADD_FAILURE() << "no error";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::invalidRange);
    }
}

} // namespace
