// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/plan/presets.h>

#include <QSettings>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace quorvin::fitui {

// What every row of the queue is encoded with, as the settings panel shows it. Codec and
// container are kept by the fit library's names for them.
struct JobSettings {
    QString preset = QStringLiteral("discord-10mb"); // a size preset's name; empty: custom size
    double custom_size = 10;
    QString custom_unit = QStringLiteral("MB");
    QString video_codec = QStringLiteral("x264");
    int audio_kbps = 0; // per track; 0: the rate that suits the cap
    QString container = QStringLiteral("mp4");
    bool keep_picture = false;   // false: the fit library chooses the picture for the cap
    bool measure_quality = true; // each finished file's SSIM: a decode more, no encode
    QString output_folder;       // empty: beside each input
    QString pattern = QStringLiteral("{stem}-{cap}.{ext}");
    int jobs = 1;     // files encoded at once
    QString language; // empty: the desktop's

    friend bool operator==(const JobSettings&, const JobSettings&) = default;
};

using plan::PresetGroup;

// The custom size as the panel takes it: so many decimals, up to so many of its unit.
inline constexpr int kSizeDecimals = 2;
inline constexpr double kMaxSize = 1'000'000;

// The group a size preset is shown under: its own; Other for a name that is no preset.
PresetGroup GroupOf(const QString& preset_name);

// The units the custom size is given in.
const QStringList& SizeUnits();

// The cap in bytes, or nothing when the custom size is not a size.
std::optional<std::uint64_t> CapBytes(const JobSettings& settings);

// The cap as the name pattern's {cap} writes it: the preset's name, or the size with its unit
// ("9.5MiB").
QString CapLabel(const JobSettings& settings);

// Read and written under the user's configuration folder; a stored value that is not one of
// the choices is replaced by the default, never trusted.
JobSettings LoadSettings(QSettings& store);
void SaveSettings(QSettings& store, const JobSettings& settings);

} // namespace quorvin::fitui
