// SPDX-License-Identifier: MIT
#include "queue_model.h"

#include "colours.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace quorvin::fitui {
namespace {

QString Clock(double seconds) {
    const auto total = static_cast<long long>(std::llround(std::max(0.0, seconds)));
    const long long h = total / 3600;
    const long long m = total / 60 % 60;
    const long long s = total % 60;
    return h > 0 ? QString::asprintf("%lld:%02lld:%02lld", h, m, s)
                 : QString::asprintf("%lld:%02lld", m, s);
}

} // namespace

bool Editable(RowState state) {
    return state == RowState::Probing || state == RowState::Waiting || state == RowState::Unfit;
}

QueueModel::QueueModel(QObject* parent) : QAbstractTableModel(parent) {}

int QueueModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int QueueModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString QueueModel::Text(const Row& row, int column) const {
    const QLocale locale;
    switch (column) {
    case Name:
        return QFileInfo(row.input).fileName();
    case Length:
        return row.probe.ok ? Clock(row.probe.seconds) : QString();
    case Picture:
        return row.probe.ok && row.probe.width > 0
                   ? tr("%1×%2, %3 fps")
                         .arg(row.probe.width)
                         .arg(row.probe.height)
                         .arg(locale.toString(row.probe.fps, 'g', 4))
                   : QString();
    case Source:
        return row.probe.bytes > 0 ? locale.formattedDataSize(static_cast<qint64>(row.probe.bytes))
                                   : QString();
    case Plan:
        if (!row.plan.ok) {
            return QString();
        }
        {
            QStringList parts{tr("%1 kbit/s").arg(locale.toString(qulonglong(row.plan.video_kbps))),
                              row.plan.picture, row.plan.tracks};
            parts.removeAll(QString());
            return parts.join(QStringLiteral("; "));
        }
    case State:
        switch (row.state) {
        case RowState::Probing:
            return tr("probing");
        case RowState::Waiting:
            switch (row.output_problem) {
            case OutputProblem::IsInput:
                return tr("waiting; its output would be an input: change the name pattern");
            case OutputProblem::Duplicate:
                return tr("waiting; another row writes the same file: change the name pattern");
            case OutputProblem::Exists:
                return tr("waiting; %1 exists and is replaced only if you agree")
                    .arg(QFileInfo(row.output).fileName());
            case OutputProblem::None:
                break;
            }
            return row.pattern_problem != PatternProblem::None
                       ? tr("waiting; the name pattern gives no file name")
                       : tr("waiting");
        case RowState::Unfit:
            return row.probe.ok ? row.plan.reason : row.probe.reason;
        case RowState::Running:
            switch (row.phase) {
            case Phase::Probe:
                return tr("probing");
            case Phase::Audio:
                return tr("audio");
            case Phase::Pass1:
                return tr("pass 1");
            case Phase::Pass2:
                return row.attempts > 0
                           ? tr("pass 2, attempt %1 of %2").arg(row.attempt).arg(row.attempts)
                           : tr("pass 2, attempt %1").arg(row.attempt);
            case Phase::Verify:
                return tr("checking the file");
            case Phase::Commit:
                return tr("saving the file");
            }
            return QString();
        case RowState::Done: {
            const QString bytes = locale.toString(qulonglong(row.result.bytes));
            const QString fill = locale.toString(
                100.0 * static_cast<double>(row.result.bytes) /
                    static_cast<double>(std::max<std::uint64_t>(row.result.cap_bytes, 1)),
                'f', 1);
            return row.result.ssim
                       ? tr("done: %1 B, %2 % of the cap, SSIM %3")
                             .arg(bytes, fill, locale.toString(*row.result.ssim, 'f', 3))
                       : tr("done: %1 B, %2 % of the cap").arg(bytes, fill);
        }
        case RowState::Failed:
            return tr("failed: %1").arg(row.result.reason);
        case RowState::Cancelled:
            return tr("cancelled; no file left");
        }
        return QString();
    case Progress:
        if (row.state != RowState::Running) {
            return QString();
        }
        if (row.seconds_left >= 0) {
            return tr("%1 %, %2×, %3 left")
                .arg(locale.toString(100 * row.fraction, 'f', 0),
                     locale.toString(row.speed, 'f', 1), Clock(row.seconds_left));
        }
        return tr("%1 %").arg(locale.toString(100 * row.fraction, 'f', 0));
    default:
        return QString();
    }
}

QVariant QueueModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return Text(row, index.column());
    case Qt::ToolTipRole:
        return index.column() == Name ? row.input : Text(row, index.column());
    case kFractionRole:
        return index.column() == Progress && row.state == RowState::Running ? row.fraction : -1.0;
    case kToneRole: {
        const Tone tone = index.column() != State       ? Tone::Plain
                          : row.state == RowState::Done ? Tone::Success
                          : row.state == RowState::Failed || row.state == RowState::Unfit
                              ? Tone::Failure
                              : Tone::Plain;
        return static_cast<int>(tone);
    }
    default:
        return {};
    }
}

QVariant QueueModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
    case Name:
        return tr("Name");
    case Length:
        return tr("Length");
    case Picture:
        return tr("Picture");
    case Source:
        return tr("Size");
    case Plan:
        return tr("Plan");
    case State:
        return tr("State");
    case Progress:
        return tr("Progress");
    default:
        return {};
    }
}

Qt::ItemFlags QueueModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

std::vector<std::uint64_t> QueueModel::Add(const QStringList& inputs) {
    std::vector<std::uint64_t> ids;
    for (const QString& input : inputs) {
        const bool queued = std::any_of(rows_.begin(), rows_.end(), [&](const Row& row) {
            return row.input == input && Editable(row.state);
        });
        if (queued) {
            continue;
        }
        const int at = rowCount();
        beginInsertRows({}, at, at);
        Row row;
        row.id = nextId_++;
        row.input = input;
        rows_.push_back(row);
        endInsertRows();
        ids.push_back(row.id);
    }
    if (!ids.empty()) {
        emit rowsEdited();
    }
    return ids;
}

void QueueModel::Remove(const std::vector<int>& rows) {
    std::vector<int> sorted = rows;
    std::sort(sorted.rbegin(), sorted.rend());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    bool removed = false;
    for (const int at : sorted) {
        if (at < 0 || at >= rowCount() ||
            rows_[static_cast<std::size_t>(at)].state == RowState::Running) {
            continue;
        }
        beginRemoveRows({}, at, at);
        rows_.erase(rows_.begin() + at);
        endRemoveRows();
        removed = true;
    }
    if (removed) {
        emit rowsEdited();
    }
}

bool QueueModel::Move(int row, int step) {
    const int to = row + step;
    if (row < 0 || to < 0 || row >= rowCount() || to >= rowCount() || (step != 1 && step != -1) ||
        !Editable(rows_[static_cast<std::size_t>(row)].state) ||
        !Editable(rows_[static_cast<std::size_t>(to)].state)) {
        return false;
    }
    // Qt's move takes the place before which the row lands.
    beginMoveRows({}, row, row, {}, step > 0 ? to + 1 : to);
    std::swap(rows_[static_cast<std::size_t>(row)], rows_[static_cast<std::size_t>(to)]);
    endMoveRows();
    emit rowsEdited();
    return true;
}

int QueueModel::IndexOf(std::uint64_t id) const {
    const auto it =
        std::find_if(rows_.begin(), rows_.end(), [id](const Row& row) { return row.id == id; });
    return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

const Row* QueueModel::Find(std::uint64_t id) const {
    const int at = IndexOf(id);
    return at < 0 ? nullptr : &rows_[static_cast<std::size_t>(at)];
}

void QueueModel::Update(std::uint64_t id, const std::function<void(Row&)>& change) {
    const int at = IndexOf(id);
    if (at < 0) {
        return;
    }
    change(rows_[static_cast<std::size_t>(at)]);
    emit dataChanged(index(at, 0), index(at, ColumnCount - 1));
}

} // namespace quorvin::fitui
