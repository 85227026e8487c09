#pragma once

#include "platform/CancellationToken.h"
#include "platform/crypto/Digest.h"
#include "speech/GigaAMInspection.h"
#include "speech/GigaAMInstallation.h"
#include "speech/SpeechRuntimeSettings.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace morvane {

// The shared speech folder "<data location>/Vondrel/GigaAM", which this editor shares with the
// maker's other application; both read and write it by the same rules:
//
//   install.lock         the cross-process lock every writer holds (GigaAMInstallLock)
//   registry-v1.json     {"schema": 1, "installations": [{"python": URL, "models": URL}, …]},
//                        at most 20 pairs, oldest first
//   Runtimes/<UUID>/     one Python environment each ("bin/python3"), with ".vondrel-ready" once
//                        made and ".vondrel-published" once registered
//   Models-<UUID>/       a published model folder: the two model files and ".vondrel-published"
//   Models/              a model folder that is searched but never written
//   Python/, Tools/, Downloads/<UUID>/   the runtime maker's and a preparation's own folders
//
// Everything new gets a fresh UUID name and stays hidden from searches until it is registered
// or marked published; existing runtimes and model folders are never changed. The registry and
// the markers are replaced atomically, so readers need no lock.
//
// A value: the two folders it works in and four replaceable operations, so that tests point it
// at folders of their own and stand in for what would start programs or download.
class GigaAMEnvironment {
public:
    using HashAlgorithm = Digest::Algorithm;
    using StageReporter = std::function<void(const QString& stage)>;
    // Whether the Python executable runs the model (the fixed probe script).
    using Probe = std::function<QCoro::Task<bool>(QString python, CancellationTokenPtr token)>;
    // Paths of the model files and runtimes that the system's file index knows.
    using IndexedFiles = std::function<QCoro::Task<QStringList>(CancellationTokenPtr token)>;
    // Makes a new runtime inside the shared root; gives its Python executable.
    using MakeRuntime = std::function<QCoro::Task<QString>(QString root, StageReporter stage,
                                                           CancellationTokenPtr token)>;
    // Downloads one model file (a name of modelFiles) to the destination and verifies it.
    using Download =
        std::function<QCoro::Task<>(QString name, QString destination, CancellationTokenPtr token)>;

    // The probe runs the Python through GigaAMCommand (probeRuntime), the index is `locate` as
    // ToolLocator finds it (searchIndex), a runtime is made with uv (createRuntime) and a
    // model file comes from the settings' model base address, then verifyModel; a file without
    // a digest is fetched only from an HTTPS address.
    //
    // The current user's folders and the settings compiled into the program.
    GigaAMEnvironment();
    // `dataLocation` holds the shared root ("~/.local/share" for the user), `home` the user's
    // caches. Touches no file.
    GigaAMEnvironment(QString dataLocation, QString home,
                      SpeechRuntimeSettings settings = SpeechRuntimeSettings::compiledIn());

    QString dataLocation;
    QString home;
    Probe probe;
    IndexedFiles indexedFiles;
    MakeRuntime makeRuntime;
    Download download;

    const SpeechRuntimeSettings& settings() const { return downloads; }

    QString root() const;
    QString sharedModels() const;
    QString registry() const;
    QString installLock() const;

    // The registry's pairs whose two paths are file URLs, the last 20 in file order. A missing
    // or unreadable file, text that is not JSON, another schema, or a pair without a "python"
    // or "models" text that parses as a URL makes it an empty list.
    std::vector<GigaAMInstallation> registered() const;

    // Puts the pair last in the registry (an equal pair moves there), keeps the last 20 and
    // replaces the file atomically. Only a holder of the install lock calls it. A write that
    // fails throws FileSystemError and leaves the old file as it was.
    void writeRegistration(const GigaAMInstallation& installation) const;

    // Registers a pair found on the machine, under the install lock. Throws GigaAMSetupError
    // when the model folder is not ready or the Python is no longer an executable file, the
    // lock's own errors, and FileSystemError.
    void remember(const GigaAMInstallation& installation) const;

    // Whether `path` lies in a runtime ("Runtimes/<name>") or "Models-<name>" folder of the
    // shared root that is still under construction: neither registered nor carrying a
    // published marker. Anything else (the bare "Runtimes", "Models", outside the root) is not.
    bool unpublishedOwnedPath(const QString& path) const;

    // Model folders worth looking at, in order: `preferred`, the registered ones (oldest first),
    // the root's "Models" and "Models-*" folders (by name), this application's and the other's
    // own "Models/GigaAM", the gigaam and torch caches of the home. Duplicates (by resolved
    // path) and folders under construction are left out. Nothing is checked to exist.
    QStringList modelCandidates(const std::optional<QString>& preferred = std::nullopt) const;
    // Python executables worth probing, in order: `preferred`, the registered ones, this
    // application's and the other's own "GigaAM/Runtime/bin/python3", then "bin/python3" of each
    // folder of the root's "Runtimes" (by name). Duplicates (by pythonIdentity) and runtimes
    // under construction are left out.
    QStringList pythonCandidates(const std::optional<QString>& preferred = std::nullopt) const;
    // The first model candidate holding both model files; starts no program.
    std::optional<QString>
    cachedModels(const std::optional<QString>& preferred = std::nullopt) const;
    // The first Python candidate that is an executable file; starts no program.
    std::optional<QString>
    cachedPython(const std::optional<QString>& preferred = std::nullopt) const;

    // Looks for a runtime and a model folder: the candidates first, then, when something is
    // missing, the file index. Each Python is probed at most once, one after another, until one
    // passes; failures become diagnostics. Changes nothing. Throws only CancelledError. The
    // environment must outlive the task.
    QCoro::Task<GigaAMInspection> inspect(std::optional<QString> preferredPython,
                                          std::optional<QString> preferredModels,
                                          CancellationTokenPtr token) const;

    // Makes one registered runtime-and-model pair out of what the machine has, creating only
    // what is missing, under the install lock; on failure removes exactly what it created.
    // `stage` gets one Russian text per stage, on the calling task. Throws GigaAMSetupError,
    // the operations' errors, FileSystemError and CancelledError. The environment must outlive
    // the task.
    QCoro::Task<GigaAMInstallation> prepare(std::optional<QString> preferredPython,
                                            std::optional<QString> preferredModels,
                                            StageReporter stage, CancellationTokenPtr token) const;

    // The script that tells whether a Python runs the model: it prints readyMarker only when
    // the interpreter is 3.11 or 3.12 for this build's architecture and docling-gigaam 0.1.1,
    // its vendored gigaam module and the modules it needs import (without running the
    // package's own initialisation).
    static const QString runtimeProbe;
    static const QString readyMarker;

    // Runs runtimeProbe with `python` (isolated, 45 s at most): true when it exits 0 and prints
    // readyMarker. Throws CancelledError before starting and ProcessLaunchError.
    static QCoro::Task<bool> probeRuntime(QString python, CancellationTokenPtr token);
    // Asks the file index program `locate` for the model files and "docling_gigaam" folders by
    // base name (8 s at most, whatever it printed by then): the paths whose last component is
    // one of those names, the first 200. Throws CancelledError and ProcessLaunchError.
    static QCoro::Task<QStringList> searchIndex(QString locate, CancellationTokenPtr token);
    // Makes a new runtime "Runtimes/<UUID>" in `root` with uv (fetched and unpacked into
    // "Tools/uv-0.9.30" first when missing) and gives its "bin/python3". Leaves no runtime
    // folder on failure. Throws GigaAMSetupError, FileSystemError, the errors of fetch and
    // GigaAMCommand, and CancelledError (uv itself always runs to its end).
    static QCoro::Task<QString> createRuntime(QString root, StageReporter stage,
                                              SpeechRuntimeSettings settings,
                                              CancellationTokenPtr token);

    // The model files, checkpoint first.
    static const QStringList modelFiles;
    // The marker of a finished, registered folder; its content is "registry-v1".
    static const QString publishedMarker;

    // A regular file itself (a symbolic link is not followed), of at least one byte, that this
    // process can open for reading.
    static bool readableFile(const QString& path);
    // Both model files of `folder` pass readableFile once the links in their paths are
    // resolved.
    static bool modelsReady(const QString& folder);
    // Replaces `path` in one step: a reader sees the old file or the whole new one. Throws
    // FileSystemError.
    static void writeAtomically(const QString& path, const QByteArray& bytes);
    // Creates `folder` with every missing parent. Throws FileSystemError.
    static void makeFolder(const QString& folder);
    // Writes the published marker into `folder` atomically. Throws FileSystemError.
    static void writePublishedMarker(const QString& folder);

    // Downloads `address` into `destination`, which must not exist yet: the body goes into a
    // temporary file beside the destination, and only a complete answer with status 200 (after
    // redirects) is moved onto the destination, never replacing a file there. Gives up when 120 s
    // pass without data or 30 minutes in all. Throws GigaAMSetupError for any other status,
    // DownloadTransferError when the transfer fails, FileSystemError when the file cannot be
    // written or the destination exists, CancelledError when `token` is cancelled; the temporary
    // file is gone on every way out.
    static QCoro::Task<> fetch(QUrl address, QString destination, CancellationTokenPtr token);

    // The file's digest in lower-case hex, read 1 MiB at a time; `token` is checked before each
    // block. Throws CancelledError and the read error.
    static QString hash(const QString& file, HashAlgorithm algorithm,
                        const CancellationTokenPtr& token = nullptr);

    // Compares the file with the digest the settings expect for the model file `name`: MD5 for
    // the checkpoint (a name ending in ".ckpt"), SHA-256 for the tokenizer; a file the settings
    // mark as checked by HTTPS alone passes. Throws GigaAMSetupError on a mismatch (the file
    // stays where it is) or when the settings carry no digest for it, and the errors of hash.
    static void verifyModel(const QString& file, const QString& name,
                            const SpeechRuntimeSettings& settings,
                            const CancellationTokenPtr& token = nullptr);

private:
    SpeechRuntimeSettings downloads;
};

} // namespace morvane
