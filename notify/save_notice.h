// Tells the player, once per run, that progress cannot be saved (a data directory that
// cannot be written), instead of only logging it:
//   "Progress cannot be saved: /path/sav.dat: Permission denied"
// Screens call it after they save and when they open. A damaged save moved aside at start-up
// is told by the main menu's notice (MovedAsideText).
#pragma once

#include <string>
#include <vector>

namespace kelvo {
class DataManager;
}

// Shows the toast when the last save failed and the player has not been told yet.
void ReportUnsavedProgress(kelvo::DataManager& data);

// What the player reads when the start-up load found save files it could not read and moved
// them aside (their new paths): what was lost and where the old files are kept.
std::string MovedAsideText(const std::vector<std::string>& movedAside);
