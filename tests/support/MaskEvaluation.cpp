/*
 * Makes test videos whose right masks are known, builds the analysis requests for them and scores
 * the masks that come back. The login screencast is drawn from one list of text lines, which also
 * yields its ink picture and word boxes; the head on the wall is composed twice with the same
 * motion, once as video and once as truth pictures. Faces marked by hand in a data file are the
 * third source. The scores treat a mask pixel as set from 128 up, and requests give boxes as
 * fractions of the frame, so pixel boxes are divided by its size on the way in.
 */
#include "support/MaskEvaluation.h"

#include "platform/Json.h"
#include "platform/JsonReader.h"
#include "platform/av/VideoFrameReader.h"
#include "support/EvaluationFiles.h"
#include "tracking/BlurMaskPlacement.h"
#include "tracking/DecodedMask.h"
#include "tracking/render/VideoBlurMaskAnalysisService.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace morvane::evaluation {
namespace {

// One line of the login form: its font, size in pixels, colour and baseline origin.
struct Label {
    const char* font;
    int size;
    const char* colour;
    int x;
    int y;
    QString text;
};

const char* const regular = "DejaVu-Sans";
const char* const bold = "DejaVu-Sans-Bold";

// The lines of the form; the second screen shows the typed password for the placeholder and no
// longer the hint under the greeting.
std::vector<Label> labels(bool typed) {
    // Both the visible screen and its ink picture are drawn from this list, and wordBoxes()
    // searches around the same coordinates, so a line moved here stays consistent everywhere. The
    // boxes and buttons in shapes() have coordinates of their own and have to be moved by hand.
    std::vector<Label> lines{
        {regular, 20, "white", 352, 102, QStringLiteral("Личный кабинет: вход")},
        {bold, 30, "#1d2733", 390, 180, QStringLiteral("Добро пожаловать!")},
        {regular, 18, "#1d2733", 390, 276, QStringLiteral("Электронная почта")},
        {regular, 20, "#1d2733", 404, 320, QStringLiteral("anna.smirnova@example.com")},
        {regular, 18, "#1d2733", 390, 376, QStringLiteral("Пароль")},
        typed ? Label{regular, 20, "#1d2733", 404, 420, QStringLiteral("Tr0mb-2024")}
              : Label{regular, 20, "#8a939e", 404, 420, QStringLiteral("Введите пароль")},
        {regular, 18, "#1d2733", 424, 478, QStringLiteral("Запомнить меня")},
        {regular, 18, "#2f6fd6", 720, 478, QStringLiteral("Забыли пароль?")},
        {bold, 20, "white", 475, 550, QStringLiteral("Войти")},
        {bold, 20, "#2f6fd6", 730, 550, QStringLiteral("Cancel")},
        {regular, 16, "#55606d", 390, 620, QStringLiteral("Version 2.4.1, help@example.com")},
    };
    if (!typed)
        lines.push_back({regular, 18, "#55606d", 390, 222, QStringLiteral("Sign in to continue")});
    return lines;
}

// The window, its title bar, the two input boxes, the check box and the two buttons.
QStringList shapes() {
    // Each shape states its fill, stroke and width in full, because convert keeps a setting for
    // all later drawing until it is changed.
    const auto shape = [](const char* fill, const char* stroke, int width, const char* draw) {
        return QStringList{QStringLiteral("-fill"),        QLatin1String(fill),
                           QStringLiteral("-stroke"),      QLatin1String(stroke),
                           QStringLiteral("-strokewidth"), QString::number(width),
                           QStringLiteral("-draw"),        QLatin1String(draw)};
    };
    // Drawn in this order, later shapes over earlier ones: the window has to come before the title
    // bar and the fields that lie on it.
    return shape("#ffffff", "#b9c1cc", 1, "roundrectangle 330,70 950,670 10,10") +
           shape("#3b4a5c", "none", 1, "rectangle 331,71 949,118") +
           shape("#f5f7fa", "#aab4c0", 1, "roundrectangle 390,290 890,334 6,6") +
           shape("#f5f7fa", "#aab4c0", 1, "roundrectangle 390,390 890,434 6,6") +
           shape("white", "#6b7785", 2, "rectangle 392,462 410,480") +
           shape("#2f6fd6", "none", 1, "roundrectangle 390,520 620,566 8,8") +
           shape("white", "#2f6fd6", 2, "roundrectangle 660,520 890,566 8,8");
}

QStringList annotations(const std::vector<Label>& lines, bool inkOnly) {
    // Clears the outline left by the last shape, which would otherwise be drawn around every
    // letter too.
    QStringList arguments{QStringLiteral("-stroke"), QStringLiteral("none")};
    for (const Label& line : lines)
        arguments << QStringLiteral("-font") << QLatin1String(line.font)
                  << QStringLiteral("-pointsize") << QString::number(line.size)
                  << QStringLiteral("-fill")
                  << (inkOnly ? QStringLiteral("white") : QLatin1String(line.colour))
                  << QStringLiteral("-annotate") << QStringLiteral("+%1+%2").arg(line.x).arg(line.y)
                  << line.text;
    return arguments;
}

// The tight boxes of the words of each line on the ink picture: the line's band split where at
// least a quarter of its size of columns holds no ink. Throws when a line does not split into its
// words, so that a change of the fonts cannot go unnoticed.
std::vector<QRect> wordBoxes(const QImage& ink, const std::vector<Label>& lines) {
    std::vector<QRect> boxes;
    for (const Label& line : lines) {
        // The band reaches one font size above the baseline and three tenths below it for
        // descenders: size 20 on baseline 102 gives rows 82 to 108.
        const int top = std::max(line.y - line.size, 0);
        const int bottom = std::min(line.y + line.size * 3 / 10, ink.height() - 1);
        const auto columnInk = [&](int x) {
            for (int y = top; y <= bottom; ++y)
                if (ink.constScanLine(y)[x] > 0)
                    return true;
            return false;
        };
        // 0.24 of the font size, rounded up: size 20 gives 144 / 25 = 5 columns, size 30 gives 204
        // / 25 = 8. A narrower blank counts as the space between letters.
        const int gap = (line.size * 6 + 24) / 25;
        std::vector<std::pair<int, int>> runs;
        int blank = 0;
        // Starts 4 columns early for ink that reaches left of the origin. Stops after a blank of
        // twice the font size, because another line may share the baseline: the label at 424 and
        // the link at 720 both stand on 478, and at size 18 the scan ends 36 blank columns after
        // the first one's ink.
        for (int x = std::max(line.x - 4, 0); x < ink.width() && blank < 2 * line.size; ++x) {
            if (!columnInk(x)) {
                ++blank;
                continue;
            }
            // The first inked column, or one after a wide enough blank, opens a new run; any other
            // column only stretches the current run to itself.
            if (runs.empty() || blank >= gap)
                runs.emplace_back(x, x);
            runs.back().second = x;
            blank = 0;
        }
        const qsizetype words = line.text.split(u' ', Qt::SkipEmptyParts).size();
        if (qsizetype(runs.size()) != words)
            throw std::runtime_error("the words of \"" + line.text.toStdString() +
                                     "\" cannot be told apart on the drawn screen");
        for (const auto& [left, right] : runs) {
            // Starts inside out and closes in on the ink. A run's columns were found by ink in
            // this same band, so at least one row is always met and the box is never left
            // reversed.
            int first = bottom;
            int last = top;
            for (int y = top; y <= bottom; ++y)
                for (int x = left; x <= right; ++x)
                    if (ink.constScanLine(y)[x] > 0) {
                        first = std::min(first, y);
                        last = std::max(last, y);
                    }
            boxes.emplace_back(QPoint(left, first), QPoint(right, last));
        }
    }
    return boxes;
}

// The screen and its ink as PNGs in the folder, and the screen's truth.
Screencast::Screen screen(const QString& folder, bool typed, QString& picture) {
    const QString name = typed ? QStringLiteral("typed") : QStringLiteral("placeholder");
    picture = made(folder, QStringLiteral("login-%1.png").arg(name), [&](const QString& staged) {
        runProgram(QStringLiteral("convert"),
                   QStringList{QStringLiteral("-size"), QStringLiteral("1280x720"),
                               QStringLiteral("xc:#dfe4ea")} +
                       shapes() + annotations(labels(typed), false) + QStringList{staged});
    });
    const QString inkFile =
        made(folder, QStringLiteral("login-%1-ink.png").arg(name), [&](const QString& staged) {
            // The same text at the same places, white on black and without the shapes, so that
            // whatever is not black belongs to a letter. Drawing the form here as well would make
            // its borders count as ink.
            runProgram(QStringLiteral("convert"),
                       QStringList{QStringLiteral("-size"), QStringLiteral("1280x720"),
                                   QStringLiteral("xc:black")} +
                           annotations(labels(typed), true) +
                           QStringList{QStringLiteral("-colorspace"), QStringLiteral("Gray"),
                                       QStringLiteral("PNG8:") + staged});
        });
    Screencast::Screen result;
    result.glyphs = QImage(inkFile).convertToFormat(QImage::Format_Grayscale8);
    // A picture that could not be loaded has the size 0x0 and so is caught here as well.
    if (result.glyphs.size() != QSize(1280, 720))
        throw std::runtime_error("the ink of the login screen cannot be read");
    result.words = wordBoxes(result.glyphs, labels(typed));
    return result;
}

} // namespace

// Lays a stored mask over its box in a picture of the whole frame, black elsewhere, so that it can
// be compared with a truth pixel by pixel. A mask that decodes to nothing leaves the frame all
// black, which then scores as nothing covered.
QImage placedMask(const QByteArray& png, const QRectF& box, QSize frame) {
    QImage placed(frame, QImage::Format_Grayscale8);
    // A new QImage holds undefined bytes, so it has to be cleared before a mask is drawn on part
    // of it.
    placed.fill(0);
    const QImage mask = decodedMask(png);
    if (!mask.isNull())
        BlurMaskPlacement::draw(placed, box, box, mask);
    return placed;
}

Screencast loginScreencast(const QString& folder) {
    Screencast cast;
    cast.size = QSize(1280, 720);
    // The window drawn by shapes(), from 330,70 to 950,670 with both corners included: 950 - 330 +
    // 1 = 621 wide and 670 - 70 + 1 = 601 high.
    cast.form = QRect(330, 70, 621, 601);
    QString placeholder;
    QString typed;
    cast.before = screen(folder, false, placeholder);
    cast.after = screen(folder, true, typed);
    const QString pointer =
        made(folder, QStringLiteral("login-pointer.png"), [](const QString& staged) {
            runProgram(QStringLiteral("convert"),
                       {QStringLiteral("-size"), QStringLiteral("14x22"), QStringLiteral("xc:none"),
                        QStringLiteral("-fill"), QStringLiteral("black"), QStringLiteral("-stroke"),
                        QStringLiteral("white"), QStringLiteral("-strokewidth"),
                        QStringLiteral("1"), QStringLiteral("-draw"),
                        QStringLiteral("polygon 1,1 1,18 5,14 8,21 11,20 8,13 13,13"), staged});
        });
    // The pointer sweeps from side to side every 2.4 s while it goes down the form, over every
    // line, box and button.
    cast.video = made(folder, QStringLiteral("login-screencast.mp4"), [&](const QString& staged) {
        // Each screen a still of 3 s at 10 frames a second.
        const auto still = [](const QString& picture) {
            return QStringList{QStringLiteral("-loop"),      QStringLiteral("1"),
                               QStringLiteral("-framerate"), QStringLiteral("10"),
                               QStringLiteral("-t"),         QStringLiteral("3"),
                               QStringLiteral("-i"),         picture};
        };
        // The two stills follow each other for 6 s in all, with the change of screen at 3 s. The
        // pointer's x swings between 370 and 910, starting from 640 at t = 0, while y runs from 90
        // towards 650. The pointer is not part of the ink pictures, so the truth of a screen is
        // the same wherever the pointer stands.
        runFfmpeg(still(placeholder) + still(typed) +
                  QStringList{QStringLiteral("-i"), pointer, QStringLiteral("-filter_complex"),
                              QStringLiteral("[0][1]concat=n=2:v=1:a=0[screen];"
                                             "[screen][2]overlay="
                                             "x='trunc(370+540*(0.5+0.5*sin(2*PI*t/2.4)))':"
                                             "y='trunc(90+560*t/6)',format=yuv420p"),
                              QStringLiteral("-r"), QStringLiteral("10"), QStringLiteral("-c:v"),
                              QStringLiteral("libx264"), QStringLiteral("-preset"),
                              QStringLiteral("veryfast"), QStringLiteral("-crf"),
                              QStringLiteral("18"), QStringLiteral("-g"), QStringLiteral("30"),
                              staged});
    });
    return cast;
}

VideoBlurMaskAnalysisService::Request formRequest(const Screencast& cast) {
    VideoBlurMaskAnalysisService::Request request;
    request.url = cast.video;
    request.region.end = cast.duration;
    request.region.mode = VideoBlurMode::text;
    // Converted to floating point first, since dividing the whole numbers would give 0: 330 / 1280
    // has to become about 0.258 and 70 / 720 about 0.097.
    const QRectF form(cast.form);
    request.region.box = {form.x() / cast.size.width(), form.y() / cast.size.height(),
                          form.width() / cast.size.width(), form.height() / cast.size.height()};
    request.sourceWidth = cast.size.width();
    request.sourceHeight = cast.size.height();
    return request;
}

// Gives two shares: how much of the ink in the box is masked, and how much of the mask lies
// outside every word box. With 200 ink pixels of which 190 are masked, and 400 masked pixels of
// which 100 are off the words, that is 0.95 and 0.25. The ink picture is read at the coordinates
// of the placed mask, so both must cover the same frame.
TextMaskScore textScore(const QImage& placed, const Screencast::Screen& screen, const QRect& box) {
    const QRect area = box.intersected(placed.rect());
    std::int64_t glyphs = 0;
    std::int64_t covered = 0;
    std::int64_t masked = 0;
    std::int64_t outside = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* mask = placed.constScanLine(y);
        const uchar* ink = screen.glyphs.constScanLine(y);
        for (int x = area.left(); x <= area.right(); ++x) {
            const bool isMasked = mask[x] >= 128;
            if (ink[x] >= 128) {
                ++glyphs;
                covered += isMasked;
            }
            // Only masked pixels can count as outside. The test is against whole word boxes, so a
            // mask that fills the gaps between the letters of a word costs nothing, while one that
            // joins two words does.
            if (!isMasked)
                continue;
            ++masked;
            const QPoint at(x, y);
            outside += std::none_of(screen.words.begin(), screen.words.end(),
                                    [&](const QRect& word) { return word.contains(at); });
        }
    }
    // With no ink the first share is 0, and with no mask the second is 0. An empty mask therefore
    // looks perfect by the second figure alone; the two have to be read together.
    return {glyphs ? double(covered) / double(glyphs) : 0,
            masked ? double(outside) / double(masked) : 0};
}

// Reads the hand-drawn outlines. The video and its size stand once at the top of the data and are
// copied into every face, so each face can be scored alone; name, frame and polygon belong to the
// single entry. The polygon points are used as pixels of that frame size.
std::vector<MarkedFace> megamindFaces() {
    const Json json = readDataFile(QStringLiteral("masks/megamind-faces.json"));
    std::vector<MarkedFace> faces;
    for (const Json& entry : json.at("faces")) {
        MarkedFace face;
        face.name = QString::fromStdString(entry.at("name").get<std::string>());
        face.file = QString::fromStdString(json.at("file").get<std::string>());
        face.size = QSize(json.at("width").get<int>(), json.at("height").get<int>());
        face.frame = entry.at("frame").get<int>();
        for (const Json& point : entry.at("polygon"))
            face.outline << QPointF(point.at(0).get<double>(), point.at(1).get<double>());
        faces.push_back(std::move(face));
    }
    return faces;
}

QImage HeadOnWall::truth(int frame) const {
    // ffmpeg numbers the pictures from 1 while frames count from 0: frame 0 is 001.png and frame
    // 41 is 042.png.
    const QString file =
        truthFolder + QStringLiteral("/%1.png").arg(frame + 1, 3, 10, QLatin1Char('0'));
    QImage mask = QImage(file).convertToFormat(QImage::Format_Grayscale8);
    if (mask.size() != size)
        throw std::runtime_error("the truth of the head on the wall cannot be read: " +
                                 file.toStdString());
    return mask;
}

int HeadOnWall::frameAt(double time) const {
    // The small addition keeps a time that lies exactly on a frame from falling to the one before
    // it through rounding: a product of 6.9999999999 still gives frame 7. The clamp turns a time
    // at or past the end into the last frame, for which a truth picture exists.
    return std::clamp(int(std::floor(time * rate + 1e-6)), 0, frames - 1);
}

HeadOnWall headOnWall(const QString& folder) {
    const Json json = readDataFile(QStringLiteral("masks/head-on-wall.json"));
    QPolygonF outline;
    for (const Json& point : json.at("outline"))
        outline << QPointF(point.at(0).get<double>(), point.at(1).get<double>());
    // Widened to whole pixels, since the figure, its matte and the head's place are all cut or
    // counted from this corner.
    const QRect bounds = outline.boundingRect().toAlignedRect();
    const Json& head = json.at("head");
    constexpr double shrink = 0.8;
    HeadOnWall wall;
    wall.size = QSize(640, 480);
    // The overlay's place on the first frame: its expressions at t = 0.
    const QPoint first(170, 75);
    // The head is given in pixels of the source picture, so it is first taken relative to the cut
    // and then shrunk as the overlay is: a head 50 pixels right of the cut's edge starts at 170 +
    // 40 = 210.
    wall.head = QRect(first.x() + int((head.at(0).get<int>() - bounds.x()) * shrink),
                      first.y() + int((head.at(1).get<int>() - bounds.y()) * shrink),
                      int(head.at(2).get<int>() * shrink), int(head.at(3).get<int>() * shrink));
    // The figure and its outline, cut to the outline's bounds.
    const QString still =
        made(folder, QStringLiteral("head-figure.png"), [&](const QString& staged) {
            // Converted to RGB before the cut because crop moves an odd offset to an even one in
            // formats with halved colour planes, which would shift the figure against its matte by
            // a pixel.
            runFfmpeg({QStringLiteral("-i"),
                       QString::fromStdString(json.at("file").get<std::string>()),
                       QStringLiteral("-vf"),
                       QStringLiteral("select='eq(n\\,%1)',format=rgb24,crop=%2:%3:%4:%5")
                           .arg(json.at("frame").get<int>())
                           .arg(bounds.width())
                           .arg(bounds.height())
                           .arg(bounds.x())
                           .arg(bounds.y()),
                       QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-vsync"),
                       QStringLiteral("0"), staged});
        });
    const QString matte =
        made(folder, QStringLiteral("head-matte.png"), [&](const QString& staged) {
            QString points;
            // Moved to the corner of the cut: with bounds starting at 100,60 the point 120,80 is
            // drawn at 20,20.
            for (const QPointF& point : outline)
                points += QStringLiteral(" %1,%2")
                              .arg(point.x() - bounds.x())
                              .arg(point.y() - bounds.y());
            runProgram(QStringLiteral("convert"),
                       {QStringLiteral("-size"),
                        QStringLiteral("%1x%2").arg(bounds.width()).arg(bounds.height()),
                        QStringLiteral("xc:black"), QStringLiteral("-fill"),
                        QStringLiteral("white"), QStringLiteral("-draw"),
                        QStringLiteral("polygon") + points, QStringLiteral("-colorspace"),
                        QStringLiteral("Gray"), QStringLiteral("PNG8:") + staged});
        });
    // The same overlay places the figure on the wall and its matte on black.
    const QString place = QStringLiteral("x='trunc(%1+30*sin(2*PI*t/3))':"
                                         "y='trunc(%2+6*sin(2*PI*t/2))'")
                              .arg(first.x())
                              .arg(first.y());
    // Used for the figure and the matte alike. alphamerge needs both at one size, and the truth
    // pictures have to shrink exactly as the visible figure does.
    const QString scale = QStringLiteral("scale=iw*%1:ih*%1:flags=bicubic").arg(shrink);
    wall.video = made(folder, QStringLiteral("head-on-wall.mp4"), [&](const QString& staged) {
        // The matte becomes the figure's transparency, so only what lies inside the outline
        // reaches the wall. The noise comes after the overlay and so covers wall and figure alike,
        // changing from frame to frame; a mask cannot find the figure by its lack of grain.
        runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("color=c=0xd9cfbf:s=640x480:r=25:d=6"), QStringLiteral("-i"),
                   still, QStringLiteral("-i"), matte, QStringLiteral("-filter_complex"),
                   QStringLiteral("[1]eq=gamma=1.5:brightness=0.05,%1,format=rgba[figure];"
                                  "[2]%1,format=gray[alpha];[figure][alpha]alphamerge[cut];"
                                  "[0]vignette=PI/5[wall];[wall][cut]overlay=%2,"
                                  "noise=alls=7:allf=t,format=yuv420p")
                       .arg(scale, place),
                   QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                   QStringLiteral("veryfast"), QStringLiteral("-crf"), QStringLiteral("20"),
                   QStringLiteral("-g"), QStringLiteral("50"), staged});
    });
    wall.truthFolder =
        madeFolder(folder, QStringLiteral("head-on-wall-truth"), [&](const QString& staged) {
            // The background has the size, rate and length of the wall in the video, so the
            // picture of a given number shows the matte where the figure stands in that frame. A
            // change to the motion, the rate or the length has to reach both commands. Written as
            // PNG, the truth gets no compression noise at its edges.
            runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("color=c=black:s=640x480:r=25:d=6"), QStringLiteral("-i"),
                       matte, QStringLiteral("-filter_complex"),
                       QStringLiteral("[1]%1,format=gray[figure];[0]format=gray[wall];"
                                      "[wall][figure]overlay=%2")
                           .arg(scale, place),
                       QStringLiteral("-f"), QStringLiteral("image2"),
                       staged + QStringLiteral("/%03d.png")});
        });
    return wall;
}

// Imitates a box drawn loosely by hand: a sixth of the size is added on each side and the result
// is cut to the frame. Bounds of 60x48 at 100,100 become 80x64 at 90,92.
QRectF drawnAround(const QRect& bounds, QSize frame) {
    const double dx = bounds.width() / 6.0;
    const double dy = bounds.height() / 6.0;
    return QRectF(bounds).adjusted(-dx, -dy, dx, dy).intersected(QRectF(QPointF(), frame));
}

VideoBlurMaskAnalysisService::Request headRequest(const HeadOnWall& head, const QRect& part) {
    const QSizeF size(head.size);
    const QRectF box = drawnAround(part, head.size);
    VideoBlurMaskAnalysisService::Request request;
    request.url = head.video;
    request.sourceWidth = head.size.width();
    request.sourceHeight = head.size.height();
    VideoBlurRegion& region = request.region;
    region.end = head.frames / head.rate;
    region.mode = VideoBlurMode::object;
    region.box = {box.x() / size.width(), box.y() / size.height(), box.width() / size.width(),
                  box.height() / size.height()};
    // The figure only shifts and keeps its shape, so the top left corner of its mask is enough to
    // measure how far it has moved since the first frame.
    const QPoint first = maskBounds(head.truth(0)).topLeft();
    std::vector<ReframeSample> track;
    for (int frame = 0; frame < head.frames; ++frame) {
        // The box keeps its size and its centre takes the figure's shift: if the mask's corner has
        // gone from 180,80 to 195,83, the centre is 15 further right and 3 lower. The whole figure
        // is followed even when the part asked for is smaller.
        const QPointF centre = box.center() + (maskBounds(head.truth(frame)).topLeft() - first);
        track.push_back({frame / head.rate, centre.x() / size.width(), centre.y() / size.height(),
                         true, std::nullopt});
    }
    region.samples = CowVector<ReframeSample>(std::move(track));
    return request;
}

// Compares each stored mask with the truth of the frame at its time, limited to the part that was
// asked for. The part is given as it lies on the first frame and is shifted with the figure, as
// headRequest() shifts the box. An analysis with fewer than two samples scores 0 throughout.
ObjectMaskScore headScore(const HeadOnWall& head, const VideoBlurRegion& analysed,
                          const QRect& part) {
    ObjectMaskScore score;
    if (!analysed.maskSamples || analysed.maskSamples->size() < 2)
        return {0, 0, 0};
    const auto& samples = analysed.maskSamples->vector();
    const QPoint first = maskBounds(head.truth(0)).topLeft();
    // The stored masks lie over the box, which follows the figure.
    QImage before;
    int measured = 0;
    // The last sample is left out; with at least two present, one or more is always measured and
    // the mean below has a divisor.
    for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
        const VideoBlurMaskSample& sample = samples[i];
        const QImage figure = head.truth(head.frameAt(sample.time));
        const QPoint move = maskBounds(figure).topLeft() - first;
        QImage placed(head.size, QImage::Format_Grayscale8);
        placed.fill(0);
        // A sample without a mask leaves the frame black and is scored all the same, so a lost
        // mask pulls down both the least and the mean overlap.
        if (sample.png)
            placed = placedMask(
                *sample.png,
                analysed.pixelRect(head.size.width(), head.size.height(), sample.time, false, true),
                head.size);
        QImage truth(head.size, QImage::Format_Grayscale8);
        truth.fill(0);
        // Only the truth inside the moved part is copied; the rest of the figure stays black, and
        // a mask that spills onto it loses overlap.
        const QRect inside = part.translated(move).intersected(truth.rect());
        // The painter is a temporary that ends with this statement, so the picture is finished
        // before iou() reads it.
        QPainter(&truth).drawImage(inside, figure, inside);
        const double overlap = iou(placed, truth);
        score.leastIou = std::min(score.leastIou, overlap);
        score.meanIou += overlap;
        // Flicker is taken between the masks as stored, before they are placed, so that the travel
        // of the box over the frame does not count as a change of the edge.
        const QImage stored = sample.png ? decodedMask(*sample.png) : QImage();
        if (!before.isNull() && !stored.isNull())
            score.edgeFlicker += edgeFlicker(before, stored);
        before = stored;
        ++measured;
    }
    score.meanIou /= measured;
    // Five samples make four neighbouring pairs. A pair with a missing mask adds nothing to the
    // sum but is still among the four.
    score.edgeFlicker /= std::max(measured - 1, 1);
    return score;
}

// Analyses a short stretch of the real video around the marked frame. Overlap can be judged only
// on that frame, the one with an outline, while flicker is averaged over every neighbouring pair
// of masks in the stretch.
ObjectMaskScore faceScore(const MarkedFace& face) {
    av::VideoFrameReader reader(face.file);
    const double time = reader.frame(std::size_t(face.frame)).time;
    const QRectF box = drawnAround(face.outline.boundingRect().toAlignedRect(), face.size);
    const QSizeF size(face.size);
    VideoBlurMaskAnalysisService::Request request;
    request.url = face.file;
    // Seven reference times, the fourth just after the marked frame starts.
    constexpr double length = 0.695;
    // The times are 0.695 / 7, about 0.099 s, apart. The fourth is three steps after the start, so
    // the start lies about 0.296 s before the marked frame and the fourth time falls 0.002 s after
    // it, clear of rounding at the frame's border.
    request.region.start = time - 3 * length / 7 + 0.002;
    request.region.end = request.region.start + length;
    request.region.mode = VideoBlurMode::object;
    request.region.box = {box.x() / size.width(), box.y() / size.height(),
                          box.width() / size.width(), box.height() / size.height()};
    request.sourceWidth = face.size.width();
    request.sourceHeight = face.size.height();
    const VideoBlurRegion analysed = VideoBlurMaskAnalysisService().analyze(request, {}, {});
    // The zeros also mean that the marked frame has not been scored yet: the first sample on it
    // with some overlap sets both figures, and they stay 0 when no mask meets the outline.
    ObjectMaskScore score{0, 0, 0};
    const auto& samples = analysed.maskSamples->vector();
    QImage before;
    int pairs = 0;
    for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
        const VideoBlurMaskSample& sample = samples[i];
        if (sample.png && score.leastIou == 0 &&
            reader.frameAt(sample.time).index == std::size_t(face.frame))
            score.leastIou = score.meanIou =
                iou(placedMask(*sample.png, box, face.size), outlineMask(face.outline, face.size));
        const QImage stored = sample.png ? decodedMask(*sample.png) : QImage();
        if (!before.isNull() && !stored.isNull()) {
            score.edgeFlicker += edgeFlicker(before, stored);
            ++pairs;
        }
        before = stored;
    }
    // Unlike in headScore(), only pairs with both masks present are counted here.
    score.edgeFlicker /= std::max(pairs, 1);
    return score;
}

QImage outlineMask(const QPolygonF& outline, QSize size) {
    QImage mask(size, QImage::Format_Grayscale8);
    mask.fill(0);
    QPainter painter(&mask);
    // Pixels on the edge get a grey by how much of them is covered, so the threshold of 128 takes
    // those that are about half inside or more.
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addPolygon(outline);
    path.closeSubpath();
    painter.fillPath(path, Qt::white);
    return mask;
}

// Grows a null rectangle by each set pixel; uniting with a null rectangle gives the other one, so
// the first pixel needs no special case. Pixels at 3,2 and 7,5 give a box of 5x4 at 3,2, and a
// mask with nothing set gives the null rectangle.
QRect maskBounds(const QImage& mask) {
    QRect bounds;
    for (int y = 0; y < mask.height(); ++y) {
        const uchar* line = mask.constScanLine(y);
        for (int x = 0; x < mask.width(); ++x)
            if (line[x] >= 128)
                bounds |= QRect(x, y, 1, 1);
    }
    return bounds;
}

// The shared area divided by the joint area. Two 10x10 squares shifted by 5 columns share 50
// pixels of 150, about 0.33. Two empty masks give 0, not 1, and so do masks of different sizes.
double iou(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return 0;
    std::int64_t both = 0;
    std::int64_t either = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* first = a.constScanLine(y);
        const uchar* second = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) {
            both += first[x] >= 128 && second[x] >= 128;
            either += first[x] >= 128 || second[x] >= 128;
        }
    }
    return either ? double(both) / double(either) : 0;
}

// The mean change of value, from 0 to 1, within a narrow band around the outlines of both masks. A
// hard edge that moves by one column marks two neighbouring columns, the band around them is eight
// wide and one of the eight differs, which gives 0.125. Leaving out the pixels far from an edge
// keeps the figure independent of how large the mask is.
double edgeFlicker(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return 0;
    const int width = a.width();
    const int height = a.height();
    const auto value = [](const QImage& mask, int x, int y) {
        return int(mask.constScanLine(y)[x]);
    };
    // The outline pixels of either mask: set, beside one that is not.
    std::vector<std::uint8_t> outline(std::size_t(width) * std::size_t(height), 0);
    for (const QImage* mask : {&a, &b})
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool set = value(*mask, x, y) >= 128;
                // Looks only left and up, so each border is marked once, on the pixel after the
                // change: a mask over columns 10 to 19 marks 10 and 20. The picture's own border
                // marks nothing.
                if ((x > 0 && (value(*mask, x - 1, y) >= 128) != set) ||
                    (y > 0 && (value(*mask, x, y - 1) >= 128) != set))
                    outline[std::size_t(y) * std::size_t(width) + std::size_t(x)] = 1;
            }
    constexpr int reach = 3;
    double sum = 0;
    std::int64_t count = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bool near = false;
            for (int dy = -reach; dy <= reach && !near; ++dy)
                for (int dx = -reach; dx <= reach && !near; ++dx) {
                    const int nx = x + dx;
                    const int ny = y + dy;
                    // The range is checked before the index is formed, since the window around a
                    // pixel near the border reaches outside the picture.
                    near = nx >= 0 && ny >= 0 && nx < width && ny < height &&
                           outline[std::size_t(ny) * std::size_t(width) + std::size_t(nx)];
                }
            if (!near)
                continue;
            // The full grey values are compared here, not the thresholded ones, so a soft edge
            // that only changes its shade counts in part.
            sum += std::abs(value(a, x, y) - value(b, x, y)) / 255.0;
            ++count;
        }
    return count ? sum / double(count) : 0;
}

} // namespace morvane::evaluation
