"""The editor's speech worker: recognises Russian speech in a WAV file with the GigaAM model.

    python3 gigaam-worker.py --models FOLDER --audio FILE.wav --output RESULT.json

The audio is 16 kHz mono 16-bit PCM. The worker splits it into phrases at pauses, recognises
each phrase and writes

    {"transcription": [{"text": "...", "offsets": {"from": ms, "to": ms}}, ...]}

with times from the start of the file. The model package documents no word times, so the
phrases carry none; the editor times their words itself. After each phrase it writes "progress = N%" on standard
error. Any failure ends with exit status 1 and a Russian message on standard error.

Only load_recognizer() touches the model; everything else is plain Python and numpy, tested
without it.
"""

import argparse
import json
import os
import sys
import tempfile
import wave

SAMPLE_RATE = 16000
# Energy frames of the phrase split.
FRAME_SECONDS = 0.02
FRAME_SAMPLES = int(SAMPLE_RATE * FRAME_SECONDS)
# A phrase never gets longer than the model's window for one transcribe() call.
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


def phrase_entry(text, phrase_start, phrase_end):
    """The result entry of one phrase: its text, offsets in milliseconds."""
    return {
        "text": text,
        "offsets": {"from": int(round(phrase_start * 1000)), "to": int(round(phrase_end * 1000))},
    }


def progress_line(done, total):
    return f"progress = {int(100 * done / total) if total else 100}%"


def recognise(samples, recognizer, report):
    """The whole result for the samples; `recognizer` maps the samples of one phrase to its text;
    `report` gets one progress line per phrase."""
    phrases = split_phrases(frame_energies(samples))
    entries = []
    for index, (first, end) in enumerate(phrases):
        phrase_start = first * FRAME_SECONDS
        phrase_end = min(end * FRAME_SAMPLES, len(samples)) / SAMPLE_RATE
        text = " ".join(recognizer(samples[first * FRAME_SAMPLES : end * FRAME_SAMPLES]).split())
        if text:
            entries.append(phrase_entry(text, phrase_start, phrase_end))
        report(progress_line(index + 1, len(phrases)))
    return {"transcription": entries}


def write_wav(path, samples):
    """Writes float samples in -1…1 as a 16 kHz mono 16-bit WAV file."""
    import numpy as np

    pcm = np.clip(np.round(np.asarray(samples, dtype=np.float64) * 32768.0), -32768, 32767)
    with wave.open(path, "wb") as audio:
        audio.setnchannels(1)
        audio.setsampwidth(2)
        audio.setframerate(SAMPLE_RATE)
        audio.writeframes(pcm.astype("<i2").tobytes())


def load_recognizer(models, work_folder):
    """The model of `models` as a function from the samples of one phrase (at most the model's
    25 s window) to its text.

    Only the model package's documented entry points are used: load_model() with the folder
    that holds both model files, and transcribe() of a WAV file, which decodes the file with the
    ffmpeg program on PATH.
    """
    # The model folder holds every file: nothing may be fetched.
    os.environ["HF_HUB_OFFLINE"] = "1"
    import importlib.util
    import shutil
    import types

    found = importlib.util.find_spec("docling_gigaam")
    if found is None:
        raise WorkerError("В среде распознавания речи нет пакета docling-gigaam.")
    if shutil.which("ffmpeg") is None:
        raise WorkerError("Для распознавания речи нужна программа ffmpeg в PATH.")
    # The package's own initialisation loads what recognition does not need; only its vendored
    # model module is imported.
    package = types.ModuleType("docling_gigaam")
    package.__path__ = list(found.submodule_search_locations)
    sys.modules["docling_gigaam"] = package
    from docling_gigaam._vendor import gigaam

    model = gigaam.load_model(MODEL_NAME, fp16_encoder=False, device="cpu", download_root=models)
    phrase_file = os.path.join(work_folder, "phrase.wav")

    def recognizer(samples):
        write_wav(phrase_file, samples)
        text = model.transcribe(phrase_file)
        if not isinstance(text, str):
            raise WorkerError("Модель распознавания речи вернула неподдерживаемый результат.")
        return text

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
        # The phrases are written beside the result, in the editor's private work folder.
        beside = os.path.dirname(os.path.abspath(arguments.output))
        with tempfile.TemporaryDirectory(prefix="phrases-", dir=beside) as work_folder:
            recognizer = load_recognizer(arguments.models, work_folder)
            result = recognise(samples, recognizer, report)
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
