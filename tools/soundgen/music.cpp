// The music: a small step sequencer playing four written songs.
//
// A song is a list of sections; a section has a bar count, chords (one per bar, cycled),
// 16-step drum and bass patterns (longer patterns span several bars) and a written melody.
// Every note is mixed in modulo the song's length, so a tail that rings past the end is
// heard at the start and the loop closes without a seam.
//
// Pattern letters. Drums: 'x' hit, 'o' soft hit, '.' nothing. Bass: 'R' chord root,
// 'O' root an octave up, '5' fifth, '3' third, '7' seventh, '-' hold, '.' rest.
// Comping (chords): 'x' strike, '-' hold, '.' rest. Arpeggio: digits index the chord's notes
// over two octaves, '.' rest. Melody: space-separated "NOTE/steps" tokens ("C#5/4", "r/2").
#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/soundgen/instruments.h"
#include "tools/soundgen/sounds.h"

namespace soundgen {

namespace {

// Turns songs written as strings into finished stereo loops. Music() picks a song builder, and
// Render() walks its sections, bars and 16ths, parsing chords and melodies and placing instrument
// voices into three buffers of equal length: drums, synths and a reverb send. Kick positions are
// collected on the way, so the synths can be ducked once everything is placed; then the buffers
// are combined and levelled. A single seeded Rng serves the voices in playing order, so editing a
// pattern also shifts the random detail of what follows it.
struct Section {
  int bars;
  // Must not be empty: the bar number is taken modulo its size.
  std::vector<std::string> chords;
  // Patterns are measured with strlen, so an unused one is "" and never null.
  const char* kick;
  const char* snare;
  const char* hat;
  const char* openHat;
  const char* bass;
  const char* comp;     // chord instrument rhythm, "" for none
  const char* arp;      // "" for none
  const char* melody;   // "" for none
  // Scales the melody's dry level and its reverb send alike, so the balance between them stays the
  // same.
  float leadGain = 1.0f;
  bool crash = false;   // crash cymbal on the first beat
  // Replaces steps 12 to 15 of the section's last bar, even when the snare pattern is empty.
  bool fill = false;    // snare fill on the last beat
};

enum class ChordVoice { Pad, EPiano };
enum class Backbeat { Snare, Clap, Rim };

struct Song {
  float bpm;
  // At 96 bpm a step lasts 0.156 s, so a swing of 0.18 delays the odd steps by about 28 ms.
  float swing;  // delay of the off 16ths, in steps
  BassTone bassTone;
  LeadTone leadTone;
  ChordVoice chordVoice;
  // Also shapes the arpeggio plucks, so it matters even when the chords use EPiano.
  float padBrightness;
  float reverbWet;
  // 0 skips the ducking pass altogether.
  float duckDepth;  // how far the kick pushes the synths down
  Backbeat backbeat;
  uint32_t seed;
  std::vector<Section> sections;
};

struct Chord {
  int root;  // pitch class 0..11
  // Semitones above the root, in the order root, third (or suspended note), fifth, seventh.
  // BassNote() picks by position, so the order matters.
  std::vector<int> intervals;
};

// Reads a letter and an optional accidental, and moves `pos` past them so the caller can parse the
// rest: a chord quality or an octave. Lower-case letters throw.
int PitchClass(const std::string& s, size_t& pos) {
  static const int kLetter[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
  if (pos >= s.size() || s[pos] < 'A' || s[pos] > 'G') throw std::runtime_error("bad note name: " + s);
  int pc = kLetter[s[pos] - 'A'];
  ++pos;
  if (pos < s.size() && s[pos] == '#') {
    ++pc;
    ++pos;
  } else if (pos < s.size() && s[pos] == 'b') {
    --pc;
    ++pos;
  }
  // Adding 12 keeps the remainder from going negative: Cb gives -1 and wraps to 11, B# gives 12
  // and wraps to 0.
  return (pc + 12) % 12;
}

Chord ParseChord(const std::string& name) {
  size_t pos = 0;
  Chord c{PitchClass(name, pos), {}};
  // Must follow the PitchClass() call, which moved `pos`. "Bbmaj7" leaves root 10 and "maj7" here;
  // the quality has to match one of the spellings exactly.
  std::string q = name.substr(pos);
  if (q.empty()) c.intervals = {0, 4, 7};
  else if (q == "m") c.intervals = {0, 3, 7};
  else if (q == "7") c.intervals = {0, 4, 7, 10};
  else if (q == "m7") c.intervals = {0, 3, 7, 10};
  else if (q == "maj7") c.intervals = {0, 4, 7, 11};
  else if (q == "sus4") c.intervals = {0, 5, 7};
  else if (q == "sus2") c.intervals = {0, 2, 7};
  else throw std::runtime_error("unknown chord: " + name);
  return c;
}

// Note name with octave ("C#5") to MIDI number.
int ParseNote(const std::string& s) {
  size_t pos = 0;
  int pc = PitchClass(s, pos);
  int octave = std::stoi(s.substr(pos));
  // C4 is 60, so "C#5" becomes 12 * 6 + 1 = 73.
  return 12 * (octave + 1) + pc;
}

struct MelodyNote {
  int step;   // from the section's start
  int steps;  // length
  int midi;   // -1 rest
};

// Lays the tokens end to end: "A5/4 G5/2" gives note 81 at step 0 for 4 steps, then 79 at step 4
// for 2. Rests are kept as entries with midi -1 so that they count towards the melody's length.
// Empty text gives an empty list.
std::vector<MelodyNote> ParseMelody(const char* text) {
  std::vector<MelodyNote> notes;
  std::string bars = text;
  std::replace(bars.begin(), bars.end(), '|', ' ');  // bar lines are only for the reader
  std::istringstream in(bars);
  std::string tok;
  int step = 0;
  while (in >> tok) {
    size_t slash = tok.find('/');
    if (slash == std::string::npos) throw std::runtime_error("melody token without length: " + tok);
    int len = std::stoi(tok.substr(slash + 1));
    std::string name = tok.substr(0, slash);
    notes.push_back({step, len, name == "r" ? -1 : ParseNote(name)});
    step += len;
  }
  return notes;
}

// Repeats a pattern over its own length, so a 32-step pattern spans two bars: step 40 reads index
// 8. The empty case returns a rest and avoids a modulo by zero. `step` must not be negative.
char PatternAt(const char* p, int step) {
  size_t n = std::strlen(p);
  return n == 0 ? '.' : p[size_t(step) % n];
}

// Notes of a chord voiced between MIDI 53 and 67 (around middle C), root position lifted
// as needed, for pads and pianos.
std::vector<int> Voicing(const Chord& c) {
  std::vector<int> notes;
  for (int iv : c.intervals) {
    // Each tone is folded into the range on its own, so the root need not be lowest. C major
    // starts as 48, 52, 55; the first two are lifted to 60 and 64.
    int n = 48 + (c.root + iv) % 12;
    while (n < 53) n += 12;
    while (n > 67) n -= 12;
    notes.push_back(n);
  }
  // Sorting turns that into 55, 60, 64. Stereo spread and arpeggio digits both rely on rising
  // order.
  std::sort(notes.begin(), notes.end());
  return notes;
}

// The +12 keeps the remainder positive for roots below E: C gives (0 - 4 + 12) % 12 = 8, so note
// 48.
int BassRoot(const Chord& c) { return 40 + (c.root - 4 + 12) % 12; }  // E2..D#3

int BassNote(const Chord& c, char symbol) {
  int root = BassRoot(c);
  // Takes the third or seventh from the chord itself, so '3' is 3 semitones up on Am7 and 4 on C.
  // On a triad '7' has no fourth tone to use and falls back to the octave.
  auto interval = [&](size_t i, int fallback) { return i < c.intervals.size() ? c.intervals[i] : fallback; };
  switch (symbol) {
    case 'O': return root + 12;
    case '5': return root + 7;
    case '3': return root + interval(1, 4);
    case '7': return root + interval(3, 12);
    default: return root;
  }
}

Buffer Render(const Song& song) {
  // A beat is 60 / bpm seconds and holds four steps.
  const float stepSeconds = 60.0f / song.bpm / 4.0f;
  int totalBars = 0;
  for (const Section& s : song.sections) totalBars += s.bars;
  const int totalSteps = totalBars * 16;
  // The length is rounded once from the whole step count, so errors do not pile up bar by bar. The
  // menu song's 28 bars are 448 steps of 0.15625 s, exactly 70 s.
  const int frames = int(std::lround(double(totalSteps) * stepSeconds * kRate));
  Buffer drums(2, frames), synths(2, frames), send(2, frames);
  Rng rng(song.seed);
  // Takes steps counted from the start of the song and rounds each one independently, so long
  // songs do not drift. Drums, chords and melody all go through it and therefore share the same
  // swing.
  auto frameOf = [&](double step) {
    double swing = (int(step) % 2 == 1) ? song.swing : 0.0;
    return int(std::lround((step + swing) * stepSeconds * kRate));
  };
  std::vector<int> kickFrames;

  // Bars in the sections already done. Time runs on this absolute count, while patterns and chords
  // restart with each section.
  int barBase = 0;
  for (const Section& sec : song.sections) {
    std::vector<MelodyNote> melody = ParseMelody(sec.melody);
    int melodyLength = 0;
    // Trailing rests count too. The menu's first melody ends in "r/4" and so spans 128 steps,
    // filling its 8 bars; at 124 a second pass would begin before the section ended.
    for (const MelodyNote& n : melody) melodyLength = std::max(melodyLength, n.step + n.steps);
    for (int bar = 0; bar < sec.bars; ++bar) {
      const Chord chord = ParseChord(sec.chords[size_t(bar) % sec.chords.size()]);
      const int barStep = (barBase + bar) * 16;
      const bool lastBar = bar == sec.bars - 1;
      for (int s = 0; s < 16; ++s) {
        const int local = bar * 16 + s;  // step within the section
        const int at = frameOf(barStep + s);
        auto vel = [](char c) { return c == 'x' ? 1.0f : c == 'o' ? 0.55f : 0.0f; };
        // Drawn once per step whether or not anything plays, and shared by the kick, backbeat and
        // closed hat, which therefore vary together.
        float humanise = rng.Range(0.92f, 1.0f);
        if (float v = vel(PatternAt(sec.kick, local)); v > 0) {
          Place(drums, at, Kick(rng, v * humanise), 0.95f, 0.0f, true);
          // Soft kicks are recorded as well, and duck the synths as deeply as full hits.
          kickFrames.push_back(at);
        }
        char snareChar = PatternAt(sec.snare, local);
        // The fill starts with one soft hit and goes on with three full ones.
        if (sec.fill && lastBar && s >= 12) snareChar = s == 12 ? 'o' : 'x';
        if (float v = vel(snareChar); v > 0) {
          // Fills are always on the snare; the backbeat takes the song's own voice.
          bool fill = sec.fill && lastBar && s >= 12;
          // A Clap song changes to Snare for its fill, while a Rim song keeps Rim throughout.
          Backbeat voice = fill && song.backbeat != Backbeat::Rim ? Backbeat::Snare : song.backbeat;
          Mono hit = voice == Backbeat::Clap ? Clap(rng, v * humanise) : voice == Backbeat::Rim ? Rim(rng, v * humanise) : Snare(rng, v * humanise);
          float gain = voice == Backbeat::Rim ? 0.32f : voice == Backbeat::Clap ? 0.5f : 0.55f;
          Place(drums, at, hit, gain, 0.05f, true);
          // The reverb gets the same rendered hit, centred; rendering it again would draw new
          // random values and give a different sound.
          Place(send, at, hit, gain * 0.6f, 0.0f, true);
        }
        if (float v = vel(PatternAt(sec.hat, local)); v > 0) Place(drums, at, HatClosed(rng, v * humanise), 0.22f, 0.3f, true);
        if (float v = vel(PatternAt(sec.openHat, local)); v > 0) Place(drums, at, HatOpen(rng, v), 0.16f, 0.35f, true);
        if (sec.crash && bar == 0 && s == 0) {
          Mono crash = Crash(rng, 0.8f);
          Place(drums, at, crash, 0.28f, -0.35f, true);
          Place(send, at, crash, 0.2f, 0.0f, true);
        }

        // Bass: a note lasts until the next symbol that is not a hold.
        char b = PatternAt(sec.bass, local);
        if (b != '.' && b != '-') {
          // The scan wraps around within this section's pattern and never looks into the next
          // section. The cap keeps a note to one bar at most.
          int len = 1;
          while (len < 16 && PatternAt(sec.bass, local + len) == '-') ++len;
          // Sounding for 92% of the length leaves a small gap, so repeated notes such as "R-R-"
          // stay separate.
          float gate = float(len) * stepSeconds * 0.92f;
          Place(synths, at, Bass(rng, MidiToHz(float(BassNote(chord, b))), gate, 0.9f, song.bassTone), 0.42f, 0.0f, true);
        }

        // Chords.
        char c = PatternAt(sec.comp, local);
        if (c == 'x') {
          // Works like the bass scan but allows two bars. The gate covers the full length, so
          // consecutive strikes join up.
          int len = 1;
          while (len < 32 && PatternAt(sec.comp, local + len) == '-') ++len;
          float gate = float(len) * stepSeconds;
          std::vector<int> notes = Voicing(chord);
          for (size_t k = 0; k < notes.size(); ++k) {
            // Spreads the notes from left to right, lowest first: a triad sits at -0.5, 0 and 0.5.
            // A single note stays centred, which also avoids dividing by zero.
            float pan = notes.size() > 1 ? -0.5f + float(k) / float(notes.size() - 1) : 0.0f;
            Mono v = song.chordVoice == ChordVoice::Pad ? Pad(rng, MidiToHz(float(notes[k])), gate, 0.8f, song.padBrightness)
                                                        : EPiano(MidiToHz(float(notes[k])), gate, 0.8f);
            float g = song.chordVoice == ChordVoice::Pad ? 0.13f : 0.15f;
            Place(synths, at, v, g, pan, true);
            Place(send, at, v, g * 0.8f, 0.0f, true);
          }
        }

        // Arpeggio over two octaves of the voicing.
        char a = PatternAt(sec.arp, local);
        if (a >= '0' && a <= '9') {
          std::vector<int> notes = Voicing(chord);
          size_t idx = size_t(a - '0');
          // Digits past the last chord note start again an octave higher, and everything sits one
          // octave above the voicing. On G major (55, 59, 62) digit 4 picks 59, plus 12 for the
          // second round and 12 for the base: 83.
          int midi = notes[idx % notes.size()] + 12 * int(idx / notes.size()) + 12;
          Mono v = Pluck(MidiToHz(float(midi)), stepSeconds * 0.8f, 0.7f, song.padBrightness);
          // Two steps on the left, then two on the right.
          float pan = (s % 4 < 2) ? -0.4f : 0.4f;
          Place(synths, at, v, 0.1f, pan, true);
          Place(send, at, v, 0.1f, 0.0f, true);
        }
      }
    }
    // Melody, cycled over the section if written shorter.
    if (melodyLength > 0) {
      // The length check above is needed: with an empty melody `offset` would never advance. A
      // 64-step melody in an 8-bar section starts at steps 0 and 64.
      for (int offset = 0; offset < sec.bars * 16; offset += melodyLength) {
        for (const MelodyNote& n : melody) {
          // A repeat is cut at the section's end by dropping notes that would start beyond it; a
          // note that starts inside may still ring into the next section.
          if (n.midi < 0 || offset + n.step >= sec.bars * 16) continue;
          int step = barBase * 16 + offset + n.step;
          float gate = float(n.steps) * stepSeconds * 0.9f;
          Mono v = Lead(MidiToHz(float(n.midi)), gate, 0.85f, song.leadTone);
          Place(synths, frameOf(step), v, 0.24f * sec.leadGain, 0.1f, true);
          // The melody is sent to the reverb above its dry level, unlike the chords and the
          // backbeat.
          Place(send, frameOf(step), v, 0.3f * sec.leadGain, 0.0f, true);
        }
      }
    }
    barBase += sec.bars;
  }

  // The kick pushes the synths down for a moment (measured from the previous kick, around
  // the loop).
  if (song.duckDepth > 0.0f && !kickFrames.empty()) {
    std::sort(kickFrames.begin(), kickFrames.end());
    size_t next = 0;
    // The song's final kick is moved one loop length back, before frame 0, so the opening frames
    // are still ducked by it and the gain matches across the loop point.
    int last = kickFrames.back() - frames;
    for (int i = 0; i < frames; ++i) {
      while (next < kickFrames.size() && kickFrames[next] <= i) last = kickFrames[next++];
      float since = float(i - last) / kRate;
      // The dip starts at 30% of its depth, is fully in after 2.8 ms and fades with a 90 ms time
      // constant. The short ramp softens the gain jump. At depth 0.45 the gain is about 0.87 on
      // the kick, 0.56 at 2.8 ms and 0.83 after 90 ms. Drums and reverb send are not ducked.
      float g = 1.0f - song.duckDepth * std::exp(-since / 0.09f) * std::min(1.0f, since / 0.004f + 0.3f);
      synths.at(i, 0) *= g;
      synths.at(i, 1) *= g;
    }
  }

  Buffer mix(2, frames);
  for (size_t i = 0; i < mix.data.size(); ++i) mix.data[i] = drums.data[i] + synths.data[i];
  AddReverb(send, mix, song.reverbWet, 0.78f, 0.35f, true);
  // The order matters from here on. An offset would use up headroom and make the clipping
  // lopsided, so it goes first. Normalizing to 1 gives every song the same drive into the soft
  // clipper, and the last step sets the final peak, which clipping has changed.
  RemoveDc(mix);
  Normalize(mix, 1.0f);
  SoftClip(mix, 1.3f);
  Normalize(mix, 0.89f);
  return mix;
}

// --- The songs -----------------------------------------------------------------------

// Menu: relaxed, warm, swung; electric piano and a soft bell melody in F major.
Song MenuSong() {
  const char* kick = "x......x..x.....";
  const char* snare = "....x.......x...";
  const char* hat = "x.o.x.o.x.o.x.oo";
  const char* bass = "R---..R-5---3-R-";
  const char* comp = "x-------..x-----";
  const std::vector<std::string> a = {"Fmaj7", "Am7", "Dm7", "Bbmaj7"};
  // Eight chords for an eight-bar section; the four in `a` go round twice instead.
  const std::vector<std::string> b = {"Gm7", "C7", "Am7", "Dm7", "Gm7", "C7", "Fmaj7", "Fmaj7"};
  const char* melodyA =
      "A5/4 G5/2 F5/2 E5/4 C5/4 | E5/6 D5/2 C5/4 r/4 | D5/2 F5/2 A5/4 G5/4 F5/4 | D5/8 r/4 C5/2 D5/2 |"
      "A5/4 G5/2 F5/2 E5/4 G5/4 | C6/6 A5/2 G5/4 E5/4 | F5/4 E5/2 D5/2 E5/4 A4/4 | D5/12 r/4";
  const char* melodyB =
      "Bb5/4 A5/2 G5/2 F5/4 D5/4 | E5/6 G5/2 Bb5/4 A5/4 | C6/4 A5/4 E5/4 G5/4 | F5/8 r/4 A5/2 G5/2 |"
      "F5/4 D5/2 F5/2 G5/4 Bb5/4 | A5/4 G5/4 E5/4 C5/4 | F5/4 A5/4 C6/4 E6/4 | F6/8 r/8";
  Song s{96.0f, 0.18f, BassTone::Round, LeadTone::Bell, ChordVoice::EPiano, 0.4f, 0.55f, 0.0f, Backbeat::Rim, 9001, {}};
  // The rows are filled by position, so reordering the fields of Section would silently change
  // their meaning.
  s.sections = {
      {4, a, "x.........x.....", "", "x...x...x...x...", "", bass, comp, "", "", 1.0f, false, false},
      {8, a, kick, snare, hat, "", bass, comp, "", melodyA, 1.0f, false, false},
      {8, b, kick, snare, hat, "..............x.", bass, comp, "0.1.2.3.4.3.2.1.", melodyB, 0.9f, false, true},
      {8, a, kick, snare, hat, "", bass, comp, "0..2..1..3..2...", melodyA, 1.0f, false, true},
  };
  return s;
}

// Levels 1-10: bright and bouncy, four on the floor, G major.
Song SunnySong() {
  const char* kick = "x...x...x...x...";
  const char* clap = "....x.......x...";
  const char* hat = "o.x.o.x.o.x.o.xo";
  const char* openHat = "..x...x...x...x.";
  const char* bass = "R.O.R.O.R.O.5.O.";
  // The chords here are triads, so 3 and 4 are the lowest and middle notes an octave up.
  const char* arp = "0120312041203124";
  const std::vector<std::string> a = {"G", "D", "Em", "C"};
  const std::vector<std::string> b = {"C", "D", "Bm", "Em", "C", "D", "G", "G"};
  const std::vector<std::string> brk = {"Em", "C", "G", "D"};
  const char* melodyA =
      "B5/2 D6/2 B5/2 G5/2 A5/4 B5/4 | A5/6 F#5/2 D5/4 E5/2 F#5/2 | G5/2 B5/2 E6/4 D6/2 B5/2 G5/2 A5/2 | G5/8 E5/4 r/4 |"
      "B5/2 D6/2 B5/2 G5/2 A5/4 B5/4 | A5/4 D6/4 E6/2 D6/2 A5/4 | B5/4 G5/2 E5/2 G5/4 B5/4 | A5/4 B5/4 G5/8";
  const char* melodyB =
      "E6/4 D6/2 C6/2 G5/4 E5/4 | F#5/4 A5/2 D6/2 C6/4 A5/4 | B5/4 F#5/2 D5/2 F#5/4 B5/4 | G5/8 E5/4 B5/4 |"
      "C6/2 B5/2 A5/2 G5/2 E5/4 G5/4 | A5/2 B5/2 C6/2 D6/2 E6/4 F#6/4 | G6/8 D6/4 B5/4 | G5/12 r/4";
  const char* melodyBreak = "E5/8 G5/8 | E5/8 C5/8 | D5/8 G5/8 | F#5/8 A5/8";
  Song s{128.0f, 0.0f, BassTone::Pluck, LeadTone::Saw, ChordVoice::Pad, 0.8f, 0.4f, 0.45f, Backbeat::Clap, 9002, {}};
  // The opening has no clap pattern, so its only backbeat hits are the closing fill. The break has
  // no kick, so the synths recover to full level there.
  s.sections = {
      {4, a, kick, "", hat, "", bass, "", arp, "", 1.0f, false, true},
      {8, a, kick, clap, hat, openHat, bass, "x---------------", arp, melodyA, 1.0f, true, false},
      {8, b, kick, clap, hat, openHat, bass, "x-------x-------", "", melodyB, 1.0f, true, true},
      {4, brk, "", "", "..x...x...x...x.", "", "R-------R-------", "x---------------", arp, melodyBreak, 0.7f, true, true},
      {8, a, kick, clap, hat, openHat, bass, "x---------------", arp, melodyA, 1.0f, true, false},
      {4, a, kick, clap, hat, openHat, bass, "", arp, "", 1.0f, false, true},
  };
  return s;
}

// Levels 11-20: driving night synthwave in A minor, a rock beat and pulsing eighths.
Song NightSong() {
  const char* kick = "x.......x.x.....";
  const char* snare = "....x.......x...";
  const char* hat = "x.x.x.x.x.x.x.x.";
  const char* bass = "R-R-R-R-R-R-R-O-";
  const char* arp = "0120012001200123";
  const std::vector<std::string> a = {"Am", "F", "C", "G"};
  // The last two bars are E major, and the G# in the closing bars of `melodyB` is its third;
  // change the two together.
  const std::vector<std::string> b = {"Dm", "Am", "F", "G", "Dm", "Am", "E", "E"};
  const char* melodyA =
      "E5/4 A5/4 C6/2 B5/2 A5/4 | C6/6 A5/2 F5/4 G5/4 | E5/4 G5/4 C6/4 D6/2 E6/2 | D6/8 B5/4 G5/4 |"
      "E5/4 A5/4 C6/2 B5/2 A5/4 | F6/4 E6/2 C6/2 A5/4 C6/4 | G5/4 E5/2 G5/2 C6/4 E6/4 | D6/4 B5/4 G5/4 B5/4";
  const char* melodyB =
      "F5/4 A5/4 D6/6 C6/2 | C6/4 B5/2 A5/2 E5/8 | F5/4 A5/4 C6/4 F6/4 | E6/6 D6/2 B5/4 G5/4 |"
      "A5/4 D6/4 F6/4 E6/2 D6/2 | C6/4 E6/4 A6/8 | G#5/4 B5/4 E6/4 D6/4 | B5/8 G#5/4 E5/4";
  // Long notes, one or two per bar, that fill the four-bar break exactly.
  const char* melodyBreak = "A5/16 | F5/16 | G5/8 E5/8 | D5/16";
  Song s{140.0f, 0.0f, BassTone::Round, LeadTone::Square, ChordVoice::Pad, 0.5f, 0.45f, 0.35f, Backbeat::Snare, 9003, {}};
  s.sections = {
      {4, a, kick, snare, hat, "", bass, "", "", "", 1.0f, false, true},
      {8, a, kick, snare, hat, "..............x.", bass, "x-------x-------", "", melodyA, 1.0f, true, false},
      {8, b, kick, snare, hat, "......x.......x.", bass, "x-------x-------", arp, melodyB, 1.0f, true, true},
      {4, a, "x...............", "........x.......", "x...x...x...x...", "", "R-------R---O---", "x---------------", arp, melodyBreak,
       0.8f, true, true},
      {8, a, kick, snare, hat, "..............x.", bass, "x-------x-------", arp, melodyA, 1.0f, true, false},
      {8, b, kick, snare, hat, "......x.......x.", bass, "x-------x-------", arp, melodyB, 0.9f, true, true},
  };
  return s;
}

// Levels 21-30: dark and fast, a broken drum-and-bass beat under a D minor lead.
Song RedLineSong() {
  // Kick and snare run over 32 steps, so odd and even bars differ, while the 16-step hat and bass
  // repeat every bar. The sections have an even number of bars, so the pair always completes.
  const char* kick = "x.........x.....x.........x..x..";
  const char* snare = "....x..o....x.......x..o....x..o";
  const char* hat = "x.xxx.x.x.xxx.x.";
  const char* bass = "R-------..R-5-R-";
  const std::vector<std::string> a = {"Dm", "Bb", "Gm", "A"};
  const std::vector<std::string> b = {"Dm", "C", "Bb", "A"};
  const char* melodyA =
      "D6/2 A5/2 F5/2 A5/2 D6/4 E6/2 F6/2 | D6/6 Bb5/2 F5/4 D6/4 | G5/2 Bb5/2 D6/2 G6/2 F6/4 D6/4 | E6/4 C#6/4 A5/4 E5/4 |"
      "D6/2 A5/2 F5/2 A5/2 D6/4 F6/2 A6/2 | G6/4 F6/2 D6/2 Bb5/4 D6/4 | G6/2 F6/2 D6/2 Bb5/2 G5/4 Bb5/4 | A5/8 C#6/4 E6/4";
  const char* melodyB =
      "F6/4 E6/4 D6/4 A5/4 | G5/2 A5/2 C6/4 E6/4 C6/4 | D6/6 F6/2 D6/4 Bb5/4 | C#6/8 A5/4 E5/4 |"
      "A5/2 D6/2 F6/4 A6/4 F6/4 | G6/4 E6/4 C6/4 E6/4 | F6/4 D6/4 Bb5/4 D6/4 | E6/8 C#6/4 A5/4";
  Song s{172.0f, 0.0f, BassTone::Reese, LeadTone::Saw, ChordVoice::Pad, 0.35f, 0.35f, 0.3f, Backbeat::Snare, 9004, {}};
  // The fourth section drops kick, snare and melody, leaving a held bass note per bar, chords and
  // arpeggio until the fill brings the drums back.
  s.sections = {
      {8, a, kick, snare, hat, "", bass, "", "", "", 1.0f, false, true},
      {8, a, kick, snare, hat, "", bass, "x---------------", "", melodyA, 1.0f, true, false},
      {8, b, kick, snare, hat, "......x.......x.", bass, "x-------x-------", "0.1.2.1.0.1.2.3.", melodyB, 1.0f, true, true},
      {8, a, "", "", "x.x.x.x.x.x.x.x.", "", "R---------------", "x---------------", "0.1.2.3.4.3.2.1.", "", 1.0f, true, true},
      {8, a, kick, snare, hat, "..............x.", bass, "x-------x-------", "", melodyA, 1.0f, true, false},
      {8, b, kick, snare, hat, "......x.......x.", bass, "x-------x-------", "0.1.2.1.0.1.2.3.", melodyB, 1.0f, true, true},
  };
  return s;
}

}  // namespace

// Builds and renders the song anew on each call; nothing is cached. An index outside 0 to 3
// throws.
Buffer Music(int index) {
  switch (index) {
    case 0: return Render(MenuSong());
    case 1: return Render(SunnySong());
    case 2: return Render(NightSong());
    case 3: return Render(RedLineSong());
    default: throw std::runtime_error("no music with index " + std::to_string(index));
  }
}

}  // namespace soundgen
