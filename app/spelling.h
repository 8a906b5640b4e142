#pragma once
// Pitches spelled as a key signature writes them: the notes of the key with its own letters (E#
// in F sharp major, Cb in C flat major), every other note with the fewest accidentals, black keys
// as sharps in a key of sharps (or none) and as flats in a key of flats. One speller for every
// command that names a note.
#include <string>

namespace app {

struct Spelled {
    char letter = 'C';  // 'A' to 'G'
    int alter = 0;      // -1 flat, 0 natural, +1 sharp
    int octave = 4;     // of the written letter: B#3 sounds as C4, Cb5 as B4
};

// The alteration that a key signature of `fifths` (-7 to 7: flats below 0) gives `letter`.
int key_alter(int fifths, char letter);
// MIDI note `midi` (60 the middle C) in the key signature of `fifths`.
Spelled spell(int midi, int fifths);
// The major key of a signature: its tonic spelled ("Eb", "F#", "Cb").
Spelled key_tonic(int fifths);
// "C", "F#", "Bb": the letter and its accidental, without an octave.
std::string spelled_name(const Spelled& s);

}  // namespace app
