// A drag source in a process of its own, for dropping files on the converter window
// the way a file manager does: a window that starts a drag of the files named on
// its command line (as text/uri-list) when pressed, and says how the drag goes. It
// stays until it is ended: the target asks it for the data after the drop.
#include <QDrag>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QUrl>

#include <cstdio>

class Source : public QRasterWindow
{
public:
    explicit Source(QList<QUrl> urls) : m_urls(std::move(urls)) {}

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), QColor(40, 90, 160)); }
    void mousePressEvent(QMouseEvent *) override
    {
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        data->setUrls(m_urls);
        drag->setMimeData(data);
        // The script waits for these before moving and releasing: on a busy machine
        // the drag may start, or the target answer, later than a fixed pause.
        QObject::connect(drag, &QDrag::actionChanged, [](Qt::DropAction action) {
            std::printf("over %s\n", action == Qt::CopyAction ? "a taker" : "nothing");
            std::fflush(stdout);
        });
        std::printf("dragging\n");
        std::fflush(stdout);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("drop %s\n", action == Qt::CopyAction ? "accepted" : "refused");
        std::fflush(stdout);
    }

private:
    QList<QUrl> m_urls;
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QList<QUrl> urls;
    for (int i = 1; i < argc; ++i)
        urls << QUrl::fromLocalFile(QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath());
    Source source(urls);
    source.setTitle(QStringLiteral("drag source"));
    source.setGeometry(20, 20, 160, 160);
    source.show();
    return app.exec();
}
