// SPDX-License-Identifier: MIT
#pragma once

#include "Unit1.h"

#include <quorvin/calc/bitrate.h>
#include <quorvin/settings/registry.h>

#include <QTest>
#include <QTestEventList>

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

// Replaces a field's whole text by typing, as a user does after selecting it.
inline QTestEventList Typed(const QString& text) {
    QTestEventList events;
    events.addKeyClick(Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty()) {
        events.addKeyClick(Qt::Key_Backspace);
    } else {
        events.addKeyClicks(text);
    }
    return events;
}

inline void Retype(QLineEdit* field, const QString& text) {
    field->setFocus();
    Typed(text).simulate(field);
}

// Keys as the keyboard sends them: to the window, which hands them to the control that has
// the focus.
inline void Press(TForm1& form, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(form.windowHandle(), key, modifiers);
}

inline void TypeIntoWindow(TForm1& form, const QString& text) {
    for (const QChar c : text) {
        QTest::keyClick(form.windowHandle(), c.toLatin1());
    }
}

inline QString Results(const TForm1& form) {
    return form.Label5->text() + "|" + form.Label7->text();
}

// Chooses a language from the keyboard: Up to the first entry, then the key.
inline void ChooseLanguage(TForm1& form, Qt::Key key) {
    form.ComboBox1->setFocus();
    QTest::keyClick(form.ComboBox1, Qt::Key_Up);
    QTest::keyClick(form.ComboBox1, key);
}

// The two results as the window should show them for these inputs, "computed|suggested".
inline QString Shown(const CalcInputs& inputs, const char* bps = " bps",
                     const char* kbps = " kbps") {
    const BitrateTexts texts = ComputeVideoBitrate(inputs, bps, kbps);
    return QString::fromStdString(texts.computed + "|" + texts.suggested);
}

// Activates another top-level window of the process and comes back, as a switch to another
// application does.
inline bool AwayAndBack(TForm1& form) {
    QWidget other;
    other.resize(50, 50);
    other.show();
    other.activateWindow();
    if (!QTest::qWaitForWindowActive(&other)) {
        return false;
    }
    form.activateWindow();
    return QTest::qWaitForWindowActive(&form);
}

// A widget's caption: a label's or button's text, a group box's title, a window's title.
inline QString CaptionOf(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return label->text();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        return button->text();
    }
    if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        return group->title();
    }
    return widget->windowTitle();
}

// The window and its named components.
inline QList<QWidget*> AllWidgets(TForm1& form) {
    QList<QWidget*> widgets = form.findChildren<QWidget*>(Qt::FindChildrenRecursively);
    widgets.removeIf(
        [](QWidget* w) { return w->objectName().isEmpty() || w->objectName().startsWith("qt_"); });
    widgets.append(&form);
    return widgets;
}

} // namespace quorvin::testing
