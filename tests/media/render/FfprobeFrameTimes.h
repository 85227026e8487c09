#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace morvane::test {

// Where Debian's opencv-doc keeps its example recordings.
inline const QString opencvExamples = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/");

// The times ffprobe gives the decoded frames of the first video stream (their best-effort
// timestamps), from the media's start, sorted and distinct.
inline std::vector<double> ffprobeFrameTimes(const QString& path) {
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                 QStringLiteral("v:0"), QStringLiteral("-show_frames"),
                 QStringLiteral("-show_entries"),
                 QStringLiteral("frame=best_effort_timestamp:stream=time_base:format=start_time"),
                 QStringLiteral("-of"), QStringLiteral("json"), path});
    if (!probe.waitForFinished(120000) || probe.exitCode() != 0) {
        ADD_FAILURE() << "ffprobe failed on " << path.toStdString();
        return {};
    }
    const QJsonObject answer = QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
    const QStringList base = answer[QStringLiteral("streams")]
                                 .toArray()
                                 .at(0)[QStringLiteral("time_base")]
                                 .toString()
                                 .split(u'/');
    const double num = base.value(0).toDouble();
    const double den = base.value(1).toDouble();
    const double start =
        answer[QStringLiteral("format")][QStringLiteral("start_time")].toString().toDouble();
    std::vector<double> times;
    for (const QJsonValue frame : answer[QStringLiteral("frames")].toArray()) {
        const QJsonValue stamp = frame[QStringLiteral("best_effort_timestamp")];
        if (!stamp.isUndefined())
            times.push_back(stamp.toDouble() * num / den - start);
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    EXPECT_GT(den, 0) << path.toStdString();
    return times;
}

// What the frames shown during [start, end) must be, by ffprobe's list: the one shown at start
// (the last one starting at or before it), then every later one before end.
inline std::vector<double> framesShownDuring(const std::vector<double>& all, double start,
                                             double end) {
    const auto after = std::upper_bound(all.begin(), all.end(), start);
    const auto first = after == all.begin() ? all.begin() : after - 1;
    std::vector<double> times;
    for (auto at = first; at != all.end() && *at < end; ++at)
        times.push_back(*at);
    return times;
}

} // namespace morvane::test
