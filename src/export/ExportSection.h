#pragma once

#include "core/InspectorSection.h"

#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace morvane {

class VerticalReframeEditing;

class EditorViewModel;
class OperationProgressView;
class SegmentedPicker;

// The export page of the inspector: the heading, the refusal lines with the way to the page
// where each is fixed, the note on what file will be written, the video mode (a picker, or a
// badge when something else fixes it: a feature acting on the export, or muted sound or an
// edited main track while the picker holds the lossless mode), where the file really starts and
// how long it lasts on the speed clock, and the export buttons, or the progress of the running
// job in their place.
class ExportSection : public QWidget {
    Q_OBJECT
public:
    ExportSection(EditorViewModel& model, VerticalReframeEditing& vertical,
                  QWidget* parent = nullptr);
    void refresh();

    // The caption under the buttons ("Исходное качество · …", "Точные границы · …", …).
    static QString captionText(const EditorViewModel& model);
    // The fixed mode badge's text, or none when the picker is offered.
    static std::optional<QString> modeBadgeText(const EditorViewModel& model);

    QPushButton& exportButton() { return *mainButton; }
    QPushButton& batchButton() { return *listButton; }
    QPushButton& reanalyzeButton() { return *reanalyze; }
    QPushButton& showStartButton() { return *eye; }
    SegmentedPicker& modePicker() { return *picker; }
    OperationProgressView& progressBlock() { return *progress; }
    // The refusal lines: one per readiness check of the export, in its order, then the engine's.
    int issueCount() const { return static_cast<int>(issues.size()); }
    QLabel& issueLine(int index);
    QPushButton& issueButton(int index);
    QLabel& formatTitle() { return *formatLabel; }
    QLabel& formatNote() { return *format; }
    QLabel& summaryStart() { return *startTime; }
    QLabel& summaryLeadIn() { return *leadIn; }
    QLabel& summaryDuration() { return *exportLength; }
    QLabel& summaryPending() { return *pending; }

private:
    struct IssueLine {
        QWidget* box;
        QLabel* text;
        QPushButton* button;
        InspectorSection page = InspectorSection::file;
    };
    void setIssue(IssueLine& line, const std::optional<QString>& text, const QString& button,
                  InspectorSection page);

    EditorViewModel& model;
    VerticalReframeEditing& vertical;
    std::vector<IssueLine> issues;
    QWidget* formatBox;
    QLabel* formatIcon;
    QLabel* formatLabel;
    QLabel* format;
    QLabel* codecLine;
    QWidget* analyzing;
    QLabel* keyframeNotes;
    QPushButton* reanalyze;
    QWidget* modeBox;
    QWidget* badge;
    QLabel* badgeText;
    SegmentedPicker* picker;
    QWidget* summary;
    QLabel* pending;
    QWidget* summaryLines;
    QLabel* startTitle;
    QLabel* startTime;
    QLabel* leadIn;
    QPushButton* eye;
    QLabel* exportLength;
    QLabel* soundOnlyNote;
    OperationProgressView* progress;
    QWidget* buttons;
    QPushButton* mainButton;
    QPushButton* listButton;
    QLabel* caption;
};

} // namespace morvane
