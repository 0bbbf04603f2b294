// [HUD] the race HUD gives way to the hidden character: with the car stopped in Level 20's
// keeper zone where the keeper stands under the timer, the timer and the bar fade; where the
// keeper is clear of them (or on a level without one) they stay as they are.
#include <gtest/gtest.h>

#include "engine/core/core.h"
#include "engine/physics/rigidbody.h"
#include "hud/hud_clearance.h"
#include "hud/ui_manager.h"
#include "race/race.h"
#include "tests/support/headless_game.h"
#include "vehicle/driver.h"

namespace {

using namespace kelvo;

// The car stands still in the keeper's zone, `ahead` metres past its mark.
void StopInTheZone(Driver& car, float ahead) {
  GameObject* zone = GameObject::Find("Home");
  ASSERT_TRUE(zone);
  const Vector3 forward = zone->transform().forward();
  const Vector3 at = zone->transform().position() + forward * ahead + Vector3::up() * 0.6f;
  const Quaternion facing = Quaternion::LookRotation(forward);
  car.transform().SetPosition(at);
  car.transform().SetRotation(facing);
  car.rb->SetPosition(at);
  car.rb->SetRotation(facing);
  car.rb->SetVelocity(Vector3::zero());
  car.rb->SetAngularVelocity(Vector3::zero());
}

float AlphaOf(const RectTransform* part) {
  const auto* group = part ? part->GetComponent<CanvasGroup>() : nullptr;
  return group ? group->alpha : 1.0f;
}

struct Race {
  test_support::HeadlessGame game{"clearance"};
  HudClearance* clearance = nullptr;
  Driver* car = nullptr;
  bool Start(const char* scene) {
    if (!game.Boot(scene) || !game.StartRace()) return false;
    Input::InjectKey(KeyCode::Space, true);
    game.Frames(3);
    Input::InjectKey(KeyCode::Space, false);
    UiManager* ui = UiManager::current();
    clearance = ui ? ui->GetComponent<HudClearance>() : nullptr;
    car = Driver::current();
    return clearance && car && car->rb && clearance->parts.size() >= 2;
  }
};

TEST(HudClearance, TheTimerAndTheBarFadeOverLevel20sKeeperAndComeBackOnceItIsClear) {
  Race race;
  ASSERT_TRUE(race.Start("Levels/Level20"));
  RectTransform* timer = race.clearance->parts[0].get();
  RectTransform* bar = race.clearance->parts[1].get();
  race.game.Frames(30);
  EXPECT_EQ(race.clearance->covering, 0) << "at the start the keeper is far away";

  StopInTheZone(*race.car, 2);  // the keeper a few metres ahead: up in the timer's place
  race.game.Frames(60);
  EXPECT_GT(race.clearance->covering, 0);
  EXPECT_NEAR(AlphaOf(timer), race.clearance->fadedAlpha, 0.01f);
  EXPECT_LT(std::min(AlphaOf(timer), AlphaOf(bar)), 0.5f);

  StopInTheZone(*race.car, 12);  // past the cabin: the keeper behind the car, low in the view
  race.game.Frames(60);
  EXPECT_EQ(race.clearance->covering, 0);
  EXPECT_FLOAT_EQ(AlphaOf(timer), 1.0f);
  EXPECT_FLOAT_EQ(AlphaOf(bar), 1.0f);
}

TEST(HudClearance, ALevelWithoutAKeeperLeavesTheHudAlone) {
  Race race;
  ASSERT_TRUE(race.Start("Levels/Level1"));
  race.game.Frames(120);
  EXPECT_EQ(race.clearance->covering, 0);
  for (const auto& part : race.clearance->parts) EXPECT_FLOAT_EQ(AlphaOf(part.get()), 1.0f);
}

}  // namespace
