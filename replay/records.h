// The game's process-wide records as one JSON text, and back: what a replay carries of the state
// a match began in (who plays, with which look, to how many wins, at which bot level). Reading
// is all or nothing: a text with a field of the wrong type or out of its range changes nothing.
#pragma once

#include <string>

#include "base/result.h"

namespace twang::replay {

std::string RecordsJson();
Status RestoreRecords(const std::string& json);

}  // namespace twang::replay
