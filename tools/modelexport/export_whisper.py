#!/usr/bin/env python3
"""Turns one openai/whisper-* revision from the Hugging Face hub into the files
sherpa-onnx's whisper recognizer loads: encoder and decoder ONNX graphs with the
metadata it reads, and tokens.txt.

    export_whisper.py --source SRC_DIR --out OUT_DIR [--precision int8|fp32]

SRC_DIR holds the hub's config.json, model.safetensors, vocab.json and
added_tokens.json. The network is openai-whisper's own model definition filled
with the hub's weights; only the names of the weights are translated.
"""

import argparse
import contextlib
import json
import os
import re
import signal
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

PROG = "export_whisper"
SOURCE_FILES = ("config.json", "model.safetensors", "vocab.json", "added_tokens.json")
OPSET = 17

# Hugging Face's names of the pieces of one transformer layer, and openai-whisper's.
LAYER_NAMES = {
    "self_attn.q_proj": "attn.query",
    "self_attn.k_proj": "attn.key",
    "self_attn.v_proj": "attn.value",
    "self_attn.out_proj": "attn.out",
    "self_attn_layer_norm": "attn_ln",
    "encoder_attn.q_proj": "cross_attn.query",
    "encoder_attn.k_proj": "cross_attn.key",
    "encoder_attn.v_proj": "cross_attn.value",
    "encoder_attn.out_proj": "cross_attn.out",
    "encoder_attn_layer_norm": "cross_attn_ln",
    "fc1": "mlp.0",
    "fc2": "mlp.2",
    "final_layer_norm": "mlp_ln",
}
TOP_NAMES = {
    "model.encoder.conv1": "encoder.conv1",
    "model.encoder.conv2": "encoder.conv2",
    "model.encoder.embed_positions.weight": "encoder.positional_embedding",
    "model.encoder.layer_norm": "encoder.ln_post",
    "model.decoder.embed_tokens": "decoder.token_embedding",
    "model.decoder.embed_positions.weight": "decoder.positional_embedding",
    "model.decoder.layer_norm": "decoder.ln",
}


class SourceError(Exception):
    """The source folder is not a usable whisper checkpoint."""


def log(msg):
    print(f"{PROG}: {msg}", file=sys.stderr, flush=True)


def read_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, UnicodeDecodeError, json.JSONDecodeError) as e:
        raise SourceError(f"{path.name} cannot be read: {e}") from e


def read_dims(src):
    """Checks the folder's files and returns openai-whisper's dimensions from config.json."""
    missing = [name for name in SOURCE_FILES if not (src / name).is_file()]
    if missing:
        raise SourceError(f"{src} lacks {', '.join(missing)}")
    config = read_json(src / "config.json")
    if not isinstance(config, dict) or config.get("model_type") != "whisper":
        kind = config.get("model_type") if isinstance(config, dict) else None
        raise SourceError(f"config.json describes a {kind!r} model, not a whisper one")
    fields = {
        "n_mels": "num_mel_bins",
        "n_audio_ctx": "max_source_positions",
        "n_audio_state": "d_model",
        "n_audio_head": "encoder_attention_heads",
        "n_audio_layer": "encoder_layers",
        "n_vocab": "vocab_size",
        "n_text_ctx": "max_target_positions",
        "n_text_state": "d_model",
        "n_text_head": "decoder_attention_heads",
        "n_text_layer": "decoder_layers",
    }
    dims = {}
    for ours, theirs in fields.items():
        value = config.get(theirs)
        if type(value) is not int or value <= 0:
            raise SourceError(f"config.json has no usable {theirs} (found {value!r})")
        dims[ours] = value
    for name in ("vocab.json", "added_tokens.json"):
        if not isinstance(read_json(src / name), dict):
            raise SourceError(f"{name} is not a table of tokens")
    return config, dims


def whisper_name(weights):
    """Hub state dict names to openai-whisper's; anything unknown is refused."""
    out = {}
    for name, tensor in weights.items():
        if name == "proj_out.weight":
            continue  # tied to the token embedding; openai-whisper shares one matrix
        mapped = None
        for theirs, ours in TOP_NAMES.items():
            if name == theirs or name.startswith(theirs + "."):
                mapped = ours + name[len(theirs):]
        parts = name.split(".")
        if mapped is None and len(parts) > 4 and parts[0] == "model" and parts[2] == "layers":
            rest = ".".join(parts[4:])
            for theirs, ours in LAYER_NAMES.items():
                if rest.startswith(theirs + "."):
                    mapped = f"{parts[1]}.blocks.{parts[3]}.{ours}{rest[len(theirs):]}"
        if mapped is None:
            raise SourceError(f"model.safetensors holds {name}, which no whisper model has")
        out[mapped] = tensor
    return out


def load_model(src, dims):
    import torch
    from safetensors import SafetensorError
    from safetensors.torch import load_file
    from whisper.model import ModelDimensions, Whisper

    try:
        weights = load_file(str(src / "model.safetensors"))
    except (SafetensorError, OSError, RuntimeError) as e:
        raise SourceError(f"model.safetensors cannot be read: {e}") from e
    renamed = whisper_name(weights)
    # Shapes first: a config that claims a far larger model must not get its memory.
    d = dims["n_text_state"]
    expected = {
        "model.encoder.conv1.weight": (d, dims["n_mels"], 3),
        "model.encoder.embed_positions.weight": (dims["n_audio_ctx"], d),
        "model.decoder.embed_tokens.weight": (dims["n_vocab"], d),
        "model.decoder.embed_positions.weight": (dims["n_text_ctx"], d),
    }
    for name, shape in expected.items():
        found = tuple(weights[name].shape) if name in weights else None
        if found != shape:
            raise SourceError(f"model.safetensors does not fit config.json: {name} is {found}, "
                              f"not {shape}")
    tied = weights.get("proj_out.weight")
    if tied is not None and not torch.equal(tied, weights["model.decoder.embed_tokens.weight"]):
        raise SourceError("model.safetensors has an output projection apart from the embedding")
    model = Whisper(ModelDimensions(**dims))
    try:
        model.load_state_dict(renamed, strict=True)
    except RuntimeError as e:
        raise SourceError(f"model.safetensors does not fit config.json: {e}") from e
    return model.eval()


def load_tokenizer(src, model):
    """openai-whisper's tokenizer for this model, checked against the hub's token tables."""
    from whisper.tokenizer import get_tokenizer

    tok = get_tokenizer(model.is_multilingual, num_languages=model.num_languages)
    if tok.encoding.n_vocab != model.dims.n_vocab:
        raise SourceError(f"config.json's vocab_size {model.dims.n_vocab} is no whisper vocabulary")
    hub = {**read_json(src / "vocab.json"), **read_json(src / "added_tokens.json")}
    for name in ("<|endoftext|>", "<|startoftranscript|>", "<|transcribe|>",
                 "<|translate|>", "<|notimestamps|>"):
        if name not in hub:
            raise SourceError(f"the hub's tokens lack {name}")
    # The two tables name a few tokens differently (<|nocaptions|>); those that share a name agree.
    differ = [n for n, i in tok.special_tokens.items() if n in hub and hub[n] != i]
    if differ:
        raise SourceError(f"the hub's tokens number {', '.join(differ[:5])} differently")
    ordinary = sum(1 for i in hub.values() if isinstance(i, int) and i < tok.eot)
    if ordinary != tok.eot:
        raise SourceError(f"vocab.json has {ordinary} ordinary tokens, the model {tok.eot}")
    return tok


def encode(model, mel):
    """openai-whisper's AudioEncoder.forward without its demand for exactly 30 s of frames:
    sherpa-onnx pads short utterances only a little."""
    import torch.nn.functional as F

    enc = model.encoder
    x = F.gelu(enc.conv2(F.gelu(enc.conv1(mel)))).permute(0, 2, 1)
    x = x + enc.positional_embedding[: x.shape[1]]
    for block in enc.blocks:
        x = block(x)
    return enc.ln_post(x)


def encoder_module(model):
    import torch

    class Encoder(torch.nn.Module):
        """Audio to the cross-attention keys and values of every decoder layer."""

        def __init__(self):
            super().__init__()
            self.model = model

        def forward(self, mel):
            x = encode(self.model, mel)
            ks = [b.cross_attn.key(x) for b in self.model.decoder.blocks]
            vs = [b.cross_attn.value(x) for b in self.model.decoder.blocks]
            return torch.stack(ks), torch.stack(vs)

    return Encoder()


def decoder_module(model):
    import torch

    class Decoder(torch.nn.Module):
        """One decoding step over a self-attention cache of n_text_ctx positions.

        The tokens go to positions offset.. of the cache; positions past them are
        handed back untouched. A step either starts at offset 0 or adds one token:
        that is how sherpa-onnx calls it, and openai-whisper's causal mask is right
        only for those two."""

        def __init__(self):
            super().__init__()
            self.dec = model.decoder

        def forward(self, tokens, self_k, self_v, cross_k, cross_v, offset):
            start = offset[0]
            end = start + tokens.shape[1]
            x = self.dec.token_embedding(tokens) + self.dec.positional_embedding[start:end]
            new_k, new_v = [], []
            for i, block in enumerate(self.dec.blocks):
                h = block.attn_ln(x)
                att = block.attn
                k = torch.cat([self_k[i, :, :start], att.key(h)], dim=1)
                v = torch.cat([self_v[i, :, :start], att.value(h)], dim=1)
                wv, _ = att.qkv_attention(att.query(h), k, v, self.dec.mask)
                x = x + att.out(wv)
                cross = block.cross_attn
                wv, _ = cross.qkv_attention(cross.query(block.cross_attn_ln(x)), cross_k[i], cross_v[i])
                x = x + cross.out(wv)
                x = x + block.mlp(block.mlp_ln(x))
                new_k.append(torch.cat([k, self_k[i, :, end:]], dim=1))
                new_v.append(torch.cat([v, self_v[i, :, end:]], dim=1))
            x = self.dec.ln(x)
            # Embedding matrix times activations, so the graph keeps one copy of the matrix
            # for both the lookup and the output layer.
            logits = torch.matmul(self.dec.token_embedding.weight, x.transpose(1, 2)).transpose(1, 2)
            return logits, torch.stack(new_k), torch.stack(new_v)

    return Decoder()


def metadata(config, dims, model, tok):
    name = str(config.get("_name_or_path", "")).rsplit("/", 1)[-1] or "whisper"
    if not name.startswith("whisper-"):
        name = "whisper-" + name
    ints = lambda values: ",".join(str(int(v)) for v in values)
    # openai-whisper hands the languages over in hash order; sorted by id, exports repeat exactly.
    languages = sorted(zip(tok.all_language_tokens, tok.all_language_codes))
    meta = {
        "model_type": name,
        "version": "1",
        "maintainer": "horvik",
        **dims,
        "sot_sequence": ints(tok.sot_sequence),
        "all_language_tokens": ints(i for i, _ in languages),
        "all_language_codes": ",".join(code for _, code in languages),
        "sot": tok.sot,
        "sot_index": list(tok.sot_sequence).index(tok.sot),
        "eot": tok.eot,
        "blank_id": tok.encode(" ")[0],
        "is_multilingual": int(model.is_multilingual),
        "no_speech": tok.no_speech,
        "non_speech_tokens": ints(tok.non_speech_tokens),
        "transcribe": tok.transcribe,
        "translate": tok.translate,
        "sot_prev": tok.sot_prev,
        "sot_lm": tok.sot_lm,
        "no_timestamps": tok.no_timestamps,
    }
    return {k: str(v) for k, v in meta.items()}


def set_metadata(path, meta):
    import onnx

    graph = onnx.load(str(path))
    del graph.metadata_props[:]
    for key, value in meta.items():
        entry = graph.metadata_props.add()
        entry.key, entry.value = key, value
    onnx.save(graph, str(path))


def example_inputs(model, tok, frames):
    import torch

    d = model.dims
    mel = torch.randn(1, d.n_mels, frames)
    prompt = torch.tensor([list(tok.sot_sequence) + [tok.no_timestamps]], dtype=torch.int64)
    cache = torch.zeros(d.n_text_layer, 1, d.n_text_ctx, d.n_text_state)
    return mel, prompt, cache


def export_graphs(model, tok, work):
    import torch

    enc, dec = encoder_module(model), decoder_module(model)
    mel, prompt, cache = example_inputs(model, tok, 3000)
    with torch.no_grad():
        cross_k, cross_v = enc(mel)
        torch.onnx.export(
            enc, (mel,), str(work / "encoder.onnx"), opset_version=OPSET,
            input_names=["mel"], output_names=["n_layer_cross_k", "n_layer_cross_v"],
            dynamic_axes={"mel": {0: "n_audio", 2: "T"},
                          "n_layer_cross_k": {1: "n_audio", 2: "T"},
                          "n_layer_cross_v": {1: "n_audio", 2: "T"}})
        # Traced at a one-token step past a prompt so that offset and the token count stay inputs.
        offset = torch.tensor([prompt.shape[1]], dtype=torch.int64)
        step = torch.tensor([[tok.sot]], dtype=torch.int64)
        torch.onnx.export(
            dec, (step, cache, cache.clone(), cross_k, cross_v, offset), str(work / "decoder.onnx"),
            opset_version=OPSET,
            input_names=["tokens", "in_n_layer_self_k_cache", "in_n_layer_self_v_cache",
                         "n_layer_cross_k", "n_layer_cross_v", "offset"],
            output_names=["logits", "out_n_layer_self_k_cache", "out_n_layer_self_v_cache"],
            dynamic_axes={"tokens": {0: "n_audio", 1: "n_tokens"},
                          "in_n_layer_self_k_cache": {1: "n_audio"},
                          "in_n_layer_self_v_cache": {1: "n_audio"},
                          "n_layer_cross_k": {1: "n_audio", 2: "T"},
                          "n_layer_cross_v": {1: "n_audio", 2: "T"}})


def compare_graphs(model, tok, encoder, decoder):
    """Runs the written graphs with onnxruntime beside the PyTorch model, a prompt and then one
    step on a shorter input than the one traced, and returns the largest logit difference."""
    import numpy as np
    import onnxruntime as ort
    import torch

    opts = ort.SessionOptions()
    opts.log_severity_level = 3
    enc_s = ort.InferenceSession(str(encoder), opts, providers=["CPUExecutionProvider"])
    dec_s = ort.InferenceSession(str(decoder), opts, providers=["CPUExecutionProvider"])
    torch.manual_seed(0)
    mel, prompt, cache = example_inputs(model, tok, 1000)
    ck, cv = enc_s.run(None, {"mel": mel.numpy()})
    feeds = {"tokens": prompt.numpy(), "in_n_layer_self_k_cache": cache.numpy(),
             "in_n_layer_self_v_cache": cache.numpy(), "n_layer_cross_k": ck,
             "n_layer_cross_v": cv, "offset": np.array([0], dtype=np.int64)}
    logits, sk, sv = dec_s.run(None, feeds)
    nxt = int(logits[0, -1].argmax())
    step = np.array([[nxt]], dtype=np.int64)
    feeds.update({"tokens": step, "in_n_layer_self_k_cache": sk, "in_n_layer_self_v_cache": sv,
                  "offset": np.array([prompt.shape[1]], dtype=np.int64)})
    logits2, _, _ = dec_s.run(None, feeds)
    with torch.no_grad():
        want = model.decoder(torch.cat([prompt, torch.from_numpy(step)], dim=1), encode(model, mel))
    got = np.concatenate([logits[0], logits2[0]])
    ref = want[0].numpy()
    err = float(np.abs(got - ref).max())
    return err if np.isfinite(err) else float("inf")


def write_tokens(tok, path):
    import base64

    with open(path, "w", encoding="ascii") as f:
        for i in range(tok.eot):
            raw = tok.encoding.decode_single_token_bytes(i)
            f.write(f"{base64.b64encode(raw).decode('ascii')} {i}\n")


def export(src, out, precision):
    config, dims = read_dims(src)
    started = time.monotonic()
    import torch

    torch.manual_seed(0)
    model = load_model(src, dims)
    tok = load_tokenizer(src, model)
    meta = metadata(config, dims, model, tok)

    out.parent.mkdir(parents=True, exist_ok=True)
    sweep_leftovers(out)
    work = Path(tempfile.mkdtemp(prefix=scratch_prefix(out, "new"), dir=out.parent))
    try:
        fp32 = work / "fp32"
        fp32.mkdir()
        export_graphs(model, tok, fp32)
        err = compare_graphs(model, tok, fp32 / "encoder.onnx", fp32 / "decoder.onnx")
        if err > 1e-2:
            raise RuntimeError(f"the ONNX graphs disagree with PyTorch (largest logit error {err:.3g})")
        names = {"fp32": ("encoder.onnx", "decoder.onnx"),
                 "int8": ("encoder.int8.onnx", "decoder.int8.onnx")}[precision]
        if precision == "int8":
            from onnxruntime.quantization import QuantType, quantize_dynamic

            for graph, name in zip(("encoder.onnx", "decoder.onnx"), names):
                # It prints a line for every activation-by-activation MatMul it leaves alone.
                # The token table (a Gather) is most of the decoder: quantized too, the
                # decoder takes a third of the memory, with the same transcripts.
                with open(os.devnull, "w") as quiet, contextlib.redirect_stdout(quiet):
                    quantize_dynamic(str(fp32 / graph), str(work / name),
                                     op_types_to_quantize=["MatMul", "Gather"],
                                     weight_type=QuantType.QInt8)
        else:
            for graph in names:
                os.replace(fp32 / graph, work / graph)
        shutil.rmtree(fp32)
        set_metadata(work / names[0], meta)
        set_metadata(work / names[1], {k: meta[k] for k in ("model_type", "version", "maintainer")})
        qerr = None
        if precision == "int8":
            # Quantized logits on noise differ too much to compare; they must at least be numbers.
            qerr = compare_graphs(model, tok, work / names[0], work / names[1])
            if not qerr < float("inf"):
                raise RuntimeError("the quantized graphs compute no numbers")
        write_tokens(tok, work / "tokens.txt")
        files = [*names, "tokens.txt"]
        sums = subprocess.run(["sha256sum", "--", *files], cwd=work, check=True,
                              capture_output=True, text=True).stdout
        (work / "SHA256SUMS").write_text(sums, encoding="ascii")
        os.chmod(work, 0o755)
        replace_dir(work, out)
    except BaseException:
        shutil.rmtree(work, ignore_errors=True)
        raise
    sizes = ", ".join(f"{n} {os.path.getsize(out / n) / 1e6:.1f} MB" for n in files)
    diff = f"largest logit difference from PyTorch: fp32 {err:.3g}"
    if qerr is not None:
        diff += f", int8 {qerr:.3g}"
    log(f"wrote {out} in {time.monotonic() - started:.0f} s ({sizes}; {diff})")


def scratch_prefix(out, kind):
    return f".{out.name}.{kind}-{os.getpid()}-"


def sweep_leftovers(out):
    """Removes the scratch folders of earlier exports to OUT_DIR that were killed outright;
    those of an export still running are left alone."""
    pattern = re.compile(rf"\.{re.escape(out.name)}\.(?:new|old)-(\d+)-")
    for entry in out.parent.iterdir():
        found = pattern.match(entry.name)
        if not found or not entry.is_dir() or entry.is_symlink():
            continue
        try:
            os.kill(int(found.group(1)), 0)
        except ProcessLookupError:
            shutil.rmtree(entry, ignore_errors=True)
        except OSError:
            pass  # alive, under another user


def replace_dir(new, out):
    """Moves the finished folder into place; an older export is moved aside first and removed
    after, so OUT_DIR is at every moment either absent, the old export or the new one."""
    old = None
    if out.exists() or out.is_symlink():
        old = Path(tempfile.mkdtemp(prefix=scratch_prefix(out, "old"), dir=out.parent))
        os.replace(out, old / out.name)
    os.replace(new, out)
    if old is not None:
        shutil.rmtree(old, ignore_errors=True)


def main(argv=None):
    parser = argparse.ArgumentParser(prog=PROG, description=__doc__.split("\n\n")[0])
    parser.add_argument("--source", required=True, type=Path,
                        help="folder with the hub's files of one openai/whisper-* revision")
    parser.add_argument("--out", required=True, type=Path, help="folder to write the model to")
    parser.add_argument("--precision", choices=("int8", "fp32"), default="int8")
    args = parser.parse_args(argv)
    # A stopped export (QProcess::terminate, Ctrl-C) removes its scratch folder on the way out.
    # Raised inside PyTorch's tracer the exit comes back wrapped in a RuntimeError, hence the flag.
    stopped = []

    def stop(signum, _frame):
        stopped.append(signum)
        sys.exit(128 + signum)

    signal.signal(signal.SIGTERM, stop)
    try:
        export(args.source, args.out.absolute(), args.precision)
    except SourceError as e:
        log(f"refusing {args.source}: {e}")
        return 1
    except (OSError, RuntimeError, subprocess.CalledProcessError) as e:
        if stopped:
            log("stopped")
            return 128 + stopped[0]
        log(f"export failed: {e}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
