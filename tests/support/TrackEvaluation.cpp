/*
 * Measures how well the blur tracking service follows a subject through clips whose true positions
 * are marked in data files. load reads a track, makes or finds its clip and lists the clip's frame
 * times; follow runs the service from the first mark to the last and times it; score compares the
 * returned samples with the marks, and meetsTargets holds the result against fixed limits. Marks
 * are kept in pixels, but comparisons use coordinates normalised to the frame, with distances in
 * frame widths. Malformed data throws std::runtime_error, so the later steps can rely on what load
 * has checked.
 */
#include "support/TrackEvaluation.h"

#include "platform/JsonReader.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/PacketIndex.h"
#include "platform/vision/OpenCvThreadScope.h"
#include "support/EvaluationFiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace morvane::evaluation::tracks {
namespace {

const QString recordings = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/");

Json trackFile(const QString& name) {
    return readDataFile(QStringLiteral("tracks/") + name + QStringLiteral(".json"));
}

// The box is in pixels of the track's frame size; normalised() converts it where it is compared or
// handed to the service.
QRectF rectOf(const std::vector<double>& box) {
    if (box.size() != 4)
        throw std::runtime_error("A box is x, y, width and height");
    return {box[0], box[1], box[2], box[3]};
}

// Checked here so that a missing package is reported with its remedy, not as an ffmpeg error.
QString recording(const std::string& name) {
    const QString path = recordings + QString::fromStdString(name);
    if (!QFile::exists(path))
        throw std::runtime_error(path.toStdString() + " is missing: scripts/setup installs it");
    return path;
}

// The first shot of a recording cropped and scaled up: a close-up as a webcam films it.
QString croppedClip(const QString& name, const std::string& source, const ObjectReader& clip,
                    const QString& folder) {
    const auto frames = clip.required<std::vector<int>>("frames");
    const auto crop = clip.required<std::vector<int>>("crop");
    const auto scale = clip.required<std::vector<int>>("scale");
    if (frames.size() != 2 || crop.size() != 4 || scale.size() != 2)
        throw std::runtime_error("A cropped clip has its frames, crop and scale");
    // The data file gives the crop as x, y, width, height, while ffmpeg wants the size first: 100,
    // 50, 320, 180 becomes crop=320:180:100:50. Both ends of `frames` are included, so 0 and 99
    // keep 100 frames. Resetting the timestamps puts the first kept frame at 0, and passthrough
    // neither repeats nor drops frames, so the frame numbers in the marks stay valid.
    const QStringList arguments{
        QStringLiteral("-i"),
        recording(source),
        QStringLiteral("-vf"),
        QStringLiteral("select='between(n,%1,%2)',setpts=PTS-STARTPTS,crop=%3:%4:%5:%6,"
                       "scale=%7:%8:flags=bicubic")
            .arg(frames[0])
            .arg(frames[1])
            .arg(crop[2])
            .arg(crop[3])
            .arg(crop[0])
            .arg(crop[1])
            .arg(scale[0])
            .arg(scale[1]),
        QStringLiteral("-fps_mode"),
        QStringLiteral("passthrough"),
        QStringLiteral("-an"),
        QStringLiteral("-c:v"),
        QStringLiteral("libx264"),
        QStringLiteral("-preset"),
        QStringLiteral("veryfast"),
        QStringLiteral("-crf"),
        QStringLiteral("18"),
        QStringLiteral("-pix_fmt"),
        QStringLiteral("yuv420p")};
    // The name carries the track's name, since two tracks may crop the same recording differently.
    return made(folder, QStringLiteral("tracks-%1.mp4").arg(name),
                [&](const QString& staged) { runFfmpeg(arguments + QStringList{staged}); });
}

// A desktop picture: a panel with its menus and clock, icons with their names.
QImage desktop(const QSize& size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0x30, 0x50, 0x6f));
    sky.setColorAt(1, QColor(0x17, 0x25, 0x33));
    painter.fillRect(image.rect(), sky);
    painter.fillRect(QRect(0, 0, size.width(), 28), QColor(0x20, 0x20, 0x22));
    painter.setPen(Qt::white);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    painter.drawText(QPoint(12, 19), QStringLiteral("Приложения    Места    Система"));
    painter.drawText(QPoint(size.width() - 70, 19), QStringLiteral("12:30"));
    const QStringList icons{QStringLiteral("Документы"), QStringLiteral("Загрузки"),
                            QStringLiteral("Корзина"), QStringLiteral("Фото 2024")};
    // Icons stand 96 pixels apart with their names below: the second covers rows 156 to 203, its
    // name starts at 207 and the next icon at 252. The pen is switched on each pass because the
    // shape has no outline but the text needs one.
    for (int i = 0; i < icons.size(); ++i) {
        const QRect icon(34, 60 + i * 96, 48, 48);
        painter.setBrush(QColor(0xd0, 0xd8, 0xe0));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(icon, 6, 6);
        painter.setPen(Qt::white);
        painter.drawText(QRect(10, icon.bottom() + 4, 96, 20), Qt::AlignHCenter, icons[i]);
    }
    return image;
}

// A window of the desktop's style: a title bar with its buttons, a tool bar and lines of text.
QImage window(const QSize& size, const QString& title, const QStringList& lines) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRect(0, 0, size.width(), 30), QColor(0x3b, 0x3f, 0x45));
    painter.setPen(Qt::white);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    painter.drawText(QPoint(12, 20), title);
    // The buttons are placed from the right edge inwards, so the first, the red one, is the
    // outermost.
    for (int i = 0; i < 3; ++i) {
        painter.setBrush(i == 0 ? QColor(0xe0, 0x50, 0x40) : QColor(0x90, 0x94, 0x9a));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPoint(size.width() - 16 - i * 22, 15), 6, 6);
    }
    painter.fillRect(QRect(0, 30, size.width(), 28), QColor(0xec, 0xee, 0xf0));
    // No pen has been set since the title buttons, so these shapes have no outline either.
    for (int i = 0; i < 5; ++i) {
        painter.setBrush(QColor(0xb8, 0xc0, 0xc8));
        painter.drawRoundedRect(QRect(10 + i * 30, 35, 22, 18), 3, 3);
    }
    painter.setPen(QColor(0x22, 0x22, 0x22));
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(QPoint(16, 82 + i * 20), lines[i]);
    painter.setPen(QColor(0xc0, 0xc4, 0xc8));
    painter.setBrush(Qt::NoBrush);
    // An outline drawn with a pen reaches one pixel beyond its rectangle at the right and bottom;
    // without the adjustment those two edges would fall outside the image.
    painter.drawRect(image.rect().adjusted(0, 0, -1, -1));
    return image;
}

// The arrow of the mouse pointer, its tip at the top left.
QImage cursor(const QSize& size) {
    // The alpha channel lets the overlay show only the arrow. The arrow is not scaled: `size` sets
    // just the canvas around it, and its points reach to x 13 and y 20, so a smaller canvas cuts
    // it off.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(1, 1);
    arrow.lineTo(1, 17);
    arrow.lineTo(5, 13);
    arrow.lineTo(8, 20);
    arrow.lineTo(11, 19);
    arrow.lineTo(8, 12);
    arrow.lineTo(13, 12);
    arrow.closeSubpath();
    painter.setPen(QPen(Qt::white, 1.2));
    painter.setBrush(Qt::black);
    painter.drawPath(arrow);
    return image;
}

// An ffmpeg expression of t: the coordinate `axis` (1: x, 2: y) of a path of (seconds, x, y)
// points, straight between them and held after the last.
QString pathExpression(const std::vector<std::vector<double>>& path, int axis) {
    // The expression grows from the last point back to the first, each step wrapping what follows
    // as its "else" branch. The path needs at least one point, and a single point gives a
    // constant.
    QString expression = QString::number(path.back()[std::size_t(axis)]);
    for (std::size_t i = path.size() - 1; i-- > 0;) {
        const auto& a = path[i];
        const auto& b = path[i + 1];
        // Points (0, 10) and (2, 50) give if(lt(t,2),10+(40)*(t-0)/2,50): 30 at one second, 50
        // from two seconds on. The brackets around the difference keep the expression valid when
        // it is negative. The points have to be in order of time, because the first comparison
        // that holds decides.
        expression = QStringLiteral("if(lt(t,%1),%2+(%3)*(t-%4)/%5,%6)")
                         .arg(b[0])
                         .arg(a[std::size_t(axis)])
                         .arg(b[std::size_t(axis)] - a[std::size_t(axis)])
                         .arg(a[0])
                         .arg(b[0] - a[0])
                         .arg(expression);
    }
    return expression;
}

std::vector<std::vector<double>> pathOf(const ObjectReader& part) {
    return part.required<std::vector<std::vector<double>>>("path");
}

QSize sizeOf(const std::vector<int>& size) {
    if (size.size() != 2)
        throw std::runtime_error("A size is a width and a height");
    return {size[0], size[1]};
}

// The screencast of the recipe: two windows of one style on a desktop, the first dragged along
// its path, the cursor on its own.
QString screencast(const QString& recipeName, const QString& folder) {
    // The recipe's name is used as it stands; unlike trackFile, nothing is appended to it.
    const Json recipe = readDataFile(QStringLiteral("tracks/") + recipeName);
    const ObjectReader reader(recipe);
    const QSize size = sizeOf(reader.required<std::vector<int>>("size"));
    const int rate = reader.required<int>("rate");
    const double seconds = reader.required<double>("seconds");
    const ObjectReader moved(recipe.at("window"));
    const ObjectReader still(recipe.at("lookAlike"));
    const ObjectReader pointer(recipe.at("cursor"));
    const auto stillAt = still.required<std::vector<int>>("at");

    // Each picture is drawn only when it is not kept yet.
    const auto saved = [&](const std::function<QImage()>& draw, const QString& name) {
        return made(folder, QStringLiteral("tracks-screencast-%1.png").arg(name),
                    [&](const QString& staged) {
                        if (!draw().save(staged))
                            throw std::runtime_error("Cannot write " + staged.toStdString());
                    });
    };
    const QString background = saved([&] { return desktop(size); }, QStringLiteral("desktop"));
    // This window never moves. It shares the style of the dragged one and differs in title, text
    // and the size given by the recipe, so the tracker has something to confuse its subject with.
    const QString lookAlike = saved(
        [&] {
            return window(sizeOf(still.required<std::vector<int>>("size")),
                          QStringLiteral("Заметки.txt — Редактор"),
                          {QStringLiteral("Купить: хлеб, молоко, кофе"),
                           QStringLiteral("Позвонить в сервис до пятницы"),
                           QStringLiteral("Meeting notes: budget, hiring, Q3 plan"),
                           QStringLiteral("Пароль от Wi-Fi спросить у Ольги"),
                           QStringLiteral("Draft: reply to the landlord"),
                           QStringLiteral("Книги: «Мастер и Маргарита», «Пикник»")});
        },
        QStringLiteral("notes"));
    const QString dragged = saved(
        [&] {
            return window(sizeOf(moved.required<std::vector<int>>("size")),
                          QStringLiteral("Отчёт за квартал.odt — Редактор"),
                          {QStringLiteral("Квартальный отчёт отдела продаж"),
                           QStringLiteral("Выручка выросла на 12 % к прошлому году."),
                           QStringLiteral("Revenue grew 12 % year over year."),
                           QStringLiteral("Новые клиенты: 48, ушедшие: 7."),
                           QStringLiteral("Next steps: expand the northern region."),
                           QStringLiteral("Подготовил: отдел аналитики")});
        },
        QStringLiteral("report"));
    const QString arrow =
        saved([&] { return cursor(sizeOf(pointer.required<std::vector<int>>("size"))); },
              QStringLiteral("cursor"));

    const auto windowPath = pathOf(moved);
    const auto cursorPath = pathOf(pointer);
    // The order of the overlays is the stacking order: desktop, still window, dragged window,
    // cursor. The dragged window can therefore cover the still one, and the cursor stays on top of
    // both. The path expressions are quoted because their commas would otherwise end the filter,
    // and eval=frame computes them anew for each frame.
    const QString graph =
        QStringLiteral("[0:v][1:v]overlay=%1:%2[a];[a][2:v]overlay=x='%3':y='%4':eval=frame[b];"
                       "[b][3:v]overlay=x='%5':y='%6':eval=frame,format=yuv420p")
            .arg(stillAt.at(0))
            .arg(stillAt.at(1))
            .arg(pathExpression(windowPath, 1), pathExpression(windowPath, 2),
                 pathExpression(cursorPath, 1), pathExpression(cursorPath, 2));
    QStringList arguments;
    // The inputs have to come in the order in which the graph numbers them, 0 to 3. Looping turns
    // each still picture into an endless stream, so only the -t of the output ends the clip.
    for (const QString& input : {background, lookAlike, dragged, arrow})
        arguments << QStringLiteral("-loop") << QStringLiteral("1") << QStringLiteral("-framerate")
                  << QString::number(rate) << QStringLiteral("-i") << input;
    arguments << QStringLiteral("-filter_complex") << graph << QStringLiteral("-t")
              << QString::number(seconds) << QStringLiteral("-c:v") << QStringLiteral("libx264")
              << QStringLiteral("-preset") << QStringLiteral("veryfast") << QStringLiteral("-crf")
              << QStringLiteral("18") << QStringLiteral("-g") << QStringLiteral("250");
    return made(folder, QStringLiteral("tracks-screencast.mp4"),
                [&](const QString& staged) { runFfmpeg(arguments + QStringList{staged}); });
}

// A "made" recipe takes precedence over a recording, and a recording without a crop is used in
// place, with nothing written to the folder.
QString clipOf(const QString& name, const Json& clip, const QString& folder) {
    const ObjectReader reader(clip);
    if (const auto recipe = reader.optional<std::string>("made"))
        return screencast(QString::fromStdString(*recipe), folder);
    const auto source = reader.required<std::string>("recording");
    if (reader.has("crop"))
        return croppedClip(name, source, reader, folder);
    return recording(source);
}

std::vector<double> frameTimesOf(const QString& clip) {
    const av::MediaAsset asset = av::MediaAsset::open(clip);
    const av::MediaTrack* video = asset.firstVideoTrack();
    if (!video)
        throw std::runtime_error(clip.toStdString() + " has no picture");
    // Mark::frame is an index into this list, and sampleAt takes the next entry as the moment a
    // frame gives way, so the entries have to be in display order.
    const auto index = av::PacketIndex::load(clip, video->streamIndex);
    std::vector<double> times;
    for (const auto& entry : index->entries())
        times.push_back(index->seconds(entry.pts));
    return times;
}

Mark::Seen seenOf(const std::string& seen) {
    if (seen == "visible")
        return Mark::Seen::visible;
    if (seen == "hidden")
        return Mark::Seen::hidden;
    if (seen == "gone")
        return Mark::Seen::gone;
    // An unknown word throws, so that a typing error in a data file cannot quietly change the
    // score.
    throw std::runtime_error("A subject is visible, hidden or gone, not " + seen);
}

QRectF normalised(const QRectF& box, const QSize& size) {
    return {box.x() / size.width(), box.y() / size.height(), box.width() / size.width(),
            box.height() / size.height()};
}

// The distance between two normalised centres in frame widths.
double widths(const QPointF& a, const QPointF& b, const QSize& size) {
    // Normalised y counts in frame heights, so it is converted to widths: 0.1 apart vertically in
    // a 640×480 frame is 0.1 * 480 / 640 = 0.075.
    return std::hypot(a.x() - b.x(), (a.y() - b.y()) * size.height() / size.width());
}

// Only the centre counts; the size of the sample's box is not compared.
bool isOn(const ReframeSample& sample, const QRectF& subject, const QSize& size) {
    return widths(QPointF(sample.centerX, sample.centerY), subject.center(), size) <=
           centreTolerance;
}

} // namespace

double Track::time(const Mark& mark) const {
    // at() throws for a frame outside the clip; load checks just the last mark in advance.
    return frameTimes.at(std::size_t(mark.frame));
}

// The true position at any time, in normalised coordinates. It is empty before the first mark,
// after the last one and wherever a neighbouring mark has no box. The marks have to be in order of
// time, since the first one later than `t` closes the interval.
std::optional<QRectF> Track::subjectAt(double t) const {
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const double at = time(marks[i]);
        // A time on a mark uses that mark alone, so a subject that has just come back has a
        // position although the mark before it has none.
        if (std::abs(at - t) < 1e-6)
            return marks[i].box ? std::optional(normalised(*marks[i].box, size)) : std::nullopt;
        if (at > t) {
            // Hidden marks do carry a box, so positions are interpolated through an occlusion;
            // only a subject that is gone breaks the line.
            if (i == 0 || !marks[i].box || !marks[i - 1].box)
                return std::nullopt;
            const double before = time(marks[i - 1]);
            // With marks at 1 s and 3 s, a time of 1.5 s gives u = 0.25, and an x going from 0.2
            // to 0.6 is then 0.3.
            const double u = (t - before) / (at - before);
            const QRectF a = normalised(*marks[i - 1].box, size);
            const QRectF b = normalised(*marks[i].box, size);
            return QRectF(a.x() + u * (b.x() - a.x()), a.y() + u * (b.y() - a.y()),
                          a.width() + u * (b.width() - a.width()),
                          a.height() + u * (b.height() - a.height()));
        }
    }
    return std::nullopt;
}

// Finds the first sample taken while the mark's frame is on screen, or null when there is none.
// The samples have to be sorted by time, and the pointer is valid only as long as their vector is
// unchanged.
const ReframeSample* sampleAt(const Track& track, const std::vector<ReframeSample>& samples,
                              const Mark& mark) {
    const double shown = track.time(mark);
    const std::size_t next = std::size_t(mark.frame) + 1;
    // The last frame of the clip has no successor, so a sample at any later time still belongs to
    // it.
    const double hidden = next < track.frameTimes.size() ? track.frameTimes[next]
                                                         : std::numeric_limits<double>::infinity();
    // A frame shown from 0.2 s to 0.267 s can hold samples at 0.2 and 0.233, and the earlier one
    // is taken. The small margin at both ends absorbs rounding, so a sample meant for the next
    // frame is not counted here.
    const auto found =
        std::lower_bound(samples.begin(), samples.end(), shown - 1e-6,
                         [](const ReframeSample& sample, double t) { return sample.time < t; });
    return found != samples.end() && found->time < hidden - 1e-6 ? &*found : nullptr;
}

QStringList names() {
    QStringList found;
    for (const QString& name : dataFileNames(QStringLiteral("tracks"))) {
        // Recipes are kept in the same folder, so the "marks" key is what tells a track from other
        // data.
        if (trackFile(name).contains("marks"))
            found << name;
    }
    return found;
}

Track load(const QString& name, const QString& folder) {
    const Json json = trackFile(name);
    const ObjectReader reader(json);
    Track track;
    track.name = name;
    track.size = sizeOf(reader.required<std::vector<int>>("size"));
    track.clip = clipOf(name, json.at("clip"), folder);
    for (const Json& item : json.at("marks")) {
        const ObjectReader mark(item);
        Mark read;
        read.frame = mark.required<int>("frame");
        read.seen = seenOf(mark.required<std::string>("seen"));
        if (const auto box = mark.optional<std::vector<double>>("box"))
            read.box = rectOf(*box);
        // The equality catches both errors at once: a subject that is gone but has a box, and a
        // visible or hidden one without. score and follow dereference the box of visible marks
        // without testing it.
        if ((read.seen == Mark::Seen::gone) == read.box.has_value())
            throw std::runtime_error("A mark has a box unless its subject is gone");
        track.marks.push_back(read);
    }
    // follow starts the tracker on the first mark's box, so that mark has to show the subject.
    if (track.marks.empty() || track.marks.front().seen != Mark::Seen::visible)
        throw std::runtime_error("A track starts where its subject is seen");
    track.frameTimes = frameTimesOf(track.clip);
    // Needs the frame times, hence after the clip is made. Testing only the last mark is enough
    // when the marks are in order of frames.
    if (std::size_t(track.marks.back().frame) >= track.frameTimes.size())
        throw std::runtime_error("A mark lies past the clip's end");
    return track;
}

Run follow(const Track& track, const VideoBlurTrackingService& service) {
    const Mark& first = track.marks.front();
    const Mark& last = track.marks.back();
    const double start = track.time(first);
    const std::size_t lastFrame = std::size_t(last.frame);
    // The region ends halfway to the next frame, so the last marked frame is inside it and the one
    // after is not: with frames at 2.00 s and 2.04 s it ends at 2.02 s. At the end of the clip a
    // millisecond is added instead, which also keeps a track with a single mark from having an
    // empty region.
    const double end = lastFrame + 1 < track.frameTimes.size()
                           ? 0.5 * (track.frameTimes[lastFrame] + track.frameTimes[lastFrame + 1])
                           : track.frameTimes[lastFrame] + 0.001;
    VideoBlurTrackingService::Request request;
    request.url = track.clip;
    request.region.start = start;
    request.region.end = end;
    request.region.box = SubjectBox::fromRect(normalised(*first.box, track.size));
    request.from = start;
    request.sourceWidth = track.size.width();
    request.sourceHeight = track.size.height();
    // As the blur regions ask: canvas frames 30 times a second (a frame shown over several of
    // those times is followed at each), the canvas 960 pixels at most.
    request.analysisFrameRate = 30;
    request.maximumDimension = 960;
    request.cameraFraming = false;
    // OpenCV on one thread: the same answers on every run, whatever the machine's load.
    const vision::OpenCvThreadScope oneThread;
    QElapsedTimer clock;
    std::vector<double> stepEnds;
    // The callback refers to the local clock and list, so both have to outlive the call to track.
    request.onFrame = [&](const ObjectTracker::SteppedFrame&) {
        stepEnds.push_back(double(clock.nsecsElapsed()) * 1e-9);
    };
    // Started once the request is complete, so that preparing it is not timed.
    clock.start();
    const VideoBlurRegion tracked = service.track(request, {}, {});
    Run run;
    run.seconds = double(clock.nsecsElapsed()) * 1e-9;
    // The mean gap between the ends of consecutive steps leaves out whatever comes before the
    // first step ends: ends at 1.0, 1.1 and 1.2 s give 0.1 s. A single step has no gap, so the
    // default value stays.
    if (stepEnds.size() > 1)
        run.stepSeconds = (stepEnds.back() - stepEnds.front()) / double(stepEnds.size() - 1);
    // A result without samples becomes an empty list, which score treats as a subject missed at
    // each visible mark.
    run.samples = tracked.samples ? tracked.samples->vector() : std::vector<ReframeSample>{};
    return run;
}

// Visible marks are judged by distance and confidence; hidden and gone ones only by whether the
// tracker admits that it is unsure. A second pass over the marks then measures how quickly the
// subject is found again.
Score score(const Track& track, const std::vector<ReframeSample>& samples) {
    Score result;
    int visible = 0;
    int within = 0;
    int confident = 0;
    int unseen = 0;
    int unsure = 0;
    for (const Mark& mark : track.marks) {
        const ReframeSample* sample = sampleAt(track, samples, mark);
        if (mark.seen != Mark::Seen::visible) {
            ++unseen;
            // Having no sample counts as unsure too, since the tracker then claims no position.
            unsure += !sample || !sample->confident;
            continue;
        }
        ++visible;
        const QRectF subject = normalised(*mark.box, track.size);
        // A missing sample is an infinite error, not a skipped one. It lowers the share within
        // tolerance and makes the mean and the maximum infinite.
        const double error =
            sample ? widths(QPointF(sample->centerX, sample->centerY), subject.center(), track.size)
                   : std::numeric_limits<double>::infinity();
        result.errors.push_back(error);
        within += error <= centreTolerance;
        confident += sample && sample->confident;
        // Being far off counts as astray only when the tracker is confident; an unsure sample
        // costs confidence alone.
        result.astray += sample && sample->confident && error > astrayDistance;
    }
    std::vector<double> sorted = result.errors;
    std::sort(sorted.begin(), sorted.end());
    if (!sorted.empty()) {
        double sum = 0;
        for (const double error : sorted)
            sum += error;
        result.meanError = sum / double(sorted.size());
        // The index is rounded down: of 20 errors it takes sorted[18], the second largest, and of
        // 10 the largest.
        result.p90Error = sorted[std::min(sorted.size() - 1, std::size_t(0.9 * sorted.size()))];
        result.maxError = sorted.back();
    }
    result.within = visible ? double(within) / visible : 0;
    result.confident = visible ? double(confident) / visible : 0;
    // Without hidden or gone marks the share stays unset, and meetsTargets skips that limit.
    if (unseen)
        result.unsure = double(unsure) / unseen;

    // Each occlusion the subject comes back from ends at the first visible mark after it.
    for (std::size_t i = 1; i < track.marks.size(); ++i) {
        // Only a change from unseen to visible counts, so the marks visible, hidden, gone, visible
        // make one occlusion, and one that lasts to the final mark makes none.
        if (track.marks[i].seen != Mark::Seen::visible ||
            track.marks[i - 1].seen == Mark::Seen::visible)
            continue;
        const double back = track.time(track.marks[i]);
        double refound = std::numeric_limits<double>::infinity();
        // The search runs on to the last sample, not just to the next mark. With the subject back
        // at 4.0 s and the first confident sample on it at 4.3 s, the result is 0.3 s.
        for (const ReframeSample& sample : samples) {
            if (sample.time < back - 1e-6 || !sample.confident)
                continue;
            // Samples at times without a known position are passed over, so they count neither as
            // found nor as lost.
            const auto subject = track.subjectAt(sample.time);
            if (subject && isOn(sample, *subject, track.size)) {
                refound = sample.time - back;
                break;
            }
        }
        // A subject that is not found again leaves infinity here, which no finite limit in
        // meetsTargets accepts.
        result.refinding.push_back(refound);
    }
    return result;
}

// All limits have to hold together; a single confident stray is enough to fail. A track without
// occlusions has an empty refinding list, for which all_of is true.
bool Score::meetsTargets() const {
    return within >= leastShareWithin && confident >= leastShareConfident &&
           (!unsure || *unsure >= leastShareUnsure) && astray == 0 &&
           std::all_of(refinding.begin(), refinding.end(),
                       [](double seconds) { return seconds <= longestRefinding; });
}

} // namespace morvane::evaluation::tracks
