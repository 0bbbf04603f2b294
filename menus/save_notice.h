// Tells the player, once per run, that progress cannot be saved (a data directory that
// cannot be written), instead of only logging it:
//   "Progress cannot be saved: /path/sav.dat: Permission denied"
// Screens call it after they save and when they open.
#pragma once

namespace kelvo {
class DataManager;
}

// Shows the toast when the last save failed and the player has not been told yet.
void ReportUnsavedProgress(kelvo::DataManager& data);
