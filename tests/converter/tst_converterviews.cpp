// The converter window's views under Qt Quick Test (tests/converter/qml): each test
// builds the window's content on a real queue of its own, fed with files ffmpeg
// makes here, and watches the queue move through its states.
#include "converter/ConverterController.h"
#include "converter/ConverterModel.h"
#include "core/Preferences.h"
#include "support/TestSupport.h"
#include "ui/AppCommands.h"
#include "ui/Appearance.h"
#include "ui/QmlWindows.h"

#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

void qml_register_types_ZentrovaMedia_Converter();

namespace {

// Records what the views asked of the desktop instead of opening anything.
class RecordingDesktop : public ConverterDesktop
{
public:
    void open(const QString &path) override { calls << QStringLiteral("open:") + QFileInfo(path).fileName(); }
    void showItem(const QString &path) override { calls << QStringLiteral("show:") + QFileInfo(path).fileName(); }
    QStringList calls;
};

}  // namespace

class ViewFixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList desktopCalls READ desktopCalls)

public:
    ViewFixture() { makeMedia(); }

    QStringList desktopCalls() const { return m_desktop.calls; }

    // A fresh queue and its controller; formats as `choices` ({kind: target id}).
    Q_INVOKABLE ConverterController *controller(const QVariantMap &choices = {})
    {
        auto *model = new ConverterModel(Preferences::media(), this);
        for (auto it = choices.cbegin(); it != choices.cend(); ++it)
            model->setChoice(it.value().toString(), *ConvertKind::fromRawValue(it.key()));
        auto *made = new ConverterController(*model, m_desktop, model);
        QQmlEngine::setObjectOwnership(made, QQmlEngine::CppOwnership);
        return made;
    }

    Q_INVOKABLE AppCommands *commands() const
    {
        // A static: the engine must not take it.
        QQmlEngine::setObjectOwnership(&AppCommands::shared(), QQmlEngine::CppOwnership);
        return &AppCommands::shared();
    }

    // The fixtures by name, as file URLs (what a drop carries).
    Q_INVOKABLE QList<QUrl> urls(const QStringList &names) const
    {
        QList<QUrl> result;
        for (const QString &name : names)
            result << QUrl::fromLocalFile(m_dir.filePath(name));
        return result;
    }

    // Light or dark, as the desktop would ask.
    Q_INVOKABLE void setDark(bool dark)
    {
        Appearance::shared().setWish(dark ? Appearance::Wish::dark : Appearance::Wish::light);
    }
    // Where a screenshot NAME goes to be looked at: $ZM_SHOTS/NAME.png; empty when unset.
    Q_INVOKABLE QString shotPath(const QString &name) const
    {
        const QString folder = qEnvironmentVariable("ZM_SHOTS");
        if (folder.isEmpty() || !QDir().mkpath(folder))
            return {};
        return folder + QLatin1Char('/') + name + QStringLiteral(".png");
    }
    Q_INVOKABLE void setFolder(ConverterController *controller, const QString &name)
    {
        controller->model().setFolder(name.isEmpty() ? std::nullopt : std::optional(m_dir.filePath(name)));
    }

private:
    void makeMedia()
    {
        using TestSupport::makeMedia;
        const auto make = [this](const QString &name, const QStringList &args) {
            if (makeMedia(m_dir.filePath(name), args).isEmpty())
                qFatal("ffmpeg could not make %s", qPrintable(name));
        };
        // Its picture takes far more room than its sound.
        make("clip.mp4",
             {"-f", "lavfi", "-i", "testsrc=d=2:s=640x480:r=25", "-f", "lavfi", "-i", "sine=d=2", "-c:v", "libx264",
              "-preset", "ultrafast", "-c:a", "aac", "-shortest"});
        make("silent.mp4",
             {"-f", "lavfi", "-i", "testsrc=d=2:s=160x120:r=25", "-c:v", "libx264", "-preset", "ultrafast"});
        // Long and large enough to be seen converting, slow enough to be stopped.
        make("long.mkv",
             {"-f", "lavfi", "-i", "testsrc=d=60:s=640x480:r=25", "-c:v", "libx264", "-preset", "ultrafast"});
        make("song.wav", {"-f", "lavfi", "-i", "sine=d=3"});
        make("a.png", {"-f", "lavfi", "-i", "testsrc=s=64x48", "-frames:v", "1"});
        make("b.png", {"-f", "lavfi", "-i", "testsrc=s=64x48", "-frames:v", "1"});
        writeFile("notes.txt", "Notes\n\nA few lines of plain text.\n");
        writeFile("page.pdf", onePagePdf());
        QFile damaged(m_dir.filePath("damaged.mp3"));
        if (!damaged.open(QIODevice::WriteOnly))
            qFatal("no fixture folder");
        damaged.write(QByteArray(4096, 'x'));
        damaged.close();
        // Bytes of no kind: neither media nor text.
        QFile junk(m_dir.filePath("junk.bin"));
        if (junk.open(QIODevice::WriteOnly)) {
            for (int i = 0; i < 4096; ++i)
                junk.putChar(char((i * 7919) % 256));
        }
        QDir(m_dir.path()).mkdir(QStringLiteral("out"));
    }

    void writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("could not write %s", qPrintable(name));
    }

    // The smallest PDF a reader takes: one page of text, with its cross-reference table.
    static QByteArray onePagePdf()
    {
        const QByteArray text = "BT /F1 24 Tf 72 720 Td (A page) Tj ET";
        const QList<QByteArray> objects {
            "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R "
            ">> >> >>",
            "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
        QByteArray out = "%PDF-1.4\n";
        QList<qsizetype> offsets;
        for (qsizetype i = 0; i < objects.size(); ++i) {
            offsets << out.size();
            out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
        }
        const qsizetype xref = out.size();
        out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
        for (const qsizetype offset : offsets)
            out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
        out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
            + QByteArray::number(xref) + "\n%%EOF\n";
        return out;
    }

    QTemporaryDir m_dir;
    RecordingDesktop m_desktop;
};

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        qml_register_types_ZentrovaMedia_Converter();
        m_fixture = std::make_unique<ViewFixture>();
        qmlRegisterSingletonInstance("ConverterViewsFixture", 1, 0, "Fixture", m_fixture.get());
    }
    void qmlEngineAvailable(QQmlEngine *engine) { QmlWindows::prepare(*engine); }

private:
    std::unique_ptr<ViewFixture> m_fixture;
};

int main(int argc, char **argv)
{
    qputenv("QT_QUICK_BACKEND", "software");
    TestSupport::TempHome home;
    const QByteArray dir = qgetenv("ZM_SOURCE_DIR") + "/tests/converter/qml";
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "converterviews", dir.constData(), &setup);
}

#include "tst_converterviews.moc"
