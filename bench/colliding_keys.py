#!/usr/bin/env python3
"""Keys that all share one value of libstdc++'s std::hash<std::string_view>
(64-bit), the hash a JSON object's index used before it was keyed by a
per-process secret: a reader whose index uses such a fixed hash reads an
object of these keys in quadratic time. The tool-server request-line test
and the JSON reading benchmark (make_json_inputs.py) send them.

    colliding_keys.py <count>      the keys on standard output, one a line

That hash (std::_Hash_bytes, seed 0xc70f6907) starts from seed ^ (len * m)
and takes each 8-byte block k (little endian) into h = (h ^ mix(k)) * m,
where mix(k) = shift(k * m) * m and shift(v) = v ^ (v >> 47); both steps are
bijections. A key here is STAGES chunks of two blocks: in each chunk the
first block is chosen freely and the second solved so that the state after
the chunk is that chunk's fixed target, whatever the first block was. Every
key thus reaches the same state, hence the same hash, and n solutions per
chunk give n ** STAGES keys. Only solutions whose bytes are all printable
ASCII other than '"' and backslash are kept (about 1 in 3,500), so the keys
stand in JSON unescaped. The same count gives the same keys.
"""
import itertools
import sys

MASK = (1 << 64) - 1
MUL = 0xC6A4A7935BD1E995
MUL_INVERSE = pow(MUL, -1, 1 << 64)
SEED = 0xC70F6907
STAGES = 3
KEY_BYTES = STAGES * 16
ALPHABET = bytes(c for c in range(0x21, 0x7F) if c not in b'"\\')
ALLOWED = frozenset(ALPHABET)


def shift(value):
    return value ^ (value >> 47)


def mix(block):
    return (shift((block * MUL) & MASK) * MUL) & MASK


def unmix(mixed):
    return (shift((mixed * MUL_INVERSE) & MASK) * MUL_INVERSE) & MASK


def libstdcxx_hash(key):
    """std::hash<std::string_view> of libstdc++ on a 64-bit machine."""
    state = SEED ^ ((len(key) * MUL) & MASK)
    whole = len(key) - len(key) % 8
    for at in range(0, whole, 8):
        state = ((state ^ mix(int.from_bytes(key[at:at + 8], "little"))) * MUL) & MASK
    if len(key) % 8:
        state = ((state ^ int.from_bytes(key[whole:], "little")) * MUL) & MASK
    state = (shift(state) * MUL) & MASK
    return shift(state)


def free_blocks():
    """First blocks of printable bytes, in a fixed order."""
    for letters in itertools.product(ALPHABET, repeat=8):
        yield bytes(letters)


def chunks(state, target, count):
    """`count` 16-byte chunks that take `state` to `target`."""
    found = []
    wanted = (target * MUL_INVERSE) & MASK
    for first in free_blocks():
        after_first = ((state ^ mix(int.from_bytes(first, "little"))) * MUL) & MASK
        second = unmix(after_first ^ wanted).to_bytes(8, "little")
        if ALLOWED.issuperset(second):
            found.append(first + second)
            if len(found) == count:
                return found
    raise AssertionError("not enough printable chunks")


def colliding_keys(count):
    """`count` distinct keys of KEY_BYTES printable bytes, of one hash."""
    per_stage = 1
    while per_stage ** STAGES < count:
        per_stage += 1
    state = SEED ^ ((KEY_BYTES * MUL) & MASK)
    stages = []
    for stage in range(STAGES):
        target = (0x9E3779B97F4A7C15 * (stage + 1)) & MASK
        stages.append(chunks(state, target, per_stage))
        state = target
    keys = (b"".join(parts).decode("ascii") for parts in itertools.product(*stages))
    return list(itertools.islice(keys, count))


def main(argv):
    for key in colliding_keys(int(argv[1])):
        sys.stdout.write(key + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
