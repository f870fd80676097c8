#pragma once

#include "converter/ChangePacer.h"
#include "converter/ConverterModel.h"

#include <QAbstractListModel>
#include <QHash>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The converter's list as the window shows it: one row per item of the model, with
// its status line ready to draw, and the time the whole queue has left. Speeds come
// from when each row's progress began; the clock is handed in so tests set it.
// Progress reaches the rows at most once per `progressInterval` (each change redraws
// the window); a row's new state, and the last progress, always arrive.
class ConverterRows : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the converter's controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString timeLeft READ timeLeft NOTIFY timeLeftChanged)

public:
    enum class RowState { Waiting, Running, Done, Failed, Cancelled };
    Q_ENUM(RowState)
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        PathRole,
        SymbolRole,
        FileIconRole,
        StateRole,
        ProgressRole,
        StatusRole,
        DetailsRole,
        OutputRole,
    };

    using Clock = std::function<double()>;  // seconds, never going back

    static constexpr double progressInterval = 1.0;

    explicit ConverterRows(ConverterModel &model, Clock clock = {}, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return rowCount(); }
    QString timeLeft() const { return m_timeLeft; }

    // The status line of one item as its row shows it.
    QString statusLine(const ConverterModel::Item &item) const;
    static RowState stateOf(const ConverterModel::Item &item);
    // A finished row's tool output, for Show Details; empty when there is none.
    QString details(const QUuid &id) const;
    // Progress the rows have not told yet, sent now (the pacer's timer does it otherwise).
    void deliverProgress() { m_pacer.deliverHeld(); }

signals:
    void countChanged();
    void timeLeftChanged();
    // A row's state or probe changed (not its progress alone): counts and sizes may read differently.
    void rowChanged();

private:
    struct Pace
    {
        double began = -1;  // when its progress began; -1 before
        double took = 0;  // seconds it ran, once finished
    };
    // What a row last told beyond its progress.
    struct Seen
    {
        ConverterModel::Status::State state;
        bool probed;
        friend bool operator==(const Seen &, const Seen &) = default;
    };

    void reset();
    void rememberStates();
    void itemChanged(const QUuid &id);
    void estimatesChanged();
    void progressDelivered(const QList<QUuid> &ids);
    void updateTimeLeft();
    int rowOf(const QUuid &id) const;

    ConverterModel &m_model;
    Clock m_clock;
    QHash<QUuid, Pace> m_pace;
    QHash<QUuid, Seen> m_seen;
    ChangePacer m_pacer;
    QString m_timeLeft;
};
