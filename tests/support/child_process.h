// How a test starts another of our programs. KELVO_TEST_LAUNCHER, when set, is a program put in
// front of the child (the ARM64 run sets it to qemu-aarch64: there the kernel cannot start an
// aarch64 program by itself, so a cross-built child runs under the same emulator as the test).
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace test_support {

// The launcher named by KELVO_TEST_LAUNCHER, or "" when children start directly.
inline std::string ChildLauncher() {
  const char* launcher = std::getenv("KELVO_TEST_LAUNCHER");
  return launcher ? launcher : "";
}

// `argv` (program first) with the launcher in front; argv[0] of the result is what to exec.
inline std::vector<std::string> ChildArgv(std::vector<std::string> argv) {
  const std::string launcher = ChildLauncher();
  if (!launcher.empty()) argv.insert(argv.begin(), launcher);
  return argv;
}

// `program` as the start of a shell command line (popen, system), the launcher in front.
inline std::string ChildCommand(const std::string& program) {
  auto quoted = [](const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  };
  const std::string launcher = ChildLauncher();
  return launcher.empty() ? quoted(program) : quoted(launcher) + " " + quoted(program);
}

}  // namespace test_support
