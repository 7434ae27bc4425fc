// SPDX-License-Identifier: MIT
// Saves over and over into one hive file, for the tests that kill it or race two of it.
//   save_loop settings HIVE ROUND   saves all seven settings as round ROUND, ROUND+1, ... forever
//   save_loop values HIVE TAG COUNT writes TAG_0 .. TAG_<COUNT-1>, one value each, then exits
//   save_loop once HIVE             saves all seven settings once; exits 1 after a failure
//   save_loop hold HIVE ROUNDS MS   takes the writers' lock ROUNDS times back to back, MS each
#include <quorvin/settings/file_registry.h>
#include <quorvin/settings/settings.h>

#include <QLockFile>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    using namespace quorvin;
    if (argc == 4 && std::string(argv[1]) == "settings") {
        const std::string hive = argv[2];
        const AccessorFactory factory = [&] { return std::make_unique<FileRegistry>(hive); };
        for (std::int32_t round = std::atoi(argv[3]);; ++round) {
            const CalcInputs inputs{.LengthMin = round, .SizeMB = round, .PassMode = round};
            const std::string text = std::to_string(round);
            if (!SaveSettings(
                    round, round, inputs, "a" + text, "l" + text, factory,
                    [](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); })) {
                return 1;
            }
        }
    }
    if (argc == 3 && std::string(argv[1]) == "once") {
        const std::string hive = argv[2];
        const AccessorFactory factory = [&] { return std::make_unique<FileRegistry>(hive); };
        const CalcInputs inputs{.LengthMin = 1, .SizeMB = 2, .PassMode = ModeSinglePass};
        return SaveSettings(1, 2, inputs, "96", "English", factory,
                            [](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); })
                   ? 0
                   : 1;
    }
    if (argc == 5 && std::string(argv[1]) == "hold") {
        const QString lock = QString::fromStdString(std::string(argv[2]) + ".lock");
        for (int round = 0; round < std::atoi(argv[3]); ++round) {
            QLockFile held(lock);
            if (!held.tryLock(0)) {
                return 0; // a waiter came in between: its turn
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[4])));
        }
        return 0;
    }
    if (argc == 5 && std::string(argv[1]) == "values") {
        FileRegistry registry(argv[2]);
        if (!registry.OpenKey(SettingsKeyPath)) {
            return 1;
        }
        const int count = std::atoi(argv[4]);
        try {
            for (int i = 0; i < count; ++i) {
                registry.WriteInteger(std::string(argv[3]) + "_" + std::to_string(i), i);
            }
        } catch (const ERegistryException& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr,
                 "usage: save_loop settings HIVE ROUND | values HIVE TAG COUNT | once HIVE |\n"
                 "       hold HIVE ROUNDS MS\n");
    return 2;
}
