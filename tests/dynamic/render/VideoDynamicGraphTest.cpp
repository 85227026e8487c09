/*
 * Checks the ffmpeg filter graph text that draws the overlays in an export. For each overlay the
 * picture is split, a plate and an atlas are laid on emptied copies of it, one crop per slot
 * selects a glyph, and the finished block goes back over the kept picture. Overlays are chained,
 * each reading the label the previous one wrote. The graph runs on the fragment's own clock, so
 * file times are shifted by its start, and unusable lists, labels or ranges are refused before a
 * graph is returned.
 */
#include "dynamic/render/VideoDynamicRenderer.h"
#include "platform/Uuid.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace morvane {
namespace {

namespace R = VideoDynamicRenderer;

const QString in = QStringLiteral("texted");
const QString out = QStringLiteral("dynamiced");

// Fixed ids keep the label maps predictable; the text must be a valid UUID, since the parse result
// is dereferenced unchecked.
VideoDynamicOverlay overlayAt(double start, double end, const char* id) {
    VideoDynamicOverlay overlay;
    overlay.id = *Uuid::parse(QString::fromLatin1(id));
    overlay.start = start;
    overlay.end = end;
    return overlay;
}

// Input labels for every overlay of the list: atlas_k, plate_k and mask_k by list index.
struct Labels {
    std::map<QUuid, QString> atlases;
    std::map<QUuid, QString> plates;
    std::map<QUuid, QString> masks;

    // Every overlay gets a mask label, glass or not, so a test can tell that an unneeded mask is
    // left out. Two overlays with one id share an entry, and the later label wins.
    explicit Labels(const std::vector<VideoDynamicOverlay>& overlays) {
        for (std::size_t k = 0; k < overlays.size(); ++k) {
            atlases[overlays[k].id] = QStringLiteral("atlas_%1").arg(k);
            plates[overlays[k].id] = QStringLiteral("plate_%1").arg(k);
            masks[overlays[k].id] = QStringLiteral("mask_%1").arg(k);
        }
    }
};

QString graph(const std::vector<VideoDynamicOverlay>& overlays, double start, double end,
              const Labels& labels, const QString& input = in, const QString& output = out) {
    return R::filterGraph(input, output, overlays, labels.atlases, labels.plates, 1280, 720, start,
                          end, labels.masks, QStringLiteral("bt709"));
}

// Covers the usual case where the labels match the list; tests of wrong or absent labels pass
// their own.
QString graph(const std::vector<VideoDynamicOverlay>& overlays, double start, double end) {
    return graph(overlays, start, end, Labels(overlays));
}

const char* const firstId = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
const char* const secondId = "0B7F4A52-8E29-4C1F-9D6A-3F5B2C1E7A90";

TEST(VideoDynamicGraphTest, NoOverlayInTheRangePassesThePictureOn) {
    // The null filter copies the picture unchanged but still creates the output label, which
    // whatever follows in the graph has to find.
    EXPECT_EQ(graph({}, 3.5, 6.5), QStringLiteral("[texted]null[dynamiced]"));
    VideoDynamicOverlay disabled = overlayAt(4, 5, firstId);
    disabled.enabled = false;
    // The range is half-open: an overlay starting exactly at the fragment's end at 6.5 is not part
    // of it.
    EXPECT_EQ(graph({overlayAt(6.5, 9, firstId)}, 3.5, 6.5),
              QStringLiteral("[texted]null[dynamiced]"));
    EXPECT_EQ(graph({disabled}, 3.5, 6.5), QStringLiteral("[texted]null[dynamiced]"));
}

TEST(VideoDynamicGraphTest, ACounterOfOneSlotOnAColourPlate) {
    VideoDynamicOverlay counter = overlayAt(2, 12, firstId);
    counter.kind = VideoDynamicKind::counter;
    counter.fromValue = 3;
    counter.toValue = 7;
    counter.style.blockOpacity = 0.5;
    const R::Atlas atlas = R::atlas(counter, 1280, 720);
    // The expected text below spells out one slot, so a second one would need another crop and
    // overlay.
    ASSERT_EQ(atlas.slotCount, 1);
    const QString cw = QString::number(atlas.cellWidth);
    const QString ch = QString::number(atlas.cellHeight);
    // This is the centre less half the width, rounded down: a width of 5 gives 640 - 2 - 1 = 637,
    // the floor of 637.5.
    const QString x = QString::number(640 - atlas.width() / 2 - atlas.width() % 2);
    const QString y = QString::number(360 - atlas.height() / 2 - atlas.height() % 2);
    // The value in units of the last decimal: t + 1.25 is the file time, 2 the start, 10 the
    // duration and 4 the climb from 3 to 7. At t = 4.75 it is 3 + 4 × 0.4 = 4.6, rounded to 5. The
    // clip holds the end values outside the clock.
    const QString units = QStringLiteral("round((3+(4)*clip(((t+1.25)-2)/10,0,1))*1)");
    const QString whole = "floor(abs(" + units + ")/1)";
    QString count = "(1";
    // The digit count is one plus the number of powers of ten reached: 5 gives 1 and 12 gives 2.
    // Comparing whole numbers avoids the rounding of a logarithm.
    for (const char* power :
         {"10", "100", "1000", "10000", "100000", "1000000", "10000000", "100000000", "1000000000",
          "10000000000", "100000000000", "1000000000000"})
        count += "+gte(" + whole + "," + power + ")";
    count += ")";
    // Slot 0 from the right shows a digit while it is below the count: 5 becomes glyph 6. The
    // place just left of the digits takes the minus, glyph 12, when the value is negative, and the
    // rest stay blank.
    const QString glyph = "if(lt(0," + count + "),(mod(floor((" + whole + ")/1),10)+1),if(eq(0," +
                          count + ")*lt(" + units + ",0),12,0))";
    // Internal labels contain the output label and the overlay's index, which keeps them distinct
    // along the chain.
    const QString p = QStringLiteral("vd_dynamiced_0_");
    // 2 - 1.25 = 0.75 and 5 - 1.25 = 3.75. The overlay runs on to 12, but its window is cut at the
    // fragment's end.
    const QString window = QStringLiteral("enable='gte(t,0.75)*lt(t,3.75)'");
    // The canvases are scaled from the picture itself, so their frames carry its time stamps and
    // the crop is evaluated anew for each frame. The still inputs have a single frame, which
    // eof_action=repeat holds. The opacity is applied once to the joined plate and digit, so the
    // plate does not show through the digit any more than intended by the block.
    const QString expected =
        "[texted]split=3[" + p + "keep][" + p + "pc][" + p + "ac];[" + p +
        "pc]scale=" + QString::number(atlas.width()) + ":" + QString::number(atlas.height()) +
        ":flags=neighbor,format=rgba,colorchannelmixer=rr=0:gg=0:bb=0:aa=0,setsar=1[" + p +
        "clear];[" + p + "clear][plate_0]overlay=0:0:format=auto:eof_action=repeat:repeatlast=1[" +
        p + "s0];[" + p + "ac]scale=" + QString::number(14 * atlas.cellWidth) + ":" + ch +
        ":flags=neighbor,format=rgba,colorchannelmixer=rr=0:gg=0:bb=0:aa=0,setsar=1[" + p +
        "empty];[" + p + "empty][atlas_0]overlay=0:0:format=auto:eof_action=repeat:repeatlast=1," +
        "split=1[" + p + "a0];[" + p + "a0]crop=" + cw + ":" + ch + ":x='(" + glyph + ")*" + cw +
        "':y=0:exact=1[" + p + "g0];[" + p + "s0][" + p +
        "g0]overlay=x=" + QString::number(atlas.inset) +
        ":y=" + QString::number(atlas.verticalInset) +
        ":format=auto:eof_action=pass:repeatlast=0:" + window + "[" + p + "group];[" + p +
        "group]colorchannelmixer=aa=0.5,scale=out_color_matrix=bt709:out_range=tv," +
        "format=yuva444p[" + p + "opacity];[" + p + "keep][" + p + "opacity]overlay=x=" + x +
        ":y=" + y + ":format=yuv444:eof_action=pass:repeatlast=0:" + window + "[dynamiced]";
    // The fragment runs over 1.25…5: the window is 2…5 in its own time.
    EXPECT_EQ(graph({counter}, 1.25, 5), expected);
}

TEST(VideoDynamicGraphTest, OverlaysChainThroughBaseLabelsInTheirWindows) {
    VideoDynamicOverlay early = overlayAt(1, 5, firstId);
    early.decimals = 1;
    VideoDynamicOverlay late = overlayAt(4, 12, secondId);
    late.kind = VideoDynamicKind::countdown;
    late.style.backgroundEnabled = true;
    late.style.backgroundMode = VideoTextBackgroundMode::blur;
    late.style.backgroundBlurRadius = 12;
    const QString text = graph({early, late}, 3.5, 6.5);
    const QStringList chains = text.split(u';');
    // The first writes vd_dynamiced_base1, the second reads it and writes dynamiced.
    EXPECT_TRUE(chains.first().startsWith(QStringLiteral("[texted]split=3[vd_dynamiced_0_keep]")));
    // The label appears once where the first overlay writes it and once where the second reads it.
    EXPECT_EQ(text.count(QStringLiteral("[vd_dynamiced_base1]")), 2);
    EXPECT_TRUE(text.contains(QStringLiteral("[vd_dynamiced_base1]split=3[vd_dynamiced_1_keep]")));
    // A glass block ends in maskedmerge instead of a plain overlay, and as the last of the list it
    // writes the caller's output label.
    EXPECT_TRUE(chains.last().endsWith(QStringLiteral("maskedmerge,scale=out_color_matrix=bt709:"
                                                      "out_range=tv,format=yuv444p[dynamiced]")));
    // The first started before the fragment: its window opens at 0 and ends at its end.
    EXPECT_EQ(text.count(QStringLiteral("enable='gte(t,0)*lt(t,1.5)'")), 10 + 1);
    // The second covers the rest: 0.5…3.
    EXPECT_TRUE(text.contains(QStringLiteral("enable='gte(t,0.5)*lt(t,3)'")));
    // Glass: σ = 12 × 720 / 720, the mask weighted by the block opacity.
    EXPECT_TRUE(text.contains(QStringLiteral("gblur=sigma=12:steps=3")));
    // The mask of the glass overlay is wired in, while the label offered for the first overlay
    // must not turn up.
    EXPECT_TRUE(text.contains(QStringLiteral("[mask_1]overlay=")));
    EXPECT_TRUE(text.contains(QStringLiteral(",format=gray,lut=y='val*1'[vd_dynamiced_1_mask]")));
    // One small canvas per plate and per atlas; slots crop one atlas picture split n ways.
    EXPECT_EQ(text.count(QStringLiteral("colorchannelmixer=rr=0:gg=0:bb=0:aa=0")), 4);
    // The stopwatch with a decimal has ten slots, and a filter output can be read only once, so
    // the atlas is split into ten. That also explains the ten slot overlays counted above, plus
    // one for the block.
    EXPECT_TRUE(text.contains(QStringLiteral("repeatlast=1,split=10[vd_dynamiced_0_a0]")));
    EXPECT_FALSE(text.contains(QStringLiteral("mask_0")));
}

TEST(VideoDynamicGraphTest, UnusableListsLabelsAndRangesAreRefused) {
    using Case = R::RenderError::Case;
    const VideoDynamicOverlay plain = overlayAt(4, 5, firstId);
    VideoDynamicOverlay glass = plain;
    glass.style.backgroundEnabled = true;
    glass.style.backgroundMode = VideoTextBackgroundMode::blur;
    // True stands for an invalidGeometry refusal alone: no exception or another case gives false,
    // and other exception types pass through.
    const auto refused = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const R::RenderError& error) {
            return error.errorCase() == Case::invalidGeometry;
        }
        return false;
    };

    std::vector<VideoDynamicOverlay> many;
    // Each overlay gets an id of its own, so the refusal comes from the number of overlays and not
    // from duplicates.
    for (int i = 0; i < 129; ++i)
        many.push_back(overlayAt(4, 5, firstId)), many.back().id = QUuid::createUuid();
    EXPECT_TRUE(refused([&] { graph(many, 3.5, 6.5); }));
    // Labels are looked up by id, so two overlays with one id could not be told apart.
    EXPECT_TRUE(refused([&] { graph({plain, plain}, 3.5, 6.5); }));
    Labels noMask({glass});
    noMask.masks.clear();
    EXPECT_TRUE(refused([&] { graph({glass}, 3.5, 6.5, noMask); }));
    // The glass overlay is a copy of this one with the same id, so its atlas and plate labels
    // still match, and the absent mask does not matter without glass.
    EXPECT_NO_THROW(graph({plain}, 3.5, 6.5, noMask));
    Labels noAtlas({plain});
    noAtlas.atlases.clear();
    EXPECT_TRUE(refused([&] { graph({plain}, 3.5, 6.5, noAtlas); }));
    // An output label must not be empty, hold a space or hyphen, run past 120 characters or repeat
    // the input label. The last check of this test accepts exactly 120.
    for (const QString& label :
         {QStringLiteral("a b"), QStringLiteral("a-b"), QString(), QString(121, u'a'), in}) {
        EXPECT_TRUE(refused([&] { graph({plain}, 3.5, 6.5, Labels({plain}), in, label); }))
            << label.toStdString();
    }
    Labels spaced({plain});
    // Input labels obey the same character rule as the output label.
    spaced.plates.begin()->second = QStringLiteral("plate 0");
    EXPECT_TRUE(refused([&] { graph({plain}, 3.5, 6.5, spaced); }));
    // A range of no length and a start that is not a number are refused, unlike a valid range
    // without overlays, which gives the null filter.
    EXPECT_TRUE(refused([&] { graph({plain}, 6.5, 6.5); }));
    EXPECT_TRUE(refused([&] { graph({plain}, NAN, 6.5); }));
    EXPECT_NO_THROW(graph({plain}, 3.5, 6.5, Labels({plain}), in, QString(120, u'a')));
}

} // namespace
} // namespace morvane
