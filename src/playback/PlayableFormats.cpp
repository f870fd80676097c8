#include <gst/gst.h>

#include "platform/GOwned.h"
#include "playback/GStreamer.h"
#include "playback/PlayableFormats.h"

#include <QMimeDatabase>
#include <QSet>

#include <vector>

namespace {

using Caps = GOwned<GstCaps, gst_caps_unref>;
using FactoryList = GOwned<GList, gst_plugin_feature_list_free>;

// The extension and its kin: the type finders do not list every name a format goes
// by ("m2ts" for "ts", "opus" for Ogg), the desktop's type database does.
QSet<QString> namesFor(const QString &extension)
{
    QSet<QString> names {extension};
    QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    if (type.isDefault())
        return names;
    QStringList kinds {type.name()};
    kinds += type.parentMimeTypes();
    for (const QString &kind : std::as_const(kinds)) {
        const QMimeType related = db.mimeTypeForName(kind);
        // Only container and media kinds: every file is an octet stream.
        if (related.name().startsWith(u"video/") || related.name().startsWith(u"audio/"))
            for (const QString &suffix : related.suffixes())
                names.insert(suffix.toLower());
    }
    return names;
}

// What the type finders that claim one of `names` say such a file holds.
std::vector<Caps> capsFor(const QSet<QString> &names)
{
    std::vector<Caps> found;
    FactoryList finders(gst_type_find_factory_get_list());
    for (GList *item = finders.get(); item; item = item->next) {
        auto *finder = GST_TYPE_FIND_FACTORY(item->data);
        const gchar *const *extensions = gst_type_find_factory_get_extensions(finder);
        GstCaps *caps = gst_type_find_factory_get_caps(finder);
        if (!extensions || !caps)
            continue;
        for (; *extensions; ++extensions) {
            if (names.contains(QString::fromUtf8(*extensions).toLower())) {
                found.emplace_back(gst_caps_ref(caps));
                break;
            }
        }
    }
    return found;
}

bool accepted(GList *elements, GstCaps *caps)
{
    FactoryList takers(gst_element_factory_list_filter(elements, caps, GST_PAD_SINK, FALSE));
    return takers != nullptr;
}

}  // namespace

QStringList PlayableFormats::unplayable(const QStringList &extensions)
{
    GStreamer::initialise();
    FactoryList elements(gst_element_factory_list_get_elements(
        GST_ELEMENT_FACTORY_TYPE_DEMUXER | GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_MARGINAL));
    QStringList result;
    for (const QString &extension : extensions) {
        bool playable = false;
        for (const Caps &caps : capsFor(namesFor(extension)))
            playable = playable || accepted(elements.get(), caps.get());
        if (!playable)
            result << extension;
    }
    return result;
}
