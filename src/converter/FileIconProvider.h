#pragma once

#include <QQuickImageProvider>

// The icon theme's picture for a file's type, as the file manager shows it: QML asks
// for "image://fileicon/<icon name>/<generic icon name>".
class FileIconProvider : public QQuickImageProvider
{
public:
    static constexpr const char *name = "fileicon";

    FileIconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

    // The source for `path`'s type; empty when the theme has no icon for it.
    static QString source(const QString &path);

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
