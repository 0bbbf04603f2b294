// Audio: clips, sources and the system that mixes them (OpenAL Soft).
//
//   auto clip = AudioClip::Load("assets/audio/engine_run.ogg");   // WAV or Ogg Vorbis
//   AudioSource* s = obj->AddComponent<AudioSource>();
//   s->clip = clip; s->loop = true; s->Play();
//   s->pitch = 1.4f;                  // fields apply at once while playing
//   s->PlayOneShot(hit, 0.8f);        // own voice; the clip above keeps playing
//
// Sources are 2D: every sound is heard at the listener, unattenuated.
//
// OUTPUTS (AudioSystem)
//   Device     the default sound card; when none can be opened the system falls back to
//              Silent, so the game starts on a machine without sound.
//   Silent     no sound at all, and no OpenAL: every voice is a clip, a state and a play
//              position advanced on the frame clock, so sources behave as with a device
//              (clips end, isPlaying turns false, time() moves with pitch) while nothing is
//              decoded or mixed. Headless runs are deterministic and cheap.
//              The mix is OpenAL's loopback mixer through the limiter (limiter.h), queued
//              to SDL's audio output about kSdlQueueSeconds ahead; where SDL has no output,
//              OpenAL's own device (with its own limiter) plays instead.
//   Recording  an OpenAL loopback device mixed on the frame clock, the mix kept
//              (interleaved stereo float at kMixRate) for tests to inspect or save as WAV
//              (kelvo-rally --record-audio), through the same limiter as the device's.
// Headless engines default to Silent, windowed ones to Device; KELVO_AUDIO=device|silent
// overrides; EngineConfig::recordAudio asks for Recording.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/engine_system.h"

namespace kelvo {

struct EngineConfig;
class WavWriter;

// How a clip keeps its sound: decoded into memory (short effects; cheap to start), or
// kept compressed and decoded while it plays (long music; a few hundred kilobytes instead
// of tens of megabytes). Streaming applies to Ogg Vorbis; WAV files are always decoded.
enum class AudioLoad { Decompress, Stream };

// One sound, 16-bit, mono or stereo, shared by every source that plays it. An Ogg Vorbis
// clip loaded to be decompressed keeps its file until its samples are first asked for
// (its first play on a real or recording output), then decodes once and keeps the samples:
// loading costs no decoding, and the silent output never decodes at all.
class AudioClip {
 public:
  // Reads a WAV (PCM 8/16/24/32-bit integer or 32-bit float) or Ogg Vorbis file, told
  // apart by content. Null (logged) when the file is missing or not a sound.
  static std::shared_ptr<AudioClip> Load(const std::string& path, AudioLoad how = AudioLoad::Decompress);
  // `error` gets the reason when null is returned (nothing is logged).
  static std::shared_ptr<AudioClip> Load(const std::string& path, std::string& error, AudioLoad how = AudioLoad::Decompress);
  // The same for a file of the game's data ("audio/engine_run.ogg", engine/platform/data_files.h).
  static std::shared_ptr<AudioClip> LoadData(const std::string& dataPath, std::string& error,
                                             AudioLoad how = AudioLoad::Decompress);
  static std::shared_ptr<AudioClip> Decode(const std::string& name, std::vector<uint8_t> bytes, std::string& error,
                                           AudioLoad how = AudioLoad::Decompress);
  // Interleaved samples; for generated sounds and tests.
  static std::shared_ptr<AudioClip> FromSamples(std::string name, std::vector<int16_t> samples, int channels, int frequency);
  static std::shared_ptr<AudioClip> FromFloat(std::string name, const std::vector<float>& samples, int channels, int frequency);

  const std::string& name() const { return name_; }
  int channels() const { return channels_; }
  int frequency() const { return frequency_; }
  int samples() const { return samples_; }  // per channel
  float length() const { return frequency_ ? float(samples_) / float(frequency_) : 0.0f; }  // seconds
  bool streamed() const { return streamed_; }
  // Whether the samples are in memory yet (streamed clips never are).
  bool decoded() const { return !streamed_ && encoded_.empty(); }
  // Decoded samples, interleaved, exactly samples() × channels() of them (a stream that
  // breaks off early is padded with silence, logged); empty for a streamed clip.
  const std::vector<int16_t>& pcm() const;
  // The Ogg Vorbis stream of a streamed clip.
  const std::vector<uint8_t>& encoded() const { return encoded_; }

 private:
  AudioClip(std::string name, int channels, int frequency, int samples)
      : name_(std::move(name)), channels_(channels), frequency_(frequency), samples_(samples) {}
  void DecodeNow() const;
  std::string name_;
  int channels_;
  int frequency_;
  int samples_;
  bool streamed_ = false;
  mutable std::vector<int16_t> pcm_;
  mutable std::vector<uint8_t> encoded_;  // streamed, or waiting to be decoded
};

class AudioSystem;
struct AudioStream;

// A sound emitter on a game object. The fields take effect at once when changed through
// Play/PlayOneShot and otherwise at the audio system's next frame hook (within the frame).
class AudioSource : public Behaviour {
 public:
  std::shared_ptr<AudioClip> clip;
  bool loop = false;
  float pitch = 1.0f;   // playback speed; clamped to kMinPitch..kMaxPitch when applied
  float volume = 1.0f;  // clamped to 0..1 when applied
  bool playOnAwake = false;
  bool mute = false;

  AudioSource();
  static constexpr float kMinPitch = 0.01f;
  static constexpr float kMaxPitch = 8.0f;

  // Plays `clip` from its start (restarts it if already playing).
  void Play();
  // Stops the clip and this source's one-shots.
  void Stop();
  // Pause/UnPause hold and resume the clip and this source's one-shots where they are.
  void Pause();
  void UnPause();
  // True while the source's own clip plays (not paused, not its one-shots).
  bool isPlaying() const;
  // Plays `oneShot` once on a voice of its own, at volume × volumeScale and the source's
  // pitch, without touching `clip` or what it is playing.
  void PlayOneShot(const std::shared_ptr<AudioClip>& oneShot, float volumeScale = 1.0f);
  // One-shots of this source still sounding (playing or paused).
  int activeOneShots() const;
  // Playback position of the clip in seconds.
  float time() const;

  void Awake() override;
  void OnDisable() override;
  void OnDestroy() override;
  ~AudioSource() override;

 private:
  friend class AudioSystem;
  uint32_t voice_ = 0;  // the AL source of the clip, owned by the system; 0 when none
  std::shared_ptr<AudioClip> boundClip_;
  std::unique_ptr<AudioStream> stream_;  // decoder and buffer queue of a streamed clip
  bool registered_ = false;
};

enum class AudioOutput { Device, Silent, Recording };

class AudioSystem final : public EngineSystem {
 public:
  static constexpr int kMixRate = 44100;
  // At most this many one-shots sound at once; a new one past it replaces the oldest.
  static constexpr int kMaxOneShots = 32;

  explicit AudioSystem(AudioOutput output);
  ~AudioSystem() override;
  AudioSystem(const AudioSystem&) = delete;
  AudioSystem& operator=(const AudioSystem&) = delete;

  // The live system (the last one created), or null.
  static AudioSystem* instance();
  // Device for a window, Silent when headless; the KELVO_AUDIO variable overrides.
  static AudioOutput DefaultOutput(const EngineConfig& config);

  const char* name() const override { return "audio"; }
  void OnLateFrame(float unscaledDeltaTime) override;

  // What was actually opened (Device falls back to Silent); `available` is false only when
  // Recording could not make its loopback device, in which case every source is mute.
  AudioOutput output() const { return output_; }
  bool available() const { return context_ != nullptr || silent_; }

  // Advances every voice by `frames` frames at kMixRate now (mixes them when Recording,
  // keeping the mix; a device plays on its own clock and ignores this).
  void Render(int frames);
  // Recording: the mix so far, interleaved stereo float.
  const std::vector<float>& recording() const { return recording_; }
  // A fresh recording: what was mixed so far is dropped, and the limiter starts afresh.
  void ClearRecording();
  bool SaveRecording(const std::string& wavPath) const;
  // Recording: from now on the mix goes into the WAV file at `wavPath` as it is made
  // (instead of recording()), until FinishRecording writes its header. False with `error`.
  bool RecordTo(const std::string& wavPath, std::string& error);
  bool FinishRecording(std::string& error);

  // Master volume (the listener's gain), 0..1.
  void SetMasterVolume(float volume);

 private:
  friend class AudioSource;
  struct OneShot {
    uint32_t voice;
    std::shared_ptr<AudioClip> clip;
    Ref<AudioSource> owner;  // reads null once the owner is gone
    float volumeScale;
  };
  struct Buffer {
    std::weak_ptr<AudioClip> clip;
    uint32_t buffer;
  };
  enum class VoiceState { Initial, Playing, Paused, Stopped };
  // A voice of the silent output (id = index + 1).
  struct SilentVoice {
    bool used = false;
    std::shared_ptr<AudioClip> clip;
    VoiceState state = VoiceState::Initial;
    bool loop = false;
    float pitch = 1.0f;
    double position = 0.0;  // clip frames played
  };

  bool OpenDevice();
  bool OpenSdlOutput();
  bool OpenLoopback();
  void CloseOpenAL();
  // Voice operations of both kinds of output.
  VoiceState StateOf(uint32_t voice) const;
  void RestartVoice(uint32_t voice);
  void StopVoice(uint32_t voice);
  void PauseVoice(uint32_t voice);
  void ResumeVoice(uint32_t voice);
  void DeleteVoice(uint32_t voice);
  float VoiceSeconds(uint32_t voice) const;
  void AdvanceSilentVoices(int frames);
  uint32_t BufferFor(const std::shared_ptr<AudioClip>& clip);
  uint32_t NewVoice();
  void ApplySettings(AudioSource& source);
  void Register(AudioSource& source);
  void Unregister(AudioSource& source);
  void BindClip(AudioSource& source);
  bool OpenStream(AudioSource& source);
  void FillStreamBuffer(AudioSource& source);
  void PumpStream(AudioSource& source);
  void PumpStreams();
  void CloseStream(AudioSource& source);
  void PlayOneShot(AudioSource& source, const std::shared_ptr<AudioClip>& clip, float volumeScale);
  void ForEachOneShot(const AudioSource& source, void (AudioSystem::*op)(uint32_t));
  void ReclaimOneShots();
  void PurgeBuffers();

  AudioOutput output_;
  bool silent_ = false;      // no OpenAL: voices in silentVoices_
  std::vector<SilentVoice> silentVoices_;
  void* device_ = nullptr;   // ALCdevice*
  void* context_ = nullptr;  // ALCcontext*
  void* renderSamples_ = nullptr;  // alcRenderSamplesSOFT of a loopback device
  double mixedSeconds_ = 0.0;  // frame time handed to the loopback mixer so far
  int64_t mixedFrames_ = 0;     // frames it has mixed
  std::vector<float> recording_;
  std::unique_ptr<WavWriter> wav_;  // RecordTo
  std::vector<float> scratch_;
  std::unique_ptr<class Limiter> limiter_;
  uint32_t sdlDevice_ = 0;  // SDL_AudioDeviceID of the device output, 0 without
  static constexpr float kSdlQueueSeconds = 0.06f;
  // Sources register in Awake and leave in OnDestroy (or their destructor), so the
  // pointers are always live.
  std::vector<AudioSource*> sources_;
  std::vector<OneShot> oneShots_;
  std::vector<Buffer> buffers_;
};

}  // namespace kelvo
