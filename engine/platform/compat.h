// What the toolchains differ in, in one place. The browser build's compiler (clang 14 with
// libc++ 13) has coroutines only as <experimental/coroutine> and no std::to_chars for floats;
// game code uses the names below and builds on both.
#pragma once

#if __has_include(<coroutine>)
#include <coroutine>
namespace kelvo::co {
using std::coroutine_handle;
using std::suspend_always;
using std::suspend_never;
}  // namespace kelvo::co
#else
#include <experimental/coroutine>
namespace kelvo::co {
using std::experimental::coroutine_handle;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace kelvo::co
#endif

#include <functional>
#include <string>

namespace kelvo {

// The shortest text that reads back as the same float, as std::to_chars(float) writes it:
// fixed or scientific, whichever is shorter ("12.5", "1e+20", "0.001"). Uses std::to_chars
// where the standard library has it.
std::string ShortestFloatText(float value);
// The same without std::to_chars (what the browser build runs; tested against it natively).
std::string ShortestFloatTextPortable(float value);

// The browser owns the frame loop: there `frame` runs once per animation frame, from the
// page's event loop, until it returns false, and this call never returns (the callers'
// objects stay alive, their destructors never run). Natively it returns false at once and
// the caller loops itself.
bool HandFrameLoopToBrowser(std::function<bool()> frame);

// Makes what was just written in the data directory last: in the browser the directory is
// a copy in memory of the page's IndexedDB, written back here (in the background, one write
// at a time). Natively files last once written: nothing to do.
void PersistDataDirectory();

// A text field is being edited (or no longer): the platform's text input on or off. In the
// browser the page also puts a hidden input box in focus, so that a phone opens its keyboard
// (SDL has none there), and hands what is typed into it to Input.
void SetTextInput(bool active);

// Data the browser fetches only when first needed (a package named `name` beside the page,
// e.g. the CJK font): asks the page for it, once; its files appear in the data root when it
// has arrived. Natively every file is there from the start: nothing to do.
void FetchDataPackage(const char* name);

}  // namespace kelvo
