#include "app/spelling.h"

#include <cstdlib>

namespace app {
namespace {

constexpr char LETTERS[] = "CDEFGAB";
constexpr int LETTER_SEMITONES[7] = {0, 2, 4, 5, 7, 9, 11};
// The order in which a signature's sharps are added (its flats in the reverse order).
constexpr char SHARP_ORDER[] = "FCGDAEB";

int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

int key_alter(int fifths, char letter)
{
    for (int i = 0; i < 7; ++i) {
        if (SHARP_ORDER[i] != letter) continue;
        if (fifths > 0 && i < fifths) return 1;
        if (fifths < 0 && 6 - i < -fifths) return -1;
        return 0;
    }
    return 0;
}

Spelled spell(int midi, int fifths)
{
    const int pc = ((midi % 12) + 12) % 12;
    // Each letter that can name the pitch with at most one sharp or flat; the key's own first,
    // then the fewest accidentals, then the side of the key signature.
    int best = -1, best_alter = 0, best_rank = 1 << 30;
    for (int i = 0; i < 7; ++i) {
        int alter = pc - LETTER_SEMITONES[i];
        if (alter > 6) alter -= 12;
        if (alter < -6) alter += 12;
        if (std::abs(alter) > 1) continue;
        const char letter = LETTERS[i];
        int rank = 0;
        if (alter != key_alter(fifths, letter)) {
            rank = 10 * std::abs(alter);
            if (alter != 0 && (alter < 0) != (fifths < 0)) rank += 1;
            rank += 100;
        }
        if (rank < best_rank) {
            best = i;
            best_alter = alter;
            best_rank = rank;
        }
    }
    Spelled s;
    s.letter = LETTERS[best];
    s.alter = best_alter;
    s.octave = floor_div(midi - LETTER_SEMITONES[best] - best_alter, 12) - 1;
    return s;
}

Spelled key_tonic(int fifths)
{
    // The tonic lies `fifths` fifths above C: seven semitones (four letters) each.
    const int letter = ((4 * fifths) % 7 + 7) % 7;
    Spelled s;
    s.letter = LETTERS[letter];
    s.alter = key_alter(fifths, s.letter);
    return s;
}

std::string spelled_name(const Spelled& s)
{
    std::string name(1, s.letter);
    if (s.alter > 0) name.append(static_cast<std::size_t>(s.alter), '#');
    if (s.alter < 0) name.append(static_cast<std::size_t>(-s.alter), 'b');
    return name;
}

}  // namespace app
