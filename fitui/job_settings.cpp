// SPDX-License-Identifier: MIT
#include "job_settings.h"

#include <quorvin/fit/media.h>
#include <quorvin/plan/presets.h>
#include <quorvin/plan/units.h>

#include <cmath>

namespace quorvin::fitui {
namespace {

QString SizeText(const JobSettings& settings, const char* between) {
    return QString::number(settings.custom_size, 'g', 12) + QLatin1String(between) +
           settings.custom_unit;
}

} // namespace

PresetGroup GroupOf(const QString& name) {
    const std::optional<plan::MediaPreset> preset = plan::FindPreset(name.toStdString());
    return preset ? preset->group : PresetGroup::Other;
}

const QStringList& SizeUnits() {
    static const QStringList units = {QStringLiteral("kB"),  QStringLiteral("MB"),
                                      QStringLiteral("KiB"), QStringLiteral("MiB"),
                                      QStringLiteral("GB"),  QStringLiteral("GiB")};
    return units;
}

std::optional<std::uint64_t> CapBytes(const JobSettings& settings) {
    if (!settings.preset.isEmpty()) {
        if (const auto preset = plan::FindPreset(settings.preset.toStdString())) {
            return preset->bytes;
        }
        return std::nullopt;
    }
    if (!SizeUnits().contains(settings.custom_unit)) {
        return std::nullopt;
    }
    try {
        const std::uint64_t bytes = plan::ParseSize(SizeText(settings, " ").toStdString());
        return bytes > 0 ? std::optional(bytes) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString CapLabel(const JobSettings& settings) {
    return settings.preset.isEmpty() ? SizeText(settings, "") : settings.preset;
}

JobSettings LoadSettings(QSettings& store) {
    const JobSettings defaults;
    JobSettings s;
    s.preset = store.value("cap/preset", defaults.preset).toString();
    if (!s.preset.isEmpty() && !plan::FindPreset(s.preset.toStdString())) {
        s.preset = defaults.preset;
    }
    bool ok = false;
    const double size = store.value("cap/size", defaults.custom_size).toDouble(&ok);
    // Taken as the panel shows it: a size it cannot show would be the cap unseen.
    const double scale = std::pow(10.0, kSizeDecimals);
    const double shown = std::round(size * scale) / scale;
    s.custom_size = ok && shown > 0 && shown <= kMaxSize ? shown : defaults.custom_size;
    s.custom_unit = store.value("cap/unit", defaults.custom_unit).toString();
    if (!SizeUnits().contains(s.custom_unit)) {
        s.custom_unit = defaults.custom_unit;
    }
    s.video_codec = store.value("video/codec", defaults.video_codec).toString();
    if (!fit::VideoCodecNamed(s.video_codec.toStdString())) {
        s.video_codec = defaults.video_codec;
    }
    s.audio_kbps = store.value("audio/kbps", defaults.audio_kbps).toInt(&ok);
    if (!ok || s.audio_kbps < 0 || s.audio_kbps > 512) {
        s.audio_kbps = defaults.audio_kbps;
    }
    s.container = store.value("container", defaults.container).toString();
    if (!fit::ContainerOf(("x." + s.container).toStdString())) {
        s.container = defaults.container;
    }
    s.keep_picture = store.value("picture/keep", defaults.keep_picture).toBool();
    s.measure_quality = store.value("quality/measure", defaults.measure_quality).toBool();
    s.output_folder = store.value("output/folder", defaults.output_folder).toString();
    s.pattern = store.value("output/pattern", defaults.pattern).toString();
    s.jobs = store.value("jobs", defaults.jobs).toInt(&ok);
    if (!ok || s.jobs < 1 || s.jobs > 16) {
        s.jobs = defaults.jobs;
    }
    s.language = store.value("language", defaults.language).toString();
    return s;
}

void SaveSettings(QSettings& store, const JobSettings& s) {
    store.setValue("cap/preset", s.preset);
    store.setValue("cap/size", s.custom_size);
    store.setValue("cap/unit", s.custom_unit);
    store.setValue("video/codec", s.video_codec);
    store.setValue("audio/kbps", s.audio_kbps);
    store.setValue("container", s.container);
    store.setValue("picture/keep", s.keep_picture);
    store.setValue("quality/measure", s.measure_quality);
    store.setValue("output/folder", s.output_folder);
    store.setValue("output/pattern", s.pattern);
    store.setValue("jobs", s.jobs);
    store.setValue("language", s.language);
}

} // namespace quorvin::fitui
