// SPDX-License-Identifier: MIT
#include "job_settings.h"

#include <quorvin/fit/media.h>
#include <quorvin/plan/presets.h>
#include <quorvin/plan/units.h>

namespace quorvin::fitui {
namespace {

QString SizeText(const JobSettings& settings, const char* between) {
    return QString::number(settings.customSize, 'g', 12) + QLatin1String(between) +
           settings.customUnit;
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
    if (!SizeUnits().contains(settings.customUnit)) {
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
    s.customSize = store.value("cap/size", defaults.customSize).toDouble(&ok);
    if (!ok || !(s.customSize > 0)) {
        s.customSize = defaults.customSize;
    }
    s.customUnit = store.value("cap/unit", defaults.customUnit).toString();
    if (!SizeUnits().contains(s.customUnit)) {
        s.customUnit = defaults.customUnit;
    }
    s.videoCodec = store.value("video/codec", defaults.videoCodec).toString();
    if (!fit::VideoCodecNamed(s.videoCodec.toStdString())) {
        s.videoCodec = defaults.videoCodec;
    }
    s.audioKbps = store.value("audio/kbps", defaults.audioKbps).toInt(&ok);
    if (!ok || s.audioKbps < 0 || s.audioKbps > 512) {
        s.audioKbps = defaults.audioKbps;
    }
    s.container = store.value("container", defaults.container).toString();
    if (!fit::ContainerOf(("x." + s.container).toStdString())) {
        s.container = defaults.container;
    }
    s.keepPicture = store.value("picture/keep", defaults.keepPicture).toBool();
    s.outputFolder = store.value("output/folder", defaults.outputFolder).toString();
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
    store.setValue("cap/size", s.customSize);
    store.setValue("cap/unit", s.customUnit);
    store.setValue("video/codec", s.videoCodec);
    store.setValue("audio/kbps", s.audioKbps);
    store.setValue("container", s.container);
    store.setValue("picture/keep", s.keepPicture);
    store.setValue("output/folder", s.outputFolder);
    store.setValue("output/pattern", s.pattern);
    store.setValue("jobs", s.jobs);
    store.setValue("language", s.language);
}

} // namespace quorvin::fitui
