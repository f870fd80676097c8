import QtQuick
import QtTest
import ZentrovaMedia.Servers
import ZentrovaMedia.Controls
import ServerViewsFixture

// The Servers tab in each state of its rows, the editor's form, and the SFTP
// browser while loading, failed, empty and listed (Fixture, tst_serverviews.cpp).
Item {
    id: root
    width: 700
    height: 600

    Component {
        id: sectionComponent
        NetworkServersSection { width: 560; height: 480 }
    }
    Component {
        id: editorComponent
        ServerEditorView { width: 520; height: 472 }
    }
    Component {
        id: browserComponent
        SFTPBrowserView { width: 600; height: 400 }
    }

    TestCase {
        name: "ServerViews"
        when: windowShown

        function child(item, name) {
            const found = findChild(item, name)
            verify(found !== null, "no item " + name)
            return found
        }
        function shown(item, name) {
            const found = child(item, name)
            for (let it = found; it !== null; it = it.parent)
                if (!it.visible)
                    return false
            return true
        }
        function rowItems(section) {
            const list = child(section, "rows")
            list.forceLayout()
            const rows = []
            for (let i = 0; i < list.count; ++i) {
                const made = list.itemAtIndex(i)
                verify(made !== null, "row " + i + " is not made")
                rows.push(child(made, made.found ? "foundRow" : "savedRow"))
            }
            return rows
        }

        function test_noServers() {
            const section = createTemporaryObject(sectionComponent, root, { servers: Fixture.section([], []) })
            verify(section)
            compare(rowItems(section).length, 0)
            verify(shown(section, "noServers"))
            verify(shown(section, "mediaLibrary"))
            verify(shown(section, "addServer"))
            compare(child(section, "footer").text.indexOf("Finder"), -1)
            verify(child(section, "footer").text.indexOf("keyring") > 0)
            mouseClick(child(section, "addServer"))
            mouseClick(child(section, "mediaLibrary"))
            compare(Fixture.calls(), ["edit new", "library"])
        }

        function test_savedStates_data() {
            return [
                { tag: "idle", server: { name: "Nas", state: "idle" }, caption: "SMB · nas/Media",
                  shown: ["connect"], hidden: ["progress", "browse", "open", "library", "disconnect"] },
                { tag: "connecting", server: { name: "Nas", state: "connecting" },
                  caption: "Connecting… · SMB · nas/Media",
                  shown: ["progress"], hidden: ["connect", "browse", "open", "library", "disconnect"] },
                { tag: "connected share", server: { name: "Nas", state: "connected" },
                  caption: "Connected · /run/user/0/gvfs/smb-share:server=nas · SMB",
                  shown: ["open", "library", "disconnect"], hidden: ["connect", "browse", "progress"] },
                { tag: "connected sftp", server: { name: "Box", kind: "sftp", state: "connected" },
                  caption: "Connected · SFTP",
                  shown: ["browse", "disconnect"], hidden: ["connect", "open", "library", "progress"] },
                { tag: "failed", server: { name: "Nas", state: "failed" },
                  caption: "The server refused the connection. Is file sharing turned on, and is the port right?",
                  shown: ["connect"], hidden: ["browse", "open", "library", "disconnect", "progress"] },
            ]
        }

        function test_savedStates(data) {
            const section = createTemporaryObject(sectionComponent, root,
                                                  { servers: Fixture.section([data.server], []) })
            const rows = rowItems(section)
            compare(rows.length, 1)
            verify(!shown(section, "noServers"))
            compare(child(rows[0], "name").text, data.server.name)
            tryCompare(child(rows[0], "caption"), "text", data.caption)
            for (const name of data.shown)
                verify(shown(rows[0], name), name + " should show")
            for (const name of data.hidden)
                verify(!shown(rows[0], name), name + " should not show")
            if (data.tag === "failed")
                verify(Qt.colorEqual(child(rows[0], "caption").color, Look.warning))
            if (data.tag === "connected share") {
                child(rows[0], "library").clicked()
                compare(Fixture.calls(), ["library /run/user/0/gvfs/smb-share:server=nas"])
            }
        }

        function test_rowMenu() {
            const section = createTemporaryObject(sectionComponent, root,
                                                  { servers: Fixture.section([{ name: "Nas" }, { name: "Box", kind: "sftp" }], []) })
            const rows = rowItems(section)
            compare(rows.length, 2)
            const menu = child(rows[1], "menu")
            mouseClick(child(rows[1], "more"))
            tryCompare(menu, "opened", true)
            compare(child(menu, "reconnect").text, section.servers.reconnectTitle)
            verify(child(menu, "reconnect").text.indexOf("Connect When ") === 0)
            // The launch switch's title is never cut.
            verify(menu.width - menu.leftPadding - menu.rightPadding >= child(menu, "reconnect").implicitWidth)
            child(menu, "edit").triggered()
            compare(Fixture.calls(), ["edit Box"])
            menu.close()
            // Remove asks first; only the confirmation removes.
            child(menu, "remove").triggered()
            const confirm = child(rows[1], "confirmRemove")
            tryCompare(confirm, "opened", true)
            compare(section.servers.rowCount(), 2)
            mouseClick(child(confirm, "confirm"))
            tryCompare(section.servers, "empty", false)
            compare(section.servers.rowCount(), 1)
        }

        function test_foundServers() {
            const section = createTemporaryObject(sectionComponent, root, {
                servers: Fixture.section([], [{ name: "Den", type: "_smb._tcp", host: "10.0.0.7" }]) })
            const rows = rowItems(section)
            compare(rows.length, 1)
            verify(!shown(section, "noServers"))
            compare(child(rows[0], "caption").text, "Found on your network · SMB · 10.0.0.7")
            mouseClick(child(rows[0], "add"))
            compare(Fixture.calls(), ["edit Den"])
        }

        function test_editorForm() {
            Fixture.section([], [{ name: "Den", type: "_smb._tcp", host: "10.0.0.7" }])
            const editor = Fixture.editor(false)
            const view = createTemporaryObject(editorComponent, root, { editor: editor })
            compare(editor.title, "Add Server")
            compare(child(view, "port").placeholderText, "445 (default)")
            // The longest prompt, the share's, fits its field in the window's width.
            const share = child(view, "path")
            compare(share.placeholderText, "Share name, e.g. Media or Zentrova (optionally Media/Movies)")
            verify(share.width >= share.implicitWidth)
            verify(!child(view, "save").enabled)
            verify(shown(view, "suggestions"))
            // A pasted link is taken apart at once.
            const address = child(view, "address")
            address.forceActiveFocus()
            editor.draft.editAddress("sftp://anna@box.local:2222/media/films")
            compare(address.text, "box.local")
            compare(child(view, "port").text, "2222")
            compare(child(view, "path").text, "media/films")
            compare(child(view, "user").text, "anna")
            compare(child(view, "name").text, "box.local")
            compare(child(view, "kind").currentIndex, editor.kindIndex)
            compare(child(view, "port").placeholderText, "22 (default)")
            compare(child(view, "password").placeholderText, "Blank = use your SSH key")
            verify(child(view, "save").enabled)
            verify(child(view, "connect").enabled)
            verify(!shown(view, "message"))
            editor.pickSuggestion(0)
            compare(address.text, "10.0.0.7")
        }

        function test_editorLongPaste() {
            const editor = Fixture.editor(false)
            const view = createTemporaryObject(editorComponent, root, { editor: editor })
            const pasted = "x".repeat(10000)
            editor.draft.editAddress("smb://" + pasted)
            // Not understood as a link: kept as typed, and the form still answers.
            compare(child(view, "address").text.length, 10006)
            editor.kindIndex = 6
            verify(child(view, "save").enabled)
            editor.kindIndex = 0
            verify(!child(view, "save").enabled)
        }

        function browserView(kind, folder) {
            const model = Fixture.browser(kind, folder)
            const view = createTemporaryObject(browserComponent, root, { browser: model })
            verify(view)
            return view
        }

        function test_browserLoading() {
            if (Fixture.skipReason() !== "")
                skip(Fixture.skipReason())
            const view = browserView("loading", "")
            tryVerify(() => shown(view, "loading"))
            compare(child(view, "folder").text, "Home folder")
            verify(!child(view, "back").enabled)
            verify(!shown(view, "emptyFolder"))
            verify(!shown(view, "error"))
            verify(shown(view, "hint"))
        }

        function test_browserFailed() {
            if (Fixture.skipReason() !== "")
                skip(Fixture.skipReason())
            const view = browserView("failed", "")
            tryVerify(() => shown(view, "error"), 30000)
            compare(child(view, "errorText").text,
                    "The server refused the connection. Is SSH turned on, and is the port right?")
            verify(!shown(view, "loading"))
            verify(!shown(view, "emptyFolder"))
        }

        function test_browserEmpty() {
            if (Fixture.skipReason() !== "")
                skip(Fixture.skipReason())
            const view = browserView("listed", "empty")
            tryVerify(() => shown(view, "emptyFolder"), 30000)
            compare(child(view, "folder").text, "empty")
            verify(child(view, "back").enabled)
            compare(child(view, "entries").count, 0)
        }

        function test_browserListed() {
            if (Fixture.skipReason() !== "")
                skip(Fixture.skipReason())
            const view = browserView("listed", "")
            const list = child(view, "entries")
            tryCompare(list, "count", 4, 30000)
            verify(!shown(view, "emptyFolder"))
            verify(!shown(view, "error"))
            compare(child(view, "hint").text,
                    "Double-click to open · Drop files here to upload them to this folder")
            list.forceLayout()
            const first = list.itemAtIndex(0)
            compare(first.name, "empty")
            compare(first.isFolder, true)
            mouseDoubleClickSequence(first)
            tryCompare(child(view, "folder"), "text", "empty", 30000)
            verify(child(view, "back").enabled)
        }
    }
}
