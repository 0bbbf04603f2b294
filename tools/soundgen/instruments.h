// The generator's instruments: each renders one note or hit as a mono vector, which
// Place() mixes into a buffer. Shared by the music and the jingles.
#pragma once

#include <vector>

#include "tools/soundgen/dsp.h"

namespace soundgen {

using Mono = std::vector<float>;

// Mixes `voice` into `out` from `startFrame` on; with `wrap`, what runs past the end
// continues at the start (loops), otherwise it is cut.
void Place(Buffer& out, int startFrame, const Mono& voice, float gain, float pan, bool wrap);

Mono Kick(Rng& rng, float velocity, float punch = 1.0f);
Mono Snare(Rng& rng, float velocity, float toneHz = 190.0f);
Mono Clap(Rng& rng, float velocity);
// Rim click: the soft backbeat of the relaxed music.
Mono Rim(Rng& rng, float velocity);
Mono HatClosed(Rng& rng, float velocity);
Mono HatOpen(Rng& rng, float velocity);
Mono Crash(Rng& rng, float velocity, float seconds = 2.2f);
Mono Tom(float velocity, float hz);

enum class BassTone { Round, Pluck, Reese };
Mono Bass(Rng& rng, float hz, float gateSeconds, float velocity, BassTone tone);

enum class LeadTone { Saw, Square, Brass, Bell };
Mono Lead(float hz, float gateSeconds, float velocity, LeadTone tone);

// Soft, slowly opening chord voice; callers spread the notes of a chord in the stereo field.
Mono Pad(Rng& rng, float hz, float gateSeconds, float velocity, float brightness);
// Electric piano (two-operator FM), for the relaxed music.
Mono EPiano(float hz, float gateSeconds, float velocity);
// Short square pluck for arpeggios.
Mono Pluck(float hz, float gateSeconds, float velocity, float brightness);

}  // namespace soundgen
