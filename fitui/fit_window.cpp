// SPDX-License-Identifier: MIT
#include "fit_window.h"

#include "colours.h"
#include "languages.h"

#include <quorvin/plan/presets.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvin::fitui {
namespace {

// The progress column as a bar with its figures on it.
class ProgressDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const double fraction = index.data(QueueModel::kFractionRole).toDouble();
        if (fraction < 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionProgressBar bar;
        bar.rect = option.rect.adjusted(2, 2, -2, -2);
        bar.minimum = 0;
        bar.maximum = 1000;
        bar.progress = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000);
        bar.text = index.data(Qt::DisplayRole).toString();
        bar.textVisible = true;
        bar.state = option.state | QStyle::State_Horizontal;
        bar.palette = option.palette;
        bar.fontMetrics = option.fontMetrics;
        QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter);
    }
};

// The State column: a finished row's text in its tone, readable on the row's ground, selected or
// not, in whatever palette the desktop gives.
class StateDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const auto tone = static_cast<Tone>(index.data(QueueModel::kToneRole).toInt());
        if (tone == Tone::Plain) {
            return;
        }
        const bool selected = option->state.testFlag(QStyle::State_Selected);
        const bool alternate = option->features.testFlag(QStyleOptionViewItem::Alternate);
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            const QPalette& p = option->palette;
            const QColor ground = selected    ? p.color(group, QPalette::Highlight)
                                  : alternate ? p.color(group, QPalette::AlternateBase)
                                              : p.color(group, QPalette::Base);
            const QColor text =
                p.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
            const QColor colour = ToneColour(tone, ground, text);
            option->palette.setColor(group, QPalette::Text, colour);
            option->palette.setColor(group, QPalette::HighlightedText, colour);
        }
    }
};

QString GroupTitle(PresetGroup group) {
    switch (group) {
    case PresetGroup::Messaging:
        return FitWindow::tr("Messaging");
    case PresetGroup::Email:
        return FitWindow::tr("E-mail");
    case PresetGroup::Discs:
        return FitWindow::tr("Discs");
    case PresetGroup::FileSystems:
        return FitWindow::tr("File systems");
    case PresetGroup::Other:
        break;
    }
    return FitWindow::tr("Other");
}

} // namespace

FitWindow::FitWindow(QSettings& store, QWidget* parent)
    : QMainWindow(parent), store_(store), settings_(LoadSettings(store)) {
    setAcceptDrops(true);
    BuildWidgets();
    FollowPalette();
    ApplyLanguage(LanguageFor(settings_.language, QLocale::system()));
    Retranslate();
    ShowSettings();
    if (!restoreGeometry(store_.value("window/geometry").toByteArray())) {
        resize(1100, 560);
    }

    connect(
        &relay_, &JobRelay::phaseChanged, this,
        [this](quint64 id, int phase, int attempt, int attempts) {
            model_.Update(id, [&](Row& row) {
                row.phase = static_cast<Phase>(phase);
                row.attempt = attempt;
                row.attempts = attempts;
                row.fraction = 0;
                row.seconds_left = -1;
            });
        },
        Qt::QueuedConnection);
    connect(
        &relay_, &JobRelay::progressed, this,
        [this](quint64 id, double fraction, double speed, double seconds_left) {
            model_.Update(id, [&](Row& row) {
                row.fraction = fraction;
                row.speed = speed;
                row.seconds_left = seconds_left;
            });
        },
        Qt::QueuedConnection);
    connect(&relay_, &JobRelay::finished, this, &FitWindow::OnFinished, Qt::QueuedConnection);
    connect(&model_, &QueueModel::rowsEdited, this, &FitWindow::Replan);
}

FitWindow::~FitWindow() {
    CancelAll();
    WaitForJobs();
}

void FitWindow::BuildWidgets() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    auto* buttons = new QHBoxLayout;
    const auto button = [&](QPushButton*& target) {
        target = new QPushButton(central);
        buttons->addWidget(target);
    };
    button(add_);
    button(remove_);
    button(up_);
    button(down_);
    buttons->addStretch();
    button(start_);
    button(cancel_);
    button(cancelAll_);
    buttons->addStretch();
    button(openFolder_);
    button(play_);
    layout->addLayout(buttons);

    table_ = new QTableView(central);
    table_->setModel(&model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setItemDelegateForColumn(QueueModel::Progress, new ProgressDelegate(table_));
    table_->setItemDelegateForColumn(QueueModel::State, new StateDelegate(table_));
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(QueueModel::State, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(QueueModel::Progress,
                                                     QHeaderView::Interactive);
    table_->setColumnWidth(QueueModel::Name, 130);
    table_->setColumnWidth(QueueModel::Length, 60);
    table_->setColumnWidth(QueueModel::Picture, 120);
    table_->setColumnWidth(QueueModel::Source, 85);
    table_->setColumnWidth(QueueModel::Plan, 195);
    table_->setColumnWidth(QueueModel::Progress, 190);
    table_->setWordWrap(false);
    table_->setTabKeyNavigation(false);
    layout->addWidget(table_, 1);

    hint_ = new QLabel(central);
    hint_->setWordWrap(true);
    layout->addWidget(hint_);

    auto* form = new QFormLayout;
    auto* form2 = new QFormLayout;
    const auto label = [&](QLabel*& target) { target = new QLabel(central); };
    label(capLabel_);
    cap_ = new QComboBox(central);
    form->addRow(capLabel_, cap_);
    label(sizeLabel_);
    auto* size_row = new QHBoxLayout;
    size_ = new QDoubleSpinBox(central);
    size_->setDecimals(kSizeDecimals);
    size_->setRange(0.001, kMaxSize);
    unit_ = new QComboBox(central);
    unit_->addItems(SizeUnits());
    size_row->addWidget(size_, 1);
    size_row->addWidget(unit_);
    form->addRow(sizeLabel_, size_row);
    label(codecLabel_);
    codec_ = new QComboBox(central);
    codec_->addItems(VideoCodecNames());
    form->addRow(codecLabel_, codec_);
    label(audioLabel_);
    audio_ = new QSpinBox(central);
    audio_->setRange(0, 512);
    audio_->setSingleStep(16);
    form->addRow(audioLabel_, audio_);
    label(containerLabel_);
    container_ = new QComboBox(central);
    container_->addItems(ContainerNames());
    form->addRow(containerLabel_, container_);
    label(pictureLabel_);
    picture_ = new QComboBox(central);
    picture_->addItems({QString(), QString()});
    form2->addRow(pictureLabel_, picture_);
    label(qualityLabel_);
    quality_ = new QCheckBox(central);
    form2->addRow(qualityLabel_, quality_);
    label(folderLabel_);
    auto* folder_row = new QHBoxLayout;
    folder_ = new QLineEdit(central);
    chooseFolder_ = new QPushButton(central);
    folder_row->addWidget(folder_, 1);
    folder_row->addWidget(chooseFolder_);
    form2->addRow(folderLabel_, folder_row);
    label(patternLabel_);
    pattern_ = new QLineEdit(central);
    form2->addRow(patternLabel_, pattern_);
    label(jobsLabel_);
    jobs_ = new QSpinBox(central);
    jobs_->setRange(1, 16);
    form2->addRow(jobsLabel_, jobs_);
    label(languageLabel_);
    language_ = new QComboBox(central);
    language_->addItems({QString(), QStringLiteral("English"), QStringLiteral("Italiano")});
    form2->addRow(languageLabel_, language_);
    auto* settings = new QHBoxLayout;
    settings->addLayout(form, 1);
    settings->addSpacing(16);
    settings->addLayout(form2, 1);
    layout->addLayout(settings);
    setCentralWidget(central);

    for (QLabel* l :
         {capLabel_, sizeLabel_, codecLabel_, audioLabel_, containerLabel_, pictureLabel_,
          qualityLabel_, folderLabel_, patternLabel_, jobsLabel_, languageLabel_}) {
        l->setTextFormat(Qt::PlainText);
    }
    capLabel_->setBuddy(cap_);
    sizeLabel_->setBuddy(size_);
    codecLabel_->setBuddy(codec_);
    audioLabel_->setBuddy(audio_);
    containerLabel_->setBuddy(container_);
    pictureLabel_->setBuddy(picture_);
    qualityLabel_->setBuddy(quality_);
    folderLabel_->setBuddy(folder_);
    patternLabel_->setBuddy(pattern_);
    jobsLabel_->setBuddy(jobs_);
    languageLabel_->setBuddy(language_);

    // Reading order: the queue and what acts on it, then the settings from top to bottom.
    QWidget* order[] = {table_,  add_,          remove_,     up_,        down_,    start_,
                        cancel_, cancelAll_,    openFolder_, play_,      cap_,     size_,
                        unit_,   codec_,        audio_,      container_, picture_, quality_,
                        folder_, chooseFolder_, pattern_,    jobs_,      language_};
    for (std::size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }

    connect(add_, &QPushButton::clicked, this, [this] {
        const QStringList files = QFileDialog::getOpenFileNames(
            this, tr("Add videos"), QString(),
            tr("Videos (*.mp4 *.m4v *.mkv *.webm *.mov *.avi *.mpg *.mpeg *.ts *.m2ts *.mts "
               "*.wmv *.flv *.ogv *.3gp);;All files (*)"));
        AddPaths(files);
    });
    connect(remove_, &QPushButton::clicked, this, &FitWindow::RemoveSelected);
    connect(up_, &QPushButton::clicked, this, [this] { MoveSelected(-1); });
    connect(down_, &QPushButton::clicked, this, [this] { MoveSelected(1); });
    connect(start_, &QPushButton::clicked, this, &FitWindow::Start);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        for (const int row : SelectedRows()) {
            CancelRow(row);
        }
    });
    connect(cancelAll_, &QPushButton::clicked, this, &FitWindow::CancelAll);
    // Only a finished row's file is its own: another row's is not written yet, or is the file
    // the user would not have replaced.
    const auto finished = [this] {
        QStringList outputs;
        for (const int row : SelectedRows()) {
            const Row& r = model_.Rows()[static_cast<std::size_t>(row)];
            if (r.state == RowState::Done) {
                outputs.append(r.output);
            }
        }
        return outputs;
    };
    connect(openFolder_, &QPushButton::clicked, this, [finished] {
        for (const QString& output : finished()) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(output).absolutePath()));
        }
    });
    connect(play_, &QPushButton::clicked, this, [finished] {
        for (const QString& output : finished()) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(output));
        }
    });
    connect(chooseFolder_, &QPushButton::clicked, this, [this] {
        const QString folder =
            QFileDialog::getExistingDirectory(this, tr("Output folder"), folder_->text());
        if (!folder.isEmpty()) {
            folder_->setText(folder);
        }
    });

    const auto changed = [this] { ReadPanel(); };
    connect(cap_, &QComboBox::currentIndexChanged, this, changed);
    connect(size_, &QDoubleSpinBox::valueChanged, this, changed);
    connect(unit_, &QComboBox::currentIndexChanged, this, changed);
    connect(codec_, &QComboBox::currentIndexChanged, this, changed);
    connect(audio_, &QSpinBox::valueChanged, this, changed);
    connect(container_, &QComboBox::currentIndexChanged, this, changed);
    connect(picture_, &QComboBox::currentIndexChanged, this, changed);
    connect(quality_, &QCheckBox::toggled, this, changed);
    connect(folder_, &QLineEdit::textChanged, this, changed);
    connect(pattern_, &QLineEdit::textChanged, this, changed);
    connect(jobs_, &QSpinBox::valueChanged, this, changed);
    connect(language_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (filling_) {
            return;
        }
        static const QString codes[] = {QString(), QStringLiteral("en"), QStringLiteral("it")};
        settings_.language = codes[std::clamp(index, 0, 2)];
        ApplyLanguage(LanguageFor(settings_.language, QLocale::system()));
        Retranslate();
    });
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FitWindow::UpdateButtons);
    connect(&model_, &QAbstractItemModel::dataChanged, this, &FitWindow::UpdateButtons);
    connect(&model_, &QAbstractItemModel::rowsRemoved, this, &FitWindow::UpdateButtons);
    connect(&model_, &QAbstractItemModel::rowsInserted, this, &FitWindow::UpdateButtons);

    // Delete acts on the queue only, so that it still edits a field that has the focus.
    auto* remove = new QShortcut(QKeySequence::Delete, table_, nullptr, nullptr,
                                 Qt::WidgetWithChildrenShortcut);
    connect(remove, &QShortcut::activated, this, &FitWindow::RemoveSelected);
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* start = new QShortcut(QKeySequence(key), this);
        connect(start, &QShortcut::activated, this, &FitWindow::Start);
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (Busy() && Ask(tr("Stop the encodes that are running and waiting?"))) {
            CancelAll();
        }
    });
}

void FitWindow::UpdateTitle() {
    const auto count = [this](RowState state) {
        return static_cast<int>(
            std::count_if(model_.Rows().begin(), model_.Rows().end(),
                          [state](const Row& row) { return row.state == state; }));
    };
    const int done = count(RowState::Done);
    const int failed = count(RowState::Failed);
    // The task bar shows how the queue stands while the window is out of sight.
    QString title = tr("Quorvin Fit");
    if (Busy()) {
        title = tr("Quorvin Fit – encoding, %n file(s) done", nullptr, done);
    } else if (done > 0 || failed > 0) {
        title = failed > 0
                    ? tr("Quorvin Fit – %n file(s) done, %1 failed", nullptr, done).arg(failed)
                    : tr("Quorvin Fit – %n file(s) done", nullptr, done);
    }
    setWindowTitle(title);
}

void FitWindow::Retranslate() {
    UpdateTitle();
    add_->setText(tr("&Add…"));
    remove_->setText(tr("&Remove"));
    up_->setText(tr("&Up"));
    down_->setText(tr("Do&wn"));
    start_->setText(tr("&Start"));
    cancel_->setText(tr("&Cancel"));
    cancelAll_->setText(tr("Cancel a&ll"));
    openFolder_->setText(tr("Open &folder"));
    play_->setText(tr("&Play"));
    capLabel_->setText(tr("Size cap:"));
    sizeLabel_->setText(tr("Custom size:"));
    codecLabel_->setText(tr("Video codec:"));
    audioLabel_->setText(tr("Audio (kbit/s):"));
    audio_->setSpecialValueText(tr("automatic"));
    containerLabel_->setText(tr("Container:"));
    pictureLabel_->setText(tr("Picture:"));
    picture_->setItemText(0, tr("automatic: scaled for the cap"));
    picture_->setItemText(1, tr("kept as it is"));
    qualityLabel_->setText(tr("Quality:"));
    quality_->setText(tr("&measure each file against its input (SSIM)"));
    folderLabel_->setText(tr("Output folder:"));
    folder_->setPlaceholderText(tr("beside each input"));
    chooseFolder_->setText(tr("C&hoose…"));
    patternLabel_->setText(tr("Name pattern:"));
    pattern_->setToolTip(tr("{stem}: the input's name, {cap}: the cap, {ext}: the container's "
                            "extension, {codec}: the video codec"));
    jobsLabel_->setText(tr("Files at once:"));
    languageLabel_->setText(tr("Language:"));
    language_->setItemText(0, tr("the desktop's"));
    hint_->setText(tr("Drop videos or folders here, or press Add…. Return starts the queue, "
                      "Escape stops it, Delete removes the selected rows."));

    const std::pair<QWidget*, QString> names[] = {
        {table_, tr("Queue")},
        {add_, tr("Add videos")},
        {remove_, tr("Remove the selected rows")},
        {up_, tr("Move the selected row up")},
        {down_, tr("Move the selected row down")},
        {start_, tr("Start the queue")},
        {cancel_, tr("Cancel the selected rows")},
        {cancelAll_, tr("Cancel all")},
        {openFolder_, tr("Open the folder of the selected row's file")},
        {play_, tr("Play the selected row's file")},
        {cap_, tr("Size cap")},
        {size_, tr("Custom size")},
        {unit_, tr("Unit of the custom size")},
        {codec_, tr("Video codec")},
        {audio_, tr("Audio bitrate in kbit/s")},
        {container_, tr("Container")},
        {picture_, tr("Picture")},
        {quality_, tr("Measure the quality")},
        {folder_, tr("Output folder")},
        {chooseFolder_, tr("Choose the output folder")},
        {pattern_, tr("Name pattern")},
        {jobs_, tr("Files encoded at once")},
        {language_, tr("Language")},
    };
    for (const auto& [widget, name] : names) {
        widget->setAccessibleName(name);
    }
    FillPresets();
}

// The rows' own texts were worded when they were made: their plans, started ones' too, and the
// reasons kept with their figures, are worded again in the language now installed.
void FitWindow::RewordRows() {
    for (const Row& row : model_.Rows()) {
        model_.Update(row.id, [](Row& r) {
            if (r.probe.ok && r.plan.ok) {
                r.plan = PlanFile(r.probe, r.plan.settings);
            }
            if (r.probe.failure) {
                r.probe.reason = Words(*r.probe.failure);
            }
            if (r.result.failure) {
                r.result.reason = Words(*r.result.failure);
            }
        });
    }
    Replan();
}

void FitWindow::FillPresets() {
    const bool filling = filling_;
    filling_ = true;
    cap_->clear();
    auto* items = qobject_cast<QStandardItemModel*>(cap_->model());
    const QLocale locale;
    for (const PresetGroup group : {PresetGroup::Messaging, PresetGroup::Email, PresetGroup::Discs,
                                    PresetGroup::FileSystems, PresetGroup::Other}) {
        bool titled = false;
        for (const plan::MediaPreset& preset : plan::kMediaPresets) {
            const QString name =
                QString::fromUtf8(preset.name.data(), static_cast<qsizetype>(preset.name.size()));
            if (GroupOf(name) != group) {
                continue;
            }
            if (!titled) {
                cap_->addItem(GroupTitle(group));
                items->item(cap_->count() - 1)->setEnabled(false);
                titled = true;
            }
            cap_->addItem(
                QStringLiteral("   %1 (%2 B)").arg(name, locale.toString(qulonglong(preset.bytes))),
                name);
        }
    }
    cap_->addItem(tr("Custom size"), QString());
    filling_ = filling;
    ShowSettings();
}

void FitWindow::ShowSettings() {
    const bool filling = filling_;
    filling_ = true;
    cap_->setCurrentIndex(cap_->findData(settings_.preset));
    size_->setValue(settings_.custom_size);
    unit_->setCurrentText(settings_.custom_unit);
    codec_->setCurrentText(settings_.video_codec);
    audio_->setValue(settings_.audio_kbps);
    container_->setCurrentText(settings_.container);
    picture_->setCurrentIndex(settings_.keep_picture ? 1 : 0);
    quality_->setChecked(settings_.measure_quality);
    folder_->setText(settings_.output_folder);
    pattern_->setText(settings_.pattern);
    jobs_->setValue(settings_.jobs);
    language_->setCurrentIndex(settings_.language == u"en"   ? 1
                               : settings_.language == u"it" ? 2
                                                             : 0);
    size_->setEnabled(settings_.preset.isEmpty());
    unit_->setEnabled(settings_.preset.isEmpty());
    filling_ = filling;
}

void FitWindow::SetSettings(const JobSettings& settings) {
    settings_ = settings;
    ShowSettings();
    Replan();
}

void FitWindow::ReadPanel() {
    if (filling_) {
        return;
    }
    settings_.preset = cap_->currentData().toString();
    settings_.custom_size = size_->value();
    settings_.custom_unit = unit_->currentText();
    settings_.video_codec = codec_->currentText();
    settings_.audio_kbps = audio_->value();
    settings_.container = container_->currentText();
    settings_.keep_picture = picture_->currentIndex() == 1;
    settings_.measure_quality = quality_->isChecked();
    settings_.output_folder = folder_->text();
    settings_.pattern = pattern_->text();
    settings_.jobs = jobs_->value();
    size_->setEnabled(settings_.preset.isEmpty());
    unit_->setEnabled(settings_.preset.isEmpty());
    Replan();
    Pump();
}

QString FitWindow::OutputFor(const Row& row, PatternProblem& problem) const {
    const QFileInfo input(row.input);
    const NameResult name =
        ExpandPattern(settings_.pattern, {input.completeBaseName(), CapLabel(settings_),
                                          settings_.container, settings_.video_codec});
    problem = name.problem;
    if (name.problem != PatternProblem::None) {
        return QString();
    }
    const QString folder =
        settings_.output_folder.isEmpty() ? input.absolutePath() : settings_.output_folder;
    return QDir(folder).absoluteFilePath(name.name);
}

void FitWindow::Replan() {
    QStringList inputs;
    // What the running and queued rows will write comes first: no waiting row may write it too.
    QStringList outputs;
    for (const Row& row : model_.Rows()) {
        inputs.append(row.input);
        if (row.state == RowState::Running || IsPending(row.id)) {
            outputs.append(row.output);
        }
    }
    const auto taken = static_cast<std::size_t>(outputs.size());
    std::vector<std::uint64_t> ids;
    for (const Row& row : model_.Rows()) {
        if ((row.state != RowState::Waiting && row.state != RowState::Unfit) || IsPending(row.id)) {
            continue;
        }
        model_.Update(row.id, [&](Row& r) {
            if (r.probe.ok) {
                r.plan = PlanFile(r.probe, settings_);
                r.state = r.plan.ok ? RowState::Waiting : RowState::Unfit;
            }
            r.output = OutputFor(r, r.pattern_problem);
        });
        if (row.state == RowState::Waiting) {
            ids.push_back(row.id);
            outputs.append(row.output);
        }
    }
    const std::vector<OutputProblem> problems =
        CheckOutputs(inputs, outputs, [](const QString& path) { return QFileInfo::exists(path); });
    for (std::size_t i = 0; i < ids.size(); ++i) {
        model_.Update(ids[i], [&](Row& r) {
            r.output_problem = r.pattern_problem != PatternProblem::None ? OutputProblem::None
                                                                         : problems[taken + i];
        });
    }
    UpdateButtons();
}

void FitWindow::AddPaths(const QStringList& paths) {
    const QStringList inputs = ExpandPaths(paths);
    for (const std::uint64_t id : model_.Add(inputs)) {
        const QString input = model_.Find(id)->input;
        QPointer<FitWindow> window(this);
        QThreadPool::globalInstance()->start([window, id, input] {
            ProbeFigures probe = ProbeFile(input);
            QMetaObject::invokeMethod(
                qApp,
                [window, id, probe] {
                    if (!window) {
                        return;
                    }
                    window->model_.Update(id, [&](Row& row) {
                        row.probe = probe;
                        row.state = probe.ok ? RowState::Waiting : RowState::Unfit;
                    });
                    window->Replan();
                    const Row* row = window->model_.Find(id);
                    if (row != nullptr && row->state == RowState::Unfit) {
                        emit window->rowSettled(id);
                    }
                },
                Qt::QueuedConnection);
        });
    }
}

void FitWindow::Start() {
    std::vector<std::uint64_t> take;
    std::vector<std::uint64_t> existing;
    for (const Row& row : model_.Rows()) {
        if (row.state != RowState::Waiting || IsPending(row.id) ||
            row.pattern_problem != PatternProblem::None ||
            row.output_problem == OutputProblem::IsInput ||
            row.output_problem == OutputProblem::Duplicate) {
            continue;
        }
        (row.output_problem == OutputProblem::Exists ? existing : take).push_back(row.id);
    }
    bool overwrite = false;
    if (!existing.empty()) {
        overwrite = Ask(tr("%n output file(s) exist already. Replace them?", nullptr,
                           static_cast<int>(existing.size())));
    }
    for (const Row& row : model_.Rows()) {
        const bool taken = std::find(take.begin(), take.end(), row.id) != take.end();
        const bool replaced =
            overwrite && std::find(existing.begin(), existing.end(), row.id) != existing.end();
        if (taken || replaced) {
            pending_.push_back({row.id, replaced});
        }
    }
    Pump();
    UpdateButtons();
}

bool FitWindow::IsPending(std::uint64_t id) const {
    return std::any_of(pending_.begin(), pending_.end(),
                       [id](const Pending& job) { return job.id == id; });
}

void FitWindow::Pump() {
    while (!pending_.empty() && static_cast<int>(running_.size()) < settings_.jobs) {
        // In the queue's order as it stands now: a row moved after Start goes in its new place.
        const auto next = std::min_element(pending_.begin(), pending_.end(),
                                           [this](const Pending& a, const Pending& b) {
                                               return model_.IndexOf(a.id) < model_.IndexOf(b.id);
                                           });
        const Pending job = *next;
        pending_.erase(next);
        if (model_.IndexOf(job.id) >= 0) {
            Launch(job);
        }
    }
}

void FitWindow::Launch(const Pending& job) {
    const std::uint64_t id = job.id;
    const bool overwrite = job.overwrite;
    const Row row = *model_.Find(id);
    auto token = std::make_shared<CancelToken>();
    model_.Update(id, [](Row& r) {
        r.state = RowState::Running;
        r.phase = Phase::Probe;
        r.fraction = 0;
        r.seconds_left = -1;
    });
    JobRelay* relay = &relay_;
    const JobSettings settings = row.plan.settings;
    QThread* thread = QThread::create([relay, id, row, settings, overwrite, token] {
        JobEvents events;
        events.stage = [relay, id](const fit::Stage& stage) {
            emit relay->phaseChanged(id, static_cast<int>(stage.phase), stage.attempt,
                                     stage.max_attempts);
        };
        events.progress = [relay, id](const fit::ProgressReport& progress) {
            emit relay->progressed(id, progress.fraction, progress.speed,
                                   progress.job_seconds_left >= 0 ? progress.job_seconds_left
                                                                  : progress.seconds_left);
        };
        const JobResult result = RunJob(row.input, row.output, settings, overwrite, events, *token);
        emit relay->finished(id, result);
    });
    running_[id] = {thread, token};
    thread->start();
}

void FitWindow::OnFinished(quint64 id, const JobResult& result) {
    const auto it = running_.find(id);
    if (it != running_.end()) {
        it->second.thread->wait();
        delete it->second.thread;
        running_.erase(it);
    }
    model_.Update(id, [&](Row& row) {
        row.result = result;
        row.state = result.ok          ? RowState::Done
                    : result.cancelled ? RowState::Cancelled
                                       : RowState::Failed;
    });
    emit rowSettled(id);
    Pump();
    Replan();
}

void FitWindow::CancelRow(int at) {
    if (at < 0 || at >= model_.rowCount()) {
        return;
    }
    const std::uint64_t id = model_.Rows()[static_cast<std::size_t>(at)].id;
    const auto queued = std::find_if(pending_.begin(), pending_.end(),
                                     [id](const Pending& job) { return job.id == id; });
    if (queued != pending_.end()) {
        pending_.erase(queued);
        // Back to waiting: planned and named again under the settings chosen since it was started.
        Replan();
        return;
    }
    if (const auto it = running_.find(id); it != running_.end()) {
        it->second.token->Cancel();
    }
}

void FitWindow::CancelAll() {
    pending_.clear();
    for (auto& [id, job] : running_) {
        job.token->Cancel();
    }
    Replan();
}

void FitWindow::WaitForJobs() {
    for (auto& [id, job] : running_) {
        job.thread->wait();
        delete job.thread;
    }
    running_.clear();
}

bool FitWindow::Ask(const QString& question) {
    if (ask_) {
        return ask_(question);
    }
    return QMessageBox::question(this, QApplication::applicationDisplayName(), question) ==
           QMessageBox::Yes;
}

std::vector<int> FitWindow::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

void FitWindow::RemoveSelected() {
    std::vector<int> rows;
    for (const int row : SelectedRows()) {
        const std::uint64_t id = model_.Rows()[static_cast<std::size_t>(row)].id;
        if (!IsPending(id) &&
            model_.Rows()[static_cast<std::size_t>(row)].state != RowState::Running) {
            rows.push_back(row);
        }
    }
    model_.Remove(rows);
}

void FitWindow::MoveSelected(int step) {
    const std::vector<int> rows = SelectedRows();
    if (rows.size() != 1) {
        return;
    }
    if (model_.Move(rows.front(), step)) {
        table_->selectRow(rows.front() + step);
    }
}

void FitWindow::UpdateButtons() {
    const std::vector<int> rows = SelectedRows();
    const auto any = [&](const std::function<bool(const Row&)>& test) {
        return std::any_of(rows.begin(), rows.end(), [&](int row) {
            return test(model_.Rows()[static_cast<std::size_t>(row)]);
        });
    };
    remove_->setEnabled(any([](const Row& row) { return row.state != RowState::Running; }));
    const bool movable =
        rows.size() == 1 && Editable(model_.Rows()[static_cast<std::size_t>(rows.front())].state);
    up_->setEnabled(movable);
    down_->setEnabled(movable);
    start_->setEnabled(std::any_of(model_.Rows().begin(), model_.Rows().end(),
                                   [](const Row& row) { return row.state == RowState::Waiting; }));
    cancel_->setEnabled(any(
        [this](const Row& row) { return row.state == RowState::Running || IsPending(row.id); }));
    cancelAll_->setEnabled(Busy());
    const bool done = any([](const Row& row) { return row.state == RowState::Done; });
    openFolder_->setEnabled(done);
    play_->setEnabled(done);
    UpdateTitle();
}

void FitWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange && cap_ != nullptr) {
        Retranslate();
        RewordRows();
    }
    if (event->type() == QEvent::PaletteChange && !followingPalette_) {
        FollowPalette();
    }
    QMainWindow::changeEvent(event);
}

void FitWindow::FollowPalette() {
    followingPalette_ = true;
    const QPalette desktop = QApplication::palette(this);
    const QPalette readable = WithReadablePlaceholder(desktop);
    // Only the placeholder is the window's own; every other colour stays the desktop's.
    QPalette own;
    bool changed = false;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor placeholder = readable.color(group, QPalette::PlaceholderText);
        changed = changed || placeholder != desktop.color(group, QPalette::PlaceholderText);
        own.setColor(group, QPalette::PlaceholderText, placeholder);
    }
    setPalette(changed ? own : QPalette());
    followingPalette_ = false;
}

void FitWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        // The clear button's icon costs the icon theme and the SVG plug-ins, some 10 ms of the
        // start: it comes when the pointer or the focus first reaches the field, before it is used.
        folder_->installEventFilter(this);
    }
}

bool FitWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == folder_ &&
        (event->type() == QEvent::Enter || event->type() == QEvent::FocusIn)) {
        folder_->removeEventFilter(this);
        folder_->setClearButtonEnabled(true);
    }
    return QMainWindow::eventFilter(watched, event);
}

void FitWindow::closeEvent(QCloseEvent* event) {
    if (Busy()) {
        if (!Ask(tr("Files are being encoded. Stop them and close? No unfinished file is kept."))) {
            event->ignore();
            return;
        }
        CancelAll();
        WaitForJobs();
    }
    SaveSettings(store_, settings_);
    store_.setValue("window/geometry", saveGeometry());
    store_.sync();
    event->accept();
}

void FitWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void FitWindow::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            paths.append(url.toLocalFile());
        }
    }
    AddPaths(paths);
    event->acceptProposedAction();
}

} // namespace quorvin::fitui
