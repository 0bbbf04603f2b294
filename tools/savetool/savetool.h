// kelvo-savetool: inspects and rewrites the game's save files and recorded runs.
//
//   show FILE          any of the three save files, or a run stream (raw or Base64), as JSON
//   export DIR         all three save files of DIR as one JSON document
//   import JSON DIR    writes all three files from such a document, as the game would
//   check DIR          which files are present, readable and of which version
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/records.h"
#include "data/save_files.h"

namespace kelvo::savetool {

// Runs the tool; output on `out`, one-line errors on `err`. Returns the exit code.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

nlohmann::ordered_json PlayerToJson(const PlayerData& p);
nlohmann::ordered_json SafeToJson(const SafeData& s);
nlohmann::ordered_json RunToJson(const std::vector<CircuitRecordData>& run);
// Strict: every field present with the right type and range; `error` says which is not.
bool PlayerFromJson(const nlohmann::json& j, PlayerData& p, std::string& error);
bool SafeFromJson(const nlohmann::json& j, SafeData& s, std::string& error);

}  // namespace kelvo::savetool
