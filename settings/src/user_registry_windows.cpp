// SPDX-License-Identifier: MIT
#include <quorvin/settings/user_registry.h>
#include <quorvin/settings/windows_registry.h>

namespace quorvin {

// The registry makes its writes durable itself: there is no folder to report.
AccessorFactory UserRegistry(UnsyncedFolderReport) {
    return [] { return std::make_unique<WindowsRegistry>(); };
}

} // namespace quorvin
