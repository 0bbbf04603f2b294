/*
 * Copies the world pose of each physics wheel to the visual at the same index, skipping a pair
 * when either is missing.
 */
#include "vehicle/wheels.h"

#include "engine/physics/wheel_collider.h"

void WheelPoser::LateUpdate() {
  for (size_t i = 0; i < wheels.size(); ++i) {
    kelvo::WheelCollider* wheel = wheels[i].get();
    kelvo::Transform* visual = visuals[i].get();
    if (!wheel || !visual) continue;
    kelvo::Vector3 position;
    kelvo::Quaternion rotation;
    wheel->GetWorldPose(position, rotation);
    visual->SetPosition(position);
    visual->SetRotation(rotation);
  }
}
