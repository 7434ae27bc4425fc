#pragma once

#include "Unit1.h"

#include <quorvin/settings/registry.h>

#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace quorvin::testing {

// A window on an in-memory store whose boxes and exit are recorded instead of shown or done.
class Harness {
public:
    std::shared_ptr<MemoryRegistry::Hive> hive = std::make_shared<MemoryRegistry::Hive>();
    std::vector<std::string> messages;
    std::vector<std::string> exceptions;
    int accessors = 0; // created by the store: one for each load or save
    int terminations = 0;
    std::unique_ptr<TForm1> form;

    AccessorFactory Store() {
        return [this] {
            ++accessors;
            return std::make_unique<MemoryRegistry>(hive);
        };
    }

    FormServices Services() {
        return {Store(), [this](const std::string& m) { messages.push_back(m); },
                [this](const std::string& m) { exceptions.push_back(m); },
                [this] { ++terminations; }};
    }

    // Stores a full set of values; tests then change or drop single ones.
    void StoreSettings(int length, const std::string& audio, int size, int mode,
                       const std::string& language) {
        MemoryRegistry store(hive);
        store.OpenKey(SettingsKeyPath);
        store.WriteInteger("WndPosX", 40);
        store.WriteInteger("WndPosY", 30);
        store.WriteInteger("Durata", length);
        store.WriteString("Audio", audio);
        store.WriteInteger("Dimensione", size);
        store.WriteInteger("Modalita", mode);
        store.WriteString("Lingua", language);
        store.CloseKey();
    }

    MemoryRegistry::Key* StoredKey() {
        const auto it = hive->find(SettingsKeyPath);
        return it == hive->end() ? nullptr : &it->second;
    }

    std::int32_t StoredInteger(const char* name) {
        MemoryRegistry store(hive);
        store.OpenKeyReadOnly(SettingsKeyPath);
        return store.ReadInteger(name);
    }

    std::string StoredString(const char* name) {
        MemoryRegistry store(hive);
        store.OpenKeyReadOnly(SettingsKeyPath);
        return store.ReadString(name);
    }

    // Shows the window and lets the first activation run.
    [[nodiscard]] bool Start() {
        form = std::make_unique<TForm1>(Services());
        form->show();
        form->activateWindow();
        return QTest::qWaitForWindowActive(form.get());
    }
};

} // namespace quorvin::testing
