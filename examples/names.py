#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Names each card ID on the command line, asking cardname one at a time."""
import re
import subprocess
import sys

PROMPT = b"Enter a card ID from 1 to 52: "


def up_to_prompt(output, pending):
    """What cardname writes before its next prompt, and what came after."""
    while PROMPT not in pending:
        more = output.read1(4096)
        if not more:
            sys.exit("names.py: cardname ended before its prompt")
        pending += more
    answer, _, rest = pending.partition(PROMPT)
    return answer, rest


def main():
    ids = sys.argv[1:]
    for card_id in ids:
        if not re.fullmatch(r"[+-]?[0-9]+", card_id):
            sys.exit(f"names.py: {card_id!r} is not a whole number")
    with subprocess.Popen(["cardname"], stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT) as cardname:
        _, pending = up_to_prompt(cardname.stdout, b"")
        for card_id in ids:
            cardname.stdin.write(card_id.encode() + b"\n")
            cardname.stdin.flush()
            answer, pending = up_to_prompt(cardname.stdout, pending)
            print(answer.decode().rstrip("\n"))
        cardname.stdin.close()
    return cardname.returncode


if __name__ == "__main__":
    sys.exit(main())
