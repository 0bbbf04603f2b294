#include "service/admin.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "service/leaderboard.h"
#include "service/schema.h"
#include "service/service.h"

namespace kelvo::service {

const char* AdminUsageText() {
  return "usage: kelvo-service admin [--config FILE] [--db URL] COMMAND\n"
         "  remove-score NAME --reason TEXT   remove NAME's score and run from the running race board\n"
         "  reset-token NAME --reason TEXT    clear NAME's token; the player registers the name again\n"
         "  refused-runs [--hours H]          refused runs by reason over the last H hours (default 24)\n"
         "  ledger NAME                       NAME's prizes: paid (the ledger), owed and dropped\n"
         "  close-period [--season] --reason TEXT\n"
         "                                    end the running race period (and season) now, paying its prizes\n"
         "Every change is written to the admin log table with its reason.\n";
}

int RunAdmin(int argc, const char* const* argv) {
  // argv[0] is the program, argv[1] "admin".
  std::vector<std::string> flags = {argv[0]};
  std::vector<std::string> words;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--config" || a == "--db" || a == "--log-level") && i + 1 < argc) {
      flags.push_back(a);
      flags.push_back(argv[++i]);
    } else if (a == "--help" || a == "-h") {
      std::fputs(AdminUsageText(), stdout);
      return 0;
    } else {
      words.push_back(a);
    }
  }
  std::string reason;
  double hours = 24;
  bool season = false;
  std::vector<std::string> rest;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--reason" && i + 1 < words.size()) reason = words[++i];
    else if (words[i] == "--hours" && i + 1 < words.size()) hours = std::atof(words[++i].c_str());
    else if (words[i] == "--season") season = true;
    else rest.push_back(words[i]);
  }
  auto usage = [](const std::string& why) {
    std::fprintf(stderr, "kelvo-service admin: %s\n%s", why.c_str(), AdminUsageText());
    return 2;
  };
  if (rest.empty()) return usage("a command is needed");
  const std::string command = rest[0];
  const bool needs_name = command == "remove-score" || command == "reset-token" || command == "ledger";
  if (command != "refused-runs" && command != "close-period" && !needs_name)
    return usage("unknown command '" + command + "'");
  if (needs_name && rest.size() != 2) return usage(command + " needs one player name");
  if (!needs_name && rest.size() != 1) return usage(command + " takes no name");
  if ((command == "remove-score" || command == "reset-token" || command == "close-period") && reason.empty())
    return usage(command + " needs --reason TEXT (it goes to the admin log)");
  if (!(hours > 0)) return usage("--hours wants a positive number");

  ServiceSettings settings;
  try {
    std::vector<const char*> cargv;
    for (const std::string& f : flags) cargv.push_back(f.c_str());
    settings = ParseCommandLine(static_cast<int>(cargv.size()), cargv.data()).settings;
    kelvo::LogLevel level = kelvo::LogLevel::Warning;
    kelvo::ParseLogLevel(settings.log_level == "info" ? "warning" : settings.log_level, level);
    kelvo::SetLogLevel(level);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelvo-service admin: %s\n", e.what());
    return 2;
  }
  try {
    SystemClock clock;
    auto pool = OpenDatabase(settings.db, 2);
    {
      auto conn = pool->acquire();
      Migrate(*conn);
    }
    settings.run_check = "basic";  // no track files needed here
    Leaderboard board(*pool, settings, clock);
    std::string out;
    bool ok = true;
    const std::string& name = needs_name ? rest[1] : std::string();
    if (command == "remove-score") ok = board.adminRemoveScore(name, reason, out);
    else if (command == "reset-token") ok = board.adminResetToken(name, reason, out);
    else if (command == "ledger") ok = board.adminLedger(name, out);
    else if (command == "close-period") ok = board.adminClosePeriod(season, reason, out);
    else out = board.adminRefusedRuns(static_cast<int64_t>(hours * 3600));
    std::fputs(out.c_str(), ok ? stdout : stderr);
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelvo-service admin: %s\n", e.what());
    return 1;
  }
}

}  // namespace kelvo::service
