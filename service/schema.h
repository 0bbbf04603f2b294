// The service's database schema, versioned: Migrate brings any older database up to
// kSchemaVersion in one transaction per step, and refuses a database from a newer service.
#pragma once

#include "service/db.h"

namespace kelvo::service {

constexpr int kSchemaVersion = 7;

// Throws SqlError or std::runtime_error (newer schema than this build knows).
void Migrate(Connection& conn);

// The schema version stored in the database (0 for an empty one).
int SchemaVersion(Connection& conn);

}  // namespace kelvo::service
