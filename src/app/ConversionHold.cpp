/*
 * Keeps a desktop inhibitor in step with the converter model. Any change in the queue schedules a
 * single look on the next event-loop turn. That look holds with a file count while the model is
 * busy and releases otherwise.
 */
#include "app/ConversionHold.h"

#include "converter/ConverterModel.h"
#include "platform/DesktopInhibitor.h"

#include <QTimer>

#include <algorithm>

ConversionHold::ConversionHold(const ConverterModel &model, DesktopInhibitor &inhibitor, QObject *parent)
    : QObject(parent), m_model(model), m_inhibitor(inhibitor)
{
    connect(&m_model, &ConverterModel::runningChanged, this, &ConversionHold::schedule);
    connect(&m_model, &ConverterModel::itemChanged, this, &ConversionHold::schedule);
    connect(&m_model, &ConverterModel::itemsChanged, this, &ConversionHold::schedule);
    // Looks once at construction, so a queue that is already running is held at once, without
    // waiting for a signal.
    update();
}

QString ConversionHold::reason(int files)
{
    return files == 1 ? QStringLiteral("Converting 1 file") : QStringLiteral("Converting %1 files").arg(files);
}

// One look on the next turn: between one file's end and the next one's start the
// queue briefly counts none running, which is no end.
void ConversionHold::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        update();
    });
}

void ConversionHold::update()
{
    if (!m_model.isBusy()) {
        m_inhibitor.release();
        return;
    }
    const QList<ConverterModel::Item> &items = m_model.items();
    const auto left = std::count_if(items.cbegin(), items.cend(),
                                    [](const ConverterModel::Item &item) { return item.status.isActive(); });
    // The count is at least 1: the model can be busy while no item reports active, and the reason
    // must not say "Converting 0 files".
    m_inhibitor.hold(reason(int(std::max<qsizetype>(left, 1))));
}
