#include "support/FakeProbe.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace morvane::test::FakeProbe {

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

} // namespace

QString write(const QString& folder) {
    const QString path = folder + QStringLiteral("/ffprobe");
    writeFile(path, "#!/bin/bash\n"
                    "echo run >> \"$0.runs\"\n"
                    "answer=\"${@: -1}.probe.json\"\n"
                    "if [ -f \"$answer\" ]; then cat \"$answer\"; exit 0; fi\n"
                    "echo \"$answer: No such file or directory\" >&2\n"
                    "exit 1\n");
    // Set after the write because the file has to exist by then; without the execute bit the
    // script could not be started by its path.
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

void answer(const QString& file, const QStringList& streamTypes, double duration) {
    writeFile(file, "media");
    QJsonArray streams;
    for (int i = 0; i < streamTypes.size(); ++i) {
        QJsonObject stream{{QStringLiteral("index"), i},
                           {QStringLiteral("codec_type"), streamTypes[i]},
                           {QStringLiteral("duration"), QString::number(duration)}};
        // Any type other than "audio" takes the H.264 branch, so "subtitle" would be listed as an
        // h264 stream too.
        if (streamTypes[i] == u"audio") {
            stream.insert(QStringLiteral("codec_name"), QStringLiteral("aac"));
            stream.insert(QStringLiteral("sample_rate"), QStringLiteral("48000"));
            stream.insert(QStringLiteral("channels"), 2);
        } else {
            stream.insert(QStringLiteral("codec_name"), QStringLiteral("h264"));
        }
        streams.append(stream);
    }
    const QJsonObject root{{QStringLiteral("streams"), streams},
                           {QStringLiteral("format"),
                            QJsonObject{{QStringLiteral("duration"), QString::number(duration)}}}};
    writeFile(file + QStringLiteral(".probe.json"), QJsonDocument(root).toJson());
}

int runs(const QString& script) {
    QFile file(script + QStringLiteral(".runs"));
    // The script creates the file on its first run, so a missing file means no runs yet.
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return static_cast<int>(file.readAll().count('\n'));
}

} // namespace morvane::test::FakeProbe
