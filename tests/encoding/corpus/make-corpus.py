#!/usr/bin/env python3
"""Writes the encoding corpus: one text per language of real translated
messages, taken from the message catalogs of the installed Debian packages.

Run it on a Debian machine with many packages installed; it rewrites
<lang>.txt and SOURCES.md beside itself. The texts are committed, since the
test must not need the catalogs.

A message is kept only when each of its characters goes through glibc's
iconv into every legacy encoding its language is tested in and back to the
same character, so that converting a text never fails and a wrong reading
is always the detection's. The encodings listed here are those of the
test's table in EncodingCorpusTest.cpp.
"""

import glob
import os
import random
import re
import struct
import subprocess
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
LOCALES = "/usr/share/locale"

WESTERN = ["CP1252", "ISO-8859-1", "ISO-8859-15"]
CENTRAL = ["CP1250", "ISO-8859-2"]
BALTIC = ["CP1257", "ISO-8859-13"]

# language: (the scripts its letters are written in, legacy encodings)
LANGUAGES = {
    "ja": ({"CJK", "HIRAGANA", "KATAKANA"}, ["CP932", "EUC-JP", "ISO-2022-JP"]),
    "ko": ({"HANGUL"}, ["EUC-KR", "CP949"]),
    "zh_CN": ({"CJK"}, ["GB18030", "GBK"]),
    "zh_TW": ({"CJK"}, ["BIG5"]),
    "el": ({"GREEK"}, ["ISO-8859-7", "CP1253"]),
    "ru": ({"CYRILLIC"}, ["CP1251", "KOI8-R", "ISO-8859-5", "IBM866"]),
    "uk": ({"CYRILLIC"}, ["CP1251", "KOI8-U"]),
    "bg": ({"CYRILLIC"}, ["CP1251"]),
    "he": ({"HEBREW"}, ["CP1255", "ISO-8859-8"]),
    "tr": ({"LATIN"}, ["CP1254", "ISO-8859-9"]),
}
for lang in ["de", "fr", "es", "it", "pt", "sv", "da", "nl", "fi"]:
    LANGUAGES[lang] = ({"LATIN"}, WESTERN)
for lang in ["cs", "pl", "hu", "sk", "sl", "hr", "ro"]:
    LANGUAGES[lang] = ({"LATIN"}, CENTRAL)
for lang in ["lt", "lv", "et"]:
    LANGUAGES[lang] = ({"LATIN"}, BALTIC)

# A text of about 4.5 KB of UTF-8: long enough to be sure of, short enough
# that a few thousand cases stay quick.
TARGET_BYTES = 4500
MAX_BYTES = 5200
# Signs of format strings, markup, accelerators, paths and option help.
MARKUP = set("%$\\{}<>[]|=`_@/#*~^&\t")
# A word that begins with a final letter: a catalog of Hebrew stored in
# visual order, right to left reversed, which no Hebrew text file is.
VISUAL_HEBREW = re.compile("(^|[ (])[\u05da\u05dd\u05df\u05e3\u05e5]")


def read_mo(path):
    """The msgstr texts of a .mo file (plural forms each), decoded by the
    catalog's own charset, with their msgids."""
    with open(path, "rb") as f:
        data = f.read()
    magic = struct.unpack("<I", data[:4])[0]
    order = "<" if magic == 0x950412DE else ">"
    if struct.unpack(order + "I", data[:4])[0] != 0x950412DE:
        return []
    count, originals, translations = struct.unpack(order + "III", data[8:20])

    def entry(table, i):
        length, offset = struct.unpack(order + "II", data[table + 8 * i : table + 8 * i + 8])
        return data[offset : offset + length]

    charset = "utf-8"
    pairs = []
    for i in range(count):
        msgid, msgstr = entry(originals, i), entry(translations, i)
        if msgid == b"":
            for line in msgstr.split(b"\n"):
                if line.lower().startswith(b"content-type:") and b"charset=" in line:
                    charset = line.split(b"charset=")[1].strip().decode("ascii")
            continue
        pairs.append((msgid, msgstr))
    try:
        "".encode(charset)
    except LookupError:
        return []
    messages = []
    for msgid, msgstr in pairs:
        if b"\x04" in msgid:  # the context of a message
            msgid = msgid.split(b"\x04", 1)[1]
        try:
            ids = {s.decode(charset) for s in msgid.split(b"\0")}
            strs = [s.decode(charset) for s in msgstr.split(b"\0")]
        except UnicodeDecodeError:
            continue
        messages.extend(s for s in strs if s and s not in ids)
    return messages


def script_of(ch):
    try:
        return unicodedata.name(ch).split()[0]
    except ValueError:
        return ""


def is_prose(line, scripts):
    """A line of running text in the language's own script."""
    if len(line.encode()) < 30 or len(line.encode()) > 300:
        return False
    if any(c in MARKUP for c in line) or "--" in line or line.startswith("-"):
        return False
    if any(unicodedata.category(c)[0] == "C" and c not in "\u200e\u200f" for c in line):
        return False
    letters = [c for c in line if unicodedata.category(c)[0] == "L"]
    if len(letters) < 8 or len(letters) < 0.6 * len(line.replace(" ", "")):
        return False
    own = sum(1 for c in letters if script_of(c) in scripts)
    if "LATIN" in scripts:
        # An untranslated English message has no letter of the language's
        # own; letters from other scripts mean a quoted name.
        return own == len(letters) and any(ord(c) > 0x7F for c in line)
    return own >= 0.7 * len(letters)


def convertible(chars, charsets):
    """The characters of `chars` that every one of `charsets` holds and
    gives back unchanged, as glibc's iconv converts them."""
    chars = sorted(chars)
    good = set(chars)
    text = "".join(c + "\n" for c in chars).encode()
    for charset in charsets:
        there = subprocess.run(["iconv", "-c", "-f", "UTF-8", "-t", charset], input=text,
                               capture_output=True).stdout
        back = subprocess.run(["iconv", "-c", "-f", charset, "-t", "UTF-8"], input=there,
                              capture_output=True).stdout.decode()
        for c, r in zip(chars, back.split("\n")):
            if c != r:
                good.discard(c)
    return good


def package_of(paths):
    found = {}
    out = subprocess.run(["dpkg", "-S"] + paths, capture_output=True, text=True).stdout
    for line in out.splitlines():
        package, path = line.split(": ", 1)
        found[path] = package.split(":")[0].split(", ")[0]
    return found


def licence_of(package):
    try:
        with open(f"/usr/share/doc/{package}/copyright", encoding="utf-8",
                  errors="replace") as f:
            for line in f:
                if line.startswith("License:"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return f"see /usr/share/doc/{package}/copyright"


def make(lang, scripts, charsets):
    catalogs = sorted(glob.glob(f"{LOCALES}/{lang}/LC_MESSAGES/*.mo"))
    candidates = {}
    for path in catalogs:
        lines = []
        seen = set()
        for message in read_mo(path):
            for line in message.split("\n"):
                line = " ".join(line.split())
                if line not in seen and is_prose(line, scripts):
                    seen.add(line)
                    lines.append(line)
        if lines and not (lang == "he" and any(VISUAL_HEBREW.search(l) for l in lines)):
            candidates[path] = lines
    good = convertible({c for lines in candidates.values() for l in lines for c in l}, charsets)
    rng = random.Random("corpus-" + lang)
    for path in candidates:
        lines = [l for l in candidates[path] if all(c in good for c in l)]
        rng.shuffle(lines)
        candidates[path] = lines
    # One message from each catalog in turn, so that no package's wording
    # makes the whole text.
    taken, used, size, seen = [], {}, 0, set()
    queues = {p: list(ls) for p, ls in candidates.items() if ls}
    while queues and size < TARGET_BYTES:
        for path in sorted(queues):
            if not queues[path]:
                del queues[path]
                continue
            line = queues[path].pop()
            if line in seen or size + len(line.encode()) + 1 > MAX_BYTES:
                continue
            seen.add(line)
            taken.append(line)
            used[path] = used.get(path, 0) + 1
            size += len(line.encode()) + 1
            if size >= TARGET_BYTES:
                break
    with open(os.path.join(HERE, f"{lang}.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.write("".join(l + "\n" for l in taken))
    return size, used


def main():
    sources = {}
    for lang, (scripts, charsets) in LANGUAGES.items():
        size, used = make(lang, scripts, charsets)
        print(f"{lang}: {size} bytes from {len(used)} catalogs", file=sys.stderr)
        sources[lang] = used
    packages = package_of(sorted({p for used in sources.values() for p in used}))
    with open(os.path.join(HERE, "SOURCES.md"), "w", encoding="utf-8") as f:
        f.write("# Where the corpus texts come from\n\n"
                "Each `<lang>.txt` holds translated messages (msgstr) taken from the\n"
                "message catalogs (`/usr/share/locale/<lang>/LC_MESSAGES/*.mo`) of the\n"
                "Debian packages listed below, one message a line, chosen and filtered by\n"
                "`make-corpus.py`. The texts are the work of those packages' translators\n"
                "and are used here under the licences of those packages (the licence\n"
                "named is the first one of the package's copyright file; the catalogs'\n"
                "own headers and the copyright files say more).\n")
        for lang in LANGUAGES:
            f.write(f"\n## {lang}\n\n| package | catalog | messages | licence |\n|---|---|---|---|\n")
            for path, n in sorted(sources[lang].items()):
                package = packages.get(path, "?")
                f.write(f"| {package} | {os.path.basename(path)} | {n} | "
                        f"{licence_of(package) if package != '?' else '?'} |\n")


if __name__ == "__main__":
    main()
