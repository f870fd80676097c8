import QtQuick
import ZentrovaMedia.Player
import QtQuick.Controls.Basic
import ZentrovaMedia.Controls

// The centred overlay: the toast, the preparing card and the failure card, and a
// song's title, artist and album under its cover. It lets every click and scroll
// through to the stage.
Item {
    id: overlay
    required property MediaPlayerModel model
    // Where the cover's square ends, in this item: the song's card goes below it.
    property real coverBottom: height / 2
    // The room the song's card takes below the cover.
    readonly property real songSpace: songCard.visible ? songCard.height + 14 : 0

    Column {
        anchors.centerIn: parent
        spacing: 12

        HomeGlass {
            objectName: "toast"
            radius: 14
            anchors.horizontalCenter: parent.horizontalCenter
            visible: opacity > 0
            opacity: overlay.model.toast.length > 0 ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
            width: toastText.implicitWidth + 32
            height: toastText.implicitHeight + 18
            Text {
                id: toastText
                objectName: "toastText"
                anchors.centerIn: parent
                text: overlay.model.toast
                color: Look.text
                font.pixelSize: Look.titleSize
                font.weight: Font.DemiBold
            }
        }

        HomeGlass {
            objectName: "preparingCard"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: overlay.model.card === MediaPlayerModel.Preparing
            width: preparingColumn.implicitWidth + 44
            height: preparingColumn.implicitHeight + 44
            Column {
                id: preparingColumn
                anchors.centerIn: parent
                spacing: 10
                BusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: parent.parent.visible
                    implicitWidth: 32
                    implicitHeight: 32
                }
                Text {
                    objectName: "preparingText"
                    text: overlay.model.preparing
                    color: Look.text
                    font.pixelSize: 14
                    font.weight: Font.Medium
                }
            }
        }

        HomeGlass {
            objectName: "failureCard"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: overlay.model.card === MediaPlayerModel.Failure
            width: failureColumn.width + 44
            height: failureColumn.implicitHeight + 44
            Column {
                id: failureColumn
                anchors.centerIn: parent
                width: Math.min(380, Math.max(failureText.implicitWidth, nextHint.implicitWidth))
                spacing: 10
                SymbolImage {
                    anchors.horizontalCenter: parent.horizontalCenter
                    symbol: "exclamationmark.triangle.fill"
                    tint: Look.star
                    size: 28
                }
                Text {
                    id: failureText
                    objectName: "failureText"
                    width: parent.width
                    text: overlay.model.failed
                    color: Look.text
                    font.pixelSize: 14
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                }
                Text {
                    id: nextHint
                    objectName: "failureHint"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: overlay.model.index + 1 < overlay.model.count  // a next file to go to
                    text: "Press → for the next file."
                    color: Look.secondaryText
                    font.pixelSize: Look.bodySize
                }
            }
        }
    }

    HomeGlass {
        id: songCard
        objectName: "songCard"
        radius: 14
        visible: overlay.model.kind === MediaPlayerModel.Audio && overlay.model.card === MediaPlayerModel.None
                 && overlay.model.songTitle.length > 0
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.min(overlay.coverBottom + 14, overlay.height - height - 8)
        width: songColumn.width + 36
        height: songColumn.implicitHeight + 20
        Column {
            id: songColumn
            anchors.centerIn: parent
            width: Math.min(overlay.width - 80, 460, Math.max(songTitle.implicitWidth, songArtist.implicitWidth,
                                                                songAlbum.implicitWidth))
            spacing: 2
            Text {
                id: songTitle
                objectName: "songTitle"
                width: parent.width
                text: overlay.model.songTitle
                color: Look.text
                font.pixelSize: Look.titleSize
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignHCenter
            }
            Text {
                id: songArtist
                objectName: "songArtist"
                width: parent.width
                visible: text.length > 0
                text: overlay.model.songArtist
                color: Look.text
                font.pixelSize: 13
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignHCenter
            }
            Text {
                id: songAlbum
                objectName: "songAlbum"
                width: parent.width
                visible: text.length > 0
                text: overlay.model.songAlbum
                color: Look.secondaryText
                font.pixelSize: Look.bodySize
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }
}
