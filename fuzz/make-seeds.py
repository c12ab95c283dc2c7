#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/ from the tests' own data.

Run from anywhere: python3 fuzz/make-seeds.py. It replaces the files it writes
(named by the hash of their contents) and leaves other files alone. The
seeds are inputs the tests already hold: strings of the test tables, cut-down
fixture pages, the fake Realtime server's script, and tiny audio files in the
formats the audio test writes. See fuzz/corpus/README.md.
"""

import hashlib
import json
import math
import re
import shutil
import struct
import subprocess
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"
MAX_SEEDS = 400
MAX_SEED_BYTES = 4096

STRING = re.compile(r'R"\((.*?)\)"|"((?:[^"\\\n]|\\.)*)"', re.S)


def unescape(body):
    try:
        return bytes(body, "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")
    except (UnicodeDecodeError, UnicodeEncodeError):
        return body


def literals(path):
    text = (ROOT / path).read_text(encoding="utf-8")
    out = []
    for raw, cooked in STRING.findall(text):
        value = raw if raw else unescape(cooked)
        if value and not value.startswith(("#include", "%1")):
            out.append(value)
    return out


def write(target, seeds):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    seen = set()
    for seed in seeds:
        data = seed if isinstance(seed, bytes) else seed.encode("utf-8")
        data = data[:MAX_SEED_BYTES]
        if not data or data in seen:
            continue
        seen.add(data)
        if len(seen) > MAX_SEEDS:
            break
        (folder / hashlib.sha1(data).hexdigest()[:16]).write_bytes(data)
    print(f"{target}: {len(seen)} seeds")


def prompts():
    seeds = []
    for f in ["tests/photoshop/tst_photoshopcommandparser.cpp", "tests/computer_use/tst_computeruseparsers.cpp",
              "tests/computer_use/tst_maccomputeruseservice.cpp", "tests/photoshop/tst_workflowpresets.cpp"]:
        seeds += [s for s in literals(f) if 2 <= len(s) <= 300 and " " in s]
    # Tool-call arguments: the shared table of argument cases.
    seeds += [s for s in literals("tests/fakes/toolargumentcases.h") if s.startswith("{")]
    write("fuzz_command_parsers", seeds)


def env_files():
    seeds = [s for s in literals("tests/core/tst_configuration.cpp") if "=" in s]
    write("fuzz_env_reader", seeds)


def bridge_frames():
    # The first byte picks the command (see fuzz_bridge_frame.cpp); the rest
    # is a reply as the tests send it, with its request id left to the target.
    replies = [s for s in literals("tests/photoshop/tst_photoshopservice.cpp") if s.startswith("{")]
    replies += [s for s in literals("tests/fakes/fakepluginclient.cpp") if s.startswith("{")]
    seeds = []
    for i, reply in enumerate(replies):
        reply = re.sub(r'"request_id"\s*:\s*"[^"]*"', '"request_id":"@ID@"', reply)
        if "request_id" not in reply:
            reply = reply.replace("{", '{"request_id":"@ID@",', 1)
        seeds.append(bytes([i % 5]) + reply.encode("utf-8"))
    write("fuzz_bridge_frame", seeds)


def realtime_events():
    script = json.loads((ROOT / "tools/fake-realtime/demo-script.json").read_text(encoding="utf-8"))
    events = [e for step in script["steps"] for e in step["send"]]
    for e in events:
        e.pop("delayMs", None)
    events += [
        {"type": "session.created", "session": {}},
        {"type": "response.output_audio.delta", "delta": "AAAAAAAA"},
        {"type": "response.output_text.delta", "delta": "Hello"},
        {"type": "response.output_text.done", "text": "Hello there"},
        {"type": "response.text.delta", "delta": "old"},
        {"type": "conversation.item.input_audio_transcription.completed", "transcript": "hey kelvo"},
        {"type": "conversation.item.input_audio_transcription.completed", "transcript": "stop listening"},
        {"type": "response.function_call_arguments.done", "call_id": "c1", "name": "computer_use",
         "arguments": "{\"action\":\"ps_gaussian_blur\",\"value\":\"12\"}"},
        {"type": "response.function_call_arguments.done", "call_id": "c2", "name": "computer_use",
         "arguments": "not json"},
        {"type": "response.function_call_arguments.done", "call_id": "c3", "name": "other_tool", "arguments": "{}"},
        {"type": "error", "error": {"type": "invalid_request_error", "message": "no active response found"}},
        {"type": "error", "error": {"message": "Something broke"}},
    ]
    write("fuzz_realtime_event", [json.dumps(e, separators=(",", ":")) for e in events])


def audio_files():
    seeds = []
    with tempfile.TemporaryDirectory() as tmp:
        tone = Path(tmp) / "tone.raw"
        frames = 64
        tone.write_bytes(b"".join(struct.pack("<h", int(16000 * math.sin(i / 3))) for i in range(frames * 2)))
        # The formats the audio file test writes, each a few frames long.
        variants = [("wav", ["-e", "signed", "-b", "16"]), ("wav", ["-e", "unsigned", "-b", "8"]),
                    ("wav", ["-e", "signed", "-b", "24"]), ("wav", ["-e", "floating-point", "-b", "32"]),
                    ("wav", ["-e", "u-law"]), ("wav", ["-e", "a-law"]), ("aiff", ["-b", "16"]),
                    ("au", ["-b", "16"]), ("flac", []), ("wav", ["-c", "1", "-e", "signed", "-b", "16"])]
        if shutil.which("sox"):
            for i, (ext, options) in enumerate(variants):
                out = Path(tmp) / f"v{i}.{ext}"
                channels = [] if "-c" in options else ["-c", "2"]
                subprocess.run(["sox", "-t", "raw", "-r", "8000", "-e", "signed", "-b", "16", "-c", "2", str(tone)]
                               + options + channels + [str(out)], check=True)
                seeds.append(out.read_bytes())
    # Headers that lie, as the test builds them: a data chunk longer than the
    # file, zero data bytes, a rate of 4294967295 Hz.
    pcm = b"\x00\x10" * 16

    def wav(rate, data_size, body):
        fmt = struct.pack("<4sIHHIIHH", b"fmt ", 16, 1, 1, rate, (rate * 2) & 0xFFFFFFFF, 2, 16)
        return b"RIFF" + struct.pack("<I", 4 + len(fmt) + 8 + len(body)) + b"WAVE" + fmt \
            + b"data" + struct.pack("<I", data_size) + body
    seeds += [wav(24000, 0x7FFFFFFF, pcm), wav(24000, 0, b""), wav(0xFFFFFFFF, len(pcm), pcm)]
    write("fuzz_audio_file", seeds)


def markdown():
    seeds = [s for s in literals("tests/ui/tst_markdown.cpp") if len(s) >= 2]
    write("fuzz_markdown", seeds)


def search_pages():
    seeds = []
    results = (ROOT / "tests/data/search/ddg-results-redirects.html").read_text(encoding="utf-8", errors="replace")
    # A results page: its head cut away, a few result blocks kept.
    blocks = re.findall(r'<div class="result results_links.*?</div>\s*</div>', results, re.S)
    for i in range(0, min(len(blocks), 6), 2):
        seeds.append("<html><body>" + "".join(blocks[i:i + 2]) + "</body></html>")
    for name in ["recipe-allrecipes.html", "recipe-bbcgoodfood.html", "no-recipe-fifteengram.html"]:
        page = (ROOT / "tests/data/search" / name).read_text(encoding="utf-8", errors="replace")
        for meta in re.findall(r'<meta[^>]*og:image[^>]*>', page)[:1]:
            seeds.append("<html><head>" + meta + "</head></html>")
        for block in re.findall(r'<script[^>]*application/ld\+json[^>]*>.*?</script>', page, re.S)[:3]:
            if len(block) <= MAX_SEED_BYTES:
                seeds.append("<html><head>" + block + "</head></html>")
    seeds += [s for s in literals("tests/providers/tst_websearchservice.cpp") if "<" in s or "uddg" in s]
    write("fuzz_search_page", seeds)


if __name__ == "__main__":
    prompts()
    env_files()
    bridge_frames()
    realtime_events()
    audio_files()
    markdown()
    search_pages()
