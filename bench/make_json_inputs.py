#!/usr/bin/env python3
"""Inputs of the JSON reading benchmark: request lines as a tool server gets
them, as JSON on standard output.

    make_json_inputs.py <members> <seed>

Output: {"wide_object": <line>, "wide_array": <line>, "colliding_object":
<line>}, each line a ping whose params are
- wide_object: one object of <members> members (keys of 5 to 14 characters,
  a few of them non-ASCII; numbers, short strings, booleans and nulls), the
  first key given again at the end;
- wide_array: {"items": [...]}, an array of <members> small objects;
- colliding_object: one object of <members> members whose keys share one
  value of libstdc++'s string hash (colliding_keys.py), the hash a fixed
  index would use.
The same arguments give the same file.
"""
import json
import random
import sys

from colliding_keys import colliding_keys

WORDS = ["user", "item", "token", "route", "state", "value", "count", "name", "größe", "café", "path", "size"]


def scalar(rng):
    pick = rng.random()
    if pick < 0.5:
        return rng.randrange(-10**6, 10**9)
    if pick < 0.8:
        return rng.choice(WORDS) * rng.randrange(1, 4)
    if pick < 0.95:
        return rng.random() < 0.5
    return None


def ping(params):
    return json.dumps({"jsonrpc": "2.0", "id": 1, "method": "ping", "params": params}, ensure_ascii=False,
                      separators=(",", ":"))


def wide_object(members, rng):
    keys = ["%s_%d" % (rng.choice(WORDS), number) for number in range(members)]
    line = ping({key: scalar(rng) for key in keys})
    # A repeated key: the last value wins, in the first one's place.
    return line[:-2] + ",%s:%s}}" % (json.dumps(keys[0], ensure_ascii=False), json.dumps("again"))


def wide_array(members, rng):
    return ping({"items": [{"id": number, "name": rng.choice(WORDS), "done": rng.random() < 0.5}
                           for number in range(members)]})


def colliding_object(members, rng):
    return ping({key: scalar(rng) for key in colliding_keys(members)})


def main(argv):
    members, seed = int(argv[1]), int(argv[2])
    rng = random.Random(seed)
    json.dump({"wide_object": wide_object(members, rng), "wide_array": wide_array(members, rng),
               "colliding_object": colliding_object(members, rng)}, sys.stdout, ensure_ascii=False)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
