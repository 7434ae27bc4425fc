#include <quorvin/settings/user_registry.h>

namespace quorvin {

// Placeholder until the per-user hive file lands: settings last as long as the process.
AccessorFactory UserRegistry() {
    auto hive = std::make_shared<MemoryRegistry::Hive>();
    return [hive] { return std::make_unique<MemoryRegistry>(hive); };
}

} // namespace quorvin
