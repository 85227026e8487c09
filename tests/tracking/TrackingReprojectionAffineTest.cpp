/*
 * Checks the 3 × 3 maps that carry points and boxes from one canvas to another, and the limits
 * such values must keep. A map with only scale and offset counts as simple; shear or perspective
 * needs the full matrix with a division, and the tests cover both kinds. Maps are combined with
 * followed and undone with inverse, which gives nothing when no usable inverse exists.
 */
#include "tracking/TrackingReprojection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvane {
namespace {

using TrackingReprojection::Affine;

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// A map with shear and perspective, and a point it sends somewhere finite.
const Affine general{1.2, 0.9, 0.1, -0.05, 0.2, -0.1, 0.05, 0.03};

// Results that went through several multiplications and a division are compared within 1e-12, as
// rounding keeps them from being exact.
void expectNear(const QPointF& actual, const QPointF& expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-12);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-12);
}

TEST(TrackingReprojectionAffine, IdentityMapsEveryPointToItself) {
    const Affine identity;
    EXPECT_EQ(identity.point({0.3, -7}), QPointF(0.3, -7));
    EXPECT_EQ(identity.inverse(), identity);
    EXPECT_EQ(general.followed(identity), general);
    EXPECT_EQ(identity.followed(general), general);
    // The nine numbers go row by row, with the offsets third in the first two rows.
    EXPECT_EQ(identity.coefficients(), (std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(TrackingReprojectionAffine, ScaleAndOffsetMapAndItsInverse) {
    const Affine map{2, 4, 0.5, -1};
    EXPECT_EQ(map.point({1, 1}), QPointF(2.5, 3));
    // Scales become 1/2 and 1/4, and the offsets −0.5/2 = −0.25 and 1/4 = 0.25.
    EXPECT_EQ(map.inverse(), (Affine{0.5, 0.25, -0.25, 0.25}));
    expectNear(map.inverse()->point(map.point({0.7, -0.2})), {0.7, -0.2});
}

TEST(TrackingReprojectionAffine, NearlySingularMapsHaveNoInverse) {
    // A scale of 1e-10 is too close to zero to undo, while 2e-9 is still accepted. NaN must be
    // refused too.
    EXPECT_FALSE((Affine{1e-10, 1}).inverse());
    EXPECT_TRUE((Affine{2e-9, 1}).inverse());
    EXPECT_FALSE((Affine{1, notANumber}).inverse());
    // Determinant 1, but the adjugate's last entry xScale·yScale − xFromY·yFromX is 0.
    const Affine cornerless{1, 1, 1, 0, 1, 1, 0, 1};
    // Coefficients are scaled so that the last one is 1, which is impossible when it is 0, even
    // though the matrix itself can be inverted.
    EXPECT_FALSE(cornerless.inverse());
}

TEST(TrackingReprojectionAffine, GeneralMapsInvertAndCompose) {
    const std::optional<Affine> inverse = general.inverse();
    ASSERT_TRUE(inverse);
    EXPECT_FALSE(inverse->isSimple());
    for (const QPointF p : {QPointF(0, 0), QPointF(0.5, 0.25), QPointF(-2, 3)})
        expectNear(inverse->point(general.point(p)), p);

    // Composition applies the first map, then the second, on both paths.
    const Affine simple{2, 3, 0.5, -0.5};
    for (const auto& [first, second] :
         {std::pair{simple, general}, std::pair{general, simple}, std::pair{general, general}})
        expectNear(first.followed(second).point({0.3, 0.6}), second.point(first.point({0.3, 0.6})));
    // Scales multiply, and the first offset passes through the second map: 0.5 · 2 + 0.5 = 1.5 and
    // −0.5 · 3 − 0.5 = −2.
    EXPECT_EQ(simple.followed(simple), (Affine{4, 9, 1.5, -2}));
    // All nine are divided by the last one, 2, so scales 2 and 6 become 1 and 3, and offsets 4 and
    // 8 become 2 and 4.
    EXPECT_EQ(Affine::from({2, 0, 4, 0, 6, 8, 0, 0, 2}), (Affine{1, 3, 2, 4}));
}

// In the first case x' = −2x + 1 sends the edges 0.25 and 0.5 to 0.5 and 0, so left and right
// change places.
TEST(TrackingReprojectionAffine, BoundingBoxes) {
    // A negative scale flips the rectangle; the box still has a positive size.
    EXPECT_EQ((Affine{-2, 1, 1, 0}).box({0.25, 0, 0.25, 1}), QRectF(0, 0, 0.5, 1));
    // x' = x / (0.5·x + 1): the right edge shrinks to 2/3.
    const Affine tilted{1, 1, 0, 0, 0, 0, 0.5, 0};
    // Corner (1, 1) goes to (2/3, 2/3), but (0, 1) stays where it is, so the bottom remains 1. The
    // box has to take in all four corners.
    const QRectF b = tilted.box({0, 0, 1, 1});
    EXPECT_NEAR(b.left(), 0, 1e-12);
    EXPECT_NEAR(b.right(), 2.0 / 3, 1e-12);
    EXPECT_NEAR(b.top(), 0, 1e-12);
    EXPECT_NEAR(b.bottom(), 1, 1e-12);
    // The divisor 1 − x vanishes at the right corners: the null rectangle, never usable.
    const QRectF broken = Affine{1, 1, 0, 0, 0, 0, -1, 0}.box({0, 0, 1, 1});
    EXPECT_FALSE(TrackingReprojection::usable(broken));
}

TEST(TrackingReprojectionAffine, BoxAndPointLimits) {
    struct Case {
        SubjectBox box;
        bool valid;
    };
    // The limit of 4096 holds for position and size alike and is itself allowed; sizes must also
    // be above zero.
    for (const Case& c : {Case{{-4096, 0, 4096, 1}, true}, Case{{0, 0, 4096.5, 1}, false},
                          Case{{0, 0, 0, 1}, false}, Case{{notANumber, 0, 1, 1}, false},
                          Case{{0, 0, 1, notANumber}, false}, Case{{4096.5, 0, 1, 1}, false}})
        EXPECT_EQ(TrackingReprojection::validBox(c.box), c.valid) << c.box.x << " " << c.box.width;
    EXPECT_TRUE(TrackingReprojection::validPoint({4096, 0}));
    EXPECT_FALSE(TrackingReprojection::validPoint({4096.0001, 0}));

    // Being usable depends on a finite, positive size; a negative position does no harm.
    EXPECT_TRUE(TrackingReprojection::usable({-5, -5, 0.1, 0.1}));
    EXPECT_FALSE(TrackingReprojection::usable({0, 0, 0, 1}));
    EXPECT_FALSE(TrackingReprojection::usable({0, 0, std::numeric_limits<double>::infinity(), 1}));
    // Minimum edges inclusive, maximum edges exclusive.
    EXPECT_TRUE(TrackingReprojection::holds({0, 0, 1, 1}, {0, 0}));
    EXPECT_FALSE(TrackingReprojection::holds({0, 0, 1, 1}, {1, 0.5}));
    EXPECT_FALSE(TrackingReprojection::holds({0, 0, 1, 1}, {0.5, 1}));
    // An empty rectangle does not even hold its own corner, since its minimum and maximum edges
    // coincide and the maximum is excluded.
    EXPECT_FALSE(TrackingReprojection::holds({}, {0, 0}));
}

} // namespace
} // namespace morvane
