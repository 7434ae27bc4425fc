// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/settings/settings.h>

namespace quorvin {

// The current user's settings store on this platform.
AccessorFactory UserRegistry();

} // namespace quorvin
