#!/usr/bin/python3
"""Readies piper voices for sherpa-onnx's offline synthesis.

sherpa-onnx reads what kind of model it is from the ONNX file's metadata and the phoneme
table from tokens.txt, so both are written here, with voice.txt (the settings Horvik
renders with) and SHA256SUMS (what Horvik checks before it loads a voice). The two random
draws in the model get fixed seeds, so that a voice renders the same samples every time.

Two uses, both needing only Debian's python3 and python3-onnx:
  Horvik's download of a voice runs it beside the binary as
      python3 preparevoice.py --voice NAME --source SRC --out OUT
  with SRC holding the voice's fetched NAME.onnx and NAME.onnx.json.
  The speech bench's voices (and the hub's files the tests serve) are fetched and readied
  in the cache with
      /usr/bin/python3 tools/preparepipervoices.py [--cache DIR] [--voice NAME]...
"""

import argparse
import hashlib
import json
import os
import shutil
import sys
import tempfile
import urllib.request

try:
    import onnx
except ImportError:
    onnx = None

REPO = "rhasspy/piper-voices"
REVISION = "787e2bde51f316fdd6727dbe37b765f37c766413"

# name, folder in the repository, espeak-ng voice the voice is phonemized with,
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

READY_FILES = ("model.onnx", "tokens.txt", "voice.txt")


class Refused(Exception):
    """A fault told to the user in one line."""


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
            raise Refused(f"{url}: SHA-256 {got}, expected {want_sha}")
        os.replace(tmp, dest)
    finally:
        if os.path.exists(tmp):
            os.unlink(tmp)


def find_voice(name):
    for voice in VOICES:
        if voice[0] == name:
            return voice
    raise Refused(f"{name} is not a voice Horvik knows")


def write_ready(source, out, voice):
    """Writes the voice ready for sherpa-onnx into out from source's NAME.onnx and .json."""
    name, folder, espeak_voice, onnx_sha, json_sha = voice
    if onnx is None:
        raise Refused("the voice preparer needs Debian's python3-onnx (apt-get install "
                      "python3-onnx)")
    raw = os.path.join(source, name + ".onnx")
    config_path = raw + ".json"
    for path, want in ((raw, onnx_sha), (config_path, json_sha)):
        if not os.path.isfile(path):
            raise Refused(f"{path} is missing")
        if sha256_of(path) != want:
            raise Refused(f"{path} does not match its checksum")
    try:
        with open(config_path, encoding="utf-8") as f:
            config = json.load(f)
        phonemes = config["phoneme_id_map"]
        rate = config["audio"]["sample_rate"]
        inference = config["inference"]
        language = config["language"]["name_english"]
        speakers = config["num_speakers"]
    except (ValueError, KeyError, TypeError) as e:
        raise Refused(f"{config_path} is not a piper voice's configuration ({e})") from e

    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "tokens.txt"), "w", encoding="utf-8") as f:
        for symbol, ids in phonemes.items():
            f.write(f"{symbol} {ids[0]}\n")

    model = onnx.load(raw)
    for key, value in {
        "model_type": "vits",
        "comment": "piper",
        "language": language,
        "voice": espeak_voice,
        "has_espeak": 1,
        "n_speakers": speakers,
        "sample_rate": rate,
    }.items():
        entry = model.metadata_props.add()
        entry.key, entry.value = key, str(value)
    seed = 1.0
    for node in model.graph.node:
        if node.op_type in ("RandomNormalLike", "RandomNormal", "RandomUniformLike"):
            node.attribute.append(onnx.helper.make_attribute("seed", seed))
            seed += 1.0
    onnx.save(model, os.path.join(out, "model.onnx"))

    with open(os.path.join(out, "voice.txt"), "w", encoding="utf-8") as f:
        f.write(f"espeak {espeak_voice}\n")
        f.write(f"sample_rate {rate}\n")
        f.write(f"noise_scale {inference['noise_scale']}\n")
        f.write(f"noise_w {inference['noise_w']}\n")
        f.write(f"length_scale {inference['length_scale']}\n")
        f.write(f"source {REPO}@{REVISION}/{folder}/{name}.onnx sha256 {onnx_sha}\n")

    # The same format as sha256sum's, which is what Horvik reads.
    with open(os.path.join(out, "SHA256SUMS"), "w", encoding="utf-8") as f:
        for ready in READY_FILES:
            f.write(f"{sha256_of(os.path.join(out, ready))}  {ready}\n")


def prepare_from(source, out, name):
    """The download's step: OUT appears whole or not at all."""
    voice = find_voice(name)
    partial = out + ".partial"
    shutil.rmtree(partial, ignore_errors=True)
    try:
        write_ready(source, partial, voice)
        os.replace(partial, out)
    finally:
        shutil.rmtree(partial, ignore_errors=True)
    print(f"{name}: ready in {out}")


def prepare_cache(cache, voice):
    """The bench's step: fetches the voice into the cache and readies it beside."""
    name, folder, _, onnx_sha, json_sha = voice
    voice_dir = os.path.join(cache, name)
    os.makedirs(voice_dir, exist_ok=True)
    fetch(f"{folder}/{name}.onnx", os.path.join(voice_dir, name + ".onnx"), onnx_sha)
    fetch(f"{folder}/{name}.onnx.json", os.path.join(voice_dir, name + ".onnx.json"), json_sha)
    # Written into a folder of its own first: voice.txt is what says the cache is ready.
    ready = os.path.join(voice_dir, ".ready")
    shutil.rmtree(ready, ignore_errors=True)
    try:
        write_ready(voice_dir, ready, voice)
        for f in READY_FILES[:2] + ("SHA256SUMS", "voice.txt"):
            os.replace(os.path.join(ready, f), os.path.join(voice_dir, f))
    finally:
        shutil.rmtree(ready, ignore_errors=True)
    print(f"{name}: ready in {voice_dir}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cache", default=default_cache(),
                        help="folder for the bench's voices (default: %(default)s)")
    parser.add_argument("--voice", action="append",
                        help="the voice's name; with --cache, only these voices")
    parser.add_argument("--source", help="folder holding the voice's fetched files")
    parser.add_argument("--out", help="folder to write the ready voice to; must not exist")
    args = parser.parse_args()

    if args.source or args.out:
        if not (args.source and args.out and args.voice and len(args.voice) == 1):
            parser.error("--source and --out go with one --voice")
        name = args.voice[0]
        try:
            prepare_from(args.source, args.out, name)
        except (Refused, OSError) as e:
            print(f"horvik: {e}", file=sys.stderr)
            return 1
        except Exception as e:  # a model onnx cannot read: said, never a trace
            print(f"horvik: {name} could not be prepared ({type(e).__name__}: {e})",
                  file=sys.stderr)
            return 1
        return 0

    failed = False
    for voice in VOICES:
        if args.voice and voice[0] not in args.voice:
            continue
        try:
            prepare_cache(args.cache, voice)
        except Exception as e:  # one voice that fails leaves the others usable
            print(f"{voice[0]}: {e}", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
