#!/usr/bin/env python3
"""Writes a deterministic list of words, one a line, mixing Swedish, German and English.

The words are made from each language's syllables (with its own letters: å ä ö, ä ö ü ß).
Half the lines are drawn from a vocabulary with a skewed frequency, as the words of running
text are (common words repeat), the other half are new words, most of them unique. Some are
capitalised, some are hyphenated compounds or carry an apostrophe, so that case, diacritics
and punctuation all take part in the order. The same count and seed always give the same
bytes.
"""

import argparse
import random
import sys

SYLLABLES = {
    "sv": "och att det som en på är av för med har till den inte om ett han men var jag sig "
          "från vi så kan när år säg ska hål sjö kött ång skär fjäll björk älg räk tjäl stjärn "
          "hus bo gård väg kyrk strand ö å ä lin berg dal sten ström vik näs holm by".split(),
    "de": "und der die das ist nicht ein zu ich sie es mit auf für dem den des im sch straß "
          "über schön mäd chen grü ße hö fen bäck müh le kö nig wäl der fluß tür öl ofen zeit "
          "burg stadt heim bach feld berg dorf wies au ung keit heit lich".split(),
    "en": "the of and to in is you that it he was for on are as with his they at be this "
          "from have or by one had word but not what all were we when your can said there use "
          "an each which do how if will up other about out many then them these so some her "
          "would make like him into time has look two more write go see number no way could "
          "ing tion ly ness ment er est ed".split(),
}


def make_word(rng, language):
    parts = SYLLABLES[language]
    word = "".join(rng.choice(parts) for _ in range(rng.choice((1, 1, 2, 2, 2, 3, 3, 4))))
    roll = rng.random()
    if roll < 0.04:
        word += "-" + "".join(rng.choice(parts) for _ in range(rng.choice((1, 2))))
    elif roll < 0.06 and language == "en":
        word += "'s"
    if rng.random() < (0.35 if language == "de" else 0.12):
        word = word[0].upper() + word[1:]
    elif rng.random() < 0.01:
        word = word.upper()
    return word


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=1000000, help="lines to write")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    languages = ("sv", "de", "en")
    vocabulary = [make_word(rng, languages[i % 3]) for i in range(max(1, args.count // 3))]
    # rank r is drawn with a weight of about 1/r: a few words are frequent, most are rare
    size = len(vocabulary)
    out = sys.stdout.buffer
    chunk = []
    for i in range(args.count):
        if rng.random() < 0.5:
            chunk.append(vocabulary[int(size ** rng.random()) - 1])
        else:
            chunk.append(make_word(rng, languages[i % 3]))
        if len(chunk) == 65536:
            out.write(("\n".join(chunk) + "\n").encode())
            chunk = []
    if chunk:
        out.write(("\n".join(chunk) + "\n").encode())


if __name__ == "__main__":
    main()
