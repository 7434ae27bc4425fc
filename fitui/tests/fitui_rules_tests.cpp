// SPDX-License-Identifier: MIT
// The queue's rules without a window: names, outputs, what a folder adds, the cap, the store.
#include "engine.h"
#include "job_settings.h"
#include "languages.h"
#include "names.h"
#include "queue_model.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace quorvin::fitui;

Q_DECLARE_METATYPE(quorvin::fitui::PatternProblem)
Q_DECLARE_METATYPE(quorvin::fitui::OutputProblem)
Q_DECLARE_METATYPE(std::vector<quorvin::fitui::OutputProblem>)

namespace {

void Touch(const QString& path, const QByteArray& bytes = "x") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class RulesTests : public QObject {
    Q_OBJECT

    // NOLINTBEGIN(readability-identifier-naming): the slots' names are the tests' names
private slots:
    void pattern_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("name");
        QTest::addColumn<PatternProblem>("problem");
        const auto none = PatternProblem::None;
        QTest::newRow("default") << "{stem}-{cap}.{ext}"
                                 << "holiday"
                                 << "holiday-discord-10mb.mp4" << none;
        QTest::newRow("every_field") << "{codec}_{stem}{ext}{cap}"
                                     << "a"
                                     << "x264_amp4discord-10mb" << none;
        QTest::newRow("field_twice") << "{stem}.{stem}"
                                     << "a"
                                     << "a.a" << none;
        QTest::newRow("no_field") << "out.mp4"
                                  << "a"
                                  << "out.mp4" << none;
        QTest::newRow("stem_with_braces_kept") << "{stem}.{ext}"
                                               << "{cap}"
                                               << "{cap}.mp4" << none;
        QTest::newRow("empty") << ""
                               << "a"
                               << "" << PatternProblem::Empty;
        QTest::newRow("empty_stem_only") << "{stem}"
                                         << ""
                                         << "" << PatternProblem::Empty;
        QTest::newRow("unknown_field") << "{name}.{ext}"
                                       << "a"
                                       << "" << PatternProblem::UnknownField;
        QTest::newRow("open_brace") << "{stem.{ext}"
                                    << "a"
                                    << "" << PatternProblem::UnknownField;
        QTest::newRow("lone_close") << "stem}.mp4"
                                    << "a"
                                    << "" << PatternProblem::UnknownField;
        QTest::newRow("slash_in_pattern") << "../{stem}.{ext}"
                                          << "a"
                                          << "" << PatternProblem::Separator;
        QTest::newRow("slash_from_stem") << "{stem}"
                                         << "a/b"
                                         << "" << PatternProblem::Separator;
        QTest::newRow("dot_dot") << "{stem}"
                                 << ".."
                                 << "" << PatternProblem::DotName;
        QTest::newRow("dot") << "."
                             << "a"
                             << "" << PatternProblem::DotName;
    }
    void pattern() {
        QFETCH(QString, pattern);
        QFETCH(QString, stem);
        QFETCH(QString, name);
        QFETCH(PatternProblem, problem);
        const NameResult result =
            ExpandPattern(pattern, {stem, QStringLiteral("discord-10mb"), QStringLiteral("mp4"),
                                    QStringLiteral("x264")});
        QCOMPARE(result.problem, problem);
        QCOMPARE(result.name, name);
    }

    void outputs_data() {
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QStringList>("outputs");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<std::vector<OutputProblem>>("problems");
        using P = OutputProblem;
        QTest::newRow("free") << QStringList{"/v/a.mkv", "/v/b.mkv"}
                              << QStringList{"/v/a-c.mp4", "/v/b-c.mp4"} << QStringList{}
                              << std::vector{P::None, P::None};
        QTest::newRow("over_own_input") << QStringList{"/v/a.mp4"} << QStringList{"/v/a.mp4"}
                                        << QStringList{"/v/a.mp4"} << std::vector{P::IsInput};
        QTest::newRow("over_other_rows_input")
            << QStringList{"/v/a.mkv", "/v/a-c.mp4"} << QStringList{"/v/a-c.mp4", "/v/x.mp4"}
            << QStringList{"/v/a-c.mp4"} << std::vector{P::IsInput, P::None};
        QTest::newRow("unclean_path_is_input")
            << QStringList{"/v/a.mp4"} << QStringList{"/v/./w/../a.mp4"} << QStringList{}
            << std::vector{P::IsInput};
        QTest::newRow("two_rows_one_file")
            << QStringList{"/v/a.mkv", "/v/a.mov"} << QStringList{"/v/a-c.mp4", "/v/a-c.mp4"}
            << QStringList{} << std::vector{P::None, P::Duplicate};
        QTest::newRow("exists") << QStringList{"/v/a.mkv"} << QStringList{"/v/a-c.mp4"}
                                << QStringList{"/v/a-c.mp4"} << std::vector{P::Exists};
    }
    void outputs() {
        QFETCH(QStringList, inputs);
        QFETCH(QStringList, outputs);
        QFETCH(QStringList, existing);
        QFETCH(std::vector<OutputProblem>, problems);
        QCOMPARE(CheckOutputs(inputs, outputs,
                              [&](const QString& path) { return existing.contains(path); }),
                 problems);
    }

    // The same file under another name is still the input: a hard link and a symbolic one.
    void outputs_through_links() {
        QTemporaryDir dir;
        const QString input = dir.filePath("in.mp4");
        Touch(input);
        QVERIFY(::link(QFile::encodeName(input), QFile::encodeName(dir.filePath("hard.mp4"))) == 0);
        QVERIFY(QFile::link(input, dir.filePath("soft.mp4")));
        const auto exists = [](const QString& path) { return QFileInfo::exists(path); };
        QCOMPARE(
            CheckOutputs({input}, {dir.filePath("hard.mp4"), dir.filePath("soft.mp4")}, exists),
            (std::vector{OutputProblem::IsInput, OutputProblem::IsInput}));
        // And two rows write one file when one's output is a link to the other's.
        QCOMPARE(
            CheckOutputs({}, {input, dir.filePath("hard.mp4"), dir.filePath("soft.mp4")}, exists),
            (std::vector{OutputProblem::Exists, OutputProblem::Duplicate,
                         OutputProblem::Duplicate}));
    }

    void folder_adds_its_videos() {
        QTemporaryDir dir;
        Touch(dir.filePath("b.mp4"));
        Touch(dir.filePath("a.mkv"));
        Touch(dir.filePath("notes.txt"), "plain words");
        Touch(dir.filePath("song.flac"));
        Touch(dir.filePath("photo.jpg"));
        Touch(dir.filePath(".half-written.mp4"));
        Touch(dir.filePath(".quorvin-fit-temp/x.mp4"));
        Touch(dir.filePath("season/c.webm"));
        Touch(dir.filePath("alone.txt"));
        QCOMPARE(ExpandPaths({dir.path(), dir.filePath("alone.txt"), dir.filePath("gone.mp4")}),
                 (QStringList{dir.filePath("a.mkv"), dir.filePath("b.mp4"),
                              dir.filePath("season/c.webm"), dir.filePath("alone.txt")}));
    }

    void cap_data() {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<double>("size");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<qulonglong>("bytes"); // 0: no cap
        QTest::addColumn<QString>("label");
        QTest::newRow("preset") << "cd-80" << 1.0 << "MB" << 737'280'000ULL << "cd-80";
        QTest::newRow("unknown_preset") << "floppy" << 1.0 << "MB" << 0ULL << "floppy";
        QTest::newRow("kB") << "" << 100.0 << "kB" << 100'000ULL << "100kB";
        QTest::newRow("MiB_fraction") << "" << 9.5 << "MiB" << 9'961'472ULL << "9.5MiB";
        QTest::newRow("GiB") << "" << 4.0 << "GiB" << 4'294'967'296ULL << "4GiB";
        QTest::newRow("fraction_of_a_byte_dropped")
            << "" << 1.0005 << "kB" << 1000ULL << "1.0005kB";
        QTest::newRow("unit_not_offered") << "" << 1.0 << "TB" << 0ULL << "1TB";
    }
    void cap() {
        QFETCH(QString, preset);
        QFETCH(double, size);
        QFETCH(QString, unit);
        QFETCH(qulonglong, bytes);
        QFETCH(QString, label);
        JobSettings settings;
        settings.preset = preset;
        settings.custom_size = size;
        settings.custom_unit = unit;
        QCOMPARE(CapBytes(settings).value_or(0), bytes);
        QCOMPARE(CapLabel(settings), label);
    }

    void presets_grouped() {
        QCOMPARE(GroupOf("discord-10mb"), PresetGroup::Messaging);
        QCOMPARE(GroupOf("email-25mb"), PresetGroup::Email);
        QCOMPARE(GroupOf("dvd-5"), PresetGroup::Discs);
        QCOMPARE(GroupOf("fat32"), PresetGroup::FileSystems);
        // By the table, not by the look of the name.
        QCOMPARE(GroupOf("discord-1mb"), PresetGroup::Other);
    }

    // What is written is read back; what is damaged in the file falls back to the default.
    void store_round_trip_and_damage() {
        QTemporaryDir dir;
        const QString path = dir.filePath("QuorvinFit.conf");
        JobSettings chosen;
        chosen.preset.clear();
        chosen.custom_size = 9.5;
        chosen.custom_unit = "MiB";
        chosen.video_codec = "vp9";
        chosen.audio_kbps = 96;
        chosen.container = "webm";
        chosen.keep_picture = true;
        chosen.measure_quality = false;
        chosen.output_folder = "/tmp/out";
        chosen.pattern = "{stem}.small.{ext}";
        chosen.jobs = 2;
        chosen.language = "it";
        {
            QSettings store(path, QSettings::IniFormat);
            SaveSettings(store, chosen);
        }
        {
            QSettings store(path, QSettings::IniFormat);
            QCOMPARE(LoadSettings(store), chosen);
            store.setValue("cap/preset", "floppy");
            store.setValue("cap/unit", "furlong");
            store.setValue("cap/size", -3);
            store.setValue("video/codec", "divx");
            store.setValue("audio/kbps", "loud");
            store.setValue("container", "../x");
            store.setValue("jobs", 0);
        }
        QSettings store(path, QSettings::IniFormat);
        const JobSettings loaded = LoadSettings(store);
        const JobSettings defaults;
        QCOMPARE(loaded.preset, defaults.preset);
        QCOMPARE(loaded.custom_unit, defaults.custom_unit);
        QCOMPARE(loaded.custom_size, defaults.custom_size);
        QCOMPARE(loaded.video_codec, defaults.video_codec);
        QCOMPARE(loaded.audio_kbps, defaults.audio_kbps);
        QCOMPARE(loaded.container, defaults.container);
        QCOMPARE(loaded.jobs, defaults.jobs);
        QCOMPARE(loaded.pattern, chosen.pattern);
    }

    // The custom size is read as the panel shows it; one it cannot show is not the cap unseen.
    void stored_size_as_the_panel_shows_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<double>("size");
        QTest::newRow("kept") << "9.5" << 9.5;
        QTest::newRow("rounded_as_shown") << "9.504" << 9.5;
        QTest::newRow("largest_shown") << "1000000" << kMaxSize;
        QTest::newRow("beyond_the_panel") << "2000000" << JobSettings().custom_size;
        QTest::newRow("infinite") << "inf" << JobSettings().custom_size;
        QTest::newRow("not_a_number") << "nan" << JobSettings().custom_size;
        QTest::newRow("shown_as_zero") << "0.001" << JobSettings().custom_size;
    }
    void stored_size_as_the_panel_shows() {
        QFETCH(QString, stored);
        QFETCH(double, size);
        QTemporaryDir dir;
        QSettings store(dir.filePath("QuorvinFit.conf"), QSettings::IniFormat);
        store.setValue("cap/preset", QString());
        store.setValue("cap/size", stored);
        const JobSettings loaded = LoadSettings(store);
        QCOMPARE(loaded.custom_size, size);
        QVERIFY(CapBytes(loaded));
    }

    // Every failure code of the library has Italian words of its own, with its figures in them.
    void failures_worded_in_italian_data() {
        QTest::addColumn<int>("code");
        using C = quorvin::fit::FailureCode;
        for (int code = 0; code < static_cast<int>(C::Other); ++code) {
            QTest::newRow(QByteArray::number(code).constData()) << code;
        }
    }
    void failures_worded_in_italian() {
        QFETCH(int, code);
        quorvin::fit::Failure failure;
        failure.code = static_cast<quorvin::fit::FailureCode>(code);
        failure.path = "/v/in.mp4";
        failure.name = "libx264";
        failure.container = "webm";
        failure.detail = "DETAIL";
        failure.cap_bytes = 123456;
        failure.attempts = 3;
        ApplyLanguage("en");
        const QString english = Words(failure);
        ApplyLanguage("it");
        const QString italian = Words(failure);
        ApplyLanguage("en");
        QVERIFY(!italian.isEmpty());
        QVERIFY2(italian != english, qPrintable(english));
        QCOMPARE(italian.contains("DETAIL"), english.contains("DETAIL"));
        QCOMPARE(italian.contains("123"), english.contains("123"));
    }

    // "No room for video" names what would leave room, as the program does, in both languages
    // and with the figures in each language's own digits.
    void no_room_names_what_would_leave_it_data() {
        QTest::addColumn<int>("room_kbps");
        QTest::addColumn<qulonglong>("room_cap");
        QTest::addColumn<int>("cap_kbps");
        QTest::addColumn<QStringList>("english");
        QTest::addColumn<QStringList>("italian");
        QTest::newRow("lower_rate")
            << 24 << 0ULL << 0
            << QStringList{"audio rate of 24 kbit/s (64 kbit/s now)", "9,100 bit/s"}
            << QStringList{"24 kbit/s (ora 64 kbit/s)", "9.100 bit/s"};
        QTest::newRow("larger_cap")
            << 0 << 15'234ULL << 24 << QStringList{"a cap of 15,234 B would", "at 24 kbit/s"}
            << QStringList{"un limite di 15.234 B", "a 24 kbit/s"};
        QTest::newRow("larger_cap_no_audio")
            << 0 << 15'234ULL << 0 << QStringList{"a cap of 15,234 B would leave room"}
            << QStringList{"un limite di 15.234 B lascerebbe spazio"};
    }
    void no_room_names_what_would_leave_it() {
        QFETCH(int, room_kbps);
        QFETCH(qulonglong, room_cap);
        QFETCH(int, cap_kbps);
        QFETCH(QStringList, english);
        QFETCH(QStringList, italian);
        quorvin::fit::Failure failure;
        failure.code = quorvin::fit::FailureCode::NoRoomForVideo;
        failure.name = "aac";
        failure.container = "mp4";
        failure.cap_bytes = 12'000;
        failure.audio_bytes = 9'000;
        failure.overhead_bytes = 1'200;
        failure.audio_kbps = 64;
        failure.room_audio_kbps = room_kbps;
        failure.room_video_bps = room_kbps > 0 ? 9'100 : 0;
        failure.room_cap_bytes = room_cap;
        failure.room_cap_audio_kbps = cap_kbps;
        ApplyLanguage("en");
        const QString in_english = Words(failure);
        ApplyLanguage("it");
        const QString in_italian = Words(failure);
        ApplyLanguage("en");
        for (const QString& part : english) {
            QVERIFY2(in_english.contains(part), qPrintable(in_english));
        }
        for (const QString& part : italian) {
            QVERIFY2(in_italian.contains(part), qPrintable(in_italian));
        }
        QVERIFY2(!in_italian.contains("kbit/s now"), qPrintable(in_italian));
    }

    void language_follows_the_desktop_unless_chosen_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QString>("language");
        QTest::newRow("italian_desktop") << ""
                                         << "it_IT"
                                         << "it";
        QTest::newRow("swiss_italian_desktop") << ""
                                               << "it_CH"
                                               << "it";
        QTest::newRow("english_desktop") << ""
                                         << "en_GB"
                                         << "en";
        QTest::newRow("other_desktop") << ""
                                       << "de_DE"
                                       << "en";
        QTest::newRow("chosen_over_desktop") << "en"
                                             << "it_IT"
                                             << "en";
        QTest::newRow("unknown_choice") << "fr"
                                        << "it_IT"
                                        << "it";
    }
    void language_follows_the_desktop_unless_chosen() {
        QFETCH(QString, setting);
        QFETCH(QString, desktop);
        QFETCH(QString, language);
        QCOMPARE(LanguageFor(setting, QLocale(desktop)), language);
    }

    // Rows move and go only while they have not started.
    void queue_edits_spare_started_rows() {
        QueueModel model;
        const auto ids = model.Add({"/v/a.mp4", "/v/b.mp4", "/v/c.mp4", "/v/a.mp4"});
        QCOMPARE(ids.size(), std::size_t{3});
        model.Update(ids[2], [](Row& row) { row.state = RowState::Running; });
        QVERIFY(model.Move(0, 1));
        QVERIFY(!model.Move(1, 1)); // onto the running row
        QVERIFY(!model.Move(0, -1));
        model.Remove({0, 2});
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.Rows()[0].input, QStringLiteral("/v/a.mp4"));
        QCOMPARE(model.Rows()[1].state, RowState::Running);
    }
    // NOLINTEND(readability-identifier-naming)
};

QTEST_GUILESS_MAIN(RulesTests)
#include "fitui_rules_tests.moc"
