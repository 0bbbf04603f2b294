// Fills a service database with a board of many players for the benchmarks: players
// "p0".."p{n-1}" with tokens "t0".."t{n-1}", each with a race time of 60.000 to 119.999 s
// in the race period current at `now_s`, and the rank tree built to match.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "service/settings.h"

namespace kelvo::service::bench {

// `db` as for --db. Creates the schema when missing; the database should be empty.
// Prints progress to stderr. Returns the circuit id of the seeded period; `scores_out`
// (if given) receives the time of player i at index i, in milliseconds. The period is the
// one `settings`' calendar has open at `now_s`.
int32_t SeedBoard(const std::string& db, int64_t players, int64_t now_s, std::vector<int64_t>* scores_out = nullptr,
                  const ServiceSettings& settings = ServiceSettings());

// `text` as a form value (every byte but letters and digits %-escaped).
std::string FormEscape(const std::string& text);

}  // namespace kelvo::service::bench
