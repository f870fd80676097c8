#pragma once

#include "media/MediaOrigin.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class Preferences;

// What the user said about items and folders: ratings, hidden items and private
// folders. Ratings and hidden items are stored as JSON data values, private folders
// as key prefixes ending in "/". Whether private folders are open right now is the
// PrivateFolderLock's. Main thread only.
class MediaMarks : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("One store per process")
    Q_PROPERTY(QStringList privateFolders READ privateFolders NOTIFY privateFoldersChanged)

public:
    struct Mark
    {
        QString key;
        QString name;
        QString kind;
        MediaOrigin origin;
        QDateTime date = QDateTime::currentDateTimeUtc();

        QJsonObject toJson() const;
        static std::optional<Mark> fromJson(const QJsonValue &json);
        friend bool operator==(const Mark &, const Mark &) = default;
    };

    enum class Rating { notForMe = -1, like = 1, love = 2 };
    Q_ENUM(Rating)
    static QList<Rating> allRatings();
    static std::optional<Rating> rating(int rawValue);
    static QString title(Rating rating);
    static QString symbol(Rating rating);

    struct Rated
    {
        Mark mark;
        Rating rating = Rating::like;
        friend bool operator==(const Rated &, const Rated &) = default;
    };

    static constexpr auto ratingsKey = "fx.library.ratings";
    static constexpr auto hiddenKey = "fx.library.hidden";
    static constexpr auto privateKey = "fx.library.private";

    // Reads the store at once and again whenever the application becomes active
    // or the store takes in another process's values.
    explicit MediaMarks(Preferences &preferences, QObject *parent = nullptr);
    ~MediaMarks() override;

    // Over Preferences::media().
    static MediaMarks &shared();

    const QHash<QString, Rated> &ratings() const { return m_ratings; }
    const QHash<QString, Mark> &hidden() const { return m_hidden; }
    QStringList privateFolders() const { return m_private; }

    std::optional<Rating> rating(const QString &key) const;
    // Choosing the rating that is already set clears it; none clears it too.
    void rate(Mark mark, std::optional<Rating> rating);
    // Liked and loved items that may show on Home: loved first, then newest rating.
    QList<Rated> favorites() const;

    bool isHidden(const QString &key) const;
    void setHidden(const Mark &mark, bool hide);
    // Many at once, saved once (Unhide All).
    void setHidden(const QList<Mark> &marks, bool hide);

    // Whether a key or folder prefix lies inside a private folder. A prefix covers
    // whole path components only: "/m/Private/" never covers "/m/Private2/x".
    bool isPrivate(const QString &keyOrPrefix) const;
    void setPrivate(const QString &prefix, bool isPrivate);
    bool excludedFromHome(const QString &key) const { return isHidden(key) || isPrivate(key); }

    // Re-reads the three stored values; properties change only where they differ.
    void reload();

signals:
    void ratingsChanged();
    void hiddenChanged();
    void privateFoldersChanged();
    // After every save, synchronously, and after a reload that changed anything.
    void changed();

private:
    void save();

    Preferences &m_preferences;
    QHash<QString, Rated> m_ratings;
    QHash<QString, Mark> m_hidden;
    QStringList m_private;
    bool m_saving = false;
};

Q_DECLARE_METATYPE(MediaMarks::Mark)
