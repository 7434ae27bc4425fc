// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/settings/settings.h>

namespace quorvin {

// The current user's settings store on this platform; a write whose folder could not be synced
// to disk goes to report_unsynced.
AccessorFactory UserRegistry(UnsyncedFolderReport report_unsynced);

} // namespace quorvin
