/*
 * One audio stream of a file is turned into a small mono signal for analysis and kept under a name
 * derived from its content key. A signal already in the folder is returned at once; otherwise
 * ffmpeg writes to a temporary file, which is published under the final name only after the run
 * has succeeded.
 */
#include "audio/AudioReplacementError.h"
#include "audio/AudioReplacementService.h"
#include "audioreplace/AudioReplacementServiceInternal.h"
#include "platform/Uuid.h"
#include "platform/crypto/Digest.h"
#include "tools/FilePublishing.h"
#include "tools/ScopeExit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace morvane::AudioReplacementService {

QCoro::Task<QString> decodeAnalysis(QString path, std::int64_t stream, QString ffmpeg,
                                    QString directory, CancellationTokenPtr token) {
    // The suffix belongs to the key: a change to the filters or the sample format below needs a
    // new suffix, or signals made the old way would still be found and used.
    const QString key = identity(QUrl::fromLocalFile(path)) + u':' + QString::number(stream) +
                        QStringLiteral(":analysis-v1");
    const QDir folder(directory);
    const QString cache = folder.filePath(Digest::sha256(key.toUtf8()) + QStringLiteral(".f32"));
    if (QFileInfo::exists(cache))
        co_return cache;

    // A fresh UUID per call keeps simultaneous decodes from writing to the same file.
    const QString staged =
        folder.filePath(Uuid::text(QUuid::createUuid()) + QStringLiteral(".f32"));
    // Set before ffmpeg starts, so a failed or cancelled run leaves no partial file behind.
    const ScopeExit removeStaged([staged] { QFile::remove(staged); });
    // The low pass at 1800 Hz stays under the 2000 Hz that a rate of 4000 can carry. With
    // first_pts=0 a late stream start is padded, so sample k lies at k / 4000 s. The output is raw
    // 32-bit floats without a header, so readers must know rate and channel count.
    const QStringList arguments{QStringLiteral("-v"),
                                QStringLiteral("error"),
                                QStringLiteral("-nostdin"),
                                QStringLiteral("-y"),
                                QStringLiteral("-i"),
                                path,
                                QStringLiteral("-map"),
                                QStringLiteral("0:") + QString::number(stream),
                                QStringLiteral("-vn"),
                                QStringLiteral("-sn"),
                                QStringLiteral("-dn"),
                                QStringLiteral("-af"),
                                QStringLiteral("highpass=f=70,lowpass=f=1800,"
                                               "aresample=4000:first_pts=0"),
                                QStringLiteral("-ac"),
                                QStringLiteral("1"),
                                QStringLiteral("-c:a"),
                                QStringLiteral("pcm_f32le"),
                                QStringLiteral("-f"),
                                QStringLiteral("f32le"),
                                staged};
    auto running = run(ffmpeg, arguments, token);
    co_await std::move(running);
    // Checked before publishing, so that a cancelled call does not go on to place a file.
    token->checkCancellation();
    // Replacing: a decode of the same file that finished first placed the same samples.
    if (publishFile(staged, cache, 1, Replace::yes) == PublishOutcome::tooSmall)
        throw AudioReplacementError(QStringLiteral("В аудиофайле нет декодированных сэмплов."));
    co_return cache;
}

} // namespace morvane::AudioReplacementService
