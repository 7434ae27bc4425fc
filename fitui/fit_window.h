// SPDX-License-Identifier: MIT
#pragma once

#include "job_settings.h"
#include "queue_model.h"

#include <QMainWindow>
#include <QSettings>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;
class QThread;

namespace quorvin::fitui {

// Carries a job's events from its encoding thread to the window: emitted on that thread,
// received on the window's through queued connections.
class JobRelay : public QObject {
    Q_OBJECT

    // NOLINTBEGIN(readability-identifier-naming): signals are named as Qt's own are
signals:
    void phaseChanged(quint64 id, int phase, int attempt, int attempts);
    void progressed(quint64 id, double fraction, double speed, double secondsLeft);
    void finished(quint64 id, const quorvin::fitui::JobResult& result);
    // NOLINTEND(readability-identifier-naming)
};

class FitWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit FitWindow(QSettings& store, QWidget* parent = nullptr);
    ~FitWindow() override;

    QueueModel& Queue() { return model_; }
    const JobSettings& Settings() const { return settings_; }
    void SetSettings(const JobSettings& settings); // as if chosen in the panel
    // What asks the user a yes-or-no question; a message box unless replaced.
    void SetAsk(std::function<bool(const QString& question)> ask) { ask_ = std::move(ask); }

    void AddPaths(const QStringList& paths);
    void Start();
    void CancelRow(int row);
    void CancelAll();
    bool Busy() const { return !running_.empty() || !pending_.empty(); }

    // NOLINTBEGIN(readability-identifier-naming): signals are named as Qt's own are
signals:
    // A row reached an end: done, failed, cancelled or found unfit.
    void rowSettled(quint64 id);
    // NOLINTEND(readability-identifier-naming)

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct Running {
        QThread* thread = nullptr;
        std::shared_ptr<CancelToken> token;
    };
    // A row started and waiting for its turn. It encodes with the settings of its plan, which
    // stays as it was started while it waits.
    struct Pending {
        std::uint64_t id = 0;
        bool overwrite = false;
    };

    void BuildWidgets();
    void Retranslate();
    void RewordRows();
    // The desktop's palette with the window's few colours mended to stay readable on it.
    void FollowPalette();
    void FillPresets();
    void ShowSettings();
    void ReadPanel();
    void Replan();
    void Pump();
    void Launch(const Pending& job);
    bool IsPending(std::uint64_t id) const;
    void OnFinished(quint64 id, const JobResult& result);
    void RemoveSelected();
    void MoveSelected(int step);
    void UpdateButtons();
    void UpdateTitle();
    std::vector<int> SelectedRows() const;
    QString OutputFor(const Row& row, PatternProblem& problem) const;
    bool Ask(const QString& question);
    void WaitForJobs();

    QSettings& store_;
    JobSettings settings_;
    QueueModel model_;
    JobRelay relay_;
    std::function<bool(const QString&)> ask_;
    std::vector<Pending> pending_;
    std::map<std::uint64_t, Running> running_;
    bool filling_ = false;
    bool followingPalette_ = false;
    bool shown_ = false;

    QTableView* table_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* up_ = nullptr;
    QPushButton* down_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* cancelAll_ = nullptr;
    QPushButton* openFolder_ = nullptr;
    QPushButton* play_ = nullptr;
    QLabel* capLabel_ = nullptr;
    QComboBox* cap_ = nullptr;
    QLabel* sizeLabel_ = nullptr;
    QDoubleSpinBox* size_ = nullptr;
    QComboBox* unit_ = nullptr;
    QLabel* codecLabel_ = nullptr;
    QComboBox* codec_ = nullptr;
    QLabel* audioLabel_ = nullptr;
    QSpinBox* audio_ = nullptr;
    QLabel* containerLabel_ = nullptr;
    QComboBox* container_ = nullptr;
    QLabel* pictureLabel_ = nullptr;
    QComboBox* picture_ = nullptr;
    QLabel* qualityLabel_ = nullptr;
    QCheckBox* quality_ = nullptr;
    QLabel* folderLabel_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QPushButton* chooseFolder_ = nullptr;
    QLabel* patternLabel_ = nullptr;
    QLineEdit* pattern_ = nullptr;
    QLabel* jobsLabel_ = nullptr;
    QSpinBox* jobs_ = nullptr;
    QLabel* languageLabel_ = nullptr;
    QComboBox* language_ = nullptr;
    QLabel* hint_ = nullptr;
};

} // namespace quorvin::fitui
