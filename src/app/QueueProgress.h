#pragma once

#include <QObject>
#include <QSet>
#include <QUuid>

#include <optional>

class ConverterModel;

// How far the converter's queue is, for the launcher and the tray: of the files in
// this run of the queue (those waiting or converting, and those that ended since it
// started), the share done, counting a converting file by its progress. None while
// the queue is idle.
class QueueProgress : public QObject
{
    Q_OBJECT

public:
    explicit QueueProgress(const ConverterModel &model, QObject *parent = nullptr);

    std::optional<double> fraction() const { return m_fraction; }
    int left() const { return m_left; }  // files waiting or converting

signals:
    void changed();

private:
    void schedule();
    void update();

    const ConverterModel &m_model;
    QSet<QUuid> m_ended;  // in this run
    std::optional<double> m_fraction;
    int m_left = 0;
    bool m_scheduled = false;
};
