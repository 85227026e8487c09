// The object masks of the mask analysis, with the real foreground finder, against subjects whose
// outline is known: a head on a plain wall that the test makes, and faces marked by hand on a
// film.
#include "support/MaskEvaluation.h"
#include "support/MediaFixtures.h"
#include "tracking/render/VideoBlurMaskAnalysisService.h"

#include <gtest/gtest.h>

using namespace morvane;

// A box around the head (to blur it) gives the head, hair to chin; a box around the whole figure
// (to cut it out), its bottom at the picture's, gives the figure. The box follows the figure.
TEST(ObjectMaskAccuracy, AHeadOnAPlainWallIsMaskedAlongItsOutline) {
    const evaluation::HeadOnWall head = evaluation::headOnWall(test::MediaFixtures::folder());
    const QRect figure = evaluation::maskBounds(head.truth(0));
    struct Case {
        const char* name;
        QRect part;
    };
    for (const Case& c : {Case{"head", head.head}, Case{"figure", figure}}) {
        SCOPED_TRACE(c.name);
        const VideoBlurRegion analysed =
            VideoBlurMaskAnalysisService().analyze(evaluation::headRequest(head, c.part), {}, {});
        const evaluation::ObjectMaskScore score = evaluation::headScore(head, analysed, c.part);
        EXPECT_GE(score.leastIou, 0.75);
        RecordProperty(std::string(c.name) + "LeastIoU", std::to_string(score.leastIou));
        RecordProperty(std::string(c.name) + "EdgeFlicker", std::to_string(score.edgeFlicker));
    }
}

TEST(ObjectMaskAccuracy, FacesMarkedOnAFilmAreMaskedAlongTheirOutlines) {
    for (const evaluation::MarkedFace& face : evaluation::megamindFaces()) {
        SCOPED_TRACE(face.name.toStdString());
        const evaluation::ObjectMaskScore score = evaluation::faceScore(face);
        EXPECT_GE(score.leastIou, 0.6);
    }
}
