"""The speech worker's own code, without the model: words from token frames, the phrase split,
the result's shape, the progress lines and the error exit."""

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


class TokensToWords(unittest.TestCase):
    def test_words_start_at_word_marks_and_span_their_frames(self):
        words = worker.tokens_to_words(
            ["▁При", "вет", "▁", "мир", "!"], [2, 3, 9, 10, 11], 0.04, 1.0, 2.0
        )
        self.assertEqual([w["text"] for w in words], ["Привет", "мир!"])
        self.assertAlmostEqual(words[0]["start"], 1.08)
        self.assertAlmostEqual(words[0]["end"], 1.16)
        # A lone mark starts the word; its frame is that of the first piece with text.
        self.assertAlmostEqual(words[1]["start"], 1.40)
        self.assertAlmostEqual(words[1]["end"], 1.48)

    def test_a_word_ends_where_the_next_starts_and_words_in_one_frame_overlap(self):
        words = worker.tokens_to_words(["▁да", "▁нет", "▁ну"], [5, 5, 6], 0.04, 0.0, 1.0)
        spans = [(round(w["start"], 6), round(w["end"], 6)) for w in words]
        self.assertEqual(spans, [(0.2, 0.24), (0.2, 0.24), (0.24, 0.28)])
        starts = [w["start"] for w in words]
        self.assertEqual(starts, sorted(starts))

    def test_times_stay_inside_the_phrase(self):
        # The last token lies on the phrase's last instant: nothing of the phrase is left for it.
        words = worker.tokens_to_words(["▁раз", "▁два"], [0, 25], 0.04, 3.0, 4.0)
        self.assertEqual([w["text"] for w in words], ["раз"])
        self.assertTrue(all(3.0 <= w["start"] < w["end"] <= 4.0 for w in words))
        words = worker.tokens_to_words(["▁раз"], [24], 0.04, 3.0, 4.0)
        self.assertAlmostEqual(words[0]["end"], 4.0)

    def test_a_character_vocabulary_marks_words_with_blanks(self):
        words = worker.tokens_to_words(["д", "а", " ", "н", "е", "т"], [1, 2, 3, 4, 5, 6], 0.04, 0, 1)
        self.assertEqual([w["text"] for w in words], ["да", "нет"])

    def test_no_tokens_give_no_words(self):
        self.assertEqual(worker.tokens_to_words([], [], 0.04, 0, 1), [])
        self.assertEqual(worker.tokens_to_words(["▁"], [3], 0.04, 0, 1), [])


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
            return ["▁Раз", "▁два"], [3, 10], 0.04

        lines = []
        result = worker.recognise(samples, recognizer, lines.append)

        self.assertEqual(lines, ["progress = 50%", "progress = 100%"])
        self.assertEqual(result["word_timing"], "gigaam-token-frames-v1")
        self.assertEqual(len(result["transcription"]), 2)
        first = result["transcription"][0]
        self.assertEqual(first["text"], "Раз два")
        self.assertEqual(first["offsets"], {"from": 900, "to": 2100})
        self.assertIsInstance(first["offsets"]["from"], int)
        self.assertAlmostEqual(first["words"][0]["start"], 0.9 + 3 * 0.04)
        self.assertAlmostEqual(first["words"][1]["end"], 0.9 + 11 * 0.04)
        self.assertEqual(calls[0], 1.2 * 16000)
        json.dumps(result)  # plain JSON types only

    def test_phrases_without_words_are_left_out(self):
        samples = np.concatenate([np.zeros(8000), 0.3 * np.ones(8000), np.zeros(8000)])
        result = worker.recognise(samples.astype(np.float32), lambda _: ([], [], 0.04), lambda _: None)
        self.assertEqual(result["transcription"], [])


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
