#!/usr/bin/env python3
"""The whisper exporter refuses a source folder that is not a whisper checkpoint, says why,
and leaves nothing at or beside the output folder.

    modelexport_refuses.py EXPORTER

Runs EXPORTER with the model tools' interpreter (scripts/setup-model-tools, or
$HORVIK_MODEL_TOOLS_PYTHON)."""

import json
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

EXPORTER = None
# Where scripts/setup-model-tools puts it, unless HORVIK_MODEL_TOOLS_PYTHON names another, as
# for the program's own download.
PYTHON = Path(os.environ.get("HORVIK_MODEL_TOOLS_PYTHON") or
              Path(os.environ.get("XDG_CACHE_HOME") or Path.home() / ".cache")
              / "horvik/model-tools/bin/python3")

WHISPER_CONFIG = {
    "model_type": "whisper", "num_mel_bins": 80, "max_source_positions": 1500, "d_model": 384,
    "encoder_attention_heads": 6, "encoder_layers": 4, "vocab_size": 51864,
    "max_target_positions": 448, "decoder_attention_heads": 6, "decoder_layers": 4,
}
BERT_CONFIG = {"model_type": "bert", "architectures": ["BertForMaskedLM"], "hidden_size": 768,
               "num_hidden_layers": 12, "vocab_size": 30522}


def safetensors_file(path, names):
    """A real safetensors file holding small tensors of the given names."""
    code = ("import sys, numpy as np; from safetensors.numpy import save_file; "
            "save_file({n: np.zeros((2, 2), np.float32) for n in sys.argv[2:]}, sys.argv[1])")
    subprocess.run([str(PYTHON), "-c", code, str(path), *names], check=True)


def whisper_source(src, config=WHISPER_CONFIG, weights=("model.encoder.conv1.weight",),
                   leave_out=()):
    src.mkdir()
    files = {
        "config.json": json.dumps(config),
        "vocab.json": json.dumps({"!": 0, "<|endoftext|>": 50256}),
        "added_tokens.json": json.dumps({"<|startoftranscript|>": 50257}),
    }
    for name, text in files.items():
        if name not in leave_out:
            (src / name).write_text(text)
    if "model.safetensors" not in leave_out:
        safetensors_file(src / "model.safetensors", weights)


def config_without(key):
    return {k: v for k, v in WHISPER_CONFIG.items() if k != key}


# (case, how to make the source folder, what the refusal must name)
CASES = [
    ("no weights", lambda s: whisper_source(s, leave_out=("model.safetensors",)), "lacks model.safetensors"),
    ("no config", lambda s: whisper_source(s, leave_out=("config.json",)), "lacks config.json"),
    ("no token tables", lambda s: whisper_source(s, leave_out=("vocab.json", "added_tokens.json")),
     "lacks vocab.json, added_tokens.json"),
    ("empty folder", lambda s: s.mkdir(), "lacks config.json"),
    ("not a folder", lambda s: s.write_text("x"), "lacks config.json"),
    ("another kind of model", lambda s: whisper_source(s, config=BERT_CONFIG), "'bert' model"),
    ("whisper config without width", lambda s: whisper_source(s, config=config_without("d_model")),
     "no usable d_model"),
    ("config that is not JSON", lambda s: (whisper_source(s), (s / "config.json").write_text('{"model_')),
     "config.json cannot be read"),
    ("weights of another network",
     lambda s: whisper_source(s, weights=("bert.embeddings.word_embeddings.weight",)),
     "bert.embeddings.word_embeddings.weight"),
    ("weights too few for the config",
     lambda s: whisper_source(s, weights=("model.encoder.conv1.weight", "model.decoder.layer_norm.bias")),
     "does not fit config.json"),
    ("config far larger than its weights",
     lambda s: whisper_source(s, config={**WHISPER_CONFIG, "vocab_size": 2**31 - 1, "d_model": 8192}),
     "does not fit config.json"),
    ("weights that are not safetensors",
     lambda s: (whisper_source(s), (s / "model.safetensors").write_bytes(b"\x10\x00" * 64)),
     "model.safetensors cannot be read"),
]


class Refusal(unittest.TestCase):
    def run_exporter(self, src, out):
        return subprocess.run([str(PYTHON), EXPORTER, "--source", str(src), "--out", str(out)],
                              capture_output=True, text=True, timeout=600)

    def test_refuses_without_touching_out(self):
        for name, make, reason in CASES:
            for earlier in (False, True):
                with self.subTest(case=name, earlier_export=earlier), tempfile.TemporaryDirectory() as tmp:
                    tmp = Path(tmp)
                    make(tmp / "src")
                    models = tmp / "models"
                    models.mkdir()
                    out = models / "whisper-x"
                    if earlier:
                        out.mkdir()
                        (out / "tokens.txt").write_text("earlier\n")
                    r = self.run_exporter(tmp / "src", out)
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertIn("refusing", r.stderr)
                    self.assertIn(reason, r.stderr)
                    self.assertNotIn("Traceback", r.stderr)
                    self.assertEqual(sorted(p.name for p in models.iterdir()),
                                     ["whisper-x"] if earlier else [])
                    if earlier:
                        self.assertEqual(sorted(p.name for p in out.iterdir()), ["tokens.txt"])
                        self.assertEqual((out / "tokens.txt").read_text(), "earlier\n")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    EXPORTER = sys.argv.pop(1)
    if not PYTHON.is_file():
        sys.exit(f"{PYTHON} is missing: run scripts/setup-model-tools first")
    unittest.main(verbosity=2)
