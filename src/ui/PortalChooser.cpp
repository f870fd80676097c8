/*
 * Puts the portal's chooser behind two QML calls. Both build the same question from the title, the
 * accept label and the start folder as a local path, and differ only in the first of its two
 * flags. The portal's chosen and unavailable signals are passed straight on.
 */
#include "PortalChooser.h"

#include "platform/PortalFileChooser.h"

PortalChooser::PortalChooser(QObject *parent) : QObject(parent), m_portal(new PortalFileChooser(this))
{
    connect(m_portal, &PortalFileChooser::chosen, this, &PortalChooser::chosen);
    connect(m_portal, &PortalFileChooser::unavailable, this, &PortalChooser::unavailable);
}

void PortalChooser::chooseFolders(const QString &title, const QString &acceptLabel, const QUrl &startFolder)
{
    m_portal->open({title, acceptLabel, startFolder.toLocalFile(), true, true});
}

void PortalChooser::chooseFiles(const QString &title, const QString &acceptLabel, const QUrl &startFolder)
{
    m_portal->open({title, acceptLabel, startFolder.toLocalFile(), false, true});
}
