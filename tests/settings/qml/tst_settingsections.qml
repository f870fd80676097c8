import QtQuick
import QtTest
import ZentrovaMedia.Settings
import SettingsSectionsFixture

// What the Player and Updates tabs and the updates dialog show and do in each
// state, on real models (Fixture, tst_settingsections.cpp).
Item {
    id: root
    width: 600
    height: 1000

    Component {
        id: playerComponent
        MediaPlayerSectionView { width: 580; height: 1000 }
    }
    Component {
        id: updatesComponent
        MediaUpdatesSectionView { width: 560; height: 300 }
    }

    TestCase {
        name: "SettingsSections"
        when: windowShown

        function child(item, name) {
            const found = findChild(item, name)
            verify(found !== null, "no item " + name)
            return found
        }

        function updatesView(mode) {
            const updates = Fixture.updates(mode)
            const view = createTemporaryObject(updatesComponent, root, {
                updates: updates, commands: Fixture.commands() })
            verify(view)
            return view
        }

        function playerView() {
            const view = createTemporaryObject(playerComponent, root, {
                section: Fixture.playerSection(), commands: Fixture.commands() })
            verify(view)
            return view
        }

        function test_updatesSection_data() {
            const absentNote = "Checking for updates is off: this system has no PackageKit to ask. "
                             + "Updates come from your system's software sources."
            const note = "Updates come from your system's software sources and are verified by its package manager."
            return [
                { tag: "absent", state: MediaUpdates.Absent, canCheck: false, usable: false, note: absentNote },
                { tag: "idle", state: MediaUpdates.Idle, canCheck: true, usable: true, note: note },
                { tag: "checking", state: MediaUpdates.Checking, canCheck: false, usable: true, note: note },
                { tag: "update found", state: MediaUpdates.UpdateFound, canCheck: true, usable: true, note: note },
                { tag: "no update", state: MediaUpdates.UpToDate, canCheck: true, usable: true, note: note },
                { tag: "error", state: MediaUpdates.Failed, canCheck: true, usable: true, note: note },
            ]
        }

        function test_updatesSection(data) {
            const view = updatesView(data.tag)
            compare(view.updates.state, data.state)
            compare(child(view, "check").enabled, data.canCheck)
            compare(child(view, "automatic").enabled, data.usable)
            // Off, not greyed-on, where nothing can be checked, whatever the wish.
            view.updates.automatic = true
            compare(child(child(view, "automatic"), "switch").checked, data.usable)
            view.updates.automatic = false
            compare(child(view, "note").text, data.note)
            compare(child(view, "version").text, view.updates.version)
            verify(/^\d+\.\d+\.\d+ \((\d+|\?)\)$/.test(view.updates.version), view.updates.version)
            if (data.tag === "checking") {
                // The answer arrives: the button comes back.
                Fixture.releaseCheck()
                tryCompare(view.updates, "state", MediaUpdates.UpToDate)
                compare(child(view, "check").enabled, true)
            }
        }

        function test_checkButtonRunsTheCommand() {
            const view = updatesView("idle")
            const asked = Fixture.checksAsked
            mouseClick(child(view, "check"))
            compare(Fixture.checksAsked, asked + 1)
            tryCompare(view.updates, "state", MediaUpdates.UpToDate)
        }

        function test_automaticSwitch() {
            const view = updatesView("idle")
            verify(!view.updates.automatic)
            const toggle = child(view, "automatic")
            mouseClick(child(toggle, "switch"))
            compare(view.updates.automatic, true)
            compare(child(toggle, "switch").checked, true)
        }

        function test_updatesDialog_data() {
            return [
                { tag: "checking", headline: "Checking for Updates…", open: false, close: "Close", busy: true },
                { tag: "update found", headline: "A new version of Zentrova Media is available", open: true,
                  close: "Later", busy: false },
                { tag: "no update", headline: "Zentrova Media is up to date", open: false, close: "Close",
                  busy: false },
                { tag: "error", headline: "Couldn't check for updates", open: false, close: "Close", busy: false },
            ]
        }

        function test_updatesDialog(data) {
            Fixture.updates(data.tag)
            const dialog = Fixture.updatesDialog()
            verify(dialog)
            compare(child(dialog.contentItem, "headline").text, data.headline)
            compare(child(dialog.contentItem, "openSoftwareCenter").visible, data.open)
            compare(child(dialog.contentItem, "close").text, data.close)
            compare(child(dialog.contentItem, "busy").visible, data.busy)
            if (data.tag === "update found") {
                verify(child(dialog.contentItem, "detail").text.indexOf("1.2.0-1") >= 0)
                // The software centre opens on this application's page; the dialog goes.
                mouseClick(child(dialog.contentItem, "openSoftwareCenter"))
                tryVerify(() => Fixture.softwareCenterLink() === "appstream://com.zentrova.media", 10000)
                tryVerify(() => !Fixture.updatesDialogOpen())
            }
            if (data.tag === "error")
                compare(child(dialog.contentItem, "detail").text, "The mirror did not answer.")
            Fixture.releaseCheck()
            Fixture.closeUpdatesDialog()
        }

        function test_history() {
            const view = playerView()
            const summary = child(view, "summary")
            compare(summary.text, "0 in Continue Watching & Recently Played · 0 hidden · 0 private folder(s)")
            compare(child(view, "hiddenItems").enabled, false)

            Fixture.watch(["a.mp4", "b.mp4"])
            Fixture.hide("c.mp4")
            compare(summary.text, "2 in Continue Watching & Recently Played · 1 hidden · 0 private folder(s)")
            const hidden = child(view, "hiddenItems")
            compare(hidden.enabled, true)
            const opened = Fixture.hiddenOpened
            mouseClick(hidden)
            compare(Fixture.hiddenOpened, opened + 1)
        }

        function test_clearHistory() {
            const view = playerView()
            Fixture.watch(["a.mp4", "b.mp4"])
            compare(Fixture.resumePositions(), 2)
            const confirm = child(view, "confirmClear")

            mouseClick(child(view, "clearHistory"))
            tryCompare(confirm, "opened", true)
            mouseClick(child(confirm, "cancel"))
            tryCompare(confirm, "visible", false)
            compare(view.section.historyCount, 2)

            mouseClick(child(view, "clearHistory"))
            tryCompare(confirm, "opened", true)
            compare(child(confirm, "title").text, "Clear all watch history?")
            mouseClick(child(confirm, "accept"))
            tryCompare(confirm, "visible", false)
            compare(view.section.historyCount, 0)
            compare(Fixture.resumePositions(), 0)
            verify(child(view, "summary").text.startsWith("0 in Continue Watching"))
        }

        function test_defaultApps_data() {
            return [
                { tag: "neither", outside: "", videos: false, pictures: false },
                { tag: "videos already", outside: "videos", videos: true, pictures: false },
                { tag: "pictures already", outside: "pictures", videos: false, pictures: true },
            ]
        }

        function test_defaultApps(data) {
            const section = Fixture.playerSection()
            if (data.outside !== "")
                Fixture.makeDefaultOutside(data.outside === "videos")
            const view = createTemporaryObject(playerComponent, root, {
                section: section, commands: Fixture.commands() })
            // Shown: the desktop's current defaults are read.
            compare(child(child(view, "opensVideos"), "switch").checked, data.videos)
            compare(child(child(view, "opensPictures"), "switch").checked, data.pictures)

            // Flipping each switch makes it so for every type of the group, and back.
            for (const row of [{ name: "opensVideos", videos: true }, { name: "opensPictures", videos: false }]) {
                const toggle = child(child(view, row.name), "switch")
                const was = toggle.checked
                mouseClick(toggle)
                compare(toggle.checked, !was)
                compare(Fixture.defaultFor(row.videos) === "com.zentrova.media.desktop", !was)
                mouseClick(toggle)
                compare(toggle.checked, was)
            }
        }

        function test_pickers_data() {
            return [
                { tag: "end action", name: "endAction", key: "player.endAction", initial: 0, choose: 2,
                  stored: "stop", labels: 3 },
                { tag: "skip", name: "longSkip", key: "player.longSkip", initial: 1, choose: 3, stored: 30,
                  labels: 5 },
                { tag: "slideshow", name: "slideSeconds", key: "player.slideSeconds", initial: 2, choose: 0,
                  stored: 2, labels: 5 },
            ]
        }

        function test_pickers(data) {
            const view = playerView()
            const row = child(view, data.name)
            const box = child(row, "choices")
            compare(box.count, data.labels)
            compare(box.currentIndex, data.initial)
            box.activated(data.choose)
            compare(Fixture.windowSetting(data.key), data.stored)
            compare(box.currentIndex, data.choose)
            if (data.name === "longSkip")
                compare(row.picker.symbol, "goforward.30")
            box.activated(data.initial)
        }

        function test_resumeSwitch() {
            const view = playerView()
            const toggle = child(child(view, "resume"), "switch")
            compare(toggle.checked, true)
            mouseClick(toggle)
            compare(Fixture.windowSetting("player.resume"), false)
            compare(toggle.checked, false)
            mouseClick(toggle)
            compare(Fixture.windowSetting("player.resume"), true)
        }

        function test_seekPreviewsSwitch() {
            const view = playerView()
            const row = child(view, "seekPreviews")
            const toggle = child(row, "switch")
            compare(toggle.checked, true)
            mouseClick(toggle)
            compare(Fixture.windowSetting("player.seekPreviews"), false)
            compare(toggle.checked, false)
            mouseClick(toggle)
            compare(Fixture.windowSetting("player.seekPreviews"), true)
            compare(toggle.checked, true)
        }

        // Every text of the tab speaks of this system, not of another.
        function test_wording_data() {
            return [ { tag: "Finder", word: "Finder" }, { tag: "Mac", word: "Mac" },
                     { tag: "macOS", word: "macOS" }, { tag: "Command key", word: "⌘" },
                     { tag: "Preview", word: "Preview" }, { tag: "Apple", word: "Apple" },
                     { tag: "Keychain", word: "Keychain" } ]
        }

        function test_wording(data) {
            const section = Fixture.playerSection()
            const texts = [section.footer(), section.intro(), section.videosTitle(), section.videosDetail(),
                           section.picturesTitle(), section.picturesDetail(), section.resumeDetail(),
                           section.seekPreviewsDetail()]
            for (const text of texts)
                verify(text.indexOf(data.word) < 0, text)
        }
    }
}
