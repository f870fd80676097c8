#include "platform/PortalFileChooser.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString chooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
// The call itself returns as soon as the portal has taken the question; the time
// covers starting the portal on demand.
constexpr int answerWithinMs = 10000;

// The portal's filter: a name and (kind, pattern) rules, kind 0 being a glob.
struct Rule {
    uint kind = 0;
    QString pattern;
};
using Rules = QList<Rule>;
struct NamedRules {
    QString name;
    Rules rules;
};
using Filters = QList<NamedRules>;

QDBusArgument &operator<<(QDBusArgument &out, const Rule &rule)
{
    out.beginStructure();
    out << rule.kind << rule.pattern;
    out.endStructure();
    return out;
}
const QDBusArgument &operator>>(const QDBusArgument &in, Rule &rule)
{
    in.beginStructure();
    in >> rule.kind >> rule.pattern;
    in.endStructure();
    return in;
}
QDBusArgument &operator<<(QDBusArgument &out, const NamedRules &filter)
{
    out.beginStructure();
    out << filter.name << filter.rules;
    out.endStructure();
    return out;
}
const QDBusArgument &operator>>(const QDBusArgument &in, NamedRules &filter)
{
    in.beginStructure();
    in >> filter.name >> filter.rules;
    in.endStructure();
    return in;
}

}  // namespace

Q_DECLARE_METATYPE(Rule)
Q_DECLARE_METATYPE(NamedRules)

PortalFileChooser::PortalFileChooser(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    static const bool registered = [] {
        qDBusRegisterMetaType<Rule>();
        qDBusRegisterMetaType<Rules>();
        qDBusRegisterMetaType<NamedRules>();
        qDBusRegisterMetaType<Filters>();
        return true;
    }();
    Q_UNUSED(registered);
}

void PortalFileChooser::open(const Question &question)
{
    if (busy())
        return;
    if (!m_bus.isConnected()) {
        emit unavailable(QStringLiteral("no session bus"));
        return;
    }
    // Listen where the portal will answer before asking, so no answer is missed.
    const QString token = QStringLiteral("zm%1").arg(++m_asked);
    QString sender = m_bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    follow(path + QStringLiteral("/request/") + sender + QLatin1Char('/') + token);

    QVariantMap options{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("modal"), true},
                        {QStringLiteral("multiple"), question.multiple},
                        {QStringLiteral("directory"), question.directory}};
    if (!question.acceptLabel.isEmpty())
        options.insert(QStringLiteral("accept_label"), question.acceptLabel);
    if (!question.folder.isEmpty())
        options.insert(QStringLiteral("current_folder"), question.folder.toUtf8().append('\0'));
    if (!question.filters.isEmpty()) {
        Filters filters;
        for (const Filter &filter : question.filters) {
            NamedRules named{filter.name, {}};
            for (const QString &pattern : filter.patterns)
                named.rules.append(Rule{0, pattern});
            filters.append(named);
        }
        options.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, chooserInterface, QStringLiteral("OpenFile"));
    call << question.parentWindow << question.title << options;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, answerWithinMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *done) {
        done->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *done;
        if (reply.isError()) {
            forget();
            emit unavailable(reply.error().message());
            return;
        }
        // Older portals answer on a path of their own choosing.
        if (reply.value().path() != m_handle && busy())
            follow(reply.value().path());
    });
}

void PortalFileChooser::follow(const QString &handle)
{
    forget();
    m_handle = handle;
    m_bus.connect(service, m_handle, requestInterface, QStringLiteral("Response"), this,
                  SLOT(onResponse(QDBusMessage)));
}

void PortalFileChooser::forget()
{
    if (m_handle.isEmpty())
        return;
    m_bus.disconnect(service, m_handle, requestInterface, QStringLiteral("Response"), this,
                     SLOT(onResponse(QDBusMessage)));
    m_handle.clear();
}

void PortalFileChooser::onResponse(const QDBusMessage &message)
{
    if (message.path() != m_handle)
        return;
    forget();
    const QVariantList args = message.arguments();
    const uint response = args.value(0).toUInt();
    const auto results = args.size() > 1 ? qdbus_cast<QVariantMap>(args[1]) : QVariantMap();
    if (response == 1) {
        emit cancelled();
        return;
    }
    if (response != 0) {
        emit unavailable(QStringLiteral("the chooser ended without an answer"));
        return;
    }
    QList<QUrl> urls;
    for (const QString &uri : results.value(QStringLiteral("uris")).toStringList())
        urls.append(QUrl(uri));
    emit chosen(urls);
}
