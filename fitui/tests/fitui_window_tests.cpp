// SPDX-License-Identifier: MIT
// The window with the real ffmpeg, on synthetic clips of a few seconds.
#include "fit_window.h"
#include "languages.h"
#include "program.h"
#include "run_support.h"

#include <quorvin/fit/process.h>

#include <QComboBox>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QFile>
#include <QIcon>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorvin::fitui;
namespace fs = std::filesystem;
namespace support = quorvin::fit::testing;

namespace {

// Long enough for an encode to be caught under way, for every clip here is noise to x264.
constexpr int kEncodeMs = 120'000;

QString Q(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// Stands in for the desktop: what the window asks it to open.
class Opened : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    // NOLINTNEXTLINE(readability-identifier-naming): the desktop's handlers are called so
    void open(const QUrl& url) { urls.append(url); }
};

} // namespace

class WindowTests : public QObject {
    Q_OBJECT

    std::unique_ptr<support::Scratch> scratch_;
    fs::path clips_;
    fs::path clip_;  // 2 s, pattern and tone
    fs::path noise_; // 20 s of noise: seconds of work in each pass, to be caught mid-encode
    std::unique_ptr<QSettings> store_;
    std::unique_ptr<FitWindow> window_;
    fs::path work_; // a folder of its own for each test's outputs

    FitWindow& Window() { return *window_; }

    static JobSettings Cap(double size, const char* unit) {
        JobSettings settings;
        settings.preset.clear();
        settings.custom_size = size;
        settings.custom_unit = unit;
        return settings;
    }

    // Copies a clip into the test's folder, so that its outputs land there too.
    QString Copy(const fs::path& clip, const std::string& name) {
        const fs::path to = work_ / name;
        fs::copy_file(clip, to);
        return Q(to);
    }

    // The real ffmpeg, except for any file named breaks.mkv, on which it fails as ffmpeg does.
    void UseFfmpegFailingOnBreaks() {
        const fs::path fake = work_.string() + "-ffmpeg";
        std::ofstream(fake)
            << "#!/bin/sh\n"
               "case \"$*\" in *breaks.mkv*) echo 'simulated fault' >&2; exit 3;; esac\n"
               "exec '"
            << quorvin::fit::FindFfmpeg().string() << "' \"$@\"\n";
        fs::permissions(fake, fs::perms::owner_all);
        qputenv("QUORVIN_FFMPEG", QFile::encodeName(Q(fake)));
    }

    bool AllProbed() {
        for (const Row& row : Window().Queue().Rows()) {
            if (row.state == RowState::Probing) {
                return false;
            }
        }
        return true;
    }

    const Row& RowAt(int index) {
        return Window().Queue().Rows().at(static_cast<std::size_t>(index));
    }

    void Drop(const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter({10, 10}, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window_.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window_.get(), &drop);
    }

    void Figure(const Row& row) {
        std::printf("FIGURE %s: %llu B of a %llu B cap, %.1f %% full, SSIM %s\n",
                    qPrintable(QFileInfo(row.input).fileName()),
                    static_cast<unsigned long long>(row.result.bytes),
                    static_cast<unsigned long long>(row.result.cap_bytes),
                    100.0 * static_cast<double>(row.result.bytes) /
                        static_cast<double>(row.result.cap_bytes),
                    row.result.ssim ? qPrintable(QString::number(*row.result.ssim, 'f', 4))
                                    : "not measured");
    }

    // NOLINTBEGIN(readability-identifier-naming): the slots' names are the tests' names
private slots:
    void initTestCase() {
        quorvin::fit::QuietMediaLog();
        scratch_ = std::make_unique<support::Scratch>("fitui");
        clips_ = scratch_->Path() / "clips";
        fs::create_directories(clips_);
        const fs::path ffmpeg = quorvin::fit::FindFfmpeg();
        clip_ = clips_ / "clip.mkv";
        support::MakeClip(ffmpeg, clip_, support::PatternSource(2), support::SineSource(2), 2);
        noise_ = clips_ / "noise.mkv";
        support::MakeClip(ffmpeg, noise_, support::NoiseSource(20), support::SineSource(20), 20);
        const support::Exit tone =
            support::Run({ffmpeg.string(), "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                          support::SineSource(2), "-c:a", "flac", (clips_ / "tone.mka").string()});
        QVERIFY2(tone.code == 0, tone.err.c_str());
    }

    void init() {
        static int count = 0;
        work_ = scratch_->Path() / ("t" + std::to_string(++count));
        fs::create_directories(work_);
        store_ = std::make_unique<QSettings>(Q(work_.string() + ".conf"), QSettings::IniFormat);
        window_ = std::make_unique<FitWindow>(*store_);
        window_->SetAsk([](const QString&) { return true; });
        window_->show();
    }

    void cleanup() {
        qunsetenv("QUORVIN_FFMPEG");
        window_.reset();
        store_.reset();
    }

    void drop_adds_rows_with_probe_figures() {
        const QString clip = Copy(clip_, "clip.mkv");
        Drop({QUrl::fromLocalFile(clip)});
        QCOMPARE(Window().Queue().rowCount(), 1);
        QTRY_VERIFY(AllProbed());
        const Row& row = RowAt(0);
        QCOMPARE(row.state, RowState::Waiting);
        QCOMPARE(row.input, clip);
        QCOMPARE(row.probe.width, 320);
        QCOMPARE(row.probe.height, 240);
        QCOMPARE(row.probe.fps, 25.0);
        QVERIFY(qAbs(row.probe.seconds - 2.0) < 0.05);
        QCOMPARE(row.probe.bytes, static_cast<std::uint64_t>(fs::file_size(clip_)));
        QVERIFY(row.plan.ok);
        QVERIFY(row.plan.video_kbps > 0);
    }

    // Delete in the queue removes the selected rows; in a field it edits the field.
    void delete_removes_the_selected_rows() {
        Window().AddPaths({Copy(clip_, "a.mkv"), Copy(clip_, "b.mkv"), Copy(clip_, "c.mkv")});
        QTRY_VERIFY(AllProbed());
        auto* table = Window().findChild<QTableView*>();
        table->setFocus();
        table->selectRow(1);
        QTest::keyClick(table, Qt::Key_Delete);
        QCOMPARE(Window().Queue().rowCount(), 2);
        QCOMPARE(QFileInfo(RowAt(1).input).fileName(), QStringLiteral("c.mkv"));
        QLineEdit* pattern = nullptr;
        for (QLineEdit* field : Window().findChildren<QLineEdit*>()) {
            if (field->accessibleName() == u"Name pattern") {
                pattern = field;
            }
        }
        pattern->setFocus();
        pattern->setCursorPosition(0);
        table->selectRow(0);
        pattern->setFocus();
        QTest::keyClick(pattern, Qt::Key_Delete);
        QCOMPARE(Window().Queue().rowCount(), 2);
        QCOMPARE(pattern->text(), QStringLiteral("stem}-{cap}.{ext}"));
        QCOMPARE(RowAt(0).pattern_problem, PatternProblem::UnknownField);
    }

    // A subtitle track is kept in every container, as its own kind or converted to the
    // container's, and the row's plan counts it.
    void subtitles_show_in_the_plan_data() {
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("codec");
        QTest::newRow("mp4") << QStringLiteral("mp4") << QStringLiteral("x264");
        QTest::newRow("mkv") << QStringLiteral("mkv") << QStringLiteral("x264");
        QTest::newRow("webm") << QStringLiteral("webm") << QStringLiteral("vp9");
    }

    void subtitles_show_in_the_plan() {
        QFETCH(QString, container);
        QFETCH(QString, codec);
        const fs::path subs = work_ / "subs.srt";
        std::ofstream(subs) << "1\n00:00:00,200 --> 00:00:01,500\nHello\n\n";
        const fs::path clip = work_ / "subtitled.mkv";
        const support::Exit made =
            support::Run({quorvin::fit::FindFfmpeg().string(), "-nostdin", "-loglevel", "error",
                          "-i", clip_.string(), "-i", subs.string(), "-map", "0", "-map", "1", "-c",
                          "copy", "-c:s", "srt", "-metadata:s:s:0", "language=ita", clip.string()});
        QVERIFY2(made.code == 0, made.err.c_str());
        JobSettings settings = Window().Settings();
        settings.container = container;
        settings.video_codec = codec;
        Window().SetSettings(settings);
        Window().AddPaths({Q(clip)});
        QTRY_VERIFY(AllProbed());
        const Row& row = RowAt(0);
        QVERIFY(row.plan.ok);
        QCOMPARE(row.plan.audio_tracks, 1);
        QCOMPARE(row.plan.subtitles, 1);
        QCOMPARE(row.plan.not_held, 0);
    }

    // The output folder's clear button is made when first reached, not at start.
    void folder_field_clears_once_reached() {
        QLineEdit* folder = nullptr;
        for (QLineEdit* field : Window().findChildren<QLineEdit*>()) {
            if (field->accessibleName() == u"Output folder") {
                folder = field;
            }
        }
        QVERIFY(folder != nullptr);
        QTest::qWait(50);
        QVERIFY(!folder->isClearButtonEnabled());
        folder->setFocus();
        QTRY_VERIFY(folder->isClearButtonEnabled());
    }

    // The window's icon is ready at start in every size a task bar asks for, and neither Qt's SVG
    // library nor its icon plug-in is loaded for it: the window would wait for them when it shows.
    void icon_ready_without_svg() {
        PrepareApplication();
        const QIcon icon = QApplication::windowIcon();
        for (const int side : {16, 24, 32, 48, 64}) {
            QVERIFY2(icon.availableSizes().contains(QSize(side, side)),
                     qPrintable(QString::number(side)));
        }
        // Drawn, not blank: the middle of the picture is opaque.
        QCOMPARE(icon.pixmap(64).toImage().pixelColor(32, 32).alpha(), 255);
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(!mapped.contains("libQt6Svg"));
        QVERIFY(!mapped.contains("libqsvgicon"));
    }

    // The texts follow a language chosen in the window, or installed from elsewhere, and stay in
    // it once the change that installing posts has arrived.
    void texts_follow_the_language_data() {
        QTest::addColumn<int>("choice"); // the language chooser's row; -1: installed elsewhere
        QTest::addColumn<QString>("start");
        QTest::newRow("italian_chosen") << 2 << "A&vvia";
        QTest::newRow("english_chosen") << 1 << "&Start";
        QTest::newRow("italian_installed_elsewhere") << -1 << "A&vvia";
    }

    void texts_follow_the_language() {
        QFETCH(int, choice);
        QFETCH(QString, start);
        const auto named = [this](const QString& name) {
            for (QWidget* widget : Window().findChildren<QWidget*>()) {
                if (widget->accessibleName() == name) {
                    return widget;
                }
            }
            return static_cast<QWidget*>(nullptr);
        };
        auto* language = qobject_cast<QComboBox*>(named("Language"));
        auto* button = qobject_cast<QPushButton*>(named("Start the queue"));
        QVERIFY(language != nullptr && button != nullptr);
        if (choice >= 0) {
            language->setCurrentIndex(choice);
        } else {
            ApplyLanguage("it");
        }
        QTRY_COMPARE(button->text(), start);
        QTest::qWait(50);
        QCOMPARE(button->text(), start);
        ApplyLanguage("en");
        QTRY_COMPARE(button->text(), QStringLiteral("&Start"));
    }

    // What the rows already say (a plan, a probe's reason, an encode's) changes language with
    // the window, not only at the next change of the settings.
    void row_texts_follow_the_language_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("start");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("italian");
        QTest::newRow("plan") << "clip.mkv" << false << int(QueueModel::Plan) << "as the input's"
                              << "come l'originale";
        QTest::newRow("started_plan")
            << "clip.mkv" << true << int(QueueModel::Plan) << "as the input's"
            << "come l'originale";
        QTest::newRow("probe_reason")
            << "tone.mka" << false << int(QueueModel::State) << "has no video stream"
            << "non ha un flusso video";
        QTest::newRow("encode_reason")
            << "breaks.mkv" << true << int(QueueModel::State) << "ffmpeg failed in "
            << "ffmpeg non è riuscito (";
    }

    void row_texts_follow_the_language() {
        QFETCH(QString, name);
        QFETCH(bool, start);
        QFETCH(int, column);
        QFETCH(QString, english);
        QFETCH(QString, italian);
        UseFfmpegFailingOnBreaks();
        Window().SetSettings(Cap(100, "kB"));
        Window().AddPaths(
            {Copy(name == u"tone.mka" ? clips_ / "tone.mka" : clip_, name.toStdString())});
        QTRY_VERIFY(AllProbed());
        if (start) {
            QSignalSpy settled(window_.get(), &FitWindow::rowSettled);
            Window().Start();
            QTRY_COMPARE_WITH_TIMEOUT(settled.count(), 1, kEncodeMs);
        }
        const auto text = [this, column] {
            const QueueModel& queue = Window().Queue();
            return queue.data(queue.index(0, column), Qt::DisplayRole).toString();
        };
        QVERIFY2(text().contains(english), qPrintable(text()));
        QComboBox* language = nullptr;
        for (QComboBox* box : Window().findChildren<QComboBox*>()) {
            if (box->accessibleName() == u"Language") {
                language = box;
            }
        }
        QVERIFY(language != nullptr);
        const auto restore = qScopeGuard([] { ApplyLanguage("en"); });
        language->setCurrentIndex(2);
        QTRY_VERIFY2(text().contains(italian), qPrintable(text()));
        ApplyLanguage("en");
        QTRY_VERIFY2(text().contains(english), qPrintable(text()));
    }

    void folder_adds_its_videos_and_skips_others() {
        fs::create_directories(work_ / "in" / "more");
        Copy(clip_, "in/b.mkv");
        Copy(clip_, "in/more/a.mkv");
        Copy(clips_ / "tone.mka", "in/tone.mka");
        std::ofstream(work_ / "in" / "notes.txt") << "not a video\n";
        Drop({QUrl::fromLocalFile(Q(work_ / "in"))});
        QTRY_VERIFY(AllProbed());
        QStringList inputs;
        for (const Row& row : Window().Queue().Rows()) {
            inputs.append(QFileInfo(row.input).fileName());
            QCOMPARE(row.state, RowState::Waiting);
        }
        QCOMPARE(inputs, (QStringList{"b.mkv", "a.mkv"}));
    }

    // A smaller cap gives a lower rate at once; one with no room left says why.
    void changing_the_cap_replans_waiting_rows() {
        Window().AddPaths({Copy(clip_, "clip.mkv")});
        QTRY_VERIFY(AllProbed());
        const std::uint64_t before = RowAt(0).plan.video_kbps;
        auto* cap = Window().findChild<QComboBox*>();
        QVERIFY(cap != nullptr);
        QCOMPARE(cap->accessibleName(), QStringLiteral("Size cap"));
        cap->setCurrentIndex(cap->findData(QString())); // custom size
        auto* size = Window().findChild<QDoubleSpinBox*>();
        size->setValue(1);
        const std::uint64_t after = RowAt(0).plan.video_kbps;
        QCOMPARE(RowAt(0).state, RowState::Waiting);
        QVERIFY2(after < before / 5, qPrintable(QString("%1 then %2").arg(before).arg(after)));
        JobSettings tiny = Window().Settings();
        tiny.custom_size = 4;
        tiny.custom_unit = "kB";
        Window().SetSettings(tiny);
        QCOMPARE(RowAt(0).state, RowState::Unfit);
        QVERIFY2(RowAt(0).plan.reason.contains("no room for video") ||
                     RowAt(0).plan.reason.contains("too little for video"),
                 qPrintable(RowAt(0).plan.reason));
    }

    // Automatic scales a picture too large for the cap's bits; kept keeps it, at once.
    void picture_follows_its_choice() {
        JobSettings tight = Cap(12, "kB");
        Window().SetSettings(tight);
        Window().AddPaths({Copy(clip_, "clip.mkv")});
        QTRY_VERIFY(AllProbed());
        QVERIFY2(RowAt(0).plan.ok, qPrintable(RowAt(0).plan.reason));
        QVERIFY2(RowAt(0).plan.height < 240, qPrintable(RowAt(0).plan.picture));
        tight.keep_picture = true;
        Window().SetSettings(tight);
        QCOMPARE(RowAt(0).plan.height, 240);
        QCOMPARE(RowAt(0).plan.width, 320);
    }

    void start_gives_a_file_under_the_cap() {
        Window().SetSettings(Cap(100, "kB"));
        Window().AddPaths({Copy(clip_, "clip.mkv")});
        QTRY_VERIFY(AllProbed());
        QSignalSpy settled(window_.get(), &FitWindow::rowSettled);
        QTest::keyClick(window_.get(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(settled.count(), 1, kEncodeMs);
        const Row& row = RowAt(0);
        QCOMPARE(row.state, RowState::Done);
        const fs::path output = work_ / "clip-100kB.mp4";
        QCOMPARE(row.output, Q(output));
        QVERIFY(fs::exists(output));
        QCOMPARE(row.result.bytes, static_cast<std::uint64_t>(fs::file_size(output)));
        QVERIFY(row.result.bytes <= 100'000);
        const QString state = Window().Queue().Text(row, QueueModel::State);
        QVERIFY(state.contains("% of the cap"));
        // Measured by default, and shown in the row.
        QVERIFY(row.result.ssim);
        QVERIFY2(*row.result.ssim > 0.9 && *row.result.ssim <= 1, qPrintable(state));
        QVERIFY2(state.contains("SSIM 0."), qPrintable(state));
        Figure(row);
    }

    void cancel_mid_encode_leaves_no_file() {
        Window().SetSettings(Cap(1, "MB"));
        Window().AddPaths({Copy(noise_, "noise.mkv")});
        QTRY_VERIFY(AllProbed());
        QCOMPARE(RowAt(0).state, RowState::Waiting);
        const std::vector<std::string> before = support::Listing(work_);
        QSignalSpy settled(window_.get(), &FitWindow::rowSettled);
        Window().Start();
        QTRY_VERIFY_WITH_TIMEOUT(
            RowAt(0).state == RowState::Running && RowAt(0).phase >= Phase::Pass1, kEncodeMs);
        QTest::keyClick(window_.get(), Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(settled.count(), 1, kEncodeMs);
        QCOMPARE(RowAt(0).state, RowState::Cancelled);
        QCOMPARE(support::Listing(work_), before);
    }

    void damaged_and_audio_only_files_say_why_while_the_next_encodes() {
        Window().SetSettings(Cap(100, "kB"));
        const QString damaged = Copy(clip_, "damaged.mkv");
        fs::resize_file(damaged.toStdString(), 300);
        {
            std::fstream file(damaged.toStdString(),
                              std::ios::in | std::ios::out | std::ios::binary);
            file.write("\0\0\0\0\0\0\0\0", 8);
        }
        Window().AddPaths(
            {damaged, Copy(clips_ / "tone.mka", "tone.mka"), Copy(clip_, "clip.mkv")});
        QTRY_VERIFY(AllProbed());
        QCOMPARE(RowAt(0).state, RowState::Unfit);
        QVERIFY2(RowAt(0).probe.reason.startsWith("cannot be read as a video"),
                 qPrintable(RowAt(0).probe.reason));
        QCOMPARE(RowAt(1).state, RowState::Unfit);
        QCOMPARE(RowAt(1).probe.reason, QStringLiteral("has no video stream"));
        QSignalSpy settled(window_.get(), &FitWindow::rowSettled);
        Window().Start();
        QTRY_COMPARE_WITH_TIMEOUT(settled.count(), 1, kEncodeMs);
        QCOMPARE(RowAt(2).state, RowState::Done);
        QVERIFY(RowAt(2).result.bytes <= 100'000);
        Figure(RowAt(2));
        QCOMPARE(support::Listing(work_), (std::vector<std::string>{"clip-100kB.mp4", "clip.mkv",
                                                                    "damaged.mkv", "tone.mka"}));
    }

    // An ffmpeg that fails on one file: its row says what ffmpeg said, and the next row encodes.
    void failing_ffmpeg_shows_its_reason_and_the_queue_goes_on() {
        UseFfmpegFailingOnBreaks();
        Window().SetSettings(Cap(100, "kB"));
        Window().AddPaths({Copy(clip_, "breaks.mkv"), Copy(clip_, "clip.mkv")});
        QTRY_VERIFY(AllProbed());
        QSignalSpy settled(window_.get(), &FitWindow::rowSettled);
        Window().Start();
        QTRY_COMPARE_WITH_TIMEOUT(settled.count(), 2, kEncodeMs);
        qunsetenv("QUORVIN_FFMPEG");
        QCOMPARE(RowAt(0).state, RowState::Failed);
        QVERIFY2(RowAt(0).result.reason.startsWith("ffmpeg failed in ") &&
                     RowAt(0).result.reason.contains("exit 3: simulated fault"),
                 qPrintable(RowAt(0).result.reason));
        QCOMPARE(RowAt(1).state, RowState::Done);
        QCOMPARE(support::Listing(work_),
                 (std::vector<std::string>{"breaks.mkv", "clip-100kB.mp4", "clip.mkv"}));
    }

    // A row started and still queued encodes with the settings it was planned and named with,
    // not with those chosen while it waited for its turn.
    void queued_rows_encode_as_planned() {
        Window().SetSettings(Cap(100, "kB"));
        Window().AddPaths({Copy(clip_, "a.mkv"), Copy(clip_, "b.mkv")});
        QTRY_VERIFY(AllProbed());
        QSignalSpy settled(window_.get(), &FitWindow::rowSettled);
        Window().Start();
        QCOMPARE(RowAt(0).state, RowState::Running);
        JobSettings later = Cap(60, "kB");
        later.container = "mkv";
        Window().SetSettings(later);
        QTRY_COMPARE_WITH_TIMEOUT(settled.count(), 2, kEncodeMs);
        const Row& queued = RowAt(1);
        QCOMPARE(queued.state, RowState::Done);
        QCOMPARE(queued.output, Q(work_ / "b-100kB.mp4"));
        QCOMPARE(queued.result.cap_bytes, std::uint64_t{100'000});
        std::ifstream file(work_ / "b-100kB.mp4", std::ios::binary);
        char head[8] = {};
        file.read(head, sizeof head);
        QCOMPARE(QByteArray(head + 4, 4), QByteArray("ftyp")); // an MP4, as its name says
    }

    // A queued row cancelled waits again under the settings chosen meanwhile: its plan and its
    // name are made again, so that starting it again encodes what it shows.
    void a_cancelled_queued_row_is_planned_again_data() {
        QTest::addColumn<bool>("all");
        QTest::newRow("cancel_the_row") << false;
        QTest::newRow("cancel_all") << true;
    }

    void a_cancelled_queued_row_is_planned_again() {
        QFETCH(bool, all);
        Window().SetSettings(Cap(1, "MB"));
        Window().AddPaths({Copy(noise_, "noise.mkv"), Copy(clip_, "clip.mkv")});
        QTRY_VERIFY(AllProbed());
        QSignalSpy settled(window_.get(), &FitWindow::rowSettled);
        Window().Start();
        QCOMPARE(RowAt(0).state, RowState::Running);
        Window().SetSettings(Cap(100, "kB"));
        QCOMPARE(RowAt(1).output, Q(work_ / "clip-1MB.mp4")); // queued: as started
        if (all) {
            Window().CancelAll();
        } else {
            Window().CancelRow(1);
        }
        QCOMPARE(RowAt(1).state, RowState::Waiting);
        QCOMPARE(RowAt(1).output, Q(work_ / "clip-100kB.mp4"));
        QCOMPARE(RowAt(1).plan.video_kbps,
                 PlanFile(RowAt(1).probe, Window().Settings()).video_kbps);
        Window().CancelAll();
        QTRY_COMPARE_WITH_TIMEOUT(settled.count(), 1, kEncodeMs);
    }

    // What a running or queued row will write is taken: a row added later that would write the
    // same file says so, and is not started to fail at the end.
    void outputs_of_started_rows_are_taken() {
        JobSettings settings = Cap(1, "MB");
        settings.output_folder = Q(work_ / "out");
        fs::create_directories(work_ / "out");
        fs::create_directories(work_ / "x");
        fs::create_directories(work_ / "y");
        Window().SetSettings(settings);
        Window().AddPaths({Copy(noise_, "x/noise.mkv"), Copy(clip_, "x/clip.mkv")});
        QTRY_VERIFY(AllProbed());
        QSignalSpy settled(window_.get(), &FitWindow::rowSettled);
        Window().Start();
        QCOMPARE(RowAt(0).state, RowState::Running);
        Window().AddPaths({Copy(noise_, "y/noise.mkv"), Copy(clip_, "y/clip.mkv")});
        QTRY_VERIFY(AllProbed());
        QCOMPARE(RowAt(2).output, RowAt(0).output); // the running row's
        QCOMPARE(RowAt(2).output_problem, OutputProblem::Duplicate);
        QCOMPARE(RowAt(3).output, RowAt(1).output); // the queued row's
        QCOMPARE(RowAt(3).output_problem, OutputProblem::Duplicate);
        Window().CancelAll();
        QTRY_COMPARE_WITH_TIMEOUT(settled.count(), 1, kEncodeMs);
    }

    // Up and Down after Start change the order the queued rows are encoded in, as shown.
    void a_row_moved_after_start_goes_in_its_new_place() {
        Window().SetSettings(Cap(100, "kB"));
        Window().AddPaths({Copy(clip_, "a.mkv"), Copy(clip_, "b.mkv"), Copy(clip_, "c.mkv")});
        QTRY_VERIFY(AllProbed());
        QSignalSpy settled(window_.get(), &FitWindow::rowSettled);
        Window().Start();
        QVERIFY(Window().Queue().Move(2, -1));
        QTRY_COMPARE_WITH_TIMEOUT(settled.count(), 1, kEncodeMs);
        QCOMPARE(QFileInfo(RowAt(1).input).fileName(), QStringLiteral("c.mkv"));
        QCOMPARE(RowAt(1).state, RowState::Running);
        QCOMPARE(RowAt(2).state, RowState::Waiting);
        Window().CancelAll();
        QTRY_COMPARE_WITH_TIMEOUT(settled.count(), 2, kEncodeMs);
    }

    // A pipe given as a file is no file: its row says so at once, where a probe would wait for a
    // writer that never comes and hold the program's exit with it.
    void a_pipe_is_refused_without_waiting() {
        const fs::path pipe = work_ / "pipe.mkv";
        QCOMPARE(::mkfifo(pipe.c_str(), 0600), 0);
        Window().AddPaths({Q(pipe)});
        // A probe stuck on the pipe is let go, so that a failure here does not hang the program.
        const auto release = qScopeGuard([&] {
            if (const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) {
                ::close(fd);
            }
        });
        QTRY_COMPARE_WITH_TIMEOUT(RowAt(0).state, RowState::Unfit, 5'000);
        QVERIFY2(RowAt(0).probe.reason.contains("not a regular file"),
                 qPrintable(RowAt(0).probe.reason));
    }

    // Play and Open folder take the selected rows that are done: a waiting row's file is not
    // written yet, or is the one the user would not have replaced.
    void play_and_open_folder_take_finished_rows_only() {
        Window().SetSettings(Cap(100, "kB"));
        Window().AddPaths({Copy(clip_, "a.mkv")});
        QTRY_VERIFY(AllProbed());
        QSignalSpy settled(window_.get(), &FitWindow::rowSettled);
        Window().Start();
        QTRY_COMPARE_WITH_TIMEOUT(settled.count(), 1, kEncodeMs);
        QCOMPARE(RowAt(0).state, RowState::Done);
        fs::create_directories(work_ / "b");
        Window().AddPaths({Copy(clip_, "b/b.mkv")});
        QTRY_VERIFY(AllProbed());
        Window().findChild<QTableView*>()->selectAll();
        Opened opened;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
        const auto restore =
            qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
        for (QPushButton* button : Window().findChildren<QPushButton*>()) {
            if (button->accessibleName() == u"Play the selected row's file" ||
                button->accessibleName() == u"Open the folder of the selected row's file") {
                QVERIFY(button->isEnabled());
                button->click();
            }
        }
        std::sort(opened.urls.begin(), opened.urls.end());
        QCOMPARE(opened.urls, (QList<QUrl>{QUrl::fromLocalFile(Q(work_)),
                                           QUrl::fromLocalFile(Q(work_ / "a-100kB.mp4"))}));
    }

    void closing_while_encoding_asks_then_leaves_no_file() {
        Window().SetSettings(Cap(1, "MB"));
        Window().AddPaths({Copy(noise_, "noise.mkv")});
        QTRY_VERIFY(AllProbed());
        QCOMPARE(RowAt(0).state, RowState::Waiting);
        Window().Start();
        QTRY_VERIFY_WITH_TIMEOUT(
            RowAt(0).state == RowState::Running && RowAt(0).phase >= Phase::Pass1, kEncodeMs);
        int asked = 0;
        Window().SetAsk([&](const QString&) { return ++asked > 1; });
        QVERIFY(!Window().close()); // the first answer is no: the encode goes on
        QCOMPARE(RowAt(0).state, RowState::Running);
        QVERIFY(Window().close());
        QCOMPARE(asked, 2);
        QVERIFY(!Window().Busy());
        QCOMPARE(support::Listing(work_), (std::vector<std::string>{"noise.mkv"}));
    }

    // A stop signal ends the program as closing it and agreeing to stop does: the encode is
    // cancelled and waited for, and nothing unfinished is left, not even the encodes' own folder.
    void stop_signal_cancels_and_leaves_no_file_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("term") << SIGTERM;
        QTest::newRow("int") << SIGINT;
        QTest::newRow("hup") << SIGHUP;
    }

    void stop_signal_cancels_and_leaves_no_file() {
        QFETCH(int, signal);
        Window().SetSettings(Cap(1, "MB"));
        Window().AddPaths({Copy(noise_, "noise.mkv")});
        QTRY_VERIFY(AllProbed());
        QSignalSpy settled(window_.get(), &FitWindow::rowSettled);
        Window().Start();
        QTRY_VERIFY_WITH_TIMEOUT(
            RowAt(0).state == RowState::Running && RowAt(0).phase >= Phase::Pass1, kEncodeMs);
        CloseOnStopSignals(Window());
        Window().SetAsk([](const QString&) { return false; }); // whoever would answer is gone
        QCOMPARE(::raise(signal), 0);
        QTRY_VERIFY(!Window().isVisible());
        QVERIFY(!Window().Busy());
        QCOMPARE(support::Listing(work_), (std::vector<std::string>{"noise.mkv"}));
        QTRY_COMPARE(RowAt(0).state, RowState::Cancelled);
    }
    // NOLINTEND(readability-identifier-naming)
};

QTEST_MAIN(WindowTests)
#include "fitui_window_tests.moc"
