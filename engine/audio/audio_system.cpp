// The audio system on OpenAL Soft, and AudioSource's operations.
//
// One AL source per AudioSource (its clip) plus a pool of AL sources for one-shots. Buffers
// are made per clip on first use and dropped once no one holds the clip.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/core/gameobject.h"
#include "engine/core/log.h"

namespace kelvo {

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
  if (source.voice_) DeleteVoice(source.voice_);
  source.voice_ = 0;
  source.boundClip_.reset();
  source.registered_ = false;
}

void AudioSystem::BindClip(AudioSource& source) {
  if (source.clip == source.boundClip_) return;
  alSourceStop(source.voice_);
  ALuint buffer = source.clip ? BufferFor(source.clip) : 0;
  alSourcei(source.voice_, AL_BUFFER, ALint(buffer));
  source.boundClip_ = buffer ? source.clip : nullptr;
}

void AudioSystem::ApplySettings(AudioSource& source) {
  float pitch = ClampPitch(source.pitch);
  float volume = source.mute ? 0.0f : ClampVolume(source.volume);
  alSourcei(source.voice_, AL_LOOPING, source.loop ? AL_TRUE : AL_FALSE);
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
  constexpr int kChunk = 4096;
  while (frames > 0) {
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
  alSourceStop(voice_);
  alSourcePlay(voice_);
}

void AudioSource::Stop() {
  if (!voice_ || !ReadySystem()) return;
  alSourceStop(voice_);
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

bool AudioSource::isPlaying() const { return voice_ && ReadySystem() && StateOf(voice_) == AL_PLAYING; }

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
  ALfloat seconds = 0.0f;
  alGetSourcef(voice_, AL_SEC_OFFSET, &seconds);
  return seconds;
}

}  // namespace kelvo
