#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// The library's view of the saved network servers: those mounted now, in saved
// order. The network shares sit beside the library, so the wiring code sets the real
// one; until then there are none.
class LibraryShares
{
public:
    struct Share
    {
        QString serverID;
        QString name;  // the server's display name, the library's title for it
        QUrl mountUrl;  // the mounted folder
        friend bool operator==(const Share &, const Share &) = default;
    };

    virtual ~LibraryShares() = default;
    virtual QList<Share> mounted() const = 0;

    // Never null: no shares until set() is called.
    static LibraryShares &current();
    // Not owned; null restores the default.
    static void set(LibraryShares *shares);
};
