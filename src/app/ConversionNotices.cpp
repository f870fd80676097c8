/*
 * Collects the outputs and failed paths of the converter's items as they finish. When the model
 * goes from busy to idle, one desktop notification sums up that run, unless the window is in
 * front. The busy state is looked at on the next event-loop turn through schedule. The
 * notification's action comes back through act, which shows the remembered last output in the file
 * manager or, with none, the converter window.
 */
#include "app/ConversionNotices.h"

#include "converter/ConverterModel.h"
#include "platform/DesktopNotifications.h"

#include <QFileInfo>
#include <QTimer>

namespace {

// One key for every conversion notification, so act can tell its own action apart from other
// notifications'.
const QString kKey = QStringLiteral("conversions");

QString quoted(const QString &path)
{
    return u'“' + QFileInfo(path).fileName() + u'”';
}

}  // namespace

ConversionNotices::ConversionNotices(const ConverterModel &model, DesktopNotifications &notifications, Hooks hooks,
                                     QObject *parent)
    : QObject(parent), m_model(model), m_notifications(notifications), m_hooks(std::move(hooks)),
      m_busy(model.isBusy())
{
    // m_busy starts from the model's state, so only a later change from busy to idle produces a
    // report.
    connect(&m_model, &ConverterModel::itemChanged, this, &ConversionNotices::itemChanged);
    connect(&m_model, &ConverterModel::runningChanged, this, &ConversionNotices::schedule);
    connect(&m_notifications, &DesktopNotifications::actionInvoked, this, &ConversionNotices::act);
}

ConversionNotices::Text ConversionNotices::text(const QStringList &outputs, const QStringList &failed)
{
    const qsizetype done = outputs.size();
    const qsizetype bad = failed.size();
    if (bad == 0) {
        return {QStringLiteral("Conversion finished"),
                done == 1 ? quoted(outputs.first()) + QStringLiteral(" is ready.")
                          : QStringLiteral("%1 files converted.").arg(done),
                QStringLiteral("Show in Files")};
    }
    // Reached only when some files failed; e.g. 0 converted and 2 failed gives "2 files couldn't
    // be converted." with Show Converter, since there is no output to show.
    if (done == 0) {
        return {QStringLiteral("Conversion failed"),
                bad == 1 ? quoted(failed.first()) + QStringLiteral(" couldn't be converted.")
                         : QStringLiteral("%1 files couldn't be converted.").arg(bad),
                QStringLiteral("Show Converter")};
    }
    // Mixed result: e.g. 3 outputs and 1 failure give "3 converted, 1 failed." with the Show in
    // Files action.
    return {QStringLiteral("Conversion finished with errors"),
            QStringLiteral("%1 converted, %2 failed.").arg(done).arg(bad), QStringLiteral("Show in Files")};
}

void ConversionNotices::itemChanged(const QUuid &id)
{
    const std::optional<ConverterModel::Item> item = m_model.item(id);
    if (!item)
        return;
    using State = ConverterModel::Status::State;
    // The contains checks keep a repeated signal for an item in the same state from counting it
    // twice; other states are ignored.
    if (item->status.state == State::done && !m_outputs.contains(item->status.output))
        m_outputs << item->status.output;
    else if (item->status.state == State::failed && !m_failed.contains(item->path))
        m_failed << item->path;
}

// On the next turn: between one file's end and the next one's start the queue
// briefly counts none running, which is no end.
void ConversionNotices::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        queueChanged();
    });
}

void ConversionNotices::queueChanged()
{
    const bool busy = m_model.isBusy();
    // Only a change of the busy state matters; a runningChanged that leaves it as it was does
    // nothing.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        return;
    // Both lists are emptied here whether or not a notification follows, so the next run starts
    // counting from none.
    const QStringList outputs = std::exchange(m_outputs, {});
    const QStringList failed = std::exchange(m_failed, {});
    // Stopped with nothing done, or watched to the end: nothing to tell.
    if ((outputs.isEmpty() && failed.isEmpty()) || (m_hooks.windowInFront && m_hooks.windowInFront()))
        return;
    const Text said = text(outputs, failed);
    // The last output is what Show in Files reveals; when nothing converted it stays empty and act
    // opens the converter instead.
    m_shownOutput = outputs.isEmpty() ? QString() : outputs.last();
    m_notifications.show(kKey, said.title, said.body, said.action);
}

void ConversionNotices::act(const QString &key)
{
    if (key != kKey)
        return;
    // Either hook may be unset, in which case the action does nothing.
    if (!m_shownOutput.isEmpty() && m_hooks.showFile)
        m_hooks.showFile(m_shownOutput);
    else if (m_shownOutput.isEmpty() && m_hooks.showConverter)
        m_hooks.showConverter();
}
