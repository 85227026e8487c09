/*
 * Runs the ffmpeg and ffprobe programs and turns their output into times, pictures and packet
 * lists. The functions go through run(), which reports a failed command as a test failure and
 * hands back empty bytes, so callers carry on with empty results instead of stopping. Frame times
 * come from the log of the showinfo filter and have mediaStart() taken off, so they count from the
 * media's start, while packet and key-frame times stay on the file's own timestamps. The two kinds
 * must not be compared without converting one of them.
 */
#include "support/FfmpegReference.h"

#include <QColorSpace>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

namespace morvane::test::FfmpegReference {
namespace {

// Blocks for up to two minutes. ADD_FAILURE marks the test as failed but does not leave it, so the
// caller still gets a value, and `errors` stays as it was. After a timeout the QProcess kills the
// program as it goes out of scope.
QByteArray run(const QString& program, const QStringList& arguments, QByteArray* errors = nullptr) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << ": "
                      << process.readAllStandardError().toStdString();
        return {};
    }
    if (errors)
        *errors = process.readAllStandardError();
    return process.readAllStandardOutput();
}

// ffprobe writes "N/A" for a time it does not have, which becomes nullopt here and not 0, a valid
// time.
std::optional<double> number(const QString& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

// The ffmpeg program counts its times from the media's start too, except that for MPEG streams
// without a seek it counts from the first of the streams a command maps; the references take
// the file's own times (-copyts) and subtract the start, the same for every command.
double mediaStart(const QString& path) {
    const QByteArray text =
        run(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
             QStringLiteral("format=start_time"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
             path});
    return number(QString::fromUtf8(text).trimmed()).value_or(0);
}

// Needs ascending times. With 0, 0.04 and 0.08, a time of 0.05 finds 0.08 as the first later one
// and gives index 1; exactly 0.04 also gives 1, as upper_bound passes equal values. An empty list
// gives 0 too, so check for frames before using it as an index.
std::size_t DecodedFrames::shownAt(double seconds) const {
    const auto after = std::upper_bound(times.begin(), times.end(), seconds);
    return after == times.begin() ? 0 : std::size_t(after - times.begin()) - 1;
}

DecodedFrames decodedFrames(const QString& path, QSize size) {
    QByteArray log;
    // One run yields both halves: pixels on standard output, times on standard error. showinfo
    // logs at level info, so a quieter level would lose the times. Passthrough keeps ffmpeg from
    // repeating or dropping frames to even out the rate, which would break the pairing of pictures
    // and log lines.
    const QByteArray pixels =
        run(QStringLiteral("ffmpeg"),
            {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("info"),
             QStringLiteral("-copyts"), QStringLiteral("-i"), path, QStringLiteral("-map"),
             QStringLiteral("0:v:0"), QStringLiteral("-vf"), QStringLiteral("showinfo"),
             QStringLiteral("-fps_mode"), QStringLiteral("passthrough"), QStringLiteral("-f"),
             QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"),
             QStringLiteral("-")},
            &log);
    DecodedFrames frames;
    // "config in time_base: 1/90000" once, then "n: 0 pts: 126000 …" per frame.
    static const QRegularExpression base(QStringLiteral("time_base: (\\d+)/(\\d+)"));
    // The space before "pts:" and the colon after it keep "pts_time:" from matching, and the dot
    // stops at a line's end, so a match stays within one frame's line. Times before zero are
    // allowed for.
    static const QRegularExpression shown(QStringLiteral("showinfo.* pts: *(-?\\d+)"));
    const QString text = QString::fromUtf8(log);
    const QRegularExpressionMatch timeBase = base.match(text);
    // Seconds per tick: at 1/90000 a pts of 126000 is 1.4 s, and in a file that starts at 1.4 s
    // that frame is shown at 0.
    const double unit = timeBase.captured(1).toDouble() / timeBase.captured(2).toDouble();
    const double start = mediaStart(path);
    for (auto match = shown.globalMatch(text); match.hasNext();)
        frames.times.push_back(match.next().captured(1).toDouble() * unit - start);
    // rgb24 has three bytes a pixel and no padding between rows: 320×240 makes 230,400 bytes.
    // ffmpeg is not asked to scale, so `size` must be the video's own size or the cuts fall in the
    // wrong places. An incomplete last frame is left out.
    const qsizetype frameBytes = qsizetype(size.width()) * size.height() * 3;
    // A QImage made from a pointer merely refers to the bytes, which go away with `pixels`, so
    // copy() gives it its own. The row length is passed because QImage otherwise expects rows
    // aligned to four bytes.
    for (qsizetype at = 0; at + frameBytes <= pixels.size(); at += frameBytes)
        frames.images.push_back(QImage(reinterpret_cast<const uchar*>(pixels.constData() + at),
                                       size.width(), size.height(), size.width() * 3,
                                       QImage::Format_RGB888)
                                    .copy());
    EXPECT_EQ(frames.times.size(), frames.images.size()) << path.toStdString();
    return frames;
}

std::vector<double> shownTimes(const QString& path) {
    QByteArray log;
    // The same log as in decodedFrames(), but the null output throws the pictures away. Both must
    // read it alike, or their times for one file would differ.
    run(QStringLiteral("ffmpeg"),
        {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("info"),
         QStringLiteral("-copyts"), QStringLiteral("-i"), path, QStringLiteral("-map"),
         QStringLiteral("0:v:0"), QStringLiteral("-vf"), QStringLiteral("showinfo"),
         QStringLiteral("-fps_mode"), QStringLiteral("passthrough"), QStringLiteral("-f"),
         QStringLiteral("null"), QStringLiteral("-")},
        &log);
    static const QRegularExpression base(QStringLiteral("time_base: (\\d+)/(\\d+)"));
    static const QRegularExpression shown(QStringLiteral("showinfo.* pts: *(-?\\d+)"));
    const QString text = QString::fromUtf8(log);
    const QRegularExpressionMatch timeBase = base.match(text);
    const double unit = timeBase.captured(1).toDouble() / timeBase.captured(2).toDouble();
    const double start = mediaStart(path);
    std::vector<double> times;
    for (auto match = shown.globalMatch(text); match.hasNext();)
        times.push_back(match.next().captured(1).toDouble() * unit - start);
    return times;
}

ShownFrame frameShownAt(const QString& path, double seconds) {
    const std::vector<double> times = shownTimes(path);
    if (times.empty()) {
        ADD_FAILURE() << "no frames in " << path.toStdString();
        return {};
    }
    // The same rule as DecodedFrames::shownAt(): with frames at 0 and 0.04, 0.03 picks 0, 0.04
    // picks 0.04, and a time before the first frame picks the first.
    const auto after = std::upper_bound(times.begin(), times.end(), seconds);
    ShownFrame frame;
    frame.time = after == times.begin() ? times.front() : *std::prev(after);
    // Under -copyts an output-side -ss is held against the file's own timestamps, so the start
    // that shownTimes() took off is added back below. A frame at 2 s in a file starting at 1.4 s
    // is sought at 3.399500. Being on the output side, the seek decodes and discards what comes
    // before, so it takes longer the later the frame is.
    QStringList arguments = {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                             QStringLiteral("error"),        QStringLiteral("-copyts"),
                             QStringLiteral("-i"),           path};
    // A hair before the frame's time, so that rounding cannot pass it; the frame before ends
    // far earlier.
    arguments << QStringLiteral("-ss")
              << QString::number(frame.time + mediaStart(path) - 0.0005, 'f', 6);
    arguments << QStringLiteral("-map") << QStringLiteral("0:v:0") << QStringLiteral("-fps_mode")
              << QStringLiteral("passthrough") << QStringLiteral("-frames:v") << QStringLiteral("1")
              << QStringLiteral("-f") << QStringLiteral("image2pipe") << QStringLiteral("-c:v")
              << QStringLiteral("png") << QStringLiteral("-pix_fmt") << QStringLiteral("rgb24")
              << QStringLiteral("-");
    QImage image;
    // If the run fails, the image stays null through the conversion while the time is still set,
    // so a caller can get a time without a picture.
    image.loadFromData(run(QStringLiteral("ffmpeg"), arguments), "PNG");
    // Plain bytes, as the other references: no colour space for a conversion to act on.
    image.setColorSpace(QColorSpace());
    frame.image = image.convertToFormat(QImage::Format_RGB888);
    return frame;
}

// Builds text and runs nothing. For the chain "hflip" and the name "x" it starts
// "extractplanes=r+g+b+a[xr][xg][xb][xa];[xr]hflip[xrout];" and goes on likewise for the other
// channels. Two parts in one graph need different names, since ffmpeg does not accept a label used
// twice.
QString eachChannel(const QString& chain, const QString& name, bool opaque) {
    QString graph = QStringLiteral("extractplanes=r+g+b+a");
    QString merged;
    for (const QChar channel : QStringLiteral("rgba"))
        graph += u'[' + name + channel + u']';
    for (const QChar channel : QStringLiteral("rgba")) {
        // The plane is a single-component picture, so c0 is its one value. The lut comes after the
        // chain, so whatever the chain does to alpha is overwritten with 255.
        const QString filters =
            opaque && channel == u'a' ? chain + QStringLiteral(",lut=c0=255") : chain;
        graph += u';' + (u'[' + name + channel + u']') + filters + u'[' + name + channel +
                 QStringLiteral("out]");
        // The planes go into the merge as inputs 0 to 3 in the order r, g, b, a. The mapping
        // 0x10200030 reads in pairs of input and plane, one pair for each output plane: 10 is
        // green, 20 blue, 00 red and 30 alpha. Changing the order of the loop means changing that
        // number.
        merged += u'[' + name + channel + QStringLiteral("out]");
    }
    // Planar RGB lists green, blue, red, alpha.
    return graph + u';' + merged + QStringLiteral("mergeplanes=0x10200030:gbrap,format=rgba");
}

QImage filteredPicture(const QString& path, const QString& graph, QSize size) {
    const QByteArray bytes =
        run(QStringLiteral("ffmpeg"),
            {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
             QStringLiteral("-i"), path, QStringLiteral("-frames:v"), QStringLiteral("1"),
             QStringLiteral("-vf"), graph, QStringLiteral("-f"), QStringLiteral("rawvideo"),
             QStringLiteral("-pix_fmt"), QStringLiteral("rgba"), QStringLiteral("-")});
    QImage image(size, QImage::Format_RGBA8888);
    // RGBA rows have four bytes a pixel and need no padding, so the raw output of one picture must
    // match the image's size exactly. Without this check a graph that gives a larger picture would
    // make the copy below write past the image; an empty output from a failed run ends here too.
    if (image.isNull() || bytes.size() != image.sizeInBytes())
        return QImage();
    std::copy(bytes.begin(), bytes.end(), image.bits());
    return image;
}

QImage frameWithMatrix(const QString& path, double seconds, const QString& matrix) {
    // Here -ss stands before -i, so ffmpeg seeks in the input and adds the start time itself:
    // `seconds` counts from the media's start and mediaStart() is not needed. The scale filter
    // does the conversion with the named matrix, in place of the one ffmpeg would choose from the
    // file's tags.
    const QByteArray png =
        run(QStringLiteral("ffmpeg"),
            {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
             QStringLiteral("-ss"), QString::number(seconds, 'f', 6), QStringLiteral("-i"), path,
             QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-vf"),
             QStringLiteral("scale=in_color_matrix=%1:out_range=full").arg(matrix),
             QStringLiteral("-f"), QStringLiteral("image2pipe"), QStringLiteral("-c:v"),
             QStringLiteral("png"), QStringLiteral("-pix_fmt"), QStringLiteral("rgba"),
             QStringLiteral("-")});
    QImage image;
    image.loadFromData(png, "PNG");
    return image.convertToFormat(QImage::Format_RGBA8888);
}

std::vector<Packet> packets(const QString& path, const QString& streams) {
    const QByteArray listing =
        run(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
             streams, QStringLiteral("-show_packets"), QStringLiteral("-show_entries"),
             QStringLiteral("packet=pts_time,dts_time,duration_time,flags"), QStringLiteral("-of"),
             QStringLiteral("csv=p=0"), path});
    std::vector<Packet> result;
    for (const QString& line : QString::fromUtf8(listing).split(u'\n', Qt::SkipEmptyParts)) {
        // pts, dts, duration, flags (ffprobe keeps its own order of the fields)
        const QStringList fields = line.split(u',');
        // A line "1.480000,1.400000,0.040000,K__" becomes pts 1.48, dts 1.4, key, duration 0.04;
        // Packet lists the key flag before the duration, hence the swapped indices. "N/A" leaves a
        // timestamp empty and makes a duration 0. Lines with fewer fields are passed over.
        if (fields.size() >= 4)
            result.push_back({number(fields[0]), number(fields[1]), fields[3].contains(u'K'),
                              number(fields[2]).value_or(0)});
    }
    return result;
}

std::vector<double> keyPacketTimes(const QString& path) {
    std::vector<double> times;
    // A key packet with neither time is left out, so the list can be shorter than the number of
    // key packets.
    for (const Packet& packet : packets(path))
        if (packet.key && (packet.pts || packet.dts))
            times.push_back(packet.pts ? *packet.pts : *packet.dts);
    // Packets arrive in file order, and with presentation and decoding times mixed that need not
    // be ascending.
    std::sort(times.begin(), times.end());
    return times;
}

std::vector<double> decodedKeyFrameTimes(const QString& path) {
    const QByteArray listing =
        run(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
             QStringLiteral("v:0"), QStringLiteral("-show_frames"), QStringLiteral("-show_entries"),
             QStringLiteral("frame=key_frame,best_effort_timestamp_time"), QStringLiteral("-of"),
             QStringLiteral("csv=p=0"), path});
    std::vector<double> times;
    for (const QString& line : QString::fromUtf8(listing).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u',');
        // A key frame reads "1,0.480000" and other frames begin with 0. One whose time is "N/A" is
        // dropped. The times are not shifted by mediaStart(), which keeps them comparable with
        // keyPacketTimes().
        if (fields.size() >= 2 && fields[0] == QStringLiteral("1"))
            if (const auto time = number(fields[1]))
                times.push_back(*time);
    }
    std::sort(times.begin(), times.end());
    return times;
}

} // namespace morvane::test::FfmpegReference
