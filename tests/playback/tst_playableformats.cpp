// Which formats the installed GStreamer opens directly, asked of the real registry.
#include "playback/PlayableFormats.h"

#include <gst/gst.h>

#include <QTest>

namespace {

// Lowers an element below what playback picks, as a system without it would be.
void demote(const char *name)
{
    GstPluginFeature *feature = gst_registry_lookup_feature(gst_registry_get(), name);
    QVERIFY2(feature, name);
    gst_plugin_feature_set_rank(feature, GST_RANK_NONE);
    gst_object_unref(feature);
}

}  // namespace

class TestPlayableFormats : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { gst_init(nullptr, nullptr); }

    // With Debian's base, good, bad and libav plugins (what the project installs),
    // nearly every container opens directly; ASF has no demuxer there.
    void installedPlugins_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("opens");
        for (const char *ext : {"mkv", "webm", "mka", "avi", "ogg", "ogv", "oga", "opus", "ts", "m2ts", "mts", "flv",
                                "mxf", "vob", "wv", "ape", "tta", "dts"})
            QTest::newRow(ext) << QString::fromLatin1(ext) << true;
        for (const char *ext : {"asf", "wmv", "wma"})
            QTest::newRow(ext) << QString::fromLatin1(ext) << false;
    }

    void installedPlugins()
    {
        QFETCH(QString, extension);
        QFETCH(bool, opens);
        QCOMPARE(PlayableFormats::unplayable({extension}).isEmpty(), opens);
    }

    void unknownExtensionsAreUnplayable()
    {
        const QStringList odd {"zzz", "notaformat"};
        QCOMPARE(PlayableFormats::unplayable(odd), odd);
    }

    void keepsTheOrderGiven()
    {
        const QStringList asked {"zzz", "mkv", "aaa"};
        QCOMPARE(PlayableFormats::unplayable(asked), (QStringList {"zzz", "aaa"}));
    }

    // Last: it changes the process's registry. Without the Matroska demuxers,
    // MKV, WebM and MKA need conversion and the rest still open.
    void aDemotedDemuxerMakesItsFormatsUnplayable()
    {
        demote("matroskademux");
        if (gst_registry_lookup_feature(gst_registry_get(), "avdemux_matroska"))
            demote("avdemux_matroska");
        QCOMPARE(PlayableFormats::unplayable({"mkv", "webm", "mka", "avi", "ogg"}),
                 (QStringList {"mkv", "webm", "mka"}));
    }
};

QTEST_GUILESS_MAIN(TestPlayableFormats)
#include "tst_playableformats.moc"
