// SPDX-License-Identifier: MIT
#include <quorvin/settings/user_registry.h>
#include <quorvin/settings/windows_registry.h>

namespace quorvin {

AccessorFactory UserRegistry() {
    return [] { return std::make_unique<WindowsRegistry>(); };
}

} // namespace quorvin
