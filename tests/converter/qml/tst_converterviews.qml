import QtQuick
import QtTest
import ZentrovaMedia.Controls
import ZentrovaMedia.Converter
import ConverterViewsFixture

// The converter window's content on real queues (Fixture, tst_converterviews.cpp):
// what shows when the list is empty, while sizes are estimated, while files
// convert, once they are done, failed or stopped, and the options' rules.
Item {
    id: root
    width: 800
    height: 720

    // The window's own background, for the screenshots.
    Rectangle {
        anchors.fill: parent
        color: Look.window
    }

    Component {
        id: contentComponent
        ConverterContent {
            anchors.fill: parent
        }
    }

    SignalSpy {
        id: chooserSpy
    }
    SignalSpy {
        id: answeredSpy
        signalName: "closeAnswered"
    }

    TestCase {
        name: "ConverterViews"
        when: windowShown

        function make(choices) {
            const controller = Fixture.controller(choices || {})
            const content = createTemporaryObject(contentComponent, root, {
                controller: controller, rows: controller.rows, commands: Fixture.commands() })
            verify(content)
            return content
        }

        function child(item, name) {
            const found = findChild(item, name)
            verify(found !== null, "no item " + name)
            return found
        }

        // The delegate of row `index` once the list has laid it out.
        function row(content, index) {
            const list = child(content, "rows")
            tryVerify(() => list.itemAtIndex(index) !== null)
            return list.itemAtIndex(index)
        }

        function test_empty() {
            const content = make()
            verify(child(content, "dropZone").visible)
            verify(!child(content, "list").visible)
            const convert = child(content, "convert")
            compare(convert.text, "Convert")
            verify(!convert.enabled)
            verify(!child(content, "stopAll").visible)
        }

        function test_header_data() {
            return [
                { tag: "one file, skipped files said", files: ["clip.mp4", "junk.bin"],
                  header: "1 file", skipped: "· 1 skipped (not a format Zentrova Media converts)" },
                { tag: "two files, none skipped", files: ["clip.mp4", "song.wav"], header: "2 files", skipped: "" },
            ]
        }

        function test_header(data) {
            const content = make()
            verify(content.controller.add(Fixture.urls(data.files)))
            verify(!child(content, "dropZone").visible)
            verify(child(content, "list").visible)
            compare(child(content, "header").text, data.header)
            compare(child(content, "skipped").text, data.skipped)
            compare(child(content, "skipped").visible, data.skipped.length > 0)
            compare(child(content, "convert").text, "Convert " + (data.files.length - (data.skipped ? 1 : 0)))
        }

        // A web link is no file: nothing joins the list.
        function test_linksAreNotFiles() {
            const content = make()
            verify(!content.controller.add([Qt.url("https://example.org/a.mp4")]))
            compare(content.rows.count, 0)
        }

        function test_sizes_data() {
            return [
                // Sound as MP3 is computed from the duration: smaller than the video.
                { tag: "computed estimate", choices: { video: "mp3" }, file: "clip.mp4",
                  size: /^about [0-9.]+ kB$/, comparison: /^· [0-9]+% smaller$/, status: / → MP3, about / },
                { tag: "a silent video as sound", choices: { video: "mp3" }, file: "silent.mp4",
                  size: /^no sound to save$/, comparison: /^$/, status: / → MP3$/ },
                // A rewrap keeps the size.
                { tag: "rewrap", choices: { video: "mp4-copy" }, file: "clip.mp4",
                  size: /^about /, comparison: /^· same size$/, status: / → MP4 \(rewrap/ },
                // Sampled: a spinner first, then the measured size.
                { tag: "measured by samples", choices: { video: "mp4" }, file: "clip.mp4", estimating: true,
                  size: /^about [0-9.]+ (kB|MB)$/, comparison: /^· [0-9]+% (smaller|bigger)$|^· same size$/,
                  status: / → MP4 \(H.264\), about / },
            ]
        }

        function test_sizes(data) {
            const content = make(data.choices)
            content.controller.add(Fixture.urls([data.file]))
            const id = "cell_" + data.choices.video
            const cell = child(content, id)
            verify(cell.selected)
            if (data.estimating) {
                compare(child(cell, "sizeText").text, "estimating…")
                verify(row(content, 0).status.endsWith("· estimating size…"), row(content, 0).status)
            }
            tryVerify(() => data.size.test(child(cell, "sizeText").text), 30000,
                      "size line: " + child(cell, "sizeText").text)
            verify(data.comparison.test(child(cell, "comparison").text), child(cell, "comparison").text)
            tryVerify(() => data.status.test(row(content, 0).status), 30000, row(content, 0).status)
            // Only the selected cell has a size line.
            const other = child(content, data.choices.video === "mp3" ? "cell_m4a" : "cell_mkv")
            verify(!other.selected)
        }

        // At the window's default size (this test's), five kinds of files: every row
        // in view, the options whole without scrolling, no format title cut.
        function test_defaultSizeShowsEverything() {
            const content = make()
            verify(content.controller.add(Fixture.urls(["clip.mp4", "song.wav", "a.png", "page.pdf", "notes.txt"])))
            compare(content.rows.count, 5)
            tryVerify(() => content.controller.kinds.length === 5, 10000, "kinds: " + content.controller.kinds)
            waitForRendering(content)
            const list = child(content, "rows")
            for (let i = 0; i < 5; ++i) {
                const delegate = row(content, i)
                verify(delegate.y + delegate.height <= list.contentY + list.height,
                       "row " + i + " ends at " + (delegate.y + delegate.height) + " of " + list.height)
            }
            const formats = child(content, "formats")
            verify(formats.contentHeight <= formats.height,
                   "formats scroll: " + formats.contentHeight + " in " + formats.height)
            const convert = child(content, "convert")
            const bottom = convert.mapToItem(content, 0, convert.height).y
            verify(bottom <= content.height, "Convert ends at " + bottom)
            // To be looked at, in both schemes, before the pickers below are turned.
            const shot = Fixture.shotPath("converter-default-size-dark")
            if (shot.length > 0) {
                for (const dark of [true, false]) {
                    Fixture.setDark(dark)
                    waitForRendering(content)
                    grabImage(root).save(Fixture.shotPath("converter-default-size-" + (dark ? "dark" : "light")))
                }
            }
            for (const kind of content.controller.kinds) {
                if (!content.controller.isSized(kind)) {
                    // Every choice whole in its picker.
                    const picker = child(content, "picker_" + kind)
                    verify(picker.visible)
                    for (let i = 0; i < picker.count; ++i) {
                        picker.currentIndex = i
                        const field = picker.contentItem
                        verify(field.contentWidth <= field.width - field.leftPadding - field.rightPadding + 0.5,
                               picker.displayText + " is cut: " + field.contentWidth + " in " + field.width)
                    }
                    continue
                }
                const cells = child(content, "cells_" + kind)
                compare(cells.count, content.controller.targets(kind).count)
                for (let i = 0; i < cells.count; ++i) {
                    const title = child(cells.itemAt(i), "cellTitle")
                    verify(!title.truncated, title.text + " is cut")
                }
            }
        }

        function test_savings_are_green() {
            const content = make({ video: "mp3" })
            content.controller.add(Fixture.urls(["clip.mp4"]))
            const comparison = child(child(content, "cell_mp3"), "comparison")
            tryVerify(() => comparison.text.endsWith("smaller"))
            compare(comparison.color, ConverterStyle.green)
        }

        function test_runningThenStopped() {
            const content = make({ video: "webm" })
            Fixture.setFolder(content.controller, "out")
            content.controller.add(Fixture.urls(["long.mkv"]))
            content.controller.convertAll()
            const r = row(content, 0)
            compare(r.rowState, ConverterRows.Running)
            verify(child(r, "stopButton").visible)
            verify(!child(r, "removeButton").visible)
            verify(child(content, "stopAll").visible)
            compare(child(content, "convert").text, "Convert")
            verify(!child(content, "convert").enabled)
            tryVerify(() => r.progress > 0, 30000)
            tryVerify(() => child(r, "progress").visible)
            verify(/^[0-9]+ %$/.test(r.status), r.status)
            tryVerify(() => child(content, "timeLeft").text.endsWith(" left"), 30000)
            mouseClick(child(r, "stopButton"))
            tryCompare(r, "rowState", ConverterRows.Cancelled, 10000)
            compare(r.status, "Stopped")
            verify(child(r, "removeButton").visible)
            verify(child(content, "clearFinished").visible)
            verify(!child(content, "stopAll").visible)
        }

        function test_done() {
            const content = make({ audio: "flac" })
            Fixture.setFolder(content.controller, "out")
            content.controller.add(Fixture.urls(["song.wav"]))
            mouseClick(child(content, "convert"))
            const r = row(content, 0)
            tryCompare(r, "rowState", ConverterRows.Done, 30000)
            compare(r.status, "Saved as song.flac")
            verify(!child(r, "removeButton").visible)
            mouseClick(child(r, "openButton"))
            mouseClick(child(r, "showButton"))
            compare(Fixture.desktopCalls.slice(-2), ["open:song.flac", "show:song.flac"])
            verify(child(content, "clearFinished").visible)
            // Closing the window takes finished rows away.
            content.controller.windowClosed()
            compare(content.rows.count, 0)
            verify(child(content, "dropZone").visible)
        }

        function test_failed() {
            const content = make({ audio: "mp3" })
            Fixture.setFolder(content.controller, "out")
            content.controller.add(Fixture.urls(["damaged.mp3"]))
            content.controller.convertAll()
            const r = row(content, 0)
            tryCompare(r, "rowState", ConverterRows.Failed, 30000)
            verify(r.status.length > 0 && r.status.indexOf("\n") < 0, r.status)
            compare(child(r, "status").color, ConverterStyle.orange)
            verify(child(r, "removeButton").visible)
            // The tool's own words are there for Show Details when they say more.
            compare(child(r, "detailsButton").visible, r.details.length > 0)
            compare(content.controller.details(r.itemId), r.details)
        }

        function test_cancelledBeforeStart() {
            const content = make()
            content.controller.add(Fixture.urls(["a.png", "song.wav"]))
            content.controller.stopAll()
            for (let i = 0; i < 2; ++i) {
                compare(row(content, i).rowState, ConverterRows.Cancelled)
                compare(row(content, i).status, "Stopped")
            }
            compare(child(content, "convert").text, "Convert")
            verify(!child(content, "convert").enabled)
            mouseClick(child(row(content, 1), "removeButton"))
            compare(content.rows.count, 1)
        }

        function test_combineRule_data() {
            return [
                { tag: "two pictures as PDF", files: ["a.png", "b.png"], format: "pdf", shown: true },
                { tag: "one picture as PDF", files: ["a.png"], format: "pdf", shown: false },
                { tag: "two pictures as PNG", files: ["a.png", "b.png"], format: "png", shown: false },
            ]
        }

        function test_combineRule(data) {
            const content = make({ image: data.format })
            content.controller.add(Fixture.urls(data.files))
            compare(child(content, "combine").visible, data.shown)
        }

        // Changing the pictures' format away from PDF hides the switch again.
        function test_combineHidesOnFormatChange() {
            const content = make({ image: "pdf" })
            content.controller.add(Fixture.urls(["a.png", "b.png"]))
            verify(child(content, "combine").visible)
            content.controller.setChoice(content.controller.kinds[0], "jpeg")
            verify(!child(content, "combine").visible)
        }

        // Closing with files waiting and nothing converting asks first; each answer
        // leaves the list as it says.
        function test_closeQuestion_data() {
            return [
                { tag: "nothing waits", files: [], asks: false },
                { tag: "a conversion runs", files: ["long.mkv"], convertFirst: true, asks: false },
                { tag: "two wait, Cancel", files: ["a.png", "song.wav"], asks: true, answer: "closeCancel",
                  question: "2 files are waiting to be converted.", answered: 0, rowsAfter: 2, waitingAfter: 2 },
                { tag: "two wait, Close Anyway", files: ["a.png", "song.wav"], asks: true, answer: "closeAnyway",
                  question: "2 files are waiting to be converted.", answered: 1, rowsAfter: 0, waitingAfter: 0 },
                { tag: "one waits, Convert", files: ["long.mkv"], asks: true, answer: "closeConvert",
                  question: "1 file is waiting to be converted.", answered: 1, rowsAfter: 1, waitingAfter: 0 },
            ]
        }

        function test_closeQuestion(data) {
            const content = make({ video: "webm", audio: "flac", image: "jpeg" })
            Fixture.setFolder(content.controller, "out")
            if (data.files.length > 0)
                verify(content.controller.add(Fixture.urls(data.files)))
            if (data.convertFirst)
                content.controller.convertAll()
            answeredSpy.target = content
            answeredSpy.clear()
            const sheet = child(content, "closeSheet")
            compare(content.mayClose(), !data.asks)
            compare(sheet.visible, data.asks)
            if (!data.asks) {
                content.controller.stopAll()
                tryCompare(content.controller, "running", 0, 10000)
                return
            }
            tryCompare(sheet, "opened", true)
            compare(child(sheet, "closeQuestion").text, data.question)
            mouseClick(child(sheet, "" + data.answer))
            tryCompare(sheet, "visible", false)
            compare(answeredSpy.count, data.answered)
            compare(content.rows.count, data.rowsAfter)
            compare(content.controller.waiting, data.waitingAfter)
            // Once answered, closing goes ahead without asking again.
            compare(content.mayClose(), data.answered > 0)
            if (data.answer === "closeConvert")
                compare(row(content, 0).rowState, ConverterRows.Running)
            content.controller.stopAll()
            tryCompare(content.controller, "running", 0, 10000)
        }

        // Files and folders each have their own way in, empty list or not.
        function test_choosers_data() {
            return [
                { tag: "empty: Choose Files…", files: [], button: "chooseFiles", signal: "chooseFiles" },
                { tag: "empty: Choose a Folder…", files: [], button: "chooseFolder", signal: "chooseFolder" },
                { tag: "list: Add Files…", files: ["a.png"], button: "addFiles", signal: "chooseFiles" },
                { tag: "list: Add Folder…", files: ["a.png"], button: "addFolder", signal: "chooseFolder" },
            ]
        }

        function test_choosers(data) {
            const content = make()
            if (data.files.length > 0)
                content.controller.add(Fixture.urls(data.files))
            chooserSpy.target = content
            chooserSpy.signalName = data.signal
            chooserSpy.clear()
            const button = child(content, data.button)
            verify(button.visible)
            mouseClick(button)
            compare(chooserSpy.count, 1)
        }

        function test_folderButtons() {
            const content = make()
            content.controller.add(Fixture.urls(["a.png"]))
            Fixture.setFolder(content.controller, "")
            compare(child(content, "folder").text, "Save next to the originals")
            verify(!child(content, "nextToOriginals").visible)
            Fixture.setFolder(content.controller, "out")
            verify(child(content, "folder").text.startsWith("Save to "))
            verify(child(content, "folder").text.endsWith("/out"))
            mouseClick(child(content, "nextToOriginals"))
            compare(child(content, "folder").text, "Save next to the originals")
        }
    }
}
