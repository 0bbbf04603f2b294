#include "notify/save_notice.h"

#include "data/data_manager.h"
#include "notify/notifications.h"

void ReportUnsavedProgress(kelvo::DataManager& data) {
  if (data.saveError.empty() || data.saveErrorShown) return;
  NotificationManager* n = NotificationManager::instance.get();
  if (!n) return;  // told by the next screen that has the overlays
  n->showToast("Progress cannot be saved: " + data.saveError);
  data.saveErrorShown = true;
}

std::string MovedAsideText(const std::vector<std::string>& movedAside) {
  std::string lost, kept;
  for (const std::string& path : movedAside) {
    const std::string file = path.substr(path.find_last_of('/') + 1);
    const char* what = file.rfind("saf.dat", 0) == 0   ? "your coins, diamonds and cars"
                       : file.rfind("sav.dat", 0) == 0 ? "your stars, best times and settings"
                                                       : nullptr;
    if (what) lost += std::string(lost.empty() ? "" : " and ") + what;
    kept += "\n" + path;
  }
  if (lost.empty()) lost = "part of your saved game";
  return "The saved game could not be read, so " + lost +
         " started again from the beginning. The damaged file is kept as it was:" + kept;
}
