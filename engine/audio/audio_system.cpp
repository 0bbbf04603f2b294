// The audio system on OpenAL Soft, and AudioSource's operations.
//
// One voice per AudioSource (its clip) plus a pool of voices for one-shots. With OpenAL
// (Device, Recording) a voice is an AL source and buffers are made per clip on first use and
// dropped once no one holds the clip; the Silent output keeps its voices itself
// (SilentVoice) and never touches OpenAL, the clips' samples or their streams.
#include <algorithm>
#include <cmath>
#include <deque>
#include <cstdlib>
#include <cstring>

#include "engine/audio/audio.h"
#include "engine/audio/limiter.h"
#include "engine/audio/vorbis_decoder.h"
#include "engine/audio/wav_writer.h"
#include "engine/core/engine.h"
#include "engine/core/gameobject.h"
#include "engine/core/log.h"
#include "engine/platform/al_ext.h"

#include <SDL.h>


namespace kelvo {

// A streamed clip being played: its decoder and a short queue of AL buffers, refilled each
// frame (and between the loopback mixer's chunks). The AL buffers belong to the system.
struct AudioStream {
  // Frames still queued at pitch 1 are what a long game frame can use up before the voice runs
  // dry. More or larger buffers bridge longer gaps but take more decoding in OpenStream, which
  // fills them before the first sound.
  static constexpr int kBuffers = 4;
  static constexpr int kBufferFrames = 16384;  // 0.37 s at 44.1 kHz: 1.5 s queued in all
  detail::VorbisDecoder vorbis;
  // All buffer names of this stream, kept for CloseStream to delete; `spare` and `queued` hold
  // copies that move between the two.
  ALuint buffers[kBuffers] = {};
  std::vector<ALuint> spare;         // filled by nothing yet
  std::deque<ALuint> queued;         // in play order
  // Runs in step with `queued`: both are pushed and popped together, and time() adds the voice's
  // offset to the front entry.
  std::deque<int64_t> queuedStart;   // clip frames decoded before each queued buffer
  int64_t decoded = 0;               // frames decoded since Play, across loops
  bool ended = false;                // a non-looping clip was decoded to its end
  bool playing = false;              // between Play and Stop or the clip's end
  // Interleaved samples of one buffer on their way to OpenAL, sized by OpenStream: 16384 × 2 =
  // 32768 for stereo.
  std::vector<int16_t> scratch;
};

namespace {

// Set by each constructor, so the newest system wins; a destructor clears it only while it still
// points to that system.
AudioSystem* g_audio = nullptr;

ALCdevice* Dev(void* p) { return static_cast<ALCdevice*>(p); }
ALCcontext* Ctx(void* p) { return static_cast<ALCcontext*>(p); }

ALuint Al(uint32_t voice) { return ALuint(voice); }

float ClampPitch(float p) {
  // NaN fails every comparison and would pass through std::clamp, so it is replaced by normal
  // speed.
  if (!(p == p)) return 1.0f;
  return std::clamp(p, AudioSource::kMinPitch, AudioSource::kMaxPitch);
}
float ClampVolume(float v) {
  if (!(v == v)) return 0.0f;
  return std::clamp(v, 0.0f, 1.0f);
}

}  // namespace

// --- AudioSystem -----------------------------------------------------------------------

AudioSystem::AudioSystem(AudioOutput output) : output_(output), limiter_(std::make_unique<Limiter>(kMixRate)) {
  if (g_audio) KLOG_WARN("AudioSystem: a second audio system was created; the newer one takes over");
  g_audio = this;
  if (output == AudioOutput::Device && !OpenDevice()) {
    KLOG_WARN("AudioSystem: no audio device could be opened; running without sound (null device)");
    output_ = AudioOutput::Silent;
  }
  if (output_ == AudioOutput::Silent) silent_ = true;
  if (output_ == AudioOutput::Recording && !OpenLoopback())
    KLOG_ERROR("AudioSystem: OpenAL has no loopback device; nothing can be recorded and every sound is off");
}

// Sources may outlive the system, so each one's voice, bound clip and registration are reset and
// its own destructor then has nothing to undo. All voices go before CloseOpenAL, because OpenAL
// will not delete a buffer that a source still uses.
AudioSystem::~AudioSystem() {
  for (OneShot& s : oneShots_) DeleteVoice(s.voice);
  oneShots_.clear();
  for (AudioSource* source : sources_) {
    if (source->stream_) CloseStream(*source);
    if (source->voice_) DeleteVoice(source->voice_);
    source->voice_ = 0;
    source->boundClip_.reset();
    source->registered_ = false;
  }
  sources_.clear();
  CloseOpenAL();
  if (g_audio == this) g_audio = nullptr;
}

AudioSystem* AudioSystem::instance() { return g_audio; }

AudioOutput AudioSystem::DefaultOutput(const EngineConfig& config) {
  // Precedence runs from recordAudio through the environment variable to the headless flag. An
  // unknown value is logged and an empty one skipped, and both fall through to the default.
  if (config.recordAudio) return AudioOutput::Recording;
  if (const char* env = std::getenv("KELVO_AUDIO")) {
    if (std::strcmp(env, "device") == 0) return AudioOutput::Device;
    if (std::strcmp(env, "silent") == 0 || std::strcmp(env, "null") == 0) return AudioOutput::Silent;
    if (*env) KLOG_WARN("KELVO_AUDIO=%s is not one of device, silent; ignored", env);
  }
  return config.headless ? AudioOutput::Silent : AudioOutput::Device;
}

namespace {
// The one way OpenAL is opened: a context on `device`, made current; the device is closed
// again when that fails.
bool OpenContext(ALCdevice* device, const ALCint* attrs, void*& deviceOut, void*& contextOut) {
  if (!device) return false;
  ALCcontext* context = alcCreateContext(device, attrs);
  if (!context || !alcMakeContextCurrent(context)) {
    if (context) alcDestroyContext(context);
    alcCloseDevice(device);
    return false;
  }
  // The outputs are written only on success, so after a failure the members are still null and
  // CloseOpenAL finds nothing to close.
  deviceOut = device;
  contextOut = context;
  return true;
}
}  // namespace

bool AudioSystem::OpenDevice() {
  // The game's own mix (OpenAL's loopback mixer, then the limiter) queued to SDL's output,
  // so that what plays is what --record-audio records; OpenAL's own device when SDL has none.
  if (OpenSdlOutput()) return true;
  if (!OpenContext(alcOpenDevice(nullptr), nullptr, device_, context_)) return false;
  const ALCchar* deviceName = alcGetString(Dev(device_), ALC_DEVICE_SPECIFIER);
  KLOG_INFO("AudioSystem: playing on %s", deviceName ? deviceName : "the default device");
  return true;
}

bool AudioSystem::OpenLoopback() {
  // Loopback is an extension of OpenAL Soft, so its functions are looked up at run time instead of
  // being linked.
  if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return false;
  auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  if (!openLoopback || !render) return false;
  // Plain stereo float, no HRTF and no limiter: what a test measures is what was mixed.
  const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, ALC_FREQUENCY, kMixRate,
                          ALC_HRTF_SOFT,            ALC_FALSE,       ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE, 0};
  if (!OpenContext(openLoopback(nullptr), attrs, device_, context_)) return false;
  // Beyond holding the function, a non-null pointer tells OnLateFrame, Render and RecordTo that
  // the mix is pulled by this system and not by a sound card.
  renderSamples_ = reinterpret_cast<void*>(render);
  return true;
}

bool AudioSystem::OpenSdlOutput() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{}, have{};
  want.freq = kMixRate;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 512;
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  if (!OpenLoopback()) {
    SDL_CloseAudioDevice(id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  sdlDevice_ = id;
  SDL_PauseAudioDevice(id, 0);
  const char* driver = SDL_GetCurrentAudioDriver();
  KLOG_INFO("AudioSystem: playing the limited mix through SDL (%s)", driver ? driver : "default driver");
  return true;
}

// The one way OpenAL is closed: buffers, context, device (voices are gone by now).
void AudioSystem::CloseOpenAL() {
  if (sdlDevice_) {
    SDL_CloseAudioDevice(sdlDevice_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdlDevice_ = 0;
  }
  if (context_) {
    for (Buffer& b : buffers_) alDeleteBuffers(1, &b.buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(Ctx(context_));
  }
  buffers_.clear();
  if (device_) alcCloseDevice(Dev(device_));
  context_ = device_ = renderSamples_ = nullptr;
}

// --- Voices ----------------------------------------------------------------------------

AudioSystem::VoiceState AudioSystem::StateOf(uint32_t voice) const {
  // 0 is the id of no voice and reads as stopped, so callers can ask without checking first.
  if (voice == 0) return VoiceState::Stopped;
  if (silent_) return voice <= silentVoices_.size() ? silentVoices_[voice - 1].state : VoiceState::Stopped;
  ALint state = AL_STOPPED;
  alGetSourcei(Al(voice), AL_SOURCE_STATE, &state);
  switch (state) {
    case AL_INITIAL: return VoiceState::Initial;
    case AL_PLAYING: return VoiceState::Playing;
    case AL_PAUSED: return VoiceState::Paused;
    default: return VoiceState::Stopped;
  }
}

void AudioSystem::RestartVoice(uint32_t voice) {
  if (silent_) {
    SilentVoice& v = silentVoices_[voice - 1];
    v.position = 0.0;
    // A voice without a clip cannot play and ends up stopped.
    v.state = v.clip ? VoiceState::Playing : VoiceState::Stopped;
    return;
  }
  // Playing a paused source would resume it where it was; stopping first makes the start come from
  // the beginning in every state.
  alSourceStop(Al(voice));
  alSourcePlay(Al(voice));
}

void AudioSystem::StopVoice(uint32_t voice) {
  if (silent_) {
    SilentVoice& v = silentVoices_[voice - 1];
    v.state = VoiceState::Stopped;
    v.position = 0.0;
    return;
  }
  alSourceStop(Al(voice));
}

void AudioSystem::PauseVoice(uint32_t voice) {
  // Only a playing voice is held, so a finished one stays stopped and UnPause cannot bring it
  // back.
  if (StateOf(voice) != VoiceState::Playing) return;
  if (silent_)
    silentVoices_[voice - 1].state = VoiceState::Paused;
  else
    alSourcePause(Al(voice));
}

void AudioSystem::ResumeVoice(uint32_t voice) {
  // alSourcePlay on a playing or stopped source would start it from the beginning, so everything
  // but a paused voice is left alone.
  if (StateOf(voice) != VoiceState::Paused) return;
  if (silent_)
    silentVoices_[voice - 1].state = VoiceState::Playing;
  else
    alSourcePlay(Al(voice));
}

void AudioSystem::DeleteVoice(uint32_t voice) {
  if (voice == 0) return;
  if (silent_) {
    // Resetting the slot clears `used` and lets go of the clip. The vector itself never shrinks,
    // so the ids of the other voices stay valid.
    silentVoices_[voice - 1] = SilentVoice{};
    return;
  }
  ALuint v = Al(voice);
  alSourceStop(v);
  // Detaching the buffer ends its use by this source, so that PurgeBuffers or CloseStream can
  // delete it.
  alSourcei(v, AL_BUFFER, 0);
  alDeleteSources(1, &v);
}

float AudioSystem::VoiceSeconds(uint32_t voice) const {
  if (silent_) {
    const SilentVoice& v = silentVoices_[voice - 1];
    return v.clip && v.clip->frequency() ? float(v.position / v.clip->frequency()) : 0.0f;
  }
  ALfloat seconds = 0.0f;
  alGetSourcef(Al(voice), AL_SEC_OFFSET, &seconds);
  return seconds;
}

// As OpenAL's mixer moves a source: clip frames at the clip's rate times the pitch.
void AudioSystem::AdvanceSilentVoices(int frames) {
  for (SilentVoice& v : silentVoices_) {
    if (v.state != VoiceState::Playing || !v.clip) continue;
    const double length = v.clip->samples();
    // With a 44100 Hz clip at pitch 1.4, 735 mixer frames move the position by 1029 clip frames.
    // The position is a double, so fractions are not lost between calls.
    v.position += double(frames) * v.clip->frequency() * double(v.pitch) / kMixRate;
    if (v.position < length) continue;
    if (v.loop && length > 0) {
      // fmod, not a single subtraction, because one step can pass a short clip several times.
      // Position 44500 in a clip of 44100 frames becomes 400.
      v.position = std::fmod(v.position, length);
    } else {
      v.state = VoiceState::Stopped;
      v.position = 0.0;
    }
  }
}

uint32_t AudioSystem::NewVoice() {
  if (silent_) {
    // Reuses the lowest free slot before growing the vector; the id is the index plus one, which
    // keeps 0 free for "no voice".
    for (size_t i = 0; i < silentVoices_.size(); ++i)
      if (!silentVoices_[i].used) {
        silentVoices_[i].used = true;
        return uint32_t(i + 1);
      }
    silentVoices_.push_back(SilentVoice{});
    silentVoices_.back().used = true;
    return uint32_t(silentVoices_.size());
  }
  // Clears an error left by an earlier call, so the test below sees only the result of
  // alGenSources.
  alGetError();
  ALuint voice = 0;
  alGenSources(1, &voice);
  if (alGetError() != AL_NO_ERROR) {
    KLOG_ERROR("AudioSystem: OpenAL refused a new voice");
    return 0;
  }
  // Placed at the listener and moving with it, with no rolloff, the voice keeps its gain wherever
  // the listener is.
  alSourcei(voice, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(voice, AL_POSITION, 0.0f, 0.0f, 0.0f);
  alSourcef(voice, AL_ROLLOFF_FACTOR, 0.0f);
  return voice;
}

// Returns the one buffer shared by all voices that play this clip, or 0 when the clip is streamed
// or OpenAL refuses it. Refusals are not cached, so the next call tries again.
uint32_t AudioSystem::BufferFor(const std::shared_ptr<AudioClip>& clip) {
  if (clip->streamed()) return 0;
  for (const Buffer& b : buffers_)
    if (b.clip.lock() == clip) return b.buffer;
  alGetError();
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  ALenum format = clip->channels() == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
  // The first pcm() call is what decodes an Ogg clip, so its first use costs the decoding time
  // here.
  alBufferData(buffer, format, clip->pcm().data(), ALsizei(clip->pcm().size() * sizeof(int16_t)), clip->frequency());
  if (alGetError() != AL_NO_ERROR) {
    KLOG_ERROR("AudioSystem: OpenAL refused the samples of clip %s", clip->name().c_str());
    alDeleteBuffers(1, &buffer);
    return 0;
  }
  // Buffer holds the clip weakly: the cache does not keep it alive, and its expiry tells
  // PurgeBuffers to delete the AL buffer.
  buffers_.push_back({clip, buffer});
  return buffer;
}

void AudioSystem::PurgeBuffers() {
  for (size_t i = 0; i < buffers_.size();) {
    if (buffers_[i].clip.expired()) {
      alDeleteBuffers(1, &buffers_[i].buffer);
      // The last entry fills the gap, so `i` stays where it is to check that entry next. Buffers
      // in use are not reached here: boundClip_ and OneShot::clip hold their clips.
      buffers_[i] = buffers_.back();
      buffers_.pop_back();
    } else {
      ++i;
    }
  }
}

void AudioSystem::Register(AudioSource& source) {
  // Calling this again is harmless. If no voice can be had the source stays unregistered, and its
  // next Play or PlayOneShot tries once more.
  if (source.registered_ || !available()) return;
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
  // CloseStream still works on the source's voice, so it has to come before DeleteVoice.
  if (source.stream_) CloseStream(source);
  if (source.voice_) DeleteVoice(source.voice_);
  source.voice_ = 0;
  source.boundClip_.reset();
  source.registered_ = false;
}

void AudioSystem::BindClip(AudioSource& source) {
  // Makes the call cheap enough for every frame: work is done only when `clip` was changed since
  // the last binding.
  if (source.clip == source.boundClip_) return;
  if (silent_) {
    SilentVoice& v = silentVoices_[source.voice_ - 1];
    // The new clip starts in state Initial at position 0, so changing `clip` silences the source
    // until Play. Loop and pitch fall back to their defaults here; both callers run ApplySettings
    // afterwards.
    v = SilentVoice{true, source.clip};
    source.boundClip_ = source.clip;
    return;
  }
  // OpenAL does not accept a change of AL_BUFFER on a playing or paused source.
  alSourceStop(source.voice_);
  if (source.stream_) CloseStream(source);
  if (source.clip && source.clip->streamed()) {
    alSourcei(source.voice_, AL_BUFFER, 0);
    source.boundClip_ = source.clip;  // buffers come with Play
    return;
  }
  ALuint buffer = source.clip ? BufferFor(source.clip) : 0;
  alSourcei(source.voice_, AL_BUFFER, ALint(buffer));
  // A refused buffer leaves boundClip_ null and so different from `clip`, which makes the next
  // call try again.
  source.boundClip_ = buffer ? source.clip : nullptr;
}

// Prepares a streamed clip to play from its start and fills its queue. The decoder and the AL
// buffers are created on the first Play and reused by later ones. boundClip_ must be set and
// streamed.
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
    // Handed over only once complete; after a failure above stream_ stays null and the next Play
    // starts afresh.
    source.stream_ = std::move(stream);
  }
  AudioStream& st = *source.stream_;
  // The queue can only be detached from a stopped source. Once it is, all four buffers are free
  // again whatever was left from the last play.
  alSourceStop(source.voice_);
  alSourcei(source.voice_, AL_BUFFER, 0);  // empties the queue
  st.queued.clear();
  st.queuedStart.clear();
  st.spare.assign(st.buffers, st.buffers + AudioStream::kBuffers);
  if (!st.vorbis.Rewind()) KLOG_WARN("AudioSystem: clip %s cannot rewind; it plays on from where it is", clip.name().c_str());
  st.decoded = 0;
  // The loop below stops early for a short clip: 20000 frames without looping fill one buffer with
  // 16384 and a second with 3616, and `ended` is set.
  st.ended = false;
  while (!st.spare.empty() && !st.ended) FillStreamBuffer(source);
  return !st.queued.empty();
}

// Decodes up to one buffer of frames and queues it on the voice. `spare` must not be empty. When
// nothing could be decoded `spare` is left unchanged, which PumpStream takes as its sign to stop.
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
    // A read without frames means the end of the clip. Looping rewinds and goes on filling, so a
    // clip of 10000 frames gives a buffer of 10000 + 6384. A second empty read right after a
    // rewind ends the stream instead of spinning forever.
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
  // Stores the count before this buffer is added, so full buffers start at 0, 16384, 32768 and so
  // on.
  st.queuedStart.push_back(st.decoded);
  st.decoded += filled;
}

void AudioSystem::PumpStream(AudioSource& source) {
  AudioStream& st = *source.stream_;
  ALint processed = 0;
  alGetSourcei(source.voice_, AL_BUFFERS_PROCESSED, &processed);
  // OpenAL gives buffers back oldest first, which is why both deques drop their front entry.
  for (ALint i = 0; i < processed && !st.queued.empty(); ++i) {
    ALuint buffer = 0;
    alSourceUnqueueBuffers(source.voice_, 1, &buffer);
    st.queued.pop_front();
    st.queuedStart.pop_front();
    st.spare.push_back(buffer);
  }
  // Refilling depends on `playing`, so a stopped stream only gives its buffers back. This runs
  // before the state check, so a starved voice has new data when it is started again.
  while (!st.spare.empty() && !st.ended && st.playing) {
    size_t before = st.spare.size();
    FillStreamBuffer(source);
    if (st.spare.size() == before) break;
  }
  if (!st.playing) return;
  // A stopped voice means one of two things while `playing` is set: an empty queue is the real
  // end, and waiting buffers mean it ran dry. A paused voice is neither and stays paused.
  if (StateOf(source.voice_) == VoiceState::Stopped) {
    if (st.queued.empty())
      st.playing = false;  // played to its end
    else
      alSourcePlay(source.voice_);  // starved by a long frame: carry on
  }
}

void AudioSystem::CloseStream(AudioSource& source) {
  alSourceStop(source.voice_);
  // OpenAL refuses to delete queued buffers, so the queue is detached first.
  alSourcei(source.voice_, AL_BUFFER, 0);
  alDeleteBuffers(AudioStream::kBuffers, source.stream_->buffers);
  source.stream_.reset();
}

// Copies the public fields to the voice and to this source's one-shots. Values are clamped on the
// way and the fields keep what the game wrote. The source must have a voice.
void AudioSystem::ApplySettings(AudioSource& source) {
  float pitch = ClampPitch(source.pitch);
  // Muting only sets the gain to 0; the clip goes on playing and its position moves.
  float volume = source.mute ? 0.0f : ClampVolume(source.volume);
  if (silent_) {
    silentVoices_[source.voice_ - 1].loop = source.loop;
    silentVoices_[source.voice_ - 1].pitch = pitch;
    for (const OneShot& s : oneShots_)
      if (s.owner.id() == source.objectId()) silentVoices_[s.voice - 1].pitch = pitch;
    return;
  }
  // A streamed clip loops in its decoder, not in OpenAL.
  bool streamed = source.boundClip_ && source.boundClip_->streamed();
  alSourcei(source.voice_, AL_LOOPING, source.loop && !streamed ? AL_TRUE : AL_FALSE);
  alSourcef(source.voice_, AL_PITCH, pitch);
  alSourcef(source.voice_, AL_GAIN, volume);
  for (const OneShot& s : oneShots_) {
    if (s.owner.id() != source.objectId()) continue;
    alSourcef(s.voice, AL_PITCH, pitch);
    // The scale of each one-shot is applied on top of the source's volume: 0.5 with a scale of 0.8
    // gives 0.4.
    alSourcef(s.voice, AL_GAIN, volume * s.volumeScale);
  }
}

void AudioSystem::PlayOneShot(AudioSource& source, const std::shared_ptr<AudioClip>& clip, float volumeScale) {
  // Finished one-shots are cleared first, so they do not count towards the limit. New entries go
  // to the back and erasing keeps the order, which makes the front one the oldest.
  ReclaimOneShots();
  if (int(oneShots_.size()) >= kMaxOneShots) {
    DeleteVoice(oneShots_.front().voice);
    oneShots_.erase(oneShots_.begin());
  }
  if (clip->streamed()) {
    KLOG_WARN("AudioSystem: clip %s is streamed; it plays as a source's clip, not as a one-shot", clip->name().c_str());
    return;
  }
  ALuint buffer = silent_ ? 0 : BufferFor(clip);
  if (!silent_ && !buffer) return;
  ALuint voice = NewVoice();
  if (!voice) return;
  if (silent_) {
    silentVoices_[voice - 1].clip = clip;
  } else {
    alSourcei(voice, AL_BUFFER, ALint(buffer));
    alSourcei(voice, AL_LOOPING, AL_FALSE);
  }
  // NaN becomes 0 and negative values are raised to 0; there is no upper clamp, so a scale above 1
  // is passed on.
  float scale = volumeScale == volumeScale ? std::max(0.0f, volumeScale) : 0.0f;
  // Added to the list before ApplySettings, which finds one-shots through it, and started last so
  // that the first samples already have the right pitch and gain.
  oneShots_.push_back({voice, clip, Ref<AudioSource>(source), scale});
  ApplySettings(source);
  RestartVoice(voice);
}

void AudioSystem::PumpStreams() {
  for (AudioSource* source : sources_)
    if (source->stream_) PumpStream(*source);
}

// Applies one voice operation, such as StopVoice, to this source's one-shots. `op` must not change
// oneShots_, which is being iterated.
void AudioSystem::ForEachOneShot(const AudioSource& source, void (AudioSystem::*op)(uint32_t)) {
  for (const OneShot& s : oneShots_)
    if (s.owner.id() == source.objectId()) (this->*op)(s.voice);
}

void AudioSystem::ReclaimOneShots() {
  for (size_t i = 0; i < oneShots_.size();) {
    VoiceState state = StateOf(oneShots_[i].voice);
    // Initial counts as finished because a one-shot is started as soon as it is added, so this
    // state means the start did not take. Paused ones are kept for UnPause.
    if (state == VoiceState::Stopped || state == VoiceState::Initial || !oneShots_[i].owner) {
      DeleteVoice(oneShots_[i].voice);
      oneShots_.erase(oneShots_.begin() + long(i));
    } else {
      ++i;
    }
  }
}

void AudioSystem::OnLateFrame(float unscaledDeltaTime) {
  if (!available()) return;
  for (AudioSource* source : sources_) {
    BindClip(*source);
    ApplySettings(*source);
  }
  PumpStreams();
  ReclaimOneShots();
  PurgeBuffers();
  if (sdlDevice_) {
    // The device plays on its own clock: keep its queue a little ahead of it.
    const int queued = int(SDL_GetQueuedAudioSize(sdlDevice_) / (2 * sizeof(float)));
    const int want = int(kSdlQueueSeconds * kMixRate);
    if (queued < want) Render(want - queued);
  } else if ((renderSamples_ || silent_) && unscaledDeltaTime > 0.0f) {
    // Audio runs on real (unscaled) time; rounding the running total keeps float frame
    // times from losing a sample now and then.
    mixedSeconds_ += double(unscaledDeltaTime);
    int64_t target = std::llround(mixedSeconds_ * kMixRate);
    Render(int(target - mixedFrames_));
  }
}

void AudioSystem::Render(int frames) {
  if (frames <= 0) return;
  if (silent_) {
    AdvanceSilentVoices(frames);
    mixedFrames_ += frames;
    return;
  }
  if (!renderSamples_) return;
  auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(renderSamples_);
  // Small chunks, with the streams topped up between them, so that a long Render (a test's)
  // never runs a stream dry.
  constexpr int kChunk = 2048;
  while (frames > 0) {
    PumpStreams();
    int n = std::min(frames, kChunk);
    scratch_.resize(size_t(n) * 2);
    render(Dev(device_), scratch_.data(), n);
    // Every mix that leaves the game passes the limiter: a device's, a recording's.
    limiter_->Process(scratch_.data(), n);
    mixedFrames_ += n;
    if (sdlDevice_)
      SDL_QueueAudio(sdlDevice_, scratch_.data(), Uint32(scratch_.size() * sizeof(float)));
    else if (wav_ && wav_->isOpen())
      wav_->Write(scratch_.data(), scratch_.size());
    else if (output_ == AudioOutput::Recording)
      recording_.insert(recording_.end(), scratch_.begin(), scratch_.end());
    frames -= n;
  }
}

void AudioSystem::ClearRecording() {
  recording_.clear();
  limiter_ = std::make_unique<Limiter>(kMixRate);
}

// Writes what recording_ holds; parts of the mix that went to a file through RecordTo are not in
// it.
bool AudioSystem::SaveRecording(const std::string& wavPath) const {
  std::string error;
  if (WriteWav(wavPath, recording_.data(), recording_.size(), 2, kMixRate, error)) return true;
  KLOG_ERROR("AudioSystem: %s", error.c_str());
  return false;
}

bool AudioSystem::RecordTo(const std::string& wavPath, std::string& error) {
  if (output_ != AudioOutput::Recording || !renderSamples_) {
    error = "cannot record " + wavPath + ": the audio output does not record";
    return false;
  }
  // The writer is kept after FinishRecording and reused for the next file.
  if (!wav_) wav_ = std::make_unique<WavWriter>();
  return wav_->Open(wavPath, 2, kMixRate, error);
}

bool AudioSystem::FinishRecording(std::string& error) {
  if (!wav_ || !wav_->isOpen()) {
    error = "nothing is being recorded";
    return false;
  }
  return wav_->Close(error);
}

void AudioSystem::SetMasterVolume(float volume) {
  if (context_) alListenerf(AL_GAIN, ClampVolume(volume));  // the silent output has no level to set
}

// --- AudioSource -----------------------------------------------------------------------

namespace {
// Null also when a system exists but could not open its loopback device, so the AudioSource
// methods need one test to do nothing.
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

// Asks for instance() without the available() test, since Unregister itself ignores sources that
// hold no voice.
void AudioSource::OnDestroy() {
  if (AudioSystem* sys = AudioSystem::instance()) sys->Unregister(*this);
}

AudioSource::~AudioSource() {
  // Covers a source destroyed without OnDestroy; after OnDestroy the flag is already false.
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
  // Awake may have run without a system or without a free voice, so registration is tried again
  // here.
  sys->Register(*this);
  if (!voice_) return;
  // Clip and settings are applied now instead of at the next frame hook, so a clip assigned just
  // before Play is heard from its first sample with the right pitch, gain and looping.
  sys->BindClip(*this);
  if (!boundClip_) return;
  sys->ApplySettings(*this);
  // The silent output needs only the clip's length and rate, so it opens no stream for a streamed
  // clip.
  if (boundClip_->streamed() && !sys->silent_) {
    if (!sys->OpenStream(*this)) return;
    stream_->playing = true;
  }
  sys->RestartVoice(voice_);
}

void AudioSource::Stop() {
  AudioSystem* sys = ReadySystem();
  if (!voice_ || !sys) return;
  sys->StopVoice(voice_);
  // Without this PumpStream would take the stopped voice with its waiting buffers for a starved
  // one and start it again.
  if (stream_) stream_->playing = false;
  sys->ForEachOneShot(*this, &AudioSystem::StopVoice);
}

void AudioSource::Pause() {
  AudioSystem* sys = ReadySystem();
  if (!voice_ || !sys) return;
  sys->PauseVoice(voice_);
  sys->ForEachOneShot(*this, &AudioSystem::PauseVoice);
}

void AudioSource::UnPause() {
  AudioSystem* sys = ReadySystem();
  if (!voice_ || !sys) return;
  sys->ResumeVoice(voice_);
  sys->ForEachOneShot(*this, &AudioSystem::ResumeVoice);
}

bool AudioSource::isPlaying() const {
  AudioSystem* sys = ReadySystem();
  if (!voice_ || !sys) return false;
  AudioSystem::VoiceState state = sys->StateOf(voice_);
  // A stream that ran dry within a long frame is still playing: the next pump restarts it.
  return state == AudioSystem::VoiceState::Playing ||
         (stream_ && stream_->playing && state == AudioSystem::VoiceState::Stopped && !stream_->queued.empty());
}

void AudioSource::PlayOneShot(const std::shared_ptr<AudioClip>& oneShot, float volumeScale) {
  AudioSystem* sys = ReadySystem();
  if (!sys || !oneShot) return;
  // Unlike Play, this does not look at enabled(): only an inactive object is refused.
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
    // Finished one-shots stay in the list until the next reclaim, so the state decides and not the
    // mere entry.
    AudioSystem::VoiceState state = sys->StateOf(s.voice);
    n += state == AudioSystem::VoiceState::Playing || state == AudioSystem::VoiceState::Paused;
  }
  return n;
}

float AudioSource::time() const {
  AudioSystem* sys = ReadySystem();
  if (!voice_ || !sys) return 0.0f;
  if (stream_) {
    if (stream_->queued.empty() || !boundClip_ || boundClip_->samples() == 0) return 0.0f;
    ALint offset = 0;  // frames into the queue's first buffer
    alGetSourcei(voice_, AL_SAMPLE_OFFSET, &offset);
    // The offset counts from the front of the queue, played buffers not yet taken off included. In
    // a looping clip of 40000 frames a start of 32768 plus an offset of 10000 is 42768, which the
    // modulo turns into frame 2768, about 0.06 s at 44.1 kHz.
    int64_t frame = (stream_->queuedStart.front() + offset) % boundClip_->samples();
    return float(frame) / float(boundClip_->frequency());
  }
  return sys->VoiceSeconds(voice_);
}

}  // namespace kelvo
