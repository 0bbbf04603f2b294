// The track path and the level-building tools that come with it.
//
//   PathMaker     the racing line of a scene: an ordered list of node objects. The car
//                 steers at node positions by index; a respawn picks the nearest node.
//   Path          a drawing aid: copies its nodes into a line renderer; generateCurve
//                 makes points on a circular arc.
//   Track2Path    a marker without behaviour.
//   MeshCombiner  merges the meshes below its object into one mesh of its own.
//
// The editor rebuilds (setPath, drawTrack, combine) run as plain functions that the track
// builder calls; at run time only PathMaker::nodes matters.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/core.h"

namespace kelvo {
class LineRenderer;
class MeshCollider;
class Mesh;
}  // namespace kelvo

class PathMaker : public kelvo::Behaviour {
 public:
  kelvo::Color lineColor = kelvo::Color::white();  // colour of the path drawing
  std::vector<kelvo::Ref<kelvo::GameObject>> nodes;  // in driving order
  bool setPath = false;                              // request a rebuild of `nodes`

  // The rebuild: every descendant of this object (hierarchy order, depth first, the
  // object itself excluded) tagged "node", inactive ones included; clears `setPath`.
  void RebuildNodes();
  // Runs RebuildNodes when `setPath` is set.
  void ApplyEditorRequests();
  // Does nothing (kept for scene data that calls it).
  void SnapTrack() {}

  int nodeCount() const { return static_cast<int>(nodes.size()); }
  // World position of node `i`; the origin for a destroyed or missing node.
  kelvo::Vector3 NodePosition(int i) const;
  // The node positions in order (for coin placement and tools).
  std::vector<kelvo::Vector3> NodePositions() const;
};

class Path : public kelvo::Behaviour {
 public:
  kelvo::Color lineColor = kelvo::Color::white();  // red once the scene starts
  std::vector<kelvo::Ref<kelvo::GameObject>> nodes;
  kelvo::Ref<kelvo::LineRenderer> lineRenderer;
  kelvo::Ref<kelvo::MeshCollider> mf;  // not used by any behaviour
  std::shared_ptr<kelvo::Mesh> mesh;   // not used by any behaviour
  float trackWith = 1;                 // not used by any behaviour
  float trackSegmentSize = 1;          // not used by any behaviour
  float trackCurveRadious = 10;        // not used by any behaviour
  bool drawTrack = false;              // editor button: DrawLineRenderer

  void Start() override;

  // Every descendant except the object itself, in hierarchy order.
  void RebuildNodes();
  // Copies the node positions into `lineRenderer` and clears `drawTrack`.
  void DrawLineRenderer();

  // Points on a circular arc from `pFrom` to `pTo` in the x-y plane (z = 0), `pMinDistance`
  // apart along the arc, ending with `pTo` or `pFrom`. With `up` false the centre stays at
  // the origin. A radius below half the distance becomes half the distance.
  static std::vector<kelvo::Vector3> generateCurve(kelvo::Vector3 pFrom, kelvo::Vector3 pTo, float pRadius,
                                                   float pMinDistance, bool shortest, bool side, bool up);
};

class Track2Path : public kelvo::Behaviour {};

class MeshCombiner : public kelvo::Behaviour {
 public:
  bool combine = false;  // request ConbineMeshes

  // Merges sub-mesh 0 of every mesh below this object (in world space, taken with the object
  // at the origin unrotated) into this object's own mesh, then deactivates every direct
  // child. The object's own scale stays in the merged vertices (it is not undone).
  void ConbineMeshes();
  void ApplyEditorRequests();
};
