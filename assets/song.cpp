// song.cpp -- the composition. Each pattern is four bars of sixteen rows (a row is a
// sixteenth note at speed 6, 125 BPM) over four chords, one per bar. The drums, bass, arpeggio
// and pad follow the chords by rule; the melodies are written out below as tracker text.
#include "song.h"

#include <sstream>
#include <string>

#include "instruments.h"

namespace {

enum Channel {
  kKickCh,
  kSnareCh,
  kHatCh,
  kBassCh,
  kLeadCh,
  kEchoCh,
  kArpCh,
  kPadCh,
  kChannels = 10
};
constexpr int kPadVoices = 3;
constexpr int kRows = 64;
constexpr int kBarRows = 16;
constexpr int kEchoDelay = 3;  // a dotted eighth

// "C-4", "F#5": tracker note names; C-0 is note 1.
uint8_t Note(const std::string& name) {
  static const int kSemitone[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  int semitone = kSemitone[name[0] - 'A'] + (name[1] == '#' ? 1 : 0);
  return uint8_t((name[2] - '0') * 12 + semitone + 1);
}

struct Chord {
  const char* bass;
  const char* pad[kPadVoices];
  const char* arp[4];
};

constexpr Chord kAm = {"A-2", {"A-3", "C-4", "E-4"}, {"A-4", "C-5", "E-5", "A-5"}};
constexpr Chord kF = {"F-2", {"A-3", "C-4", "F-4"}, {"F-4", "A-4", "C-5", "F-5"}};
constexpr Chord kC = {"C-3", {"G-3", "C-4", "E-4"}, {"G-4", "C-5", "E-5", "G-5"}};
constexpr Chord kG = {"G-2", {"G-3", "B-3", "D-4"}, {"G-4", "B-4", "D-5", "G-5"}};
constexpr Chord kEm = {"E-2", {"G-3", "B-3", "E-4"}, {"E-4", "G-4", "B-4", "E-5"}};

struct Progression {
  Chord bars[4];
};
constexpr Progression kVerse = {{kAm, kF, kC, kG}};
constexpr Progression kBridge = {{kF, kG, kEm, kAm}};

enum class Beat { kNone, kIntro, kFull, kHalf };

struct Section {
  Progression chords;
  Beat beat;
  bool fill;  // snare run in the last bar
  bool bass;
  int arpVolume;       // 0 for none
  const char* melody;  // 64 tokens, or null for no lead
  int leadVolume;
};

// Melodies: one token per row, "---" holds, "===" releases.
constexpr const char* kThemeA =
    "A-4 --- --- C-5 --- --- E-5 --- --- --- D-5 --- C-5 --- B-4 --- "
    "C-5 --- --- A-4 --- --- F-4 --- --- --- A-4 --- C-5 --- --- --- "
    "G-4 --- --- C-5 --- --- E-5 --- --- --- G-5 --- E-5 --- D-5 --- "
    "D-5 --- --- --- B-4 --- --- --- G-4 --- --- --- === --- --- --- ";
constexpr const char* kThemeA2 =
    "A-4 --- --- C-5 --- --- E-5 --- --- --- D-5 --- C-5 --- B-4 --- "
    "C-5 --- --- A-4 --- --- F-4 --- --- --- A-4 --- C-5 --- --- --- "
    "G-4 --- --- C-5 --- --- E-5 --- --- --- G-5 --- A-5 --- G-5 --- "
    "D-5 --- E-5 --- D-5 --- B-4 --- G-4 --- A-4 --- B-4 --- D-5 --- ";
constexpr const char* kThemeB =
    "A-5 --- --- --- G-5 --- F-5 --- --- --- E-5 --- F-5 --- --- --- "
    "G-5 --- --- --- F-5 --- E-5 --- --- --- D-5 --- B-4 --- --- --- "
    "E-5 --- --- G-5 --- --- B-5 --- --- --- G-5 --- E-5 --- --- --- "
    "A-5 --- --- --- --- --- --- --- E-5 --- C-5 --- A-4 --- === --- ";
constexpr const char* kThemeB2 =
    "A-5 --- --- --- G-5 --- F-5 --- --- --- E-5 --- F-5 --- A-5 --- "
    "B-5 --- --- --- A-5 --- G-5 --- --- --- D-5 --- G-5 --- --- --- "
    "B-5 --- --- A-5 --- --- G-5 --- --- --- E-5 --- B-4 --- --- --- "
    "C-5 --- --- --- B-4 --- --- --- A-4 --- --- --- --- --- === --- ";
constexpr const char* kCalm =
    "E-5 --- --- --- --- --- --- --- --- --- --- --- D-5 --- C-5 --- "
    "C-5 --- --- --- --- --- --- --- --- --- --- --- A-4 --- --- --- "
    "G-4 --- --- --- --- --- --- --- C-5 --- --- --- E-5 --- --- --- "
    "D-5 --- --- --- --- --- --- --- --- --- --- --- === --- --- --- ";
constexpr const char* kThemeC =
    "E-5 --- A-5 --- --- --- C-6 --- B-5 --- A-5 --- --- --- E-5 --- "
    "F-5 --- A-5 --- --- --- C-6 --- A-5 --- F-5 --- --- --- C-5 --- "
    "E-5 --- G-5 --- --- --- C-6 --- D-6 --- C-6 --- --- --- G-5 --- "
    "B-5 --- --- --- --- --- --- --- D-6 --- --- --- B-5 --- G-5 === ";

constexpr Section kSections[] = {
    {kVerse, Beat::kIntro, false, false, 20, nullptr, 0},  // 0 intro: pad and arpeggio
    {kVerse, Beat::kFull, false, true, 26, nullptr, 0},    // 1 groove
    {kVerse, Beat::kFull, false, true, 22, kThemeA, 48},   // 2 theme
    {kVerse, Beat::kFull, true, true, 22, kThemeA2, 48},   // 3 theme, answered
    {kBridge, Beat::kFull, false, true, 22, kThemeB, 46},  // 4 bridge
    {kBridge, Beat::kFull, true, true, 22, kThemeB2, 46},  // 5 bridge, answered
    {kVerse, Beat::kHalf, false, true, 30, kCalm, 40},     // 6 breakdown
    {kVerse, Beat::kFull, true, true, 22, kThemeC, 50},    // 7 high theme, leads back to 1
};

// Intro, then the body; after the last order the song goes on at the groove (order 1), which
// follows the closing G chord as the intro's own last bar did.
constexpr uint8_t kOrders[] = {0, 1, 2, 3, 4, 5, 6, 2, 3, 4, 5, 7};
constexpr uint16_t kRestartOrder = 1;

uint8_t Volume(int v) {
  return uint8_t(0x10 + (v < 0 ? 0 : v > 64 ? 64 : v));
}

void Put(XmPattern& p, int row, int channel, uint8_t note, uint8_t instrument, int volume) {
  if (row >= p.rows) return;
  XmCell& cell = p.At(row, channel);
  cell.note = note;
  cell.instrument = note == kXmKeyOff ? 0 : instrument;
  cell.volume = note == kXmKeyOff ? 0 : Volume(volume);
}

void AddBeatBar(XmPattern& p, int bar, Beat beat, bool fill) {
  int base = bar * kBarRows;
  for (int r = 0; r < kBarRows; ++r) {
    int row = base + r;
    bool quarter = r % 4 == 0;
    if (beat == Beat::kFull || beat == Beat::kHalf) {
      // Hats on every eighth, accented off the beat; ghost sixteenths in the full groove.
      if (r % 2 == 0)
        Put(p, row, kHatCh, Note("C-4"), kHiHat, quarter ? 34 : 56);
      else if (beat == Beat::kFull && r % 4 == 3)
        Put(p, row, kHatCh, Note("C-4"), kHiHat, 22);
    }
    if (beat == Beat::kFull) {
      if (quarter || r == 10) Put(p, row, kKickCh, Note("C-4"), kKick, r == 10 ? 44 : 64);
      if (r == 4 || r == 12) Put(p, row, kSnareCh, Note("C-4"), kSnare, 60);
    }
    if (beat == Beat::kHalf && r == 0) Put(p, row, kKickCh, Note("C-4"), kKick, 56);
    if (beat == Beat::kIntro && bar >= 2 && r % 2 == 0)
      Put(p, row, kHatCh, Note("C-4"), kHiHat, 14 + 4 * r + 10 * (bar - 2));
  }
  if (fill) {
    // A rising run of snares over the last two beats.
    for (int r = 8; r < kBarRows; ++r) Put(p, base + r, kSnareCh, Note("C-4"), kSnare, 28 + 4 * r);
  }
  if (beat == Beat::kIntro && bar == 3) {
    for (int r : {0, 4, 8, 12, 14}) Put(p, base + r, kKickCh, Note("C-4"), kKick, 40 + 2 * r);
  }
}

// Root on the beat and the octave above on the off-beats, pushed by a sixteenth before bar end.
void AddBassBar(XmPattern& p, int bar, const Chord& chord) {
  uint8_t root = Note(chord.bass);
  const int rows[] = {0, 2, 4, 6, 8, 10, 11, 14};
  const int lift[] = {0, 0, 12, 0, 0, 12, 0, 12};
  for (int i = 0; i < 8; ++i) {
    Put(p, bar * kBarRows + rows[i], kBassCh, uint8_t(root + lift[i]), kBass, i % 2 ? 48 : 60);
  }
}

// Up and down through the chord, one note per row.
void AddArpBar(XmPattern& p, int bar, const Chord& chord, int volume) {
  const int order[] = {0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 2, 1, 0, 2, 3, 1};
  for (int r = 0; r < kBarRows; ++r) {
    int accent = r % 4 == 0 ? 8 : 0;
    Put(p, bar * kBarRows + r, kArpCh, Note(chord.arp[order[r]]), kArp, volume + accent);
  }
}

void AddPadBar(XmPattern& p, int bar, const Chord& chord) {
  for (int v = 0; v < kPadVoices; ++v) {
    Put(p, bar * kBarRows, kPadCh + v, Note(chord.pad[v]), kPad, 44);
    Put(p, bar * kBarRows + 15, kPadCh + v, kXmKeyOff, 0, 0);
  }
}

// The melody on the lead channel and a quieter copy a dotted eighth later on the echo channel.
void AddMelody(XmPattern& p, const char* melody, int volume) {
  std::istringstream tokens(melody);
  std::string token;
  for (int row = 0; row < kRows && tokens >> token; ++row) {
    if (token == "---") continue;
    uint8_t note = token == "===" ? kXmKeyOff : Note(token);
    Put(p, row, kLeadCh, note, kLead, volume);
    Put(p, row + kEchoDelay, kEchoCh, note, kLead, volume * 2 / 5);
  }
}

XmPattern MakePattern(const Section& s) {
  XmPattern p(kRows, kChannels);
  for (int bar = 0; bar < 4; ++bar) {
    const Chord& chord = s.chords.bars[bar];
    AddBeatBar(p, bar, s.beat, s.fill && bar == 3);
    if (s.bass) AddBassBar(p, bar, chord);
    if (s.arpVolume) AddArpBar(p, bar, chord, s.arpVolume);
    AddPadBar(p, bar, chord);
  }
  if (s.melody) {
    AddMelody(p, s.melody, s.leadVolume);
  } else {
    // Silence whatever lead the previous pattern left ringing (the loop comes back here).
    Put(p, 0, kLeadCh, kXmKeyOff, 0, 0);
    Put(p, 0, kEchoCh, kXmKeyOff, 0, 0);
  }
  // The echo sits on the right, the lead a little left (set in every pattern so a loop or a
  // jump finds them the same).
  p.At(0, kEchoCh).effect = 0x08;
  p.At(0, kEchoCh).param = 0xC8;
  return p;
}

}  // namespace

XmModule ComposeSong() {
  XmModule song;
  song.name = "QUORVEL";
  song.channels = kChannels;
  song.speed = 6;
  song.bpm = 125;
  song.orders.assign(std::begin(kOrders), std::end(kOrders));
  song.restartOrder = kRestartOrder;
  for (const Section& section : kSections) song.patterns.push_back(MakePattern(section));
  song.instruments = MakeInstruments();
  return song;
}
