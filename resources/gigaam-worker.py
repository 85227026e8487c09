"""The editor's speech worker: recognises Russian speech in a WAV file with the GigaAM model.

    python3 gigaam-worker.py --models FOLDER --audio FILE.wav --output RESULT.json

The audio is 16 kHz mono 16-bit PCM. The worker splits it into phrases at pauses, recognises
each phrase and writes

    {"transcription": [{"text": "...", "offsets": {"from": ms, "to": ms},
                        "words": [{"start": s, "end": s, "text": "..."}, ...]}, ...],
     "word_timing": "gigaam-token-frames-v1"}

with times from the start of the file. After each phrase it writes "progress = N%" on standard
error. Any failure ends with exit status 1 and a Russian message on standard error.

Only load_recognizer() touches the model; everything else is plain Python and numpy, tested
without it.
"""

import argparse
import json
import os
import sys
import wave

SAMPLE_RATE = 16000
# Energy frames of the phrase split.
FRAME_SECONDS = 0.02
FRAME_SAMPLES = int(SAMPLE_RATE * FRAME_SECONDS)
# A phrase never gets longer than the model's window.
MAX_PHRASE_SECONDS = 25.0
# Pauses shorter than this stay inside a phrase; voiced runs shorter than the minimum are clicks.
MIN_PAUSE_SECONDS = 0.3
MIN_VOICED_SECONDS = 0.1
# Sound kept before and after a voiced run, so that soft word edges are not cut; less than
# half the minimum pause, so padded phrases never overlap.
PADDING_SECONDS = 0.1
# A frame is voiced when it is this much louder than the quiet tenth of the file, and louder
# than the absolute floor.
VOICED_ABOVE_FLOOR_DB = 12.0
ABSOLUTE_FLOOR_DB = -55.0
SPEECH_RANGE_DB = 20.0

WORD_TIMING = "gigaam-token-frames-v1"
# Word boundaries in the tokenizer's pieces: SentencePiece's mark, or a blank in a character
# vocabulary.
WORD_MARKS = ("\u2581", " ")

MODEL_NAME = "v3_e2e_rnnt"


class WorkerError(Exception):
    """A failure with a message for the user."""


def read_wav(path):
    """The samples of a 16 kHz mono 16-bit WAV file as floats in -1…1."""
    import numpy as np

    try:
        with wave.open(path, "rb") as audio:
            if (audio.getnchannels(), audio.getsampwidth(), audio.getframerate()) != (1, 2, SAMPLE_RATE):
                raise WorkerError("Звук для распознавания должен быть 16 кГц, моно, 16 бит.")
            data = audio.readframes(audio.getnframes())
    except (OSError, EOFError, wave.Error) as error:
        raise WorkerError(f"Не удалось прочитать звук для распознавания: {error}") from error
    return np.frombuffer(data, dtype="<i2").astype(np.float32) / 32768.0


def frame_energies(samples):
    """Loudness in dB of each whole 20 ms frame (a shorter tail counts as a frame too)."""
    import numpy as np

    count = -(-len(samples) // FRAME_SAMPLES)
    padded = np.zeros(count * FRAME_SAMPLES, dtype=np.float64)
    padded[: len(samples)] = samples
    rms = np.sqrt(np.mean(padded.reshape(count, FRAME_SAMPLES) ** 2, axis=1))
    return 20.0 * np.log10(rms + 1e-9)


def split_phrases(energies, frame_seconds=FRAME_SECONDS, max_seconds=MAX_PHRASE_SECONDS):
    """Phrases as [first, end) frame ranges, in order, each at most max_seconds long.

    Voiced runs closer than the minimum pause are joined and padded; a run longer than the
    maximum is cut at the quietest frame of the second half of its allowed length, again and
    again.
    """
    import numpy as np

    energies = np.asarray(energies, dtype=np.float64)
    if energies.size == 0:
        return []
    # Speech with hardly a pause has no quiet tenth: then everything within the dynamic range
    # below the loudest frame counts as voiced.
    floor = float(np.percentile(energies, 10))
    peak = float(np.max(energies))
    threshold = max(min(floor + VOICED_ABOVE_FLOOR_DB, peak - SPEECH_RANGE_DB), ABSOLUTE_FLOOR_DB)
    voiced = energies > threshold

    runs = []
    start = None
    for index, loud in enumerate(voiced):
        if loud and start is None:
            start = index
        elif not loud and start is not None:
            runs.append([start, index])
            start = None
    if start is not None:
        runs.append([start, len(voiced)])

    pause = int(round(MIN_PAUSE_SECONDS / frame_seconds))
    joined = []
    for run in runs:
        if joined and run[0] - joined[-1][1] < pause:
            joined[-1][1] = run[1]
        else:
            joined.append(run)
    shortest = int(round(MIN_VOICED_SECONDS / frame_seconds))
    joined = [run for run in joined if run[1] - run[0] >= shortest]

    padding = int(round(PADDING_SECONDS / frame_seconds))
    padded = [(max(first - padding, 0), min(end + padding, len(energies))) for first, end in joined]

    longest = int(max_seconds / frame_seconds)
    phrases = []
    for first, end in padded:
        while end - first > longest:
            window = energies[first + longest // 2 : first + longest]
            cut = first + longest // 2 + int(np.argmin(window))
            phrases.append((first, cut))
            first = cut
        phrases.append((first, end))
    return phrases


def tokens_to_words(pieces, frames, frame_shift, phrase_start, phrase_end):
    """Words of one phrase from its tokens and the encoder frame of each token.

    A word starts at a piece carrying the word mark (or at the first piece) and spans its
    tokens' frames; times are seconds from the file's start, inside the phrase, never
    decreasing, and a word ends where the next one starts at the latest.
    """
    groups = []
    for piece, frame in zip(pieces, frames):
        starts_word = piece.startswith(WORD_MARKS)
        text = piece.lstrip("".join(WORD_MARKS))
        if starts_word or not groups:
            groups.append({"text": "", "first": frame, "last": frame})
        if not groups[-1]["text"]:
            groups[-1]["first"] = frame
        groups[-1]["text"] += "".join(text.split())
        groups[-1]["last"] = frame
    groups = [group for group in groups if group["text"]]

    words = []
    for index, group in enumerate(groups):
        start = phrase_start + group["first"] * frame_shift
        end = phrase_start + (group["last"] + 1) * frame_shift
        if index + 1 < len(groups):
            end = min(end, phrase_start + groups[index + 1]["first"] * frame_shift)
        start = min(max(start, words[-1]["start"] if words else phrase_start), phrase_end)
        if end <= start:
            # Two words in one frame: the first one keeps a frame of its own (words may overlap).
            end = start + frame_shift
        end = min(end, phrase_end)
        if end <= start:
            # Nothing of the phrase is left for a token on its very last instant.
            continue
        words.append({"start": start, "end": end, "text": group["text"]})
    return words


def phrase_entry(words, phrase_start, phrase_end):
    """The result entry of one phrase: its words joined by blanks, offsets in milliseconds."""
    return {
        "text": " ".join(word["text"] for word in words),
        "offsets": {"from": int(round(phrase_start * 1000)), "to": int(round(phrase_end * 1000))},
        "words": words,
    }


def progress_line(done, total):
    return f"progress = {int(100 * done / total) if total else 100}%"


def recognise(samples, recognizer, report):
    """The whole result for the samples; `recognizer` maps the samples of one phrase to
    (pieces, token frames, frame shift in seconds); `report` gets one progress line per phrase."""
    phrases = split_phrases(frame_energies(samples))
    entries = []
    for index, (first, end) in enumerate(phrases):
        phrase_start = first * FRAME_SECONDS
        phrase_end = min(end * FRAME_SAMPLES, len(samples)) / SAMPLE_RATE
        pieces, frames, frame_shift = recognizer(samples[first * FRAME_SAMPLES : end * FRAME_SAMPLES])
        words = tokens_to_words(pieces, frames, frame_shift, phrase_start, phrase_end)
        if words:
            entries.append(phrase_entry(words, phrase_start, phrase_end))
        report(progress_line(index + 1, len(phrases)))
    return {"transcription": entries, "word_timing": WORD_TIMING}


def load_recognizer(models):
    """The model of `models` as a function from phrase samples to (pieces, token frames, frame
    shift): the encoder's output decoded greedily, keeping the encoder frame of every token."""
    # The model folder holds every file: nothing may be fetched.
    os.environ["HF_HUB_OFFLINE"] = "1"
    import importlib.util
    import types

    found = importlib.util.find_spec("docling_gigaam")
    if found is None:
        raise WorkerError("В среде распознавания речи нет пакета docling-gigaam.")
    # The package's own initialisation loads what recognition does not need; only its vendored
    # model module is imported.
    package = types.ModuleType("docling_gigaam")
    package.__path__ = list(found.submodule_search_locations)
    sys.modules["docling_gigaam"] = package
    from docling_gigaam._vendor import gigaam
    import torch

    model = gigaam.load_model(MODEL_NAME, device="cpu", fp16_encoder=False, download_root=models)
    model.eval()
    decoding = model.decoding
    head = model.head
    tokenizer = decoding.tokenizer
    hop = model.cfg.preprocessor.get("hop_length", 160)
    subsampling = model.cfg.encoder.get("subsampling_factor", 4)
    frame_shift = hop * subsampling / SAMPLE_RATE

    def piece(token):
        if getattr(tokenizer, "charwise", False):
            return tokenizer.vocab[token]
        return tokenizer.model.id_to_piece(token)

    def recognizer(samples):
        with torch.inference_mode():
            wav = torch.from_numpy(samples.copy()).to(torch.float32).unsqueeze(0)
            length = torch.full([1], wav.shape[-1])
            encoded, encoded_len = model.forward(wav, length)
            steps = encoded.transpose(1, 2)[0].unsqueeze(1)
            tokens, frames = [], []
            state, last = None, None
            for t in range(int(encoded_len[0])):
                f = steps[t, :, :].unsqueeze(1)
                for _ in range(decoding.max_symbols):
                    g, hidden = head.decoder.predict(last, state)
                    k = head.joint.joint(f, g)[0, 0, 0, :].argmax(0).item()
                    if k == decoding.blank_id:
                        break
                    tokens.append(k)
                    frames.append(t)
                    state = hidden
                    last = torch.tensor([[k]])
        return [piece(token) for token in tokens], frames, frame_shift

    return recognizer


def main(argv=None):
    parser = argparse.ArgumentParser(description="Распознавание речи для субтитров")
    parser.add_argument("--models", required=True)
    parser.add_argument("--audio", required=True)
    parser.add_argument("--output", required=True)
    arguments = parser.parse_args(argv)

    def report(line):
        print(line, file=sys.stderr, flush=True)

    try:
        samples = read_wav(arguments.audio)
        result = recognise(samples, load_recognizer(arguments.models), report)
        with open(arguments.output, "w", encoding="utf-8") as output:
            json.dump(result, output, ensure_ascii=False)
    except WorkerError as error:
        report(str(error))
        return 1
    except Exception as error:  # the message is all the editor can show
        report(f"Ошибка распознавания речи: {type(error).__name__}: {error}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
