import QtQuick
import QtTest
import ZentrovaMedia.Controls
import ZentrovaMedia.Test

Item {
    id: root
    width: 400
    height: 300

    Component {
        id: toggleComponent
        ToolToggle {
            width: 360
            title: "Open videos with Zentrova Media"
            detail: "Double-clicking a video plays it here."
            symbol: "film"
        }
    }
    Component {
        id: menuComponent
        AppMenu { commands: TestCommands }
    }
    Component {
        id: shortcutsComponent
        AppShortcuts { commands: TestCommands }
    }
    Component {
        id: linksComponent
        LegalLinks { commands: TestCommands }
    }
    Component {
        id: gradientComponent
        WindowGradient { width: 400; height: 300 }
    }

    TestCase {
        name: "ToolToggle"
        when: windowShown

        function test_texts_and_switch() {
            const row = createTemporaryObject(toggleComponent, root, { on: true })
            compare(findChild(row, "title").text, "Open videos with Zentrova Media")
            verify(findChild(row, "detail").visible)
            verify(findChild(row, "switch").checked)
        }

        function test_no_detail_hides_its_line() {
            const row = createTemporaryObject(toggleComponent, root, { detail: "" })
            verify(!findChild(row, "detail").visible)
        }

        // The switch asks; it shows what the store then holds.
        function test_flipping_asks_and_follows_the_store() {
            const row = createTemporaryObject(toggleComponent, root, { on: false })
            const asked = []
            row.toggled.connect(value => asked.push(value))
            const sw = findChild(row, "switch")
            mouseClick(sw)
            compare(asked, [true])
            verify(!sw.checked)  // the store has not taken it
            row.on = true
            verify(sw.checked)
        }
    }

    TestCase {
        name: "AppMenu"
        when: windowShown

        function items(menu) {
            const list = []
            for (let i = 0; i < menu.menu.count; ++i) {
                const item = menu.menu.itemAt(i)
                if (item && item.text !== undefined && item.text.length > 0)
                    list.push(item)
            }
            return list
        }

        function test_titles_keys_and_availability() {
            const menu = createTemporaryObject(menuComponent, root)
            menu.menu.open()
            const rows = items(menu)
            compare(rows.map(r => r.text), ["About Zentrova Media", "Check for Updates…", "Settings",
                                            "Media Library", "Open Media…", "Connect to Server…",
                                            "Convert Files…", "Privacy Notice", "Terms of Service",
                                            "Acknowledgements", "Contact Support…", "Quit"])
            compare(rows[2].shortcutText, "Ctrl+,")
            compare(rows[3].shortcutText, "Ctrl+L")
            compare(rows[6].shortcutText, "Ctrl+Alt+K")
            compare(rows[11].shortcutText, "Ctrl+Q")
            compare(rows.slice(0, 7).map(r => r.enabled), [false, false, true, true, true, false, false])
            compare(rows[11].enabled, true)
            menu.menu.close()
        }

        // Separators part the groups: About and updates, Settings, library and player,
        // servers, converter, legal pages, support, Quit.
        function test_groups_apart() {
            const menu = createTemporaryObject(menuComponent, root)
            const groups = [[]]
            for (let i = 0; i < menu.menu.count; ++i) {
                const item = menu.menu.itemAt(i)
                if (item.text === undefined)
                    groups.push([])
                else
                    groups[groups.length - 1].push(item.text)
            }
            compare(groups, [["About Zentrova Media", "Check for Updates…"], ["Settings"],
                             ["Media Library", "Open Media…"], ["Connect to Server…"], ["Convert Files…"],
                             ["Privacy Notice", "Terms of Service", "Acknowledgements"], ["Contact Support…"],
                             ["Quit"]])
        }

        function test_a_command_can_be_held_back() {
            const menu = createTemporaryObject(menuComponent, root)
            TestSetup.allow(AppCommands.ShowLibrary, false)
            verify(!items(menu)[3].enabled)
            TestSetup.allow(AppCommands.ShowLibrary, true)
            verify(items(menu)[3].enabled)
        }

        function test_triggering_runs_the_command() {
            const menu = createTemporaryObject(menuComponent, root)
            menu.menu.open()
            items(menu)[2].triggered()
            verify(TestSetup.ranCommands().includes("settings"))
            menu.menu.close()
        }
    }

    TestCase {
        name: "AppShortcuts"
        when: windowShown

        // Ctrl+Q quits from whatever window has the keys; a command without an
        // action stays silent.
        function test_keys_run_commands_data() {
            return [
                { tag: "quit", key: Qt.Key_Q, modifiers: Qt.ControlModifier, ran: "quit" },
                { tag: "library", key: Qt.Key_L, modifiers: Qt.ControlModifier, ran: "library" },
                { tag: "settings", key: Qt.Key_Comma, modifiers: Qt.ControlModifier, ran: "settings" }
            ]
        }
        function test_keys_run_commands(data) {
            createTemporaryObject(shortcutsComponent, root)
            const before = TestSetup.ranCommands().length
            keyClick(data.key, data.modifiers)
            const ran = TestSetup.ranCommands()
            compare(ran.length, before + 1)
            compare(ran[ran.length - 1], data.ran)
        }
    }

    TestCase {
        name: "LegalLinks"
        when: windowShown

        function test_long_and_brief_titles() {
            const links = createTemporaryObject(linksComponent, root)
            compare(findChild(links, "privacy").text, "Privacy Notice")
            compare(findChild(links, "terms").text, "Terms of Service")
            links.brief = true
            compare(findChild(links, "privacy").text, "Privacy")
            compare(findChild(links, "terms").text, "Terms")
        }
    }

    TestCase {
        name: "WindowGradient"
        when: windowShown

        // Each blob sits centred on its fractions of the window, sized by its longer side.
        function test_blobs_placed_by_fractions() {
            const gradient = createTemporaryObject(gradientComponent, root)
            compare(gradient.blobs.length, 5)
            const shapes = Array.from(gradient.children).filter(child => child.objectName === "" && child.width > 0)
            compare(shapes.length, 5)
            for (let i = 0; i < 5; ++i) {
                const blob = gradient.blobs[i]
                compare(shapes[i].width, 400 * blob.size)
                compare(shapes[i].x + shapes[i].width / 2, blob.x * 400)
                compare(shapes[i].y + shapes[i].height / 2, blob.y * 300)
            }
        }
    }
}
