import QtQuick
import QtTest
import ZentrovaMedia.Player
import PlayerViewsFixture

// Visible texts and enabled states of the bar, the overlay, the side arrows and the
// adjustment panel for a video, a song, a picture, a failure and a converted stream,
// on real controllers and models (Fixture, tst_playerviews.cpp).
Item {
    id: root
    width: 900
    height: 600

    Component {
        id: barComponent
        MediaBar { width: 640; height: 40 }
    }
    Component {
        id: overlayComponent
        MediaOverlay { anchors.fill: parent }
    }
    Component {
        id: panelComponent
        MediaAdjustPanel {}
    }
    Component {
        id: arrowComponent
        MediaSideArrow {}
    }

    TestCase {
        name: "PlayerViews"
        when: windowShown

        // A controller whose model is in the state `properties` describes.
        function makeController(properties) {
            return Fixture.controller(properties)
        }

        function shown(item, name) {
            const child = findChild(item, name)
            verify(child !== null, "no item " + name)
            return child.visible
        }

        // kind, rows of expectations per item.
        function test_bar_data() {
            return [
                { tag: "video", model: { kind: MediaPlayerModel.Video },
                  shown: ["back", "playPause", "forward", "elapsed", "position", "remaining", "speed",
                          "mute", "volume", "adjust", "fullScreen"],
                  hidden: ["slideshow", "rotate", "zoomLevel"], volumeTo: 2 },
                { tag: "song", model: { kind: MediaPlayerModel.Audio, playing: true },
                  shown: ["back", "playPause", "forward", "elapsed", "position", "remaining", "speed",
                          "mute", "volume", "adjust", "fullScreen"],
                  hidden: ["slideshow", "rotate", "zoomLevel"], volumeTo: 2 },
                { tag: "picture", model: { kind: MediaPlayerModel.Image, zoom: 2.5 },
                  shown: ["slideshow", "rotate", "zoomLevel", "fullScreen"],
                  hidden: ["back", "playPause", "forward", "elapsed", "position", "remaining", "speed",
                           "mute", "volume", "adjust"], volumeTo: 2 },
                { tag: "converted stream", model: { kind: MediaPlayerModel.Video, effectsAvailable: false },
                  shown: ["back", "playPause", "volume", "adjust"],
                  hidden: ["slideshow", "rotate"], volumeTo: 1 },
            ]
        }

        function test_bar(data) {
            const controller = makeController(data.model)
            const bar = createTemporaryObject(barComponent, root, {
                model: controller.model, controller: controller, bar: Fixture.placement() })
            verify(bar)
            for (const name of data.shown)
                verify(shown(bar, name), name + " should show")
            for (const name of data.hidden)
                verify(!shown(bar, name), name + " should not show")
            compare(findChild(bar, "volume").to, data.volumeTo)
        }

        function test_barTexts() {
            const controller = makeController({ current: 65, duration: 600, rate: 1, playing: true })
            const model = controller.model
            const bar = createTemporaryObject(barComponent, root, {
                model: model, controller: controller, bar: Fixture.placement() })
            compare(findChild(bar, "elapsed").text, "1:05")
            compare(findChild(bar, "remaining").text, "\u22128:55")
            compare(findChild(bar, "speedLabel").text, "1×")
            compare(findChild(bar, "playPause").symbol, "pause.fill")
            compare(findChild(bar, "mute").symbol, "speaker.wave.2.fill")
            compare(findChild(bar, "playPause").help, "Play / pause (Space, K)")
            Fixture.set(model, { rate: 1.5, playing: false, volume: 1.5 })
            compare(findChild(bar, "speedLabel").text, "1.5×")
            compare(findChild(bar, "playPause").symbol, "play.fill")
            compare(findChild(bar, "mute").symbol, "speaker.wave.3.fill")
            Fixture.set(model, { muted: true })
            compare(findChild(bar, "mute").symbol, "speaker.slash.fill")
            compare(findChild(bar, "volume").value, 0)
        }

        // Pointing at the seek bar shows the time there (the picture comes with the
        // strip, which these fixture files have none of); leaving hides it.
        function test_seekPreviewFollowsThePointer() {
            const controller = makeController({ current: 65, duration: 600, rate: 1, playing: true })
            const bar = createTemporaryObject(barComponent, root, {
                model: controller.model, controller: controller, bar: Fixture.placement() })
            waitForRendering(bar)
            const slider = findChild(bar, "position")
            const popup = findChild(bar, "seekPreview")
            verify(!popup.visible)
            mouseMove(slider, slider.leftPadding + slider.availableWidth / 4, slider.height / 2)
            tryVerify(() => popup.visible)
            // A quarter of the bar, to the pixel.
            fuzzyCompare(controller.preview.time, 150, 600 / slider.availableWidth + 0.01)
            verify(/^2:(29|30)$/.test(findChild(bar, "seekPreviewTime").text))
            verify(!findChild(bar, "seekPreviewPicture").visible)
            compare(popup.Accessible.name, "Preview at " + findChild(bar, "seekPreviewTime").text)
            mouseMove(bar, bar.width - 4, bar.height / 2)
            tryVerify(() => !popup.visible)
        }

        function test_barClicks() {
            const controller = makeController({ kind: MediaPlayerModel.Image, rotation: 90 })
            const bar = createTemporaryObject(barComponent, root, {
                model: controller.model, controller: controller, bar: Fixture.placement() })
            waitForRendering(bar)
            mouseClick(findChild(bar, "slideshow"))
            verify(controller.model.slideshow)  // play on a picture is the slideshow
            compare(controller.model.toast, "Slideshow on")
            mouseClick(findChild(bar, "rotate"))
            compare(controller.model.rotation, 180)
            mouseClick(findChild(bar, "fullScreen"))
            compare(Fixture.stageCalls(controller), ["setRotation 180 animated", "fullScreen on"])
            mouseClick(findChild(bar, "slideshow"))
            verify(!controller.model.slideshow)
        }

        function test_overlay_data() {
            return [
                { tag: "playing video", model: {}, toast: false, preparing: false, failure: false },
                { tag: "converted stream toast", model: { toast: "Converting as it plays" },
                  toast: true, preparing: false, failure: false, text: ["toastText", "Converting as it plays"] },
                { tag: "preparing", model: { preparing: "Getting this MKV ready…" },
                  toast: false, preparing: true, failure: false, text: ["preparingText", "Getting this MKV ready…"] },
                { tag: "failure in a folder", model: { failed: "Zentrova Media can't play this file. (AVI couldn't be read.)", preparing: "x" },
                  toast: false, preparing: false, failure: true, hint: true,
                  text: ["failureText", "Zentrova Media can't play this file. (AVI couldn't be read.)"] },
                { tag: "failure of a single file", model: { failed: "This picture couldn't be opened.", count: 1 },
                  toast: false, preparing: false, failure: true, hint: false,
                  text: ["failureText", "This picture couldn't be opened."] },
                { tag: "failure on the last file", model: { failed: "This picture couldn't be opened.", index: 2 },
                  toast: false, preparing: false, failure: true, hint: false,
                  text: ["failureText", "This picture couldn't be opened."] },
            ]
        }

        function test_overlay(data) {
            const overlay = createTemporaryObject(overlayComponent, root, { model: makeController(data.model).model })
            verify(overlay)
            tryCompare(findChild(overlay, "toast"), "visible", data.toast)
            compare(shown(overlay, "preparingCard"), data.preparing)
            compare(shown(overlay, "failureCard"), data.failure)
            if (data.text)
                compare(findChild(overlay, data.text[0]).text, data.text[1])
            if (data.hint !== undefined) {
                compare(shown(overlay, "failureHint"), data.hint)
                compare(findChild(overlay, "failureHint").text, "Press → for the next file.")
            }
        }

        function test_songCard_data() {
            return [
                { tag: "tagged song", model: { kind: MediaPlayerModel.Audio, songTags: ["Morning Song", "The Testers", "Loopback Sessions"] },
                  card: true, lines: [true, true, true] },
                { tag: "song named by its file", model: { kind: MediaPlayerModel.Audio, songTags: ["Field Recording", "", ""] },
                  card: true, lines: [true, false, false] },
                { tag: "failed song", model: { kind: MediaPlayerModel.Audio, songTags: ["Morning Song", "", ""], failed: "x" },
                  card: false },
                { tag: "video", model: { kind: MediaPlayerModel.Video }, card: false },
            ]
        }

        function test_songCard(data) {
            const overlay = createTemporaryObject(overlayComponent, root, { model: makeController(data.model).model })
            verify(overlay)
            compare(shown(overlay, "songCard"), data.card)
            if (!data.card)
                return
            const names = ["songTitle", "songArtist", "songAlbum"]
            for (let i = 0; i < names.length; ++i) {
                compare(shown(overlay, names[i]), data.lines[i], names[i])
                compare(findChild(overlay, names[i]).text, data.model.songTags[i])
            }
        }

        function test_arrows_data() {
            return [
                { tag: "middle of three", model: { count: 3, index: 1 }, forward: true, opacity: 1, enabled: true },
                { tag: "first file, back", model: { count: 3, index: 0 }, forward: false, opacity: 0.25, enabled: false },
                { tag: "last file, forward", model: { count: 3, index: 2 }, forward: true, opacity: 0.25, enabled: false },
                { tag: "single file", model: { count: 1, index: 0 }, forward: true, opacity: 0, enabled: false },
                { tag: "controls hidden", model: { count: 3, index: 1, controlsVisible: false }, forward: false, opacity: 0, enabled: false },
            ]
        }

        function test_arrows(data) {
            const controller = makeController(data.model)
            const arrow = createTemporaryObject(arrowComponent, root, {
                model: controller.model, controller: controller, forward: data.forward })
            tryCompare(arrow, "opacity", data.opacity)
            compare(arrow.enabled, data.enabled)
        }

        function test_panel_data() {
            return [
                { tag: "video", model: { volume: 1.5, rate: 1.5, rotation: 90 }, chips: true,
                  note: false, volumeValue: "150 % boost", speed: "1.5×", rotate: "90°" },
                { tag: "song", model: { kind: MediaPlayerModel.Audio, volume: 0.8 }, chips: true,
                  note: false, volumeValue: "80 %", speed: "1×", rotate: "0°" },
                { tag: "converted stream", model: { effectsAvailable: false, rate: 0.5 }, chips: false,
                  note: true, volumeValue: "100 %", speed: "0.5×", rotate: "0°" },
            ]
        }

        function test_panel(data) {
            const controller = makeController(data.model)
            const panel = createTemporaryObject(panelComponent, root, {
                model: controller.model, controller: controller })
            verify(panel)
            compare(findChild(panel, "volumeChip50").enabled, true)
            compare(findChild(panel, "volumeChip100").enabled, true)
            compare(findChild(panel, "volumeChip150").enabled, data.chips)
            compare(findChild(panel, "volumeChip200").enabled, data.chips)
            compare(shown(panel, "boostNote"), data.note)
            compare(findChild(panel, "volumeSlider").to, data.chips ? 2 : 1)
            compare(findChild(panel, "volumeHeader").value, data.volumeValue)
            compare(findChild(panel, "speedHeader").value, data.speed)
            compare(findChild(panel, "rotateHeader").value, data.rotate)
            compare(findChild(panel, "keepPitch").text, "Keep voice pitch")
            compare(findChild(panel, "eqPreset").text, "Flat")
        }

        // Dragging a band changes the sound at every move and the stored gain once,
        // when the button is let go.
        function test_eqDragStoredAtItsEnd() {
            const controller = makeController({})
            const panel = createTemporaryObject(panelComponent, root, {
                model: controller.model, controller: controller })
            verify(panel)
            const band = findChild(panel, "eqBand2")
            verify(band)
            const before = Fixture.storedEqBand(2)
            mousePress(band, band.width / 2, band.height / 2)
            mouseMove(band, band.width / 2, band.height / 4)
            mouseMove(band, band.width / 2, 8)
            const dragged = controller.model.eqBands[2]
            verify(dragged > 6, "the band follows the pointer: " + dragged)
            compare(Fixture.storedEqBand(2), before)
            mouseRelease(band, band.width / 2, 8)
            compare(controller.model.eqBands[2], dragged)
            compare(Fixture.storedEqBand(2), dragged)
            controller.applyPreset("Flat")  // as the other rows expect it
            compare(Fixture.storedEqBand(2), 0)
        }
    }
}
