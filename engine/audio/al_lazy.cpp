// OpenAL Soft on the Linux desktop, opened the first time the program calls it (see
// shared_library.h): runs that play no sound (headless races, tools) never map it and the
// sound servers' libraries it brings. A call to a function missing here fails at link time.
#include <AL/al.h>
#include <AL/alc.h>

#include "engine/platform/shared_library.h"

#define AL_FORWARD(ret, name, params, args) KELVO_FORWARD("libopenal.so.1", "audio", ret, name, params, args)

AL_FORWARD(void, alBufferData, (ALuint buffer, ALenum format, const ALvoid *data, ALsizei size, ALsizei freq), (buffer, format, data, size, freq))
AL_FORWARD(void, alDeleteBuffers, (ALsizei n, const ALuint *buffers), (n, buffers))
AL_FORWARD(void, alDeleteSources, (ALsizei n, const ALuint *sources), (n, sources))
AL_FORWARD(void, alGenBuffers, (ALsizei n, ALuint *buffers), (n, buffers))
AL_FORWARD(void, alGenSources, (ALsizei n, ALuint *sources), (n, sources))
AL_FORWARD(ALenum, alGetError, (void), ())
AL_FORWARD(void, alGetSourcef, (ALuint source, ALenum param, ALfloat *value), (source, param, value))
AL_FORWARD(void, alGetSourcei, (ALuint source, ALenum param, ALint *value), (source, param, value))
AL_FORWARD(void, alListenerf, (ALenum param, ALfloat value), (param, value))
AL_FORWARD(void, alSource3f, (ALuint source, ALenum param, ALfloat value1, ALfloat value2, ALfloat value3), (source, param, value1, value2, value3))
AL_FORWARD(void, alSourcePause, (ALuint source), (source))
AL_FORWARD(void, alSourcePlay, (ALuint source), (source))
AL_FORWARD(void, alSourceQueueBuffers, (ALuint source, ALsizei nb, const ALuint *buffers), (source, nb, buffers))
AL_FORWARD(void, alSourceStop, (ALuint source), (source))
AL_FORWARD(void, alSourceUnqueueBuffers, (ALuint source, ALsizei nb, ALuint *buffers), (source, nb, buffers))
AL_FORWARD(void, alSourcef, (ALuint source, ALenum param, ALfloat value), (source, param, value))
AL_FORWARD(void, alSourcei, (ALuint source, ALenum param, ALint value), (source, param, value))
AL_FORWARD(ALCboolean, alcCloseDevice, (ALCdevice *device), (device))
AL_FORWARD(ALCcontext*, alcCreateContext, (ALCdevice *device, const ALCint *attrlist), (device, attrlist))
AL_FORWARD(void, alcDestroyContext, (ALCcontext *context), (context))
AL_FORWARD(void*, alcGetProcAddress, (ALCdevice *device, const ALCchar *funcname), (device, funcname))
AL_FORWARD(const ALCchar*, alcGetString, (ALCdevice *device, ALCenum param), (device, param))
AL_FORWARD(ALCboolean, alcIsExtensionPresent, (ALCdevice *device, const ALCchar *extname), (device, extname))
AL_FORWARD(ALCboolean, alcMakeContextCurrent, (ALCcontext *context), (context))
AL_FORWARD(ALCdevice*, alcOpenDevice, (const ALCchar *devicename), (devicename))
AL_FORWARD(ALCenum, alcGetError, (ALCdevice *device), (device))
AL_FORWARD(void, alcGetIntegerv, (ALCdevice *device, ALCenum param, ALCsizei size, ALCint *values), (device, param, size, values))
AL_FORWARD(void*, alGetProcAddress, (const ALchar *fname), (fname))
AL_FORWARD(ALboolean, alIsExtensionPresent, (const ALchar *extname), (extname))
AL_FORWARD(const ALchar*, alGetString, (ALenum param), (param))
