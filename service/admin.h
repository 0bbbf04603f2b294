// `kelvo-service admin ...`: operator commands on the configured database (a cheat's score
// removed, a player's token reset, refused runs by reason, a player's prizes). Each change
// is logged with its reason in the `admin_log` table.
#pragma once

namespace kelvo::service {

// argv[1] is "admin". Returns the exit code: 0 done, 1 refused or failed, 2 bad usage.
int RunAdmin(int argc, const char* const* argv);
const char* AdminUsageText();

}  // namespace kelvo::service
