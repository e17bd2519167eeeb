#!/usr/bin/python3
"""Fetches the piper voices bench_speech renders natural speech with, and readies them
for sherpa-onnx's offline synthesis.

Each voice's model and its .onnx.json come from Hugging Face at a pinned revision and are
checked against their SHA-256. sherpa-onnx reads what kind of model it is from the ONNX
file's metadata and the phoneme table from tokens.txt, so both are written here. The two
random draws in the model get fixed seeds, so that a voice renders the same samples in
every run of the bench.

Needs only Debian's python3-onnx. Run with Debian's python:
    /usr/bin/python3 tools/preparepipervoices.py [--cache DIR]
"""

import argparse
import hashlib
import json
import os
import sys
import tempfile
import urllib.request

import onnx

REPO = "rhasspy/piper-voices"
REVISION = "787e2bde51f316fdd6727dbe37b765f37c766413"

# name, folder in the repository, espeak-ng voice the bench phonemizes with,
# SHA-256 of the .onnx, SHA-256 of the .onnx.json
VOICES = [
    ("en_US-ljspeech-medium", "en/en_US/ljspeech/medium", "en-us",
     "6f52a751e2349abe7a76735eb09dc1875298c77ea2342ffd2fef79ff81b87f22",
     "141d612cc0a95ed7efc1ca936b845c2364967f2e9217c5dbfcf69fc4d6c65860"),
    ("en_US-john-medium", "en/en_US/john/medium", "en-us",
     "789c6c875726e627ddee93d51d8727859abe9c091c3d141591f4b83c2072e988",
     "af60f177b6b550f3d7a302720c0fb89e7f94a82b5dca464775ef63b1c69ba09a"),
    ("en_GB-cori-high", "en/en_GB/cori/high", "en-gb",
     "470b4dd634c98f8a4850d7626ffc3dfc90774628eeef6605a6dd8f88f30a5903",
     "9e7fb5b5671612c22f3c81cbe46c1ae87b031a4632bcb509e499dad6f1e2adec"),
]


def default_cache():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "horvik", "piper-voices")


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def fetch(path_in_repo, dest, want_sha):
    """Downloads one pinned file to dest unless a copy with the right checksum is there."""
    if os.path.isfile(dest) and sha256_of(dest) == want_sha:
        return
    url = f"https://huggingface.co/{REPO}/resolve/{REVISION}/{path_in_repo}"
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(dest), prefix=".part-")
    try:
        with os.fdopen(fd, "wb") as out, urllib.request.urlopen(url, timeout=300) as response:
            while block := response.read(1 << 20):
                out.write(block)
        got = sha256_of(tmp)
        if got != want_sha:
            raise RuntimeError(f"{url}: SHA-256 {got}, expected {want_sha}")
        os.replace(tmp, dest)
    finally:
        if os.path.exists(tmp):
            os.unlink(tmp)


def prepare(cache, name, folder, espeak_voice, onnx_sha, json_sha):
    voice_dir = os.path.join(cache, name)
    os.makedirs(voice_dir, exist_ok=True)
    raw = os.path.join(voice_dir, name + ".onnx")
    config_path = raw + ".json"
    fetch(f"{folder}/{name}.onnx", raw, onnx_sha)
    fetch(f"{folder}/{name}.onnx.json", config_path, json_sha)
    with open(config_path, encoding="utf-8") as f:
        config = json.load(f)

    tokens = os.path.join(voice_dir, "tokens.txt")
    with open(tokens + ".part", "w", encoding="utf-8") as f:
        for symbol, ids in config["phoneme_id_map"].items():
            f.write(f"{symbol} {ids[0]}\n")
    os.replace(tokens + ".part", tokens)

    model = onnx.load(raw)
    for key, value in {
        "model_type": "vits",
        "comment": "piper",
        "language": config["language"]["name_english"],
        "voice": espeak_voice,
        "has_espeak": 1,
        "n_speakers": config["num_speakers"],
        "sample_rate": config["audio"]["sample_rate"],
    }.items():
        entry = model.metadata_props.add()
        entry.key, entry.value = key, str(value)
    seed = 1.0
    for node in model.graph.node:
        if node.op_type in ("RandomNormalLike", "RandomNormal", "RandomUniformLike"):
            node.attribute.append(onnx.helper.make_attribute("seed", seed))
            seed += 1.0
    ready = os.path.join(voice_dir, "model.onnx")
    onnx.save(model, ready + ".part")
    os.replace(ready + ".part", ready)

    with open(os.path.join(voice_dir, "voice.txt"), "w", encoding="utf-8") as f:
        f.write(f"espeak {espeak_voice}\n")
        f.write(f"sample_rate {config['audio']['sample_rate']}\n")
        f.write(f"noise_scale {config['inference']['noise_scale']}\n")
        f.write(f"noise_w {config['inference']['noise_w']}\n")
        f.write(f"length_scale {config['inference']['length_scale']}\n")
        f.write(f"source {REPO}@{REVISION}/{folder}/{name}.onnx sha256 {onnx_sha}\n")
    print(f"{name}: ready in {voice_dir}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cache", default=default_cache(),
                        help="folder for the voices (default: %(default)s)")
    args = parser.parse_args()
    failed = False
    for voice in VOICES:
        try:
            prepare(args.cache, *voice)
        except Exception as e:  # one voice that fails leaves the others usable
            print(f"{voice[0]}: {e}", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
