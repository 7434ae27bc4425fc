// SPDX-License-Identifier: MIT
#pragma once

#include "engine.h"
#include "names.h"

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <vector>

namespace quorvin::fitui {

enum class RowState {
    Probing,   // the probe is reading the file
    Waiting,   // planned, ready to encode
    Unfit,     // the probe or the plan says it cannot be encoded
    Running,   // its encode is under way
    Done,      // a file under the cap is written
    Failed,    // the encode failed
    Cancelled, // stopped by the user; no file left
};

struct Row {
    std::uint64_t id = 0; // stable while rows move
    QString input;
    RowState state = RowState::Probing;
    ProbeFigures probe;
    PlanFigures plan;
    QString output;
    OutputProblem output_problem = OutputProblem::None;
    PatternProblem pattern_problem = PatternProblem::None;
    Phase phase = Phase::Probe;
    int attempt = 0;
    int attempts = 0;
    double fraction = 0;
    double speed = 0;
    double seconds_left = -1;
    JobResult result;
};

// Whether a row can still be removed, moved, re-planned and started.
bool Editable(RowState state);

// The queue: one row per input, in the order they will be encoded.
class QueueModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Name, Length, Picture, Source, Plan, State, Progress, ColumnCount };
    // The progress bar's fraction, 0 to 1, or -1 for none.
    static constexpr int kFractionRole = Qt::UserRole + 1;
    // The State column's Tone, as an int.
    static constexpr int kToneRole = Qt::UserRole + 2;

    explicit QueueModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Adds rows in the probing state for inputs not yet queued; returns their ids.
    std::vector<std::uint64_t> Add(const QStringList& inputs);
    // Removes the given rows that are not running.
    void Remove(const std::vector<int>& rows);
    // Moves a row one step up (-1) or down (+1) among the rows not started.
    bool Move(int row, int step);

    const std::vector<Row>& Rows() const { return rows_; }
    int IndexOf(std::uint64_t id) const;     // -1 when gone
    const Row* Find(std::uint64_t id) const; // null when gone
    // Changes a row through `change` and repaints it; nothing when the row is gone.
    void Update(std::uint64_t id, const std::function<void(Row&)>& change);

    // The texts of a row's cells, also what a screen reader says of them.
    QString Text(const Row& row, int column) const;

    // NOLINTBEGIN(readability-identifier-naming): signals are named as Qt's own are
signals:
    void rowsEdited();
    // NOLINTEND(readability-identifier-naming)

private:
    std::vector<Row> rows_;
    std::uint64_t nextId_ = 1;
};

} // namespace quorvin::fitui
