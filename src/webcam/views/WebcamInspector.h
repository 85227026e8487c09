#pragma once

#include "audioreplace/AudioReplacementRange.h"
#include "core/WebcamReveal.h"
#include "media/VideoMediaOverlay.h"
#include "reframe/SmartPanel.h"
#include "webcam/WebcamTrack.h"

#include <QString>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace morvane {

struct VerticalReframe;

class DisclosureGroup;
class EditorIconChoice;
class EditorViewModel;
class FilledValueControl;
class LatticeProgressPanel;
class PairedIconValueControl;
class ScrubbableTimeField;
class VideoMediaEditing;
class WebcamRecordingEditing;

// The "ВЕБКАМЕРА" block of the media page: while a camera file is aligned, its progress with
// "Отмена"; without a recording, "Добавить запись вебкамеры…"; with one, what all its pieces
// share (sound, shape, picture, the window's size, position, inner zoom and crop), the split at
// the playhead, the size of the IN–OUT range, the count of pieces and the uncovered time with
// the list of gaps, a piece added by hand, and replacing or removing the recording. For a piece
// of the recording selected on the timeline it offers the presentation at the playhead, the
// piece's crop, the moment of the recording it plays and its removal; it lists the reveals, each
// row selecting its reveal, and sets the selected reveal's format, bounds, size and ramps,
// previews it and removes it.
//
// The block changes nothing itself: each control calls a command of the webcam component, the
// model core or the media adjustment bracket. A drag on a numeric control is one media
// adjustment, hence one undo step; the window size and the inner zoom let playback go on, the
// paired controls pause it. Its own values (the hand-made piece's start, end and camera time,
// and which groups are open) live as long as the widget, are never saved and take no part in
// undo. Everything else is read from the model on each refresh, which comes at most once per
// turn of the event loop; the playhead is followed only while the selection has a smart layout
// or a piece of the recording is selected (only the smart block and the piece's presentation
// depend on it). Controls are built once and updated in place, so a refresh during a drag
// destroys nothing; the gap list, the reveal rows and the cut-out block are rebuilt only when
// what they show changes, and the reveal rows (keyed by id) never while a drag is open.
//
// Object names: "webcam.header", "webcam.cancel", "webcam.progress", "webcam.add",
// "webcam.addNote", "webcam.track", "webcam.name", "webcam.audio", "webcam.audioNote",
// "webcam.block" (with "webcam.blockNote" and "webcam.configureBlock"), "webcam.shape",
// "webcam.picture", "webcam.geometry", "webcam.size", "webcam.position", "webcam.zoom",
// "webcam.cropNote", "webcam.crop", "webcam.backgroundRemoval", "webcam.split",
// "webcam.presentation", "webcam.counts", "webcam.notice", "webcam.gaps" (with "webcam.gap" per
// gap), "webcam.manual", "webcam.manualStart", "webcam.manualEnd", "webcam.manualOffset",
// "webcam.open", "webcam.addPiece", "webcam.piece" (with "webcam.pieceSize", "webcam.pieceNote",
// "webcam.pieceCrop", "webcam.pieceOffset" and "webcam.pieceRemove"), "webcam.reveals" (with
// "webcam.reveal" per reveal, its lines "title" and "times"), "webcam.selectedReveal" (with
// "webcam.revealFormat", "webcam.revealStart", "webcam.revealEnd", "webcam.revealCoverage",
// "webcam.revealRampIn", "webcam.revealRampOut", "webcam.revealNote", "webcam.revealPreview"
// and "webcam.revealRemove"), "webcam.replace", "webcam.remove".
class WebcamInspector : public QWidget {
    Q_OBJECT
public:
    // The block's own values.
    struct ViewState {
        // Timeline start and end of the piece to be added by hand.
        double manualStart = 0;
        double manualEnd = 1;
        // The camera time that is to play at manualStart.
        double manualOffset = 0;
        bool manualExpanded = false;
        bool geometryExpanded = true;
    };

    // The window the shared controls show: centre and width.
    struct Window {
        double x = 0;
        double y = 0;
        double width = 0;
        bool operator==(const Window&) const = default;
    };

    // The halves of the rectangle crop, each with the range it may take; a half whose range is
    // empty (the other half beyond 0.95 in a document written by hand) is pinned at 0.
    struct CropHalves {
        double top = 0;
        double bottom = 0;
        double topUpper = 0.9;
        double bottomUpper = 0.9;
        bool topPinned = false;
        bool bottomPinned = false;
    };

    WebcamInspector(EditorViewModel& model, WebcamRecordingEditing& webcam,
                    VideoMediaEditing& media, QWidget* parent = nullptr);
    ~WebcamInspector() override;
    // The block for the editor's own webcam and media components.
    static WebcamInspector* forEditor(EditorViewModel& model, QWidget* parent = nullptr);

    void refresh();
    const ViewState& viewState() const { return state; }

    // The cut-out block of the first piece, placed after the window controls; made again when
    // the first piece changes. None leaves the place empty.
    std::function<QWidget*(const QUuid& pieceID, QWidget* parent)> makeBackgroundRemovalControls;
    // Opens the camera file in its default application; the result is ignored.
    std::function<void(const QUrl&)> openFile;

    // The smart-layout block that places the camera at the playhead: the first panel at
    // `currentTime` of the smart layout of the selection's plan in force there that carries
    // the track's id. None without a track.
    static std::optional<SmartPanel> activeCameraPanel(const EditorViewModel& model);
    // Whether the selection's plan, or a slice of it, has a smart layout.
    static bool hasSmartLayout(const std::optional<VerticalReframe>& plan);
    // The piece the shared controls show: the first piece, or the stand-by piece the track
    // would make for 0 … min(sourceDuration, 1) from the camera's start (never stored).
    static VideoMediaOverlay geometryPiece(const WebcamTrack& track,
                                           const std::vector<VideoMediaOverlay>& pieces);
    // The piece's window: its stored inset, else its centre and width.
    static Window window(const VideoMediaOverlay& piece);
    static CropHalves cropHalves(const WebcamTrack& track);
    // Whether the camera picture is shown: the track's setting, else the first piece's.
    static bool showsPicture(const WebcamTrack& track,
                             const std::vector<VideoMediaOverlay>& pieces);
    // "Частей: N · Без камеры: <timecode with milliseconds>".
    static QString countsText(std::size_t pieces, double uncovered);
    // The progress panel's title: the webcam notice, else "Сопоставляю запись…".
    static QString progressTitle(const std::optional<QString>& notice);
    // "start — end", both timecodes with milliseconds.
    static QString gapText(const AudioReplacementRange& gap);
    // The presentation at `time`: that of the first reveal holding it, else the piece's own,
    // else the small window.
    static WebcamPresentation currentPresentation(const std::vector<WebcamReveal>& reveals,
                                                  double time,
                                                  const std::optional<VideoMediaOverlay>& piece);
    // A reveal row's first line: "Весь экран", or "Область · N %" with the coverage in whole
    // percent, halves rounded away from zero.
    static QString revealTitle(const WebcamReveal& reveal);
    // A reveal row's second line: "start — end" with milliseconds.
    static QString revealTimes(const WebcamReveal& reveal);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildTrackControls(QVBoxLayout& column);
    QWidget* buildWindowControls(QWidget* parent);
    QWidget* buildManualControls(QWidget* parent);
    // The sections for one part of the recording: the selected piece, the list of reveals and,
    // inside the list, the selected reveal. Built once; their controls act on the piece or the
    // reveal shown last.
    QWidget* buildSelectedPieceControls(QWidget* parent);
    QWidget* buildRevealControls(QWidget* parent);
    QWidget* buildSelectedRevealControls(QWidget* parent);
    // A filled control of the block: no symbol, `changed` called on every change, its drag one
    // adjustment that lets playback go on. Without a unit, "с" for a title with ", с", else "×".
    FilledValueControl* slider(const QString& title, const QString& name, double lower,
                               double upper, double step, double scale, int decimals,
                               std::optional<QString> unit, std::function<void(double)> changed,
                               QWidget* parent);
    // A time field that calls a command: its drag one adjustment that pauses playback.
    ScrubbableTimeField* commandTimeField(const QString& label, const QString& name,
                                          std::function<void(double)> commit, QWidget* parent);
    void refreshTrack(const WebcamTrack& track);
    void refreshGaps(const std::vector<AudioReplacementRange>& gaps);
    void refreshBackgroundRemoval(const std::vector<VideoMediaOverlay>& pieces);
    void refreshManualFields(const WebcamTrack& track);
    // The piece of the recording selected on the timeline, if any.
    std::optional<VideoMediaOverlay> selectedPiece(const WebcamTrack& track) const;
    void refreshSelectedPiece(const std::optional<VideoMediaOverlay>& piece,
                              const std::vector<WebcamReveal>& reveals);
    void refreshReveals(const std::vector<WebcamReveal>& reveals);
    void refreshSelectedReveal(const std::optional<WebcamReveal>& reveal);
    // Follows the playhead while the selection has a smart layout, and only then.
    void followPlayhead(bool follows);
    void openGap(const AudioReplacementRange& gap);
    // The media adjustment bracket of a drag; an open one is closed when the block goes.
    void adjust(bool began, bool pausesPlayback);

    EditorViewModel& model;
    WebcamRecordingEditing& webcam;
    VideoMediaEditing& media;
    ViewState state;
    bool adjusting = false;
    QObject* playheadWatcher = nullptr;

    QPushButton* cancel;
    LatticeProgressPanel* progress;
    QPushButton* add;
    QLabel* addNote;
    QWidget* track;
    QLabel* name;
    std::vector<EditorIconChoice*> audioTiles;
    QLabel* audioNote;
    QWidget* block;
    QWidget* shapeBlock;
    std::vector<EditorIconChoice*> shapeTiles;
    QCheckBox* picture;
    DisclosureGroup* geometry;
    FilledValueControl* size;
    PairedIconValueControl* position;
    FilledValueControl* zoom;
    QLabel* cropNote;
    QWidget* cropPart;
    PairedIconValueControl* crop;
    QVBoxLayout* backgroundRemovalSlot;
    QWidget* backgroundRemoval = nullptr;
    std::optional<QUuid> backgroundRemovalPiece;
    QPushButton* split;
    QToolButton* presentation;
    QLabel* counts;
    QLabel* notice;
    DisclosureGroup* gaps;
    QScrollArea* gapScroll;
    QWidget* gapList;
    QVBoxLayout* gapColumn;
    std::vector<AudioReplacementRange> shownGaps;
    DisclosureGroup* manual;
    ScrubbableTimeField* manualStart;
    ScrubbableTimeField* manualEnd;
    ScrubbableTimeField* manualOffset;
    QPushButton* open;
    QPushButton* addPiece;

    // The selected piece.
    QWidget* pieceSection;
    std::vector<EditorIconChoice*> pieceTiles;
    ScrubbableTimeField* pieceOffset;
    QUuid shownPieceID;

    // The reveals: one row per reveal, in the list's order.
    struct RevealRow {
        QUuid id;
        QPushButton* button = nullptr;
        QLabel* title = nullptr;
        QLabel* times = nullptr;
        QString shownTitle;
        QString shownTimes;
        std::optional<bool> shownSelected;
    };
    QWidget* revealSection;
    QVBoxLayout* revealColumn;
    std::vector<RevealRow> revealRows;

    // The selected reveal.
    QWidget* revealSettings;
    std::vector<EditorIconChoice*> formatTiles;
    ScrubbableTimeField* revealStart;
    ScrubbableTimeField* revealEnd;
    FilledValueControl* revealCoverage;
    FilledValueControl* revealRampIn;
    FilledValueControl* revealRampOut;
    QUuid shownRevealID;
};

} // namespace morvane
