/*
 * Unpacks a gzip-compressed tar archive of an update with the system's tar program. unpack() first
 * lists the archive, has checkListing() judge each entry, and extracts only when the whole listing
 * passes; then it looks for the program in the extracted folder. The listing arguments and the
 * parser belong together, since the parser depends on the verbose layout and C quoting they ask
 * for. Failures are thrown as UpdateError and reach whoever awaits the task.
 */
#include "platform/update/UpdateArchive.h"

#include "platform/update/UpdateError.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <QCoroProcess>

#include <optional>

namespace morvane {

namespace {

UpdateError refused(const QString& reason) {
    return UpdateError(QStringLiteral("Архив обновления отклонён: ") + reason);
}

// Reads one string in tar's "c" quoting style starting at the opening quote at `position`;
// moves `position` past the closing quote. Undoes \\ \" \n \t \r \a \b \f \v and octal \ooo.
std::optional<QByteArray> readQuoted(const QByteArray& line, qsizetype& position) {
    // No text without an opening quote; callers treat an empty optional as a malformed line.
    if (position >= line.size() || line[position] != '"')
        return std::nullopt;
    QByteArray text;
    for (++position; position < line.size(); ++position) {
        const char character = line[position];
        if (character == '"') {
            ++position;
            return text;
        }
        if (character != '\\') {
            text.append(character);
            continue;
        }
        if (++position >= line.size())
            return std::nullopt;
        const char escaped = line[position];
        // Up to three octal digits make one byte, so a UTF-8 letter arrives as several escapes:
        // \320\236 gives the bytes 0xD0 0x9E, the letter О.
        if (escaped >= '0' && escaped <= '7') {
            int value = 0;
            int digits = 0;
            while (digits < 3 && position < line.size() && line[position] >= '0' &&
                   line[position] <= '7') {
                value = value * 8 + (line[position] - '0');
                ++position, ++digits;
            }
            // The digit loop stops one past the last digit; stepping back lets the outer loop's
            // increment land on the next character.
            --position;
            text.append(char(value));
            continue;
        }
        switch (escaped) {
        case 'n':
            text.append('\n');
            break;
        case 't':
            text.append('\t');
            break;
        case 'r':
            text.append('\r');
            break;
        case 'a':
            text.append('\a');
            break;
        case 'b':
            text.append('\b');
            break;
        case 'f':
            text.append('\f');
            break;
        case 'v':
            text.append('\v');
            break;
        // A backslash or quote stands for itself, and so does any other escaped character.
        default:
            text.append(escaped);
            break;
        }
    }
    // The line ended before the closing quote.
    return std::nullopt;
}

// The pieces of a relative name; none when the name is absolute or has a "." or ".." piece.
std::optional<QStringList> pieces(const QString& name) {
    if (name.isEmpty() || name.startsWith(u'/'))
        return std::nullopt;
    // Empty pieces are dropped, so the trailing slash of a folder does not count: "app/" is one
    // piece and "app/bin/" two.
    QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
    for (const QString& part : parts)
        if (part == u"." || part == u"..")
            return std::nullopt;
    if (parts.isEmpty())
        return std::nullopt;
    return parts;
}

QString tarProgram() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("tar"));
    if (program.isEmpty())
        throw UpdateError(QStringLiteral("Для установки обновления нужна программа tar."));
    return program;
}

struct TarRun {
    bool succeeded = false;
    QByteArray output;
    QString error;
};

// Runs tar without throwing: GCC 12 mishandles the temporaries of a co_await expression in a
// coroutine that throws afterwards, so every awaited task here is a named variable and the
// callers throw only after their awaits.
QCoro::Task<TarRun> runTar(QString program, QStringList arguments) {
    // Lives in the coroutine's frame, as do the by-value parameters, so all of them last through
    // the wait.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.start();
    auto awaitable = qCoro(process);
    // −1 waits without a time limit.
    QCoro::Task<bool> finishing = awaitable.waitForFinished(-1);
    co_await finishing;
    TarRun run;
    // UnknownError is QProcess's value when no error has occurred. A tar that could not start,
    // crashed or returned a nonzero code counts as failed.
    run.succeeded = process.error() == QProcess::UnknownError &&
                    process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    run.output = process.readAllStandardOutput();
    run.error = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    co_return run;
}

// Adds tar's own error text in brackets when there is any.
UpdateError unreadable(const TarRun& run) {
    return refused(QStringLiteral("tar не смог его прочитать") +
                   (run.error.isEmpty() ? QString() : QStringLiteral(" (") + run.error + u')') +
                   u'.');
}

} // namespace

// Returns the name of the single top folder, or throws at the first entry that breaks a rule.
// Entries "app/" and "app/bin/tool" give "app"; a further "other/" is refused.
QString UpdateArchive::checkListing(const QByteArray& listing) {
    QString top;
    for (const QByteArray& line : listing.split('\n')) {
        if (line.isEmpty())
            continue;
        // tar's verbose line starts with the entry's type. Plain files, folders and symbolic links
        // pass; hard links ('h') and devices do not.
        const char type = line[0];
        qsizetype position = line.indexOf('"');
        // On success `position` ends up just past the name, where the search for a link's target
        // begins.
        const auto name = position < 0 ? std::nullopt : readQuoted(line, position);
        if (!name)
            throw refused(QStringLiteral("непонятная строка оглавления."));
        const QString path = QString::fromUtf8(*name);
        if (type != '-' && type != 'd' && type != 'l')
            throw refused(QStringLiteral("элемент «%1» не файл, не папка и не ссылка.").arg(path));
        const auto parts = pieces(path);
        if (!parts)
            throw refused(QStringLiteral("недопустимое имя «%1».").arg(path));
        // The first entry sets the folder that all later ones must share.
        if (top.isEmpty())
            top = parts->front();
        // A name of one piece is the top folder itself, so a file or link there is refused.
        if (parts->front() != top || (parts->size() == 1 && type != 'd'))
            throw refused(QStringLiteral("всё содержимое должно лежать в одной папке."));
        if (type == 'l') {
            // Searching after the name keeps an arrow inside the name from being taken for the
            // separator. The 4 skips " -> " to reach the opening quote.
            const qsizetype arrow = line.indexOf(" -> \"", position);
            qsizetype targetPosition = arrow + 4;
            const auto target = arrow < 0 ? std::nullopt : readQuoted(line, targetPosition);
            // A target that is absolute or has any "." or ".." piece is refused, even if it would
            // resolve inside the folder.
            if (!target || !pieces(QString::fromUtf8(*target)))
                throw refused(
                    QStringLiteral("ссылка «%1» указывает за пределы своей папки.").arg(path));
        }
    }
    if (top.isEmpty())
        throw refused(QStringLiteral("архив пуст."));
    return top;
}

// C quoting writes a line break in a name as \n, which keeps one entry on one line for
// checkListing(). Numeric owners keep owner names out of the line, so its first quote is the one
// that opens the entry's name.
QStringList UpdateArchive::listArguments(const QString& archive) {
    return {QStringLiteral("--list"),
            QStringLiteral("--verbose"),
            QStringLiteral("--numeric-owner"),
            QStringLiteral("--quoting-style=c"),
            QStringLiteral("--gzip"),
            QStringLiteral("--file"),
            archive};
}

// tar changes into `destination` before extracting, so that folder must already exist.
QStringList UpdateArchive::extractArguments(const QString& archive, const QString& destination) {
    // Owners are never taken from the archive, even when the program runs as root.
    return {QStringLiteral("--extract"),
            QStringLiteral("--gzip"),
            QStringLiteral("--no-same-owner"),
            QStringLiteral("--file"),
            archive,
            QStringLiteral("--directory"),
            destination};
}

// Gives the path of the extracted top folder. Nothing is written to `destination` until the
// listing has passed; what has been extracted stays there if a later step throws.
QCoro::Task<QString> UpdateArchive::unpack(QString archive, QString destination) {
    const QString program = tarProgram();
    QCoro::Task<TarRun> listing = runTar(program, listArguments(archive));
    const TarRun listed = co_await listing;
    if (!listed.succeeded)
        throw unreadable(listed);
    const QString top = checkListing(listed.output);
    QCoro::Task<TarRun> extraction = runTar(program, extractArguments(archive, destination));
    const TarRun extracted = co_await extraction;
    if (!extracted.succeeded)
        throw unreadable(extracted);
    // `programPath` is taken relative to the top folder, and must lead to a file that can be
    // executed.
    const QString folder = QDir(destination).filePath(top);
    const QFileInfo installed(QDir(folder).filePath(programPath));
    if (!QFileInfo(folder).isDir() || !installed.isFile() || !installed.isExecutable())
        throw refused(QStringLiteral("в нём нет программы %1.").arg(programPath));
    co_return folder;
}

} // namespace morvane
