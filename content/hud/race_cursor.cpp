#include "content/hud/race_cursor.h"

#include "race/race.h"

using namespace kelvo;

namespace content {

void RaceCursor::Update() {
  GameManager* gm = GameManager::instance.get();
  const bool racing = gm && gm->started && !gm->finished && !gm->gameOver && Time::timeScale() > 0;
  Show(!racing);
}

void RaceCursor::OnDisable() { Show(true); }

void RaceCursor::Show(bool visible) {
  if (shown_ == int(visible)) return;
  shown_ = int(visible);
  Application::SetCursorVisible(visible);
}

}  // namespace content
