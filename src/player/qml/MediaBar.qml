pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZentrovaMedia.Player
import ZentrovaMedia.Controls

// The floating control bar. Drag it anywhere; double-click the grip to put it back.
HomeGlass {
    id: barCard
    required property MediaPlayerModel model
    required property MediaPlayerController controller
    required property ControlBarPlacement bar
    // Scroll events over the bar go to the stage (seeking, or a picture's own handling).
    signal wheelOverBar(var wheel)

    readonly property bool media: model.kind !== MediaPlayerModel.Image
    readonly property bool picture: model.kind === MediaPlayerModel.Image
    readonly property real maxVolume: model.effectsAvailable ? PlayerViewText.maxBoost : 1

    radius: 16
    implicitHeight: 40
    opacity: model.controlsVisible ? 1 : 0
    enabled: model.controlsVisible
    transform: Translate { y: barCard.model.controlsVisible ? 0 : 10 }
    Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }

    function act(f) { f(); barCard.controller.refocus() }
    // Where `t` sits along the position slider, 0 to 1.
    function fractionOf(t) { return barCard.model.duration > 0 ? t / barCard.model.duration : 0 }

    // Drags anywhere on the bar move it (after 4 points), in screen coordinates.
    MouseArea {
        id: dragArea
        anchors.fill: parent
        property point start
        property bool moving: false
        onPressed: (mouse) => { start = mapToGlobal(mouse.x, mouse.y); moving = false }
        onPositionChanged: (mouse) => {
            const p = mapToGlobal(mouse.x, mouse.y)
            const dx = p.x - start.x, dy = p.y - start.y
            if (!moving && Math.sqrt(dx * dx + dy * dy) >= 4)
                moving = true
            if (moving)
                barCard.bar.dragBy(dx, dy)
        }
        onReleased: { if (moving) { barCard.bar.endDrag(); barCard.controller.refocus() } moving = false }
        onWheel: (wheel) => barCard.wheelOverBar(wheel)
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 5
        anchors.rightMargin: 10
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        spacing: 6

        Item {
            objectName: "grip"
            implicitWidth: 14
            implicitHeight: 32
            Accessible.role: Accessible.Grip
            Accessible.name: "Move the controls"
            Rectangle {
                anchors.centerIn: parent
                width: 3; height: 16; radius: 1.5
                color: Look.wash(0.55 * 0.6)
            }
            MouseArea {
                id: gripArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.OpenHandCursor
                property point start
                property bool moving: false
                onPressed: (mouse) => { start = mapToGlobal(mouse.x, mouse.y); moving = false }
                onPositionChanged: (mouse) => {
                    const p = mapToGlobal(mouse.x, mouse.y)
                    const dx = p.x - start.x, dy = p.y - start.y
                    if (!moving && Math.sqrt(dx * dx + dy * dy) >= 4)
                        moving = true
                    if (moving)
                        barCard.bar.dragBy(dx, dy)
                }
                onReleased: { if (moving) { barCard.bar.endDrag(); barCard.controller.refocus() } moving = false }
                onDoubleClicked: { barCard.bar.reset(); barCard.controller.refocus() }
            }
            ToolTip.visible: gripArea.containsMouse && !gripArea.pressed && gripArea.enabled
            ToolTip.delay: 700
            ToolTip.text: "Drag to move the controls · double-click to put them back"
        }

        BarButton {
            objectName: "back"
            visible: barCard.media
            symbol: PlayerViewText.skipSymbol(false, barCard.controller.skipLength)
            help: PlayerViewText.skipTooltip(false, barCard.controller.skipLength)
            onActivated: barCard.act(() => barCard.controller.seekBy(-barCard.controller.longSkip()))
        }
        BarButton {
            objectName: "playPause"
            visible: barCard.media
            symbol: PlayerViewText.playSymbol(barCard.model.playing)
            size: 17
            help: "Play / pause (Space, K)"
            name: barCard.model.playing ? "Pause" : "Play"
            onActivated: barCard.act(() => barCard.controller.togglePlay())
        }
        BarButton {
            objectName: "forward"
            visible: barCard.media
            symbol: PlayerViewText.skipSymbol(true, barCard.controller.skipLength)
            help: PlayerViewText.skipTooltip(true, barCard.controller.skipLength)
            onActivated: barCard.act(() => barCard.controller.seekBy(barCard.controller.longSkip()))
        }
        Text {
            objectName: "elapsed"
            visible: barCard.media
            text: PlayerViewText.clock(barCard.model.current)
            color: Look.secondaryText
            font.pixelSize: Look.bodySize
            font.weight: Font.Medium
        }
        SlimSlider {
            id: position
            objectName: "position"
            visible: barCard.media
            Accessible.name: "Position"
            Layout.fillWidth: true
            Layout.minimumWidth: 70
            from: 0
            to: Math.max(barCard.model.duration, 1)
            value: barCard.model.current
            onMoved: barCard.controller.scrub(value)
            onPressedChanged: {
                if (pressed) {
                    barCard.controller.beginScrub()
                } else {
                    barCard.controller.endScrub()
                    barCard.controller.refocus()
                }
            }

            // The time under the pointer, or the knob's while it is dragged.
            readonly property real pointedTime: pressed ? value
                : from + Math.max(0, Math.min(1, (seekHover.point.position.x - leftPadding) / availableWidth)) * (to - from)
            readonly property bool previewing: barCard.controller.preview.enabled
                && barCard.model.duration > 0 && (seekHover.hovered || pressed)
            onPointedTimeChanged: if (previewing) barCard.controller.preview.hover(pointedTime)
            onPreviewingChanged: previewing ? barCard.controller.preview.hover(pointedTime)
                                            : barCard.controller.preview.leave()
            HoverHandler { id: seekHover }

            SeekPreviewPopup {
                objectName: "seekPreview"
                preview: barCard.controller.preview
                visible: position.previewing
                // Centred on the pointer, kept over the bar, above the glass.
                x: Math.max(-position.x + 8, Math.min(barCard.width - position.x - width - 8,
                    position.leftPadding + barCard.fractionOf(position.pointedTime) * position.availableWidth
                    - width / 2))
                y: -height - 16
            }
        }
        Text {
            objectName: "remaining"
            visible: barCard.media
            text: PlayerViewText.remaining(barCard.model.current, barCard.model.duration)
            color: Look.secondaryText
            font.pixelSize: Look.bodySize
            font.weight: Font.Medium
        }
        Item {
            objectName: "speed"
            visible: barCard.media
            implicitWidth: speedLabel.implicitWidth + 6
            implicitHeight: 32
            activeFocusOnTab: true
            Accessible.role: Accessible.ButtonMenu
            Accessible.name: "Speed " + speedLabel.text
            Accessible.onPressAction: speedMenu.popup(this, 0, -speedMenu.implicitHeight)
            Keys.onSpacePressed: speedMenu.popup(this, 0, -speedMenu.implicitHeight)
            Keys.onReturnPressed: speedMenu.popup(this, 0, -speedMenu.implicitHeight)
            FocusRing {}
            Text {
                id: speedLabel
                objectName: "speedLabel"
                anchors.centerIn: parent
                text: PlayerViewText.rateLabel(barCard.model.rate)
                color: Look.text
                font.pixelSize: Look.bodySize
                font.weight: Font.DemiBold
            }
            MouseArea {
                id: speedArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: speedMenu.popup(parent, 0, -speedMenu.implicitHeight)
            }
            ToolTip.visible: speedArea.containsMouse && speedArea.enabled && !speedMenu.visible
            ToolTip.delay: 700
            ToolTip.text: "Speed (< >)"
            LookMenu {
                id: speedMenu
                objectName: "speedMenu"
                Repeater {
                    model: PlayerViewText.rates
                    AppMenuItem {
                        required property real modelData
                        text: PlayerViewText.rateMenuItem(modelData)
                        onTriggered: barCard.act(() => barCard.controller.setRate(modelData))
                    }
                }
            }
        }
        BarButton {
            objectName: "mute"
            visible: barCard.media
            symbol: PlayerViewText.muteSymbol(barCard.model.muted, barCard.model.volume)
            help: "Mute (M) · volume goes up to 200 %"
            name: barCard.model.muted ? "Unmute" : "Mute"
            onActivated: barCard.act(() => barCard.controller.toggleMute())
        }
        SlimSlider {
            id: volume
            objectName: "volume"
            visible: barCard.media
            Accessible.name: "Volume"
            Layout.preferredWidth: 66
            from: 0
            to: barCard.maxVolume
            value: barCard.model.muted ? 0 : barCard.model.volume
            onMoved: barCard.controller.setVolume(value, false)
            onPressedChanged: if (!pressed) barCard.controller.refocus()
            hoverEnabled: true
            ToolTip.visible: hovered && enabled
            ToolTip.delay: 700
            ToolTip.text: PlayerViewText.volumeHelp(barCard.model.volume)
        }
        BarButton {
            objectName: "slideshow"
            visible: barCard.picture
            symbol: PlayerViewText.playSymbol(barCard.model.slideshow)
            size: 16
            help: "Slideshow (Space)"
            onActivated: barCard.act(() => barCard.controller.togglePlay())
        }
        Item {
            visible: barCard.picture
            Layout.fillWidth: true
            Layout.minimumWidth: 4
        }
        Item {
            objectName: "zoomLevel"
            visible: barCard.model.zoom > 1.01
            implicitWidth: zoomText.implicitWidth + 8
            implicitHeight: 32
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: "Reset zoom " + zoomText.text
            Accessible.onPressAction: barCard.act(() => barCard.controller.resetZoom())
            Keys.onSpacePressed: barCard.act(() => barCard.controller.resetZoom())
            FocusRing {}
            Text {
                id: zoomText
                anchors.centerIn: parent
                text: PlayerViewText.zoomLabel(barCard.model.zoom)
                color: Look.text
                font.pixelSize: Look.smallSize
                font.weight: Font.DemiBold
            }
            MouseArea {
                id: zoomArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: barCard.act(() => barCard.controller.resetZoom())
            }
            ToolTip.visible: zoomArea.containsMouse && zoomArea.enabled
            ToolTip.delay: 700
            ToolTip.text: "Reset zoom (0)"
        }
        BarButton {
            objectName: "rotate"
            visible: barCard.picture
            symbol: "rotate.right"
            help: "Rotate (R, ⇧R)"
            onActivated: barCard.act(() => barCard.controller.setRotation(barCard.model.rotation + 90))
        }
        BarButton {
            id: tracksButton
            objectName: "tracks"
            visible: barCard.media && barCard.controller.tracks.hasChoices
            symbol: "captions.bubble"
            help: "Subtitles and audio"
            showsTip: !tracksMenu.visible
            onActivated: tracksMenu.popup(tracksButton, 0, -tracksMenu.implicitHeight)
            TracksMenu {
                id: tracksMenu
                objectName: "tracksMenu"
                rows: barCard.controller.tracks.menuRows
                onClosed: barCard.controller.refocus()
            }
        }
        BarButton {
            id: adjustButton
            objectName: "adjust"
            visible: barCard.media
            symbol: "slider.horizontal.3"
            help: "Speed, volume boost, equalizer, rotate"
            showsTip: !barCard.model.showAdjust
            onActivated: barCard.model.showAdjust = !barCard.model.showAdjust

            // Made the first time it is asked for, then kept: its sliders are a fair part
            // of the bar's build, which the first picture waits for. From its own file: a
            // Loader of this version cannot make an inline component of a bound file.
            Loader {
                id: adjustLoader
                // The popup's parent: a press on the button is not a press outside it.
                anchors.fill: parent
                active: barCard.model.showAdjust  // until made, then kept
                onLoaded: active = true
                Component.onCompleted: setSource(Qt.resolvedUrl("MediaAdjustPopup.qml"), {
                    model: barCard.model, controller: barCard.controller, button: adjustButton })
            }
        }
        BarButton {
            objectName: "fullScreen"
            symbol: PlayerViewText.fullScreenSymbol(barCard.model.fullScreen)
            help: "Full screen (F, double-click)"
            onActivated: barCard.act(() => barCard.controller.toggleFullScreen())
        }
    }
}
