#include "menus/save_notice.h"

#include "data/data_manager.h"
#include "menus/notifications.h"

void ReportUnsavedProgress(kelvo::DataManager& data) {
  if (data.saveError.empty() || data.saveErrorShown) return;
  NotificationManager* n = NotificationManager::instance.get();
  if (!n) return;  // told by the next screen that has the overlays
  n->showToast("Progress cannot be saved: " + data.saveError);
  data.saveErrorShown = true;
}
