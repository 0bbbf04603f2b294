// A shared library opened when the program first needs it rather than at its start.
//
// Every library a program names is mapped and relocated by the dynamic loader before main():
// Debian's SDL2 alone brings about forty (X11, Wayland, PulseAudio, ALSA, DRM, ...), which a
// headless race or a tool that never opens a window pays for on every start. The engine
// opens such libraries itself, through these two calls.
//
//   void* lib = platform::OpenSharedLibrary("libcurl.so.4", "net");   // null, logged, on failure
//   auto fn = platform::LibrarySymbol<decltype(&curl_easy_init)>(lib, "curl_easy_init");
//
// The forwarders in sdl_lazy.cpp and al_lazy.cpp define SDL's and OpenAL's functions under
// their own names, so the code calling them is the same whether a library is linked or opened.
#pragma once

namespace kelvo::platform {

// Opens `soname` (kept open for the process: its objects may live until exit); null when it
// cannot be opened, with the loader's reason logged under `who`.
void* OpenSharedLibrary(const char* soname, const char* who);

// The address of `name` in `lib`; null when `lib` is null or lacks it.
void* SharedLibrarySymbol(void* lib, const char* name);

template <class Fn>
Fn LibrarySymbol(void* lib, const char* name) {
  return reinterpret_cast<Fn>(SharedLibrarySymbol(lib, name));
}

// For forwarders whose library the program cannot run without: the address of `name` in
// `soname` (opened here; opening a library already open only hands back its handle), or the
// process ends with the loader's own kind of message (what it would have said at start-up had
// the library been linked).
void* RequiredSymbol(const char* soname, const char* who, const char* name);

}  // namespace kelvo::platform

// Defines `name` (declared by the library's own header) as a call into `soname`, opened
// and looked up once, on the first call; `who` names the subsystem in the log.
#define KELVO_FORWARD(soname, who, ret, name, params, args)                                    \
  extern "C" ret name params {                                                                \
    static const auto fn = reinterpret_cast<decltype(&name)>(                                  \
        ::kelvo::platform::RequiredSymbol(soname, who, #name));                               \
    return fn args;                                                                            \
  }
