#!/usr/bin/python3
"""Generates the pinned pinyin table of the rule domain from Unicode's Unihan readings.

Writes Packages/BatchRenameCore/RuleDomain/PinyinTableData.cpp: 411 syllable rows in the fixed
table order (tones stripped, "ü" written "v") and an override text "key=value|..." that gives every
character found in more than one row (and a few pinned characters) its one syllable. The output is
committed; the build never runs this script.

Row membership of a character: the syllables of its kMandarin, kTGHZ2013 and kXHC1983 readings,
and of its kHanyuPinyin readings when it has none of the others. Its syllable when it lands in more
than one row: the first kMandarin reading (the customary mainland reading), else the first reading
of kTGHZ2013, kXHC1983, kHanyuPinyin in that order, unless PINNED_OVERRIDES says otherwise.
Readings whose syllable is not one of the 411 rows (hm, hng, ê alone, ...) are dropped.

Usage:
  /usr/bin/python3 tools/generate_pinyin_table.py [--unihan PATH] [--output PATH] [--check]
PATH may be Unihan_Readings.txt, Unihan_Readings.txt.bz2 or Unihan.zip (Debian: apt-get install
unicode-data). --check compares instead of writing and exits 1 when the committed file differs.
"""

import argparse
import bz2
import io
import os
import re
import sys
import unicodedata
import zipfile

DATA_VERSION = "lqbr-chineseconvert-unihan15-v1"
EXPECTED_UNICODE_VERSION = "15.0.0"

# The row order decides which row answers first for a character without override.
SYLLABLES = """
a ao ang ai an bai ba ban bang bao ben bei beng bi bian biao bie bin bing bo bu ca cai can cang cao
ce cen ceng cha chai chan chang che chao chen cheng chi chong chou chua chu chuan chuang chuai chui
chun cong ci chuo cu cou cun cuan cui cuo da dang dan dai de dao dei deng den dia di die diao dian
diu ding du dou dong dui duan duo dun e en ei eng er fa fang fan feng fen fei fou fo fu ga gai gang
gan gao gei ge geng gen gu gou gong guai gua guan gui guang gun guo han hai ha hao hang hen hei he
hong heng hu hua huan huai hou hun huang huo hui ji jiang jie jiao jian jia jiu ju jiong jing jin
jun juan jue ka kai ken kao kan ke kang kua ku kou kong keng kuan kuai kui kuang kun kuo lan la lai
lang lao leng le li lei lia lian liang liao lie lin liu ling long lou lu lv luan lue lve lun luo m
mai ma man mang mao mei me men meng mi mian miao min mie ming miu mo mou mu na nai nan nao nang ne
nei nen neng ng ni nian niang niao nie nin ning niu nou nong nu nv nuan nun nve nuo ou o pa pai pan
pang pao pei pen pi peng pian piao pie ping pin po pou pu qi qia qian qing qie qin qiao qiang qiu
qu que qiong quan qun rao rang ran re reng ren rong ri rou ru rui ruan run ruo sang san sai sa sao
seng sen se sha shai shang shan she shao shei shen shou shi sheng shu shua shuang shuan shuai shui
shun song shuo si sou su suan sui sun suo ta tan tai tao tang te teng tiao tian ti tie tou tu tong
ting tuan tun tui tuo wa wai wei wang wen wan weng wo wu xi xia xian xiang xiao xing xin xie xiong
xu xiu xue xuan xun ya yan yao yang ye yi yin ying yo yong you yue yuan yu yun za zan zao zang zai
ze zeng zen zei zha zhai zhan zhao zhang zhe zhei zhong zheng zhi zhou zhua zhu zhen zhuai zhui
zhuang zhuan zhun zhuo zou zong zi zu zun zui zuan zuo
""".split()

# Characters whose syllable is fixed by hand where the customary reading differs.
PINNED_OVERRIDES = {
    "了": "liao", "还": "huan", "着": "zhuo", "觉": "jiao", "乐": "yue", "长": "chang",
    "重": "zhong", "行": "xing", "都": "dou", "和": "he", "说": "shuo", "呵": "he",
    "吖": "ya", "鎺": "ha", "厑": "e", "阿": "a", "叭": "ba", "撮": "cuo", "笮": "zuo",
    "琢": "zhuo",
}

# Characters that a row must hold whatever Unihan says.
PINNED_ROWS = {
    "a": "吖阿呵啊腌锕錒嗄厑",
    "ang": "肮骯卬仰岇昂昻枊盎醠",
    "ng": "嗯唔",
    "m": "呒呣姆",
    "ei": "欸誒",
    "shei": "谁",
    "zhei": "这",
    "nve": "疟虐",
    "neng": "能",
    "ya": "ㄚ",
    "ye": "ㄝ",
    "ha": "呵",
    "he": "呵",
    "ke": "呵",
}

# Texts and their pinyin that the generated data must give.
REQUIRED_RESULTS = {
    "重": "zhong", "行": "xing", "长": "chang", "乐": "yue", "了": "liao", "还": "huan",
    "都": "dou", "和": "he", "觉": "jiao", "说": "shuo", "着": "zhuo", "吖": "ya", "鎺": "ha",
    "呵": "he", "女儿": "nver", "绿色": "lvse", "重庆": "zhongqing", "银行": "yinxing",
    "长大": "changda", "中文": "zhongwen", "Photo 中文": "Photo zhongwen", "中文abc": "zhongwenabc",
    "ABC 123": "ABC 123", "の": "の", "": "",
}

READING_FIELDS = ("kMandarin", "kTGHZ2013", "kXHC1983", "kHanyuPinyin")
TONE_MARKS = {"\u0300", "\u0301", "\u0304", "\u030c"}

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_OUTPUT = os.path.join(ROOT, "Packages/BatchRenameCore/RuleDomain/PinyinTableData.cpp")
DEFAULT_SOURCES = (
    "/usr/share/unicode/Unihan_Readings.txt",
    "/usr/share/unicode/Unihan_Readings.txt.bz2",
    "/usr/share/unicode/Unihan.zip",
)


def fail(message):
    sys.exit("generate_pinyin_table: " + message)


def read_unihan(path):
    if path.endswith(".bz2"):
        with bz2.open(path, "rt", encoding="utf-8") as f:
            return f.read()
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as z:
            return z.read("Unihan_Readings.txt").decode("utf-8")
    with open(path, encoding="utf-8") as f:
        return f.read()


def syllable_of(reading):
    """Tone marks dropped, ü as v, ê as e; None when the reading is not plain pinyin."""
    text = unicodedata.normalize("NFD", reading.strip().lower())
    text = "".join(ch for ch in text if ch not in TONE_MARKS)
    text = text.replace("u\u0308", "v").replace("e\u0302", "e")
    return text if re.fullmatch(r"[a-z]+", text) else None


def readings_of(field, value):
    """The readings of one Unihan field value, in the order given."""
    if field == "kMandarin":
        return value.split()
    readings = []
    for entry in value.split():
        # kHanyuPinyin/kXHC1983/kTGHZ2013: "location[,location]:reading[,reading]"
        _, _, tail = entry.rpartition(":")
        readings.extend(tail.split(","))
    return readings


def parse_readings(text):
    version = re.search(r"^# Unicode version: (\S+)", text, re.M)
    fields = {}
    for line in text.splitlines():
        if not line.startswith("U+"):
            continue
        code, field, value = line.split("\t", 2)
        if field not in READING_FIELDS:
            continue
        character = chr(int(code[2:], 16))
        if unicodedata.normalize("NFC", character) != character:
            continue  # compatibility ideographs with a canonical mapping are looked up as their NFC form
        fields.setdefault(character, {})[field] = readings_of(field, value)
    return (version.group(1) if version else None), fields


def build(fields):
    row_index = {s: i for i, s in enumerate(SYLLABLES)}
    rows = [set() for _ in SYLLABLES]
    primary = {}
    dropped = set()
    for character, by_field in fields.items():
        member_fields = [f for f in ("kMandarin", "kTGHZ2013", "kXHC1983") if f in by_field]
        if not member_fields:
            member_fields = ["kHanyuPinyin"]
        for field in member_fields:
            for reading in by_field.get(field, []):
                s = syllable_of(reading)
                if s in row_index:
                    rows[row_index[s]].add(character)
                else:
                    dropped.add(s or reading)
        for field in READING_FIELDS:
            candidates = [syllable_of(r) for r in by_field.get(field, [])]
            candidates = [s for s in candidates if s in row_index]
            if candidates:
                primary[character] = candidates[0]
                break
    for syllable, characters in PINNED_ROWS.items():
        rows[row_index[syllable]].update(characters)
    for character, syllable in PINNED_OVERRIDES.items():
        if syllable not in row_index:
            fail(f"pinned syllable {syllable!r} is not a row")
        primary[character] = syllable

    membership = {}
    for i, characters in enumerate(rows):
        for character in characters:
            membership.setdefault(character, []).append(i)
    overrides = {}
    for character, where in membership.items():
        if len(where) > 1 or character in PINNED_OVERRIDES:
            syllable = primary.get(character)
            if syllable is None:  # only reached through a pinned row: the first row holding it
                syllable = SYLLABLES[where[0]]
            overrides[character] = syllable
    for character in PINNED_OVERRIDES:
        overrides[character] = PINNED_OVERRIDES[character]
    return rows, overrides, dropped


def convert(text, rows, overrides):
    """The lookup as the converter defines it: override, else the first row holding it."""
    out = []
    for ch in text:
        if ch in overrides:
            out.append(overrides[ch])
            continue
        for i, characters in enumerate(rows):
            if ch in characters:
                out.append(SYLLABLES[i])
                break
        else:
            out.append(ch)
    return "".join(out)


def verify(rows, overrides):
    for syllable, characters in PINNED_ROWS.items():
        row = rows[SYLLABLES.index(syllable)]
        missing = [c for c in characters if c not in row]
        if missing:
            fail(f"row {syllable} lacks {''.join(missing)}")
    for text, expected in REQUIRED_RESULTS.items():
        got = convert(text, rows, overrides)
        if got != expected:
            fail(f"{text!r} gives {got!r}, expected {expected!r}")
    seen = {}
    for i, characters in enumerate(rows):
        for c in characters:
            seen[c] = seen.get(c, 0) + 1
    unresolved = [c for c, n in seen.items() if n > 1 and c not in overrides]
    if unresolved:
        fail(f"{len(unresolved)} characters in several rows without override")
    if any("=" in c or "|" in c for c in overrides):
        fail("override key collides with the separators")


def cpp_literal_lines(text, per_line, indent):
    """Adjacent string literals of per_line characters each."""
    chunks = [text[i:i + per_line] for i in range(0, len(text), per_line)] or [""]
    return "\n".join(f'{indent}"{chunk}"' for chunk in chunks)


def render(rows, overrides, unicode_version):
    lines = [
        "// Generated by tools/generate_pinyin_table.py from Unihan_Readings.txt",
        f"// (Unicode {unicode_version}). Do not edit by hand; run the generator instead.",
        f"// Data version: {DATA_VERSION}",
        "",
        '#include "Packages/BatchRenameCore/RuleDomain/PinnedPinyinTable.h"',
        "",
        "#include <array>",
        "",
        "namespace BatchRenameCore::PinnedPinyinTable {",
        "namespace {",
        "",
        "// One row per syllable, in lookup order; the characters of a row one after another.",
        f"constexpr std::array<Row, {len(SYLLABLES)}> kRows{{{{",
    ]
    for syllable, characters in zip(SYLLABLES, rows):
        text = "".join(sorted(characters))
        lines.append(f'    Row{{"{syllable}",')
        lines.append(cpp_literal_lines(text, 32, "        ") + "},")
    lines.append("}};")
    lines.append("")
    lines.append("// key=value pieces joined by \"|\": the syllable of every character held by several rows.")
    lines.append("constexpr std::string_view kOverrides =")
    pieces = [f"{c}={overrides[c]}" for c in sorted(overrides)]
    chunked = ["|".join(pieces[i:i + 12]) for i in range(0, len(pieces), 12)]
    body = []
    for n, chunk in enumerate(chunked):
        separator = "|" if n + 1 < len(chunked) else ""
        body.append(f'    "{chunk}{separator}"')
    lines.append("\n".join(body) + ";")
    lines += [
        "",
        "} // namespace",
        "",
        f'const std::string_view unihanVersion = "{unicode_version}";',
        "",
        "std::span<const Row> rows() { return kRows; }",
        "",
        "std::string_view overrideText() { return kOverrides; }",
        "",
        "} // namespace BatchRenameCore::PinnedPinyinTable",
        "",
    ]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--unihan", help="Unihan_Readings.txt, its .bz2 or Unihan.zip")
    parser.add_argument("--output", default=DEFAULT_OUTPUT)
    parser.add_argument("--check", action="store_true", help="compare with the committed file")
    args = parser.parse_args()

    source = args.unihan or next((p for p in DEFAULT_SOURCES if os.path.exists(p)), None)
    if not source:
        fail("no Unihan readings found; apt-get install unicode-data or pass --unihan")
    unicode_version, fields = parse_readings(read_unihan(source))
    if unicode_version != EXPECTED_UNICODE_VERSION:
        fail(f"Unihan is Unicode {unicode_version}; the data version {DATA_VERSION} is built from "
             f"{EXPECTED_UNICODE_VERSION} (a new Unicode version needs a new data version label)")
    if len(SYLLABLES) != 411 or len(set(SYLLABLES)) != 411:
        fail("the syllable list must hold 411 distinct syllables")

    rows, overrides, dropped = build(fields)
    verify(rows, overrides)
    output = render(rows, overrides, unicode_version)

    characters = set().union(*rows)
    empty = [s for s, r in zip(SYLLABLES, rows) if not r]
    print(f"{len(characters)} characters, {sum(map(len, rows))} row entries, "
          f"{len(overrides)} overrides, empty rows: {' '.join(empty) or 'none'}; "
          f"readings dropped: {' '.join(sorted(map(str, dropped)))}", file=sys.stderr)

    if args.check:
        try:
            with open(args.output, encoding="utf-8") as f:
                current = f.read()
        except FileNotFoundError:
            current = None
        if current != output:
            fail(f"{args.output} is out of date")
        return
    with io.open(args.output, "w", encoding="utf-8", newline="\n") as f:
        f.write(output)


if __name__ == "__main__":
    main()
