// Tracks: the builder that turns a level file (format and layout: track/track_layout.h) into a
// race scene.
//
// SCENE (what BuildTrack makes): the road (tag "track", mesh collider), off-road strips and
// a valley floor (tag "ground"), the path with its nodes (tag "node"), checkpoint triggers
// (tag "checkpoint"), the start line (GameManager.InitialCheckpoint, also a checkpoint
// trigger so that circuits count laps on it), the finish (tag "Finish"), coins, the
// GameManager, the main camera with cameraFolllow and CameraShaker, the ground shadow, the
// light and the sky. The valley floor lies 12 m down (below the out-of-bounds height, so a
// missed jump respawns, and near enough for the airborne car's shadow to show), with woods
// on it. The orthographic camera looks from the right of the start heading, a little behind
// and 18 degrees down, the car above the view's centre; as its parallel rays never meet the
// sky, a gradient wall with hills hangs past the car and meets the valley floor in a horizon
// that stays at one height in the view.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "data/level_files.h"
#include "track/track_layout.h"

class GameManager;

namespace content {

using track::CheckpointRotation;
using track::LayOutTrack;
using track::ParseTrack;
using track::TrackLayout;
using track::TrackSample;
using track::TrackSegment;
using track::TrackSpec;

// Builds the scene objects of `spec` into the scene being built; returns its GameManager,
// or null (logged) when the track does not lay out.
GameManager* BuildTrack(const TrackSpec& spec);

// Level and circuit files: data/level_files.h.
using kelvo::LevelFileNames;
using kelvo::LoadTrack;
using kelvo::TrackDataPath;
using kelvo::TrackFileNames;

// Registers "Levels/Level<N>" for the level files in number order (the level table's order)
// in the build list, then "Levels/Circuit<id>" for circuit files, then the practice course. Returns the scene names registered.
std::vector<std::string> RegisterRaceScenes();

// Builds the race scene of `spec` (track, race interface, a level's own best or a circuit's
// parts) into the scene being built, as the registered scenes do from their files; tests
// register fixture tracks with it. Its name ("Levels/" + spec.name) picks the level row.
void BuildRaceSceneOf(const TrackSpec& spec);

// A race scene started on its own (no menus before it): creates the process-wide singletons
// that are missing and selects what the menus would have (the level with game mode 0, or the
// circuit with game mode 1). Does nothing when a DataManager already lives.
void PrepareDirectRaceStart(const std::string& sceneName);

}  // namespace content
