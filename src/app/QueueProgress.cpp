#include "app/QueueProgress.h"

#include "converter/ConverterModel.h"

#include <QTimer>

QueueProgress::QueueProgress(const ConverterModel &model, QObject *parent) : QObject(parent), m_model(model)
{
    connect(&m_model, &ConverterModel::runningChanged, this, &QueueProgress::schedule);
    connect(&m_model, &ConverterModel::itemsChanged, this, &QueueProgress::schedule);
    connect(&m_model, &ConverterModel::itemChanged, this, [this](const QUuid &id) {
        const std::optional<ConverterModel::Item> item = m_model.item(id);
        if (m_model.isBusy() && item && item->status.finished())
            m_ended.insert(id);
        schedule();
    });
    update();
}

// On the next turn: progress comes many times a second, and between one file's end
// and the next one's start the queue briefly counts none running.
void QueueProgress::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        update();
    });
}

void QueueProgress::update()
{
    std::optional<double> fraction;
    int left = 0;
    if (m_model.isBusy()) {
        double done = 0;
        int counted = 0;
        for (const ConverterModel::Item &item : m_model.items()) {
            if (item.status.isActive()) {
                ++left;
                ++counted;
                if (item.status.state == ConverterModel::Status::State::running)
                    done += item.status.progress;
            } else if (m_ended.contains(item.id)) {
                ++counted;
                done += 1;
            }
        }
        // Rows cleared from the list while it ran still count as done.
        for (const QUuid &id : std::as_const(m_ended)) {
            if (!m_model.item(id)) {
                ++counted;
                done += 1;
            }
        }
        fraction = counted > 0 ? done / counted : 0.0;
    } else {
        m_ended.clear();
    }
    if (fraction == m_fraction && left == m_left)
        return;
    m_fraction = fraction;
    m_left = left;
    emit changed();
}
