#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

// The library's view of the saved network servers: those mounted now, in saved
// order. The network shares sit beside the library, so the wiring code sets the real
// one; until then there are none.
class LibraryShares : public QObject
{
    Q_OBJECT

public:
    struct Share
    {
        QString serverID;
        QString name;  // the server's display name, the library's title for it
        QString symbol;  // its kind's symbol
        QUrl mountUrl;  // the mounted folder
        friend bool operator==(const Share &, const Share &) = default;
    };

    virtual QList<Share> mounted() const = 0;

    // Never null: no shares until set() is called.
    static LibraryShares &current();
    // Not owned; null restores the default. Set before the first library window.
    static void set(LibraryShares *shares);

signals:
    // A share was mounted or unmounted, or a server renamed.
    void changed();
};
