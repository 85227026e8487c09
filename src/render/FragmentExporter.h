#pragma once

#include "platform/CancellationToken.h"
#include "render/ExportWorkFiles.h"
#include "render/FragmentExportPlan.h"
#include "render/FragmentExportRequest.h"
#include "render/JoinedExportRequest.h"
#include "tools/MediaExtent.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace morvane {

// One ffmpeg command of a fragment export, ready to run: its arguments end with the staged
// file beside the destination; its work files are removed when the value goes.
struct FragmentCommand {
    QStringList arguments;
    QString staged;
    QString destination;
    ExportWorkFiles workFiles;
    // How the command ends its cut (packets copied, or frames encoded).
    PacketEnd end = PacketEnd::presentation;
    // The lossless form: every stream copied from the key frame the fragment starts on.
    bool streamCopy = false;
    // Where on the source's timeline the frame the file must begin with is shown: the frame
    // shown at the fragment's start for an encode, its key frame for a stream copy. None when
    // the picture is changed on the way (layouts, effects, captions, a joined canvas) or the
    // source's picture cannot be read in-process.
    std::optional<double> firstFrame;
    // For a stream copy: the source's picture stream and the presentation time (in its time
    // base) of that key frame, whose packet the copy holds unchanged.
    std::optional<std::pair<int, std::int64_t>> firstPacket;
    // For an encode with `firstFrame`: where in the source the packet of that frame starts (the
    // only frame of the source whose packet starts there), and the log file that ffmpeg writes
    // when run with `environment`. The log tells the position of the packet of the first frame
    // the encode takes, so that it can be matched without decoding the source again.
    std::optional<std::int64_t> firstFramePosition;
    QString frameLog;
    std::map<QString, QString> environment;
};

// Turns fragments with their effects into ffmpeg command lines and filter graphs, runs them and
// publishes the result by one rename. Stages exist for the layout (vertical crop, two halves,
// smart layout); a fragment whose sound is mixed (added clips, ducking, a muted source sound, a
// rendered audio timeline) is written in two passes by exportWithAddedAudio(); a fragment
// carrying another feature's effects, the sound of video overlays or speed effects is refused
// with FragmentExportError before anything runs.
namespace FragmentExporter {

// Exports one fragment: stream copy (lossless, no effects), re-encode (H.264/AAC, or any
// effect or layout) or audio only; a plan with smart scenes is exported scene by scene. The
// destination is replaced only by a finished file, and only when the file lasts the fragment's
// duration within a frame: a stream copy that did not start on its key frame is cut once more
// by seeking on the output side, and a file that still misses (or any other that misses) is
// refused. A source whose data ends before the fragment does is refused before anything runs
// (SourceDataEnd). Every work file is removed on every way out. Throws MorvaneError
// (invalidRange, outputMatchesInput, noAudioTrack, missingTool, processFailed,
// malformedProbeOutput), TruncatedSourceError, WrittenLengthError, FragmentExportError,
// VideoAutoZoomTrackingError, CancelledError and file-system errors.
QCoro::Task<void> exportFragment(FragmentExportRequest request, CancellationTokenPtr token);

// exportFragment() without reading where the source's data ends, for a caller that checked it
// once for all the fragments it takes from the source.
QCoro::Task<void> exportReachedFragment(FragmentExportRequest request, CancellationTokenPtr token);

// Everything of exportFragment() up to the run: the checks, the routing, the work files and the
// argument list. No value for a fragment that goes to the smart-scene export or whose sound is
// mixed.
QCoro::Task<std::optional<FragmentCommand>> command(FragmentExportRequest request,
                                                    CancellationTokenPtr token);

// A fragment whose sound is mixed, in two passes: the picture rendered once by exportFragment()
// into "video-pcm.mkv" of a "Morvane-audio-export-" work folder (not for sound only), then one
// ffmpeg run (AddedAudioMix) that lays the prepared clips on the 48 kHz clock, mixes them with
// the primary stream (or with silence when it is muted or `replacePrimaryAudio`), copies the
// picture and keeps the other streams. `request.audioClips` are the clips to mix and
// `request.sidechainClips` their side chains; the caller's prepared files are reused when every
// active clip has one that still fits and no clip ducks under a side chain, else the clips are
// prepared into the added-audio cache. Progress: preparation 0…0.25, picture 0.25…0.8, mix
// 0.8…1. The destination changes only by the final rename; the work folder and the staged file
// are removed on every way out. Throws MorvaneError (missingTool, outputMatchesInput,
// noAudioTrack), VideoAudioMixError (also "Добавленный звук ещё не подготовлен для этих
// параметров. Дождитесь окончания обработки." for prepared files that no longer fit), and the
// errors of the preparation, the picture pass, the run and the publication.
QCoro::Task<void> exportWithAddedAudio(FragmentExportRequest request, bool replacePrimaryAudio,
                                       CancellationTokenPtr token);

// Several fragments of one source joined into one file: each rendered into a part of a private
// work folder, then joined by stream copy with the concat demuxer and published once the joined
// file lasts the fragments' total (within a frame per part). The source must reach the last
// fragment's end (TruncatedSourceError).
QCoro::Task<void> exportJoined(JoinedExportRequest request, CancellationTokenPtr token);

// Throws WrittenLengthError when the joined file `staged` ends more than `frames` frames short
// of `expected` seconds, measured as its parts were cut (`end`). The parts are checked one by
// one; the concat demuxer adds a little at every seam (each part's audio and reordered frames
// reach past its picture), but must lose nothing.
QCoro::Task<void> checkJoinedLength(QString staged, PacketEnd end, double expected, double frames,
                                    CancellationTokenPtr token);

// Whether a file of this name gets "-movflags +faststart" (MP4, MOV, M4A in any case).
bool wantsFastStart(const QString& output);

// The media, zoom, text and dynamic stages chained after `label`: the text to append and the
// last label. Every stage present for the fragment must exist (the engine refuses the others
// first), so with no such effects the result is ("", label).
std::pair<QString, QString> finishVisualGraph(const QString& label,
                                              const FragmentExportRequest& request,
                                              FragmentExportPlan& plan);

} // namespace FragmentExporter

} // namespace morvane
