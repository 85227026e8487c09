"""The speech worker's own code, without the model: the phrase split, the result's shape, the
progress lines, the error exit, and the calls it makes of the model package (a stand-in package
that records them, since the real one is not installed here)."""

import importlib.util
import json
import os
import subprocess
import sys
import tempfile
import unittest
import wave

import numpy as np

WORKER = os.environ.get(
    "MORVANE_WORKER",
    os.path.join(os.path.dirname(__file__), "..", "..", "..", "resources", "gigaam-worker.py"),
)
spec = importlib.util.spec_from_file_location("gigaam_worker", WORKER)
worker = importlib.util.module_from_spec(spec)
spec.loader.exec_module(worker)

QUIET, LOUD = -100.0, -20.0


def curve(*runs):
    """An energy curve of (frames, level) runs."""
    return np.concatenate([np.full(count, level) for count, level in runs])


def write_wav(path, samples, rate=16000, channels=1):
    with wave.open(path, "wb") as audio:
        audio.setnchannels(channels)
        audio.setsampwidth(2)
        audio.setframerate(rate)
        audio.writeframes((np.asarray(samples) * 32767).astype("<i2").tobytes())


class SplitPhrases(unittest.TestCase):
    def test_pauses_split_short_gaps_join_and_clicks_drop(self):
        energies = curve(
            (50, QUIET), (100, LOUD),  # 1.0 … 3.0 s
            (10, QUIET), (90, LOUD),   # a 0.2 s gap stays inside the phrase
            (150, QUIET), (3, LOUD),   # a 60 ms click
            (100, QUIET), (50, LOUD), (20, QUIET),
        )
        self.assertEqual(worker.split_phrases(energies), [(45, 255), (498, 558)])

    def test_speech_with_hardly_a_pause_is_voiced_and_padding_stays_in_the_file(self):
        energies = curve((100, LOUD), (16, QUIET), (100, LOUD))
        self.assertEqual(worker.split_phrases(energies), [(0, 105), (111, 216)])

    def test_long_speech_is_cut_at_the_quietest_frame(self):
        speech = curve((1500, LOUD))
        speech[1000] = -40.0  # a dip at 20 s, inside the second half of the allowed 25 s
        phrases = worker.split_phrases(speech)
        self.assertEqual(phrases[0], (0, 1000))
        self.assertTrue(all(end - first <= 1250 for first, end in phrases))
        self.assertEqual(phrases[-1][1], 1500)
        for (_, end), (first, _) in zip(phrases, phrases[1:]):
            self.assertEqual(end, first)

    def test_silence_and_nothing_give_no_phrases(self):
        self.assertEqual(worker.split_phrases(curve((300, QUIET))), [])
        self.assertEqual(worker.split_phrases(np.array([])), [])

    def test_energies_of_real_samples(self):
        samples = np.zeros(16000, dtype=np.float32)
        samples[8000:12000] = 0.5 * np.sin(np.arange(4000) * 2 * np.pi * 440 / 16000)
        energies = worker.frame_energies(samples)
        self.assertEqual(len(energies), 50)
        self.assertLess(energies[10], -150)
        self.assertAlmostEqual(energies[30], 20 * np.log10(0.5 / np.sqrt(2)), places=1)
        self.assertEqual(len(worker.frame_energies(samples[:330])), 2)


class Recognise(unittest.TestCase):
    def test_result_shape_and_progress_lines(self):
        tone = 0.3 * np.sin(np.arange(16000) * 2 * np.pi * 300 / 16000)
        silence = np.zeros(16000)
        samples = np.concatenate([silence, tone, silence, tone[:8000], silence]).astype(np.float32)
        calls = []

        def recognizer(phrase):
            calls.append(len(phrase))
            return " Раз,  два. " if len(calls) == 1 else "три"

        lines = []
        result = worker.recognise(samples, recognizer, lines.append)

        self.assertEqual(lines, ["progress = 50%", "progress = 100%"])
        self.assertEqual(result, {"transcription": [
            {"text": "Раз, два.", "offsets": {"from": 900, "to": 2100}},
            {"text": "три", "offsets": {"from": 2900, "to": 3600}},
        ]})
        self.assertIsInstance(result["transcription"][0]["offsets"]["from"], int)
        self.assertEqual(calls, [1.2 * 16000, 0.7 * 16000])
        json.dumps(result)  # plain JSON types only

    def test_phrases_without_text_are_left_out(self):
        samples = np.concatenate([np.zeros(8000), 0.3 * np.ones(8000), np.zeros(8000)])
        result = worker.recognise(samples.astype(np.float32), lambda _: " \n", lambda _: None)
        self.assertEqual(result["transcription"], [])

    def test_a_phrase_is_written_as_the_wav_the_model_reads(self):
        samples = np.array([0.0, 0.5, -0.5, 1.0, -1.0, 0.25], dtype=np.float32)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "phrase.wav")
            worker.write_wav(path, samples)
            back = worker.read_wav(path)
        np.testing.assert_allclose(back, np.clip(samples, -1, 32767 / 32768), atol=1 / 32768)


# A stand-in for the model package with the documented entry points only: load_model() and
# transcribe() of a WAV file. It records its calls and answers with the length of each phrase.
FAKE_GIGAAM = """
import json, os, wave

RECORD = os.environ["FAKE_GIGAAM_RECORD"]


def record(entry):
    with open(RECORD, "a", encoding="utf-8") as out:
        out.write(json.dumps(entry) + "\\n")


class Model:
    def transcribe(self, wav_file):
        with wave.open(wav_file, "rb") as audio:
            shape = (audio.getnchannels(), audio.getsampwidth(), audio.getframerate())
            frames = audio.getnframes()
        record({"transcribe": list(shape), "frames": frames})
        return f"фраза {frames}"


def load_model(model_name, fp16_encoder=True, use_flash=False, device=None, download_root=None):
    record({"load_model": model_name, "fp16_encoder": fp16_encoder, "device": device,
            "download_root": download_root})
    return Model()
"""


class CommandLine(unittest.TestCase):
    def run_worker(self, audio, env=None):
        with tempfile.TemporaryDirectory() as folder:
            output = os.path.join(folder, "result.json")
            process = subprocess.run(
                [sys.executable, WORKER, "--models", folder, "--audio", audio, "--output", output],
                capture_output=True, text=True, env=env, timeout=60,
            )
            return process, os.path.exists(output)

    def test_unreadable_audio_exits_1_with_a_russian_message(self):
        process, written = self.run_worker("/nonexistent/audio.wav")
        self.assertEqual(process.returncode, 1)
        self.assertIn("Не удалось прочитать звук", process.stderr)
        self.assertFalse(written)

    def test_the_model_package_is_called_only_through_its_documented_entry_points(self):
        with tempfile.TemporaryDirectory() as folder:
            vendor = os.path.join(folder, "site", "docling_gigaam", "_vendor")
            os.makedirs(vendor)
            # The package's own initialisation must not run.
            with open(os.path.join(vendor, "..", "__init__.py"), "w") as init:
                init.write("raise ImportError('the package initialisation ran')\n")
            with open(os.path.join(vendor, "__init__.py"), "w"):
                pass
            with open(os.path.join(vendor, "gigaam.py"), "w") as module:
                module.write(FAKE_GIGAAM)
            tone = 0.3 * np.sin(np.arange(16000) * 2 * np.pi * 300 / 16000)
            silence = np.zeros(16000)
            audio = os.path.join(folder, "audio.wav")
            write_wav(audio, np.concatenate([silence, tone, silence, tone[:8000], silence]))
            record = os.path.join(folder, "calls")
            models = os.path.join(folder, "models")
            output = os.path.join(folder, "result.json")
            env = dict(os.environ, PYTHONPATH=os.path.join(folder, "site"),
                       FAKE_GIGAAM_RECORD=record)
            process = subprocess.run(
                [sys.executable, WORKER, "--models", models, "--audio", audio, "--output", output],
                capture_output=True, text=True, env=env, timeout=60,
            )
            self.assertEqual(process.returncode, 0, process.stderr)
            with open(record, encoding="utf-8") as calls:
                calls = [json.loads(line) for line in calls]
            with open(output, encoding="utf-8") as result:
                result = json.load(result)
        self.assertEqual(calls, [
            {"load_model": "v3_e2e_rnnt", "fp16_encoder": False, "device": "cpu",
             "download_root": models},
            {"transcribe": [1, 2, 16000], "frames": 19200},
            {"transcribe": [1, 2, 16000], "frames": 11200},
        ])
        self.assertEqual(result, {"transcription": [
            {"text": "фраза 19200", "offsets": {"from": 900, "to": 2100}},
            {"text": "фраза 11200", "offsets": {"from": 2900, "to": 3600}},
        ]})
        self.assertEqual(process.stderr.splitlines(), ["progress = 50%", "progress = 100%"])

    def test_wrong_format_and_missing_runtime_package_fail_cleanly(self):
        with tempfile.TemporaryDirectory() as folder:
            stereo = os.path.join(folder, "stereo.wav")
            write_wav(stereo, np.zeros(3200), channels=2)
            process, _ = self.run_worker(stereo)
            self.assertEqual(process.returncode, 1)
            self.assertIn("16 кГц, моно", process.stderr)

            mono = os.path.join(folder, "mono.wav")
            write_wav(mono, np.zeros(3200))
            env = dict(os.environ, PYTHONPATH=folder)
            process, written = self.run_worker(mono, env)
            self.assertEqual(process.returncode, 1)
            self.assertIn("docling-gigaam", process.stderr)
            self.assertFalse(written)


if __name__ == "__main__":
    unittest.main()
