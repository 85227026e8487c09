/*
 * Turns a recognised subtitle track into one text of word and pause tokens for the range IN–OUT,
 * and turns a selection of those tokens into a timeline edit. The constructor builds text and
 * tokens together, so each token's range points at its own characters, and records an issue when
 * the timings are invalid or the size limit is reached. Automatic cuts go through removalRanges,
 * hand-marked ones through validatedManualRange and pause shortening computes its own range; all
 * three end in the deletion overload that checks the timeline and keeps the complement of the
 * removed ranges. Refused requests throw TranscriptMontageError with a message for the user.
 */
#include "transcript/TranscriptMontageDocument.h"

#include "subtitles/SubtitleWordTimingSource.h"
#include "timeline/ClockIdentity.h"
#include "transcript/TranscriptMontageError.h"
#include "transcript/TranscriptPauseDuration.h"

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

using Token = TranscriptMontageToken;
using Kind = Token::Kind;

const QString invalidTimingsIssue =
    QStringLiteral("В расшифровке некорректные таймкоды. Повторите распознавание.");
const QString sizeIssue =
    QStringLiteral("Для монтажа по тексту выберите более короткий диапазон IN–OUT.");
const QString untimedReason =
    QStringLiteral("Нужны распознанные таймкоды слов. Повторите распознавание речи.");
const QString boundaryReason =
    QStringLiteral("Слово пересекает границу IN–OUT. Расширьте диапазон перед удалением.");

// Two unselected words may touch the removed range by this much (rounding of stored times).
constexpr double neighbourTolerance = 0.000000001;
// A hand-marked boundary this close to IN or OUT is that boundary.
constexpr double boundarySnap = 0.000500001;

// The largest overlap of start…end with sorted, disjoint ranges (negative or zero for none).
double largestOverlap(const std::vector<BaseTimelineRange>& ranges, double start, double end) {
    // Sorted, disjoint ranges also have rising ends, which the binary search relies on. For ranges
    // 1–2 and 4–6 and a query of 5–7 it skips the first and measures min(7, 6) − max(5, 4) = 1.
    // The result never falls below 0.
    auto it = std::upper_bound(
        ranges.begin(), ranges.end(), start,
        [](double time, const BaseTimelineRange& range) { return time < range.end; });
    double largest = 0;
    for (; it != ranges.end() && it->start < end; ++it)
        largest = std::max(largest, std::min(end, it->end) - std::max(start, it->start));
    return largest;
}

[[noreturn]] void refuse(const QString& message) {
    throw TranscriptMontageError(message);
}

// "⏸ 0,750 с": the gap with three decimals and a decimal comma, joined by no-break spaces.
QString pauseLabel(double gap) {
    return QStringLiteral("\u23F8\u00A0") + TranscriptPauseDuration::format(gap) +
           QStringLiteral("\u00A0с");
}

// The track needs a valid timing context and the line valid words from this one timing source;
// words of other lines are shown but cannot be selected for an automatic cut.
bool isTimed(const SubtitleTrack& track, const SubtitleCue& cue) {
    return track.wordTimingContext && track.wordTimingContext->isValid() &&
           cue.hasRecognizedWords() && cue.wordsAreValid() &&
           cue.wordTimingSource == SubtitleWordTimingSource::gigaAMTokenFramesV1;
}

} // namespace

// Walks the lines in track order and appends to text and tokens in step. On an early return the
// tokens gathered so far remain, and the cutting methods refuse because of the issue.
TranscriptMontageDocument::TranscriptMontageDocument(SubtitleTrack subtitles, double from,
                                                     double to, std::optional<QUuid> context)
    : contextID(std::move(context)), track(std::move(subtitles)), start(from), end(to) {
    if (!track.isValid() || !std::isfinite(start) || !std::isfinite(end) || start < 0 ||
        start >= end) {
        issue = invalidTimingsIssue;
        return;
    }
    // The word that a following silence is measured from; `trusted` when its timing is
    // recognised and it lies wholly inside IN–OUT.
    struct LastWord {
        Token::ID id;
        double end = 0;
        bool trusted = false;
    };
    std::optional<LastWord> last;
    // Asks whether one more token and `added` more UTF-16 units, separator included, still fit. It
    // must be called before the text grows.
    const auto fits = [&](qsizetype added) {
        return tokens.size() < maximumTokens && text.size() + added <= maximumTextLength;
    };

    for (const SubtitleCue& cue : track.cues) {
        if (!(cue.start < end && start < cue.end))
            continue;
        const CowVector<SubtitleWord> words = cue.displayWords();
        const bool timed = isTimed(track, cue);
        bool firstOfCue = true;
        for (std::size_t index = 0; index < words.size(); ++index) {
            const SubtitleWord& word = words[index];
            if (!(word.start < end && start < word.end))
                continue;
            // A word that only partly overlaps the range is still shown, but as not editable,
            // because an automatic cut could not take all of it.
            const bool inside = start <= word.start && word.end <= end;
            // Lines are separated by a line break and words by a space. The separator lies outside
            // every token's range.
            const QString separator = firstOfCue
                                          ? (tokens.empty() ? QString() : QStringLiteral("\n"))
                                          : QStringLiteral(" ");
            firstOfCue = false;
            std::optional<QString> reason;
            if (!timed)
                reason = untimedReason;
            else if (!inside)
                reason = boundaryReason;

            // A silence counts only between two trusted words. An untimed word or one crossing IN
            // or OUT becomes the last word without trust, so no pause is measured from it.
            if (timed && inside && last && last->trusted &&
                word.start - last->end >= minimumPause) {
                const QString label = pauseLabel(word.start - last->end);
                if (!fits(1 + label.size())) {
                    issue = sizeIssue;
                    return;
                }
                text += QLatin1Char(' ');
                // The pause takes the id of the word before it with another kind, so both can be
                // selected separately. It follows that word in the text, ahead of the line break
                // when the next word opens a new line. A gap from 1.25 to 2.0 is labelled 0,750.
                tokens.push_back({.id = {last->id.cueID, last->id.wordIndex, Kind::pause},
                                  .text = label,
                                  .start = last->end,
                                  .end = word.start,
                                  .range = {text.size(), label.size()},
                                  .isEditable = true,
                                  .unavailableReason = std::nullopt});
                text += label;
            }

            if (!fits(separator.size() + word.text.size())) {
                issue = sizeIssue;
                return;
            }
            text += separator;
            // The index counts all display words of the line, also those skipped outside IN–OUT;
            // manualDeletion relies on this numbering.
            const Token::ID id{cue.id, static_cast<std::int64_t>(index), Kind::word};
            // Times are clipped to the range: with OUT at 10, a word spoken 9.8–10.3 gets 9.8–10.
            tokens.push_back({.id = id,
                              .text = word.text,
                              .start = start <= word.start ? word.start : start,
                              .end = std::min(word.end, end),
                              .range = {text.size(), word.text.size()},
                              .isEditable = !reason,
                              .unavailableReason = reason});
            text += word.text;

            // A word lying within the previous word's span does not shorten the silence after.
            if (!last || last->end < word.start || last->end <= word.end)
                last = LastWord{id, word.end, timed && inside};
        }
    }
}

std::vector<Token> TranscriptMontageDocument::pauses() const {
    std::vector<Token> result;
    std::copy_if(tokens.begin(), tokens.end(), std::back_inserter(result),
                 [](const Token& token) { return token.kind() == Kind::pause; });
    return result;
}

TranscriptMontageDocument::Selection
TranscriptMontageDocument::tokenIDs(SubtitleTextRange range) const {
    Selection ids;
    // The length is compared with the text left after the location, so that a huge length cannot
    // overflow a sum.
    if (range.location < 0 || range.location == notFound || range.length <= 0 ||
        range.location > text.size() || range.length > text.size() - range.location)
        return ids;
    const qsizetype rangeEnd = range.location + range.length;
    // Tokens are in text order: skip those ending before the range, stop past it.
    auto it = std::lower_bound(tokens.begin(), tokens.end(), range.location,
                               [](const Token& token, qsizetype location) {
                                   return token.range.location + token.range.length <= location;
                               });
    // Touching part of a token selects all of it, while a range covering only a separator selects
    // nothing.
    for (; it != tokens.end() && it->range.location < rangeEnd; ++it)
        ids.insert(it->id);
    return ids;
}

std::optional<Token> TranscriptMontageDocument::token(qsizetype utf16Offset) const {
    if (utf16Offset < 0)
        return std::nullopt;
    // Token ends are exclusive. With words at 0–2 and 3–6, offset 2 is the separator and gives
    // nothing, and offset 3 gives the second word.
    const auto it = std::lower_bound(tokens.begin(), tokens.end(), utf16Offset,
                                     [](const Token& token, qsizetype offset) {
                                         return token.range.location + token.range.length <= offset;
                                     });
    if (it == tokens.end() || it->range.location > utf16Offset)
        return std::nullopt;
    return *it;
}

std::optional<Token> TranscriptMontageDocument::activeToken(double time) const {
    if (!std::isfinite(time))
        return std::nullopt;
    // Searched from the end, so that where tokens overlap in time the later one wins. The end time
    // is exclusive, which hands a shared boundary to the following token.
    for (auto it = tokens.rbegin(); it != tokens.rend(); ++it)
        if (it->start <= time && time < it->end)
            return *it;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Cut rules

std::vector<BaseTimelineRange>
TranscriptMontageDocument::removalRanges(const Selection& selected) const {
    if (issue)
        refuse(*issue);
    if (selected.empty())
        refuse(QStringLiteral("Выделите слова или паузы, которые нужно удалить."));
    // One look-up per token; the passes below read the flags.
    std::vector<bool> isSelected(tokens.size());
    std::vector<const Token*> chosen;
    for (std::size_t i = 0; i < tokens.size(); ++i)
        if (selected.contains(tokens[i].id)) {
            isSelected[i] = true;
            chosen.push_back(&tokens[i]);
        }
    // Each token found was in the selection, so a smaller count means that some selected id no
    // longer exists here.
    if (chosen.size() != selected.size())
        refuse(QStringLiteral("Расшифровка изменилась. Выберите слова или паузы заново."));
    for (const Token* token : chosen)
        if (!token->isEditable)
            refuse(token->unavailableReason.value_or(
                QStringLiteral("Для этого участка нет распознанных таймкодов.")));

    std::vector<BaseTimelineRange> ranges;
    std::optional<BaseTimelineRange> run;
    // Neighbouring selected words form one run that includes the silence between them, even when
    // its pause token is not selected: words 1.0–1.4 and 2.2–2.6 give 1.0–2.6. An unselected word
    // ends the run.
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        if (token.kind() == Kind::pause)
            continue;
        if (isSelected[i]) {
            if (run)
                run->end = std::max(run->end, token.end);
            else
                run = BaseTimelineRange{token.start, token.end};
        } else if (run) {
            ranges.push_back(*run);
            run.reset();
        }
    }
    if (run)
        ranges.push_back(*run);
    // Selected pauses are added as ranges of their own, so they are out of time order until the
    // sort below.
    for (const Token* token : chosen)
        if (token->kind() == Kind::pause)
            ranges.push_back({token->start, token->end});
    std::stable_sort(
        ranges.begin(), ranges.end(),
        [](const BaseTimelineRange& a, const BaseTimelineRange& b) { return a.start < b.start; });

    std::vector<BaseTimelineRange> merged;
    for (const BaseTimelineRange& range : ranges) {
        if (!range.isValid())
            refuse(QStringLiteral("У выбранных слов или пауз некорректные таймкоды."));
        // Touching ranges join as well: a word at 1.5–2.0 and the pause 2.0–2.8 after it become
        // 1.5–2.8. Each range is validated before it can be absorbed into another.
        if (!merged.empty() && range.start <= merged.back().end)
            merged.back().end = std::max(merged.back().end, range.end);
        else
            merged.push_back(range);
    }

    // The cut must not take time from a word that stays. Pauses are left out of this check, since
    // a run may swallow them.
    for (std::size_t i = 0; i < tokens.size(); ++i)
        if (tokens[i].kind() == Kind::word && !isSelected[i] &&
            largestOverlap(merged, tokens[i].start, tokens[i].end) > neighbourTolerance)
            refuse(QStringLiteral("Таймкоды соседних слов пересекаются. Разметьте границы "
                                  "выбранного участка вручную."));
    return merged;
}

std::int64_t
TranscriptMontageDocument::pausesOverlapping(const std::vector<BaseTimelineRange>& ranges) const {
    return std::count_if(tokens.begin(), tokens.end(), [&](const Token& token) {
        return token.kind() == Kind::pause && largestOverlap(ranges, token.start, token.end) > 0;
    });
}

TranscriptMontageDeletion TranscriptMontageDocument::deletion(const Selection& selected,
                                                              const BaseTimeline& timeline) const {
    const std::vector<BaseTimelineRange> ranges = removalRanges(selected);
    const std::int64_t words =
        std::count_if(selected.begin(), selected.end(),
                      [](const Token::ID& id) { return id.kind == Kind::word; });
    // Pauses are counted by overlap, not by selection, so those swallowed by a run of words are
    // reported too.
    return deletion(ranges, words, pausesOverlapping(ranges), timeline);
}

TranscriptMontageDeletion
TranscriptMontageDocument::deletion(const std::vector<BaseTimelineRange>& ranges,
                                    std::int64_t removedWordCount, std::int64_t removedPauseCount,
                                    const BaseTimeline& timeline) const {
    if (!timeline.isValid() || start < 0 || end > timeline.duration() + 0.000001)
        refuse(QStringLiteral("Таймлайн изменился. Выберите слова или паузы заново."));
    // Word times are only meaningful on the clock they were recognised on, so a timeline with
    // another clock identity is refused even when its length fits.
    if (!track.wordTimingContext ||
        track.wordTimingContext->clockIdentity !=
            TrackingReprojection::clockIdentity(timeline, timeline.sourceDuration))
        refuse(QStringLiteral("Монтаж изменился после распознавания. Повторите распознавание "
                              "речи."));
    for (const BaseTimelineRange& range : ranges)
        if (!range.isValid() || range.start < start || range.end > end)
            refuse(QStringLiteral("У выбранного участка некорректные таймкоды."));

    // The kept parts are the complement of the removed ones: cutting 2–3 and 5–6 out of 10 s keeps
    // 0–2, 3–5 and 6–10. The ranges must come in order of start; a cut from 0 leaves no empty
    // first part.
    std::vector<BaseTimelineRange> kept;
    double cursor = 0;
    for (const BaseTimelineRange& range : ranges) {
        if (cursor < range.start)
            kept.push_back({cursor, range.start});
        cursor = std::max(cursor, range.end);
    }
    if (cursor < timeline.duration())
        kept.push_back({cursor, timeline.duration()});
    std::optional<BaseTimelineEdit> edit = timeline.replacing(kept);
    if (!edit || !edit->changed())
        refuse(QStringLiteral("Не удалось подготовить разрезы. Возможно, достигнут предел частей "
                              "монтажа."));
    return {.edit = std::move(*edit),
            .removedRanges = ranges,
            .removedWordCount = removedWordCount,
            .removedPauseCount = removedPauseCount,
            .manualWordRemovals = {}};
}

// Gives the span of the selected words as a first guess for the user. It does not ask whether they
// are editable, so words without recognised times can be cut by hand.
BaseTimelineRange
TranscriptMontageDocument::manualBoundarySuggestion(const Selection& selected) const {
    if (issue)
        refuse(*issue);
    if (!track.wordTimingContext || !track.wordTimingContext->isValid())
        refuse(QStringLiteral("Для ручной разметки откройте расшифровку текущего видео после "
                              "распознавания."));
    std::vector<const Token*> words;
    std::vector<std::size_t> positions;
    for (const Token& token : tokens) {
        if (token.kind() != Kind::word)
            continue;
        if (selected.contains(token.id))
            positions.push_back(words.size());
        words.push_back(&token);
    }
    // A size mismatch reveals a pause or an unknown id in the selection. The positions must also
    // be consecutive: 3, 4, 5 passes as 5 − 3 + 1 = 3, while 3 and 5 give 3 against 2 and are
    // refused.
    if (positions.empty() || positions.size() != selected.size() ||
        positions.back() - positions.front() + 1 != positions.size())
        refuse(QStringLiteral("Для ручной разметки выберите один непрерывный участок слов."));
    BaseTimelineRange span{words[positions.front()]->start, words[positions.front()]->end};
    // The extremes are taken over all words because overlapping ones need not start or end in text
    // order.
    for (std::size_t i = positions.front(); i <= positions.back(); ++i) {
        span.start = std::min(span.start, words[i]->start);
        span.end = std::max(span.end, words[i]->end);
    }
    return span;
}

BaseTimelineRange
TranscriptMontageDocument::validatedManualRange(const Selection& selected,
                                                const BaseTimelineRange& range) const {
    // This call also validates the selection, so manualDeletion needs no check of its own.
    const BaseTimelineRange suggestion = manualBoundarySuggestion(selected);
    BaseTimelineRange snapped = range;
    // Snapping comes before the bounds check: with IN at 12, a start of 11.9997 becomes 12 and is
    // accepted instead of being refused as outside.
    if (std::abs(snapped.start - start) <= boundarySnap)
        snapped.start = start;
    if (std::abs(snapped.end - end) <= boundarySnap)
        snapped.end = end;
    // The comparison is strict, so a range that merely touches the selected words is refused.
    if (!snapped.isValid() || snapped.start < start || snapped.end > end ||
        !(snapped.start < suggestion.end && suggestion.start < snapped.end))
        refuse(QStringLiteral("Укажите начало раньше конца внутри IN–OUT. Интервал должен "
                              "пересекать выбранные слова."));
    return snapped;
}

TranscriptMontageDeletion
TranscriptMontageDocument::manualDeletion(const Selection& selected, const BaseTimelineRange& range,
                                          const BaseTimeline& timeline) const {
    const BaseTimelineRange accepted = validatedManualRange(selected, range);
    // The selection size is the word count here, since a selection with pauses has already been
    // refused.
    TranscriptMontageDeletion result =
        deletion({accepted}, static_cast<std::int64_t>(selected.size()),
                 pausesOverlapping({accepted}), timeline);
    // Records the selected words themselves, not those the range covers, because hand-set
    // boundaries may differ from the word times. The whole line is stored so that it can be
    // recognised later by id or content.
    for (const SubtitleCue& cue : track.cues) {
        std::set<std::int64_t> indices;
        const auto count = static_cast<std::int64_t>(cue.displayWords().size());
        for (std::int64_t j = 0; j < count; ++j)
            if (selected.contains({cue.id, j, Kind::word}))
                indices.insert(j);
        if (!indices.empty())
            result.manualWordRemovals.push_back({cue, std::move(indices)});
    }
    return result;
}

TranscriptMontageDeletion
TranscriptMontageDocument::shortening(const Token::ID& pauseID, double retainedDuration,
                                      const BaseTimeline& timeline) const {
    if (issue)
        refuse(*issue);
    const auto pause = std::find_if(tokens.begin(), tokens.end(),
                                    [&](const Token& token) { return token.id == pauseID; });
    if (pauseID.kind != Kind::pause || pause == tokens.end() || !pause->isEditable)
        refuse(QStringLiteral("Пауза изменилась. Выберите её заново."));
    // Retaining the full length is refused because nothing would be cut; zero removes the whole
    // pause.
    if (!std::isfinite(retainedDuration) || retainedDuration < 0 ||
        !(retainedDuration < pause->duration()))
        refuse(QStringLiteral("Оставьте длительность от нуля до текущей длины паузы."));
    // The cut is taken from the middle, so both neighbouring words keep the same silence:
    // retaining 0.4 s of a pause 2.0–3.0 removes 2.2–2.8.
    const double half = retainedDuration / 2;
    return deletion({{pause->start + half, pause->end - half}}, 0, 1, timeline);
}

} // namespace morvane
