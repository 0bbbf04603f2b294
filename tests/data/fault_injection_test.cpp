// Saves killed at random points: a child process saves all three files in a loop, each
// round a new generation, and is killed with SIGKILL after a random delay. After every
// kill each file must still decode, and hold a generation no older than the last one
// seen: the old complete file or a newer complete one, never a torn one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "data/save_files.h"
#include "engine/core/log.h"
#include "test_util.h"

namespace kelvo {
namespace {

PlayerData PlayerOf(int32_t g) {
  PlayerData p(30);
  p.secret = g;
  for (size_t i = 0; i < p.stars.size(); ++i) p.stars[i] = int32_t((g + int(i)) % 4);
  return p;
}
SafeData SafeOf(int32_t g) {
  SafeData s(8);
  s.userId = g;
  s.coin1 = float(g);
  s.userName = "generation " + std::to_string(g);
  return s;
}

// Tells the parent through `ready` once the first round is on disk, then goes on.
[[noreturn]] void SaveForever(const SaveFiles& files, int32_t from, int ready) {
  SetLogLevel(LogLevel::Off);
  for (int32_t g = from;; ++g) {
    files.savePlayer(PlayerOf(g));
    files.saveSafe(SafeOf(g));
    files.saveVersion(g);
    if (g == from) {
      char b = 1;
      (void)!::write(ready, &b, 1);
      ::close(ready);
    }
  }
}

TEST(SaveFaultInjection, KilledSavesLeaveEachFileOldOrNewAndWhole) {
  const char* soak = std::getenv("KELVO_SOAK");
  const int kills = soak && std::string(soak) == "1" ? 5000 : 200;
  testing::TempDir dir;
  SaveSettings settings;
  settings.dataDir = dir.path();
  SaveFiles files(settings);
  ASSERT_TRUE(files.savePlayer(PlayerOf(0)));
  ASSERT_TRUE(files.saveSafe(SafeOf(0)));
  ASSERT_TRUE(files.saveVersion(0));

  std::mt19937 rng(20261223);
  std::uniform_int_distribution<int> delayUs(0, 4000);
  int32_t seenPlayer = 0, seenSafe = 0, seenVersion = 0;
  int killedMidLoop = 0;
  for (int k = 0; k < kills; ++k) {
    const int32_t next = std::max({seenPlayer, seenSafe, seenVersion}) + 1;
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(pipefd[0]);
      SaveForever(files, next, pipefd[1]);
    }
    ::close(pipefd[1]);
    char b;
    ASSERT_EQ(::read(pipefd[0], &b, 1), 1);  // a whole round is saved: the kill lands in a later one
    ::close(pipefd[0]);
    ::usleep(useconds_t(delayUs(rng)));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    killedMidLoop += WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;

    auto p = files.readPlayer();
    auto s = files.readSafe();
    auto v = files.readVersion();
    ASSERT_TRUE(p.ok()) << "kill " << k << ": " << p.error().ToString();
    ASSERT_TRUE(s.ok()) << "kill " << k << ": " << s.error().ToString();
    ASSERT_TRUE(v.ok()) << "kill " << k << ": " << v.error().ToString();
    ASSERT_GE(p->secret, seenPlayer) << "kill " << k << ": sav.dat went back";
    ASSERT_GE(s->userId, seenSafe) << "kill " << k << ": saf.dat went back";
    ASSERT_GE(*v, seenVersion) << "kill " << k << ": ver.dat went back";
    ASSERT_EQ(*p, [&] { PlayerData e = PlayerOf(p->secret); e.lastAdTime = p->lastAdTime; return e; }());
    ASSERT_EQ(*s, SafeOf(s->userId));
    seenPlayer = p->secret;
    seenSafe = s->userId;
    seenVersion = *v;
  }
  EXPECT_EQ(killedMidLoop, kills);
  // Each child finished a round before its kill, so every kill found new files.
  EXPECT_GE(seenVersion, kills);
}

}  // namespace
}  // namespace kelvo
