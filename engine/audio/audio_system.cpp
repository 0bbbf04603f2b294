// The audio system on OpenAL Soft, and AudioSource's operations.
//
// One AL source per AudioSource (its clip) plus a pool of AL sources for one-shots. Buffers
// are made per clip on first use and dropped once no one holds the clip.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "engine/audio/audio.h"
#include "engine/audio/vorbis_decoder.h"
#include "engine/core/engine.h"
#include "engine/core/gameobject.h"
#include "engine/core/log.h"


namespace kelvo {

// A streamed clip being played: its decoder and a short queue of AL buffers, refilled each
// frame (and between the loopback mixer's chunks). The AL buffers belong to the system.
struct AudioStream {
  static constexpr int kBuffers = 4;
  static constexpr int kBufferFrames = 16384;  // 0.37 s at 44.1 kHz: 1.5 s queued in all
  detail::VorbisDecoder vorbis;
  ALuint buffers[kBuffers] = {};
  std::vector<ALuint> spare;         // filled by nothing yet
  std::deque<ALuint> queued;         // in play order
  std::deque<int64_t> queuedStart;   // clip frames decoded before each queued buffer
  int64_t decoded = 0;               // frames decoded since Play, across loops
  bool ended = false;                // a non-looping clip was decoded to its end
  bool playing = false;              // between Play and Stop or the clip's end
  std::vector<int16_t> scratch;
};

namespace {

AudioSystem* g_audio = nullptr;

ALCdevice* Dev(void* p) { return static_cast<ALCdevice*>(p); }
ALCcontext* Ctx(void* p) { return static_cast<ALCcontext*>(p); }

ALint StateOf(ALuint voice) {
  if (voice == 0) return AL_STOPPED;
  ALint state = AL_STOPPED;
  alGetSourcei(voice, AL_SOURCE_STATE, &state);
  return state;
}

void StopVoice(ALuint voice) { alSourceStop(voice); }
void PauseVoice(ALuint voice) {
  if (StateOf(voice) == AL_PLAYING) alSourcePause(voice);
}
void ResumeVoice(ALuint voice) {
  if (StateOf(voice) == AL_PAUSED) alSourcePlay(voice);
}

void DeleteVoice(ALuint voice) {
  alSourceStop(voice);
  alSourcei(voice, AL_BUFFER, 0);
  alDeleteSources(1, &voice);
}

float ClampPitch(float p) {
  if (!(p == p)) return 1.0f;
  return std::clamp(p, AudioSource::kMinPitch, AudioSource::kMaxPitch);
}
float ClampVolume(float v) {
  if (!(v == v)) return 0.0f;
  return std::clamp(v, 0.0f, 1.0f);
}

}  // namespace

// --- AudioSystem -----------------------------------------------------------------------

AudioSystem::AudioSystem(AudioOutput output) : output_(output) {
  if (g_audio) KLOG_WARN("AudioSystem: a second audio system was created; the newer one takes over");
  g_audio = this;
  bool ok = false;
  if (output == AudioOutput::Device) {
    ok = OpenDevice();
    if (!ok) {
      KLOG_WARN("AudioSystem: no audio device could be opened; running without sound (null device)");
      output_ = AudioOutput::Silent;
    }
  }
  if (!ok) ok = OpenLoopback();
  if (!ok) KLOG_ERROR("AudioSystem: OpenAL has no loopback device either; every sound is off");
}

AudioSystem::~AudioSystem() {
  if (context_) {
    for (OneShot& s : oneShots_) DeleteVoice(s.voice);
    oneShots_.clear();
    for (AudioSource* source : sources_) {
      if (source->stream_) CloseStream(*source);
      if (source->voice_) DeleteVoice(source->voice_);
      source->voice_ = 0;
      source->boundClip_.reset();
      source->registered_ = false;
    }
    for (Buffer& b : buffers_) alDeleteBuffers(1, &b.buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(Ctx(context_));
  }
  if (device_) alcCloseDevice(Dev(device_));
  sources_.clear();
  if (g_audio == this) g_audio = nullptr;
}

AudioSystem* AudioSystem::instance() { return g_audio; }

AudioOutput AudioSystem::DefaultOutput(const EngineConfig& config) {
  if (const char* env = std::getenv("KELVO_AUDIO")) {
    if (std::strcmp(env, "device") == 0) return AudioOutput::Device;
    if (std::strcmp(env, "silent") == 0 || std::strcmp(env, "null") == 0) return AudioOutput::Silent;
    if (*env) KLOG_WARN("KELVO_AUDIO=%s is not one of device, silent; ignored", env);
  }
  return config.headless ? AudioOutput::Silent : AudioOutput::Device;
}

bool AudioSystem::OpenDevice() {
  ALCdevice* device = alcOpenDevice(nullptr);
  if (!device) return false;
  ALCcontext* context = alcCreateContext(device, nullptr);
  if (!context || !alcMakeContextCurrent(context)) {
    if (context) alcDestroyContext(context);
    alcCloseDevice(device);
    return false;
  }
  device_ = device;
  context_ = context;
  const ALCchar* deviceName = alcGetString(device, ALC_DEVICE_SPECIFIER);
  KLOG_INFO("AudioSystem: playing on %s", deviceName ? deviceName : "the default device");
  return true;
}

bool AudioSystem::OpenLoopback() {
  if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return false;
  auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  if (!openLoopback || !render) return false;
  ALCdevice* device = openLoopback(nullptr);
  if (!device) return false;
  // Plain stereo float, no HRTF and no limiter: what a test measures is what was mixed.
  const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, ALC_FREQUENCY, kMixRate,
                          ALC_HRTF_SOFT,            ALC_FALSE,       ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE, 0};
  ALCcontext* context = alcCreateContext(device, attrs);
  if (!context || !alcMakeContextCurrent(context)) {
    if (context) alcDestroyContext(context);
    alcCloseDevice(device);
    return false;
  }
  device_ = device;
  context_ = context;
  renderSamples_ = reinterpret_cast<void*>(render);
  return true;
}

uint32_t AudioSystem::NewVoice() {
  alGetError();
  ALuint voice = 0;
  alGenSources(1, &voice);
  if (alGetError() != AL_NO_ERROR) {
    KLOG_ERROR("AudioSystem: OpenAL refused a new voice");
    return 0;
  }
  alSourcei(voice, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(voice, AL_POSITION, 0.0f, 0.0f, 0.0f);
  alSourcef(voice, AL_ROLLOFF_FACTOR, 0.0f);
  return voice;
}

uint32_t AudioSystem::BufferFor(const std::shared_ptr<AudioClip>& clip) {
  if (clip->streamed()) {
    KLOG_WARN("AudioSystem: clip %s is streamed; it plays as a source's clip, not as a one-shot", clip->name().c_str());
    return 0;
  }
  for (const Buffer& b : buffers_)
    if (b.clip.lock() == clip) return b.buffer;
  alGetError();
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  ALenum format = clip->channels() == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
  alBufferData(buffer, format, clip->pcm().data(), ALsizei(clip->pcm().size() * sizeof(int16_t)), clip->frequency());
  if (alGetError() != AL_NO_ERROR) {
    KLOG_ERROR("AudioSystem: OpenAL refused the samples of clip %s", clip->name().c_str());
    alDeleteBuffers(1, &buffer);
    return 0;
  }
  buffers_.push_back({clip, buffer});
  return buffer;
}

void AudioSystem::PurgeBuffers() {
  for (size_t i = 0; i < buffers_.size();) {
    if (buffers_[i].clip.expired()) {
      alDeleteBuffers(1, &buffers_[i].buffer);
      buffers_[i] = buffers_.back();
      buffers_.pop_back();
    } else {
      ++i;
    }
  }
}

void AudioSystem::Register(AudioSource& source) {
  if (source.registered_ || !context_) return;
  source.voice_ = NewVoice();
  if (!source.voice_) return;
  source.registered_ = true;
  sources_.push_back(&source);
}

void AudioSystem::Unregister(AudioSource& source) {
  if (!source.registered_) return;
  for (size_t i = 0; i < oneShots_.size();) {
    if (oneShots_[i].owner.id() == source.objectId()) {
      DeleteVoice(oneShots_[i].voice);
      oneShots_.erase(oneShots_.begin() + long(i));
    } else {
      ++i;
    }
  }
  sources_.erase(std::remove(sources_.begin(), sources_.end(), &source), sources_.end());
  if (source.stream_) CloseStream(source);
  if (source.voice_) DeleteVoice(source.voice_);
  source.voice_ = 0;
  source.boundClip_.reset();
  source.registered_ = false;
}

void AudioSystem::BindClip(AudioSource& source) {
  if (source.clip == source.boundClip_) return;
  alSourceStop(source.voice_);
  if (source.stream_) CloseStream(source);
  if (source.clip && source.clip->streamed()) {
    alSourcei(source.voice_, AL_BUFFER, 0);
    source.boundClip_ = source.clip;  // buffers come with Play
    return;
  }
  ALuint buffer = source.clip ? BufferFor(source.clip) : 0;
  alSourcei(source.voice_, AL_BUFFER, ALint(buffer));
  source.boundClip_ = buffer ? source.clip : nullptr;
}

bool AudioSystem::OpenStream(AudioSource& source) {
  const AudioClip& clip = *source.boundClip_;
  if (!source.stream_) {
    auto stream = std::make_unique<AudioStream>();
    std::string error;
    if (!stream->vorbis.Open(clip.encoded().data(), clip.encoded().size(), error)) {
      KLOG_ERROR("AudioSystem: cannot stream clip %s: %s", clip.name().c_str(), error.c_str());
      return false;
    }
    alGetError();
    alGenBuffers(AudioStream::kBuffers, stream->buffers);
    if (alGetError() != AL_NO_ERROR) {
      KLOG_ERROR("AudioSystem: OpenAL refused the buffers to stream clip %s", clip.name().c_str());
      return false;
    }
    stream->scratch.resize(size_t(AudioStream::kBufferFrames) * size_t(clip.channels()));
    source.stream_ = std::move(stream);
  }
  AudioStream& st = *source.stream_;
  alSourceStop(source.voice_);
  alSourcei(source.voice_, AL_BUFFER, 0);  // empties the queue
  st.queued.clear();
  st.queuedStart.clear();
  st.spare.assign(st.buffers, st.buffers + AudioStream::kBuffers);
  if (!st.vorbis.Rewind()) KLOG_WARN("AudioSystem: clip %s cannot rewind; it plays on from where it is", clip.name().c_str());
  st.decoded = 0;
  st.ended = false;
  while (!st.spare.empty() && !st.ended) FillStreamBuffer(source);
  return !st.queued.empty();
}

void AudioSystem::FillStreamBuffer(AudioSource& source) {
  AudioStream& st = *source.stream_;
  const AudioClip& clip = *source.boundClip_;
  const int ch = clip.channels();
  int filled = 0;
  bool emptyPass = false;  // guards a stream that yields nothing even from its start
  while (filled < AudioStream::kBufferFrames) {
    int got = st.vorbis.Read(st.scratch.data() + size_t(filled) * size_t(ch), AudioStream::kBufferFrames - filled);
    if (got > 0) {
      filled += got;
      emptyPass = false;
      continue;
    }
    if (source.loop && !emptyPass) {
      // The loop closes here, inside the buffer: the first sample follows the last one.
      if (st.vorbis.Rewind()) {
        emptyPass = true;
        continue;
      }
    }
    st.ended = true;
    break;
  }
  if (filled == 0) return;
  ALuint buffer = st.spare.back();
  st.spare.pop_back();
  alBufferData(buffer, ch == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, st.scratch.data(), ALsizei(size_t(filled) * size_t(ch) * 2),
               clip.frequency());
  alSourceQueueBuffers(source.voice_, 1, &buffer);
  st.queued.push_back(buffer);
  st.queuedStart.push_back(st.decoded);
  st.decoded += filled;
}

void AudioSystem::PumpStream(AudioSource& source) {
  AudioStream& st = *source.stream_;
  ALint processed = 0;
  alGetSourcei(source.voice_, AL_BUFFERS_PROCESSED, &processed);
  for (ALint i = 0; i < processed && !st.queued.empty(); ++i) {
    ALuint buffer = 0;
    alSourceUnqueueBuffers(source.voice_, 1, &buffer);
    st.queued.pop_front();
    st.queuedStart.pop_front();
    st.spare.push_back(buffer);
  }
  while (!st.spare.empty() && !st.ended && st.playing) {
    size_t before = st.spare.size();
    FillStreamBuffer(source);
    if (st.spare.size() == before) break;
  }
  if (!st.playing) return;
  if (StateOf(source.voice_) == AL_STOPPED) {
    if (st.queued.empty())
      st.playing = false;  // played to its end
    else
      alSourcePlay(source.voice_);  // starved by a long frame: carry on
  }
}

void AudioSystem::CloseStream(AudioSource& source) {
  alSourceStop(source.voice_);
  alSourcei(source.voice_, AL_BUFFER, 0);
  alDeleteBuffers(AudioStream::kBuffers, source.stream_->buffers);
  source.stream_.reset();
}

void AudioSystem::ApplySettings(AudioSource& source) {
  float pitch = ClampPitch(source.pitch);
  float volume = source.mute ? 0.0f : ClampVolume(source.volume);
  // A streamed clip loops in its decoder, not in OpenAL.
  bool streamed = source.boundClip_ && source.boundClip_->streamed();
  alSourcei(source.voice_, AL_LOOPING, source.loop && !streamed ? AL_TRUE : AL_FALSE);
  alSourcef(source.voice_, AL_PITCH, pitch);
  alSourcef(source.voice_, AL_GAIN, volume);
  for (const OneShot& s : oneShots_) {
    if (s.owner.id() != source.objectId()) continue;
    alSourcef(s.voice, AL_PITCH, pitch);
    alSourcef(s.voice, AL_GAIN, volume * s.volumeScale);
  }
}

void AudioSystem::PlayOneShot(AudioSource& source, const std::shared_ptr<AudioClip>& clip, float volumeScale) {
  ReclaimOneShots();
  if (int(oneShots_.size()) >= kMaxOneShots) {
    DeleteVoice(oneShots_.front().voice);
    oneShots_.erase(oneShots_.begin());
  }
  ALuint buffer = BufferFor(clip);
  if (!buffer) return;
  ALuint voice = NewVoice();
  if (!voice) return;
  alSourcei(voice, AL_BUFFER, ALint(buffer));
  alSourcei(voice, AL_LOOPING, AL_FALSE);
  float scale = volumeScale == volumeScale ? std::max(0.0f, volumeScale) : 0.0f;
  oneShots_.push_back({voice, clip, Ref<AudioSource>(source), scale});
  ApplySettings(source);
  alSourcePlay(voice);
}

void AudioSystem::PumpStreams() {
  for (AudioSource* source : sources_)
    if (source->stream_) PumpStream(*source);
}

void AudioSystem::ForEachOneShot(const AudioSource& source, void (*op)(uint32_t)) {
  for (const OneShot& s : oneShots_)
    if (s.owner.id() == source.objectId()) op(s.voice);
}

void AudioSystem::ReclaimOneShots() {
  for (size_t i = 0; i < oneShots_.size();) {
    ALint state = StateOf(oneShots_[i].voice);
    if (state == AL_STOPPED || state == AL_INITIAL || !oneShots_[i].owner) {
      DeleteVoice(oneShots_[i].voice);
      oneShots_.erase(oneShots_.begin() + long(i));
    } else {
      ++i;
    }
  }
}

void AudioSystem::OnLateFrame(float unscaledDeltaTime) {
  if (!context_) return;
  for (AudioSource* source : sources_) {
    BindClip(*source);
    ApplySettings(*source);
  }
  PumpStreams();
  ReclaimOneShots();
  PurgeBuffers();
  if (renderSamples_ && unscaledDeltaTime > 0.0f) {
    // Audio runs on real (unscaled) time; the fraction left over goes to the next frame.
    // Audio runs on real (unscaled) time; rounding the running total keeps float frame
    // times from losing a sample now and then.
    mixedSeconds_ += double(unscaledDeltaTime);
    int64_t target = std::llround(mixedSeconds_ * kMixRate);
    Render(int(target - mixedFrames_));
  }
}

void AudioSystem::Render(int frames) {
  if (!renderSamples_ || frames <= 0) return;
  auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(renderSamples_);
  // Small chunks, with the streams topped up between them, so that a long Render (a test's)
  // never runs a stream dry.
  constexpr int kChunk = 2048;
  while (frames > 0) {
    PumpStreams();
    int n = std::min(frames, kChunk);
    scratch_.resize(size_t(n) * 2);
    render(Dev(device_), scratch_.data(), n);
    mixedFrames_ += n;
    if (output_ == AudioOutput::Recording) recording_.insert(recording_.end(), scratch_.begin(), scratch_.end());
    frames -= n;
  }
}

bool AudioSystem::SaveRecording(const std::string& wavPath) const {
  std::ofstream f(wavPath, std::ios::binary | std::ios::trunc);
  if (!f) {
    KLOG_ERROR("AudioSystem: cannot create %s", wavPath.c_str());
    return false;
  }
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) f.put(char((v >> (8 * i)) & 0xFF));
  };
  auto u16 = [&](uint16_t v) {
    f.put(char(v & 0xFF));
    f.put(char(v >> 8));
  };
  uint32_t bytes = uint32_t(recording_.size() * 2);
  f.write("RIFF", 4);
  u32(36 + bytes);
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(2);
  u32(kMixRate);
  u32(kMixRate * 4);
  u16(4);
  u16(16);
  f.write("data", 4);
  u32(bytes);
  for (float s : recording_) u16(uint16_t(int16_t(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f))));
  f.flush();
  if (!f) {
    KLOG_ERROR("AudioSystem: writing %s failed", wavPath.c_str());
    return false;
  }
  return true;
}

void AudioSystem::SetMasterVolume(float volume) {
  if (context_) alListenerf(AL_GAIN, ClampVolume(volume));
}

// --- AudioSource -----------------------------------------------------------------------

namespace {
AudioSystem* ReadySystem() {
  AudioSystem* sys = AudioSystem::instance();
  return sys && sys->available() ? sys : nullptr;
}
}  // namespace

AudioSource::AudioSource() = default;

void AudioSource::Awake() {
  if (AudioSystem* sys = ReadySystem()) sys->Register(*this);
  if (playOnAwake && clip) Play();
}

void AudioSource::OnDisable() { Stop(); }

void AudioSource::OnDestroy() {
  if (AudioSystem* sys = AudioSystem::instance()) sys->Unregister(*this);
}

AudioSource::~AudioSource() {
  if (registered_)
    if (AudioSystem* sys = AudioSystem::instance()) sys->Unregister(*this);
}

void AudioSource::Play() {
  AudioSystem* sys = ReadySystem();
  if (!sys) return;
  if (!enabled() || !gameObject().activeInHierarchy()) {
    KLOG_WARN("AudioSource on %s: cannot play while inactive", gameObject().name.c_str());
    return;
  }
  sys->Register(*this);
  if (!voice_) return;
  sys->BindClip(*this);
  if (!boundClip_) return;
  sys->ApplySettings(*this);
  if (boundClip_->streamed()) {
    if (!sys->OpenStream(*this)) return;
    stream_->playing = true;
  }
  alSourceStop(voice_);
  alSourcePlay(voice_);
}

void AudioSource::Stop() {
  if (!voice_ || !ReadySystem()) return;
  alSourceStop(voice_);
  if (stream_) stream_->playing = false;
  ReadySystem()->ForEachOneShot(*this, StopVoice);
}

void AudioSource::Pause() {
  if (!voice_ || !ReadySystem()) return;
  PauseVoice(voice_);
  ReadySystem()->ForEachOneShot(*this, PauseVoice);
}

void AudioSource::UnPause() {
  if (!voice_ || !ReadySystem()) return;
  ResumeVoice(voice_);
  ReadySystem()->ForEachOneShot(*this, ResumeVoice);
}

bool AudioSource::isPlaying() const {
  if (!voice_ || !ReadySystem()) return false;
  ALint state = StateOf(voice_);
  // A stream that ran dry within a long frame is still playing: the next pump restarts it.
  return state == AL_PLAYING || (stream_ && stream_->playing && state == AL_STOPPED && !stream_->queued.empty());
}

void AudioSource::PlayOneShot(const std::shared_ptr<AudioClip>& oneShot, float volumeScale) {
  AudioSystem* sys = ReadySystem();
  if (!sys || !oneShot) return;
  if (!gameObject().activeInHierarchy()) {
    KLOG_WARN("AudioSource on %s: cannot play a one-shot while inactive", gameObject().name.c_str());
    return;
  }
  sys->Register(*this);
  sys->PlayOneShot(*this, oneShot, volumeScale);
}

int AudioSource::activeOneShots() const {
  AudioSystem* sys = ReadySystem();
  if (!sys) return 0;
  int n = 0;
  for (const auto& s : sys->oneShots_) {
    if (s.owner.id() != objectId()) continue;
    ALint state = StateOf(s.voice);
    n += state == AL_PLAYING || state == AL_PAUSED;
  }
  return n;
}

float AudioSource::time() const {
  if (!voice_ || !ReadySystem()) return 0.0f;
  if (stream_) {
    if (stream_->queued.empty() || !boundClip_ || boundClip_->samples() == 0) return 0.0f;
    ALint offset = 0;  // frames into the queue's first buffer
    alGetSourcei(voice_, AL_SAMPLE_OFFSET, &offset);
    int64_t frame = (stream_->queuedStart.front() + offset) % boundClip_->samples();
    return float(frame) / float(boundClip_->frequency());
  }
  ALfloat seconds = 0.0f;
  alGetSourcef(voice_, AL_SEC_OFFSET, &seconds);
  return seconds;
}

}  // namespace kelvo
