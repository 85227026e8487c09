#pragma once

#include "controls/WorkingDialog.h"

#include "merge/views/VideoMergeModeDescription.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QMimeData;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace morvane {

class SegmentedPicker;
class ElidedLabel;
class VideoMergeFileList;
class VideoMergeModel;
class VideoMergeRow;

// The join window, 680 pixels wide: the videos to join in their order (added with "Добавить
// видео" or dropped onto the list, reordered with the arrows or by dragging one row onto
// another, each with its sound), the mode and the loudness option with a description of how the
// videos will be joined, the output folder, the progress of the running work, the last error,
// and the buttons that join, cancel, close and show the result. It keeps no join state of its
// own: everything is read from the window model and every control calls one of its operations.
// While the model works the window refuses to close and Escape does nothing; otherwise
// "Закрыть" and Escape run `onClose`.
class VideoMergeView : public WorkingDialog {
    Q_OBJECT
public:
    static constexpr int width = 680;
    // The data a row's drag carries: the row's id as text, which no drop reads.
    static inline const QString rowMimeType = QStringLiteral("application/x-morvane-merge-row");

    VideoMergeView(VideoMergeModel& model, std::function<void()> onClose,
                   QWidget* parent = nullptr);
    ~VideoMergeView() override;

    void refresh();

    // Files dropped onto the list, in drop order: refused (false) while the model works or
    // when there is no URL; otherwise added in one go.
    bool handleFiles(const QList<QUrl>& urls);
    // A drag of the row `id` starts: remembers the row and gives the drag's data.
    QMimeData* startRowDrag(const QUuid& id);
    // The remembered row is dropped onto the row `target`: moved there, and forgotten. Refused
    // (false) when no row is remembered.
    bool performRowDrop(const QUuid& target);
    const std::optional<QUuid>& draggingID() const { return dragging; }

    // "NN %": the progress times 100, cut toward zero.
    static QString percentText(double progress);

    QPushButton& addButton() { return *adding; }
    VideoMergeFileList& fileList() { return *list; }
    // The rows in list order.
    std::vector<VideoMergeRow*> rows() const;
    QLabel& summaryText() { return *summary; }
    QPushButton& clearButton() { return *clearing; }
    SegmentedPicker& modePicker() { return *picker; }
    // What the mode description shows now.
    const VideoMergeModeDescription& modeDescription() const { return description; }
    QLabel& modeLine(int index) { return *modeLines.at(std::size_t(index)); }
    QCheckBox& normalizeBox() { return *normalize; }
    QLabel& normalizeNote() { return *normalizeText; }
    ElidedLabel& folderText() { return *folderPath; }
    QPushButton& changeFolderButton() { return *changeFolder; }
    QWidget& progressSection() { return *working; }
    QProgressBar& progressBar() { return *bar; }
    ElidedLabel& statusText() { return *status; }
    QLabel& percentLabel() { return *percent; }
    QScrollArea& errorArea() { return *errorBox; }
    QLabel& errorText() { return *error; }
    QWidget& doneLabel() { return *done; }
    QPushButton& revealButton() { return *reveal; }
    QPushButton& cancelButton() { return *cancelling; }
    QPushButton& closeButton() { return *closing; }
    QPushButton& exportButton() { return *exporting; }

private:
    QWidget* makeHeader();
    QWidget* makeSettings();
    QWidget* makeFolderLine();
    QWidget* makeProgress();
    QWidget* makeBottomRow();
    // Brings the rows in step with the list: one row per source, kept across reorders.
    void refreshRows();
    void refreshModeDescription();
    VideoMergeRow* makeRow(const QUuid& id);

    VideoMergeModel& model;
    // The row whose drag runs; set when it starts, forgotten by the drop that moves it.
    std::optional<QUuid> dragging;
    VideoMergeModeDescription description;

    QPushButton* adding;
    VideoMergeFileList* list;
    std::map<QUuid, VideoMergeRow*> rowsByID;
    QLabel* summary;
    QPushButton* clearing;
    SegmentedPicker* picker;
    QLabel* modeSymbol;
    std::vector<QLabel*> modeLines;
    QCheckBox* normalize;
    QLabel* normalizeText;
    ElidedLabel* folderPath;
    QPushButton* changeFolder;
    QWidget* working;
    QProgressBar* bar;
    ElidedLabel* status;
    QLabel* percent;
    QScrollArea* errorBox;
    QLabel* error;
    QWidget* done;
    QPushButton* reveal;
    QPushButton* cancelling;
    QPushButton* closing;
    QPushButton* exporting;
};

} // namespace morvane
