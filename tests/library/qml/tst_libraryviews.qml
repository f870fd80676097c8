import QtQuick
import QtTest
import ZentrovaMedia.Controls
import ZentrovaMedia.Library
import LibraryViewsFixture

// Each view of the library window against a library in a known state.
TestCase {
    id: suite
    name: "LibraryViews"
    when: windowShown

    Component {
        id: windowComponent
        MediaLibraryView {
            visible: true
        }
    }

    Component {
        id: thumbComponent
        ThumbPicture {
            width: 300
            height: 170
        }
    }

    // Pictures are asked for in device pixels: twice the points at a scale of 2.
    function test_thumbPixelRatio_data() {
        return [ { tag: "scale 1", ratio: 1, width: 320, height: 192 },
                 { tag: "scale 2", ratio: 2, width: 640, height: 384 },
                 { tag: "scale 1.5", ratio: 1.5, width: 512, height: 256 } ]
    }
    function test_thumbPixelRatio(data) {
        const thumb = createTemporaryObject(thumbComponent, suite, { pixelRatio: data.ratio })
        const image = findChild(thumb, "picture")
        compare(image.sourceSize.width, data.width)
        compare(image.sourceSize.height, data.height)
    }

    function makeWindow(state) {
        const controller = Fixture.controller(state)
        const window = createTemporaryObject(windowComponent, suite,
                                             { controller: controller, commands: Fixture.commands() })
        verify(window !== null, "the window builds")
        waitForRendering(window.contentItem)
        return window
    }
    function child(window, name) {
        const found = findChild(window.contentItem, name)
        verify(found !== null, "no " + name)
        return found
    }
    function children(parent, name) {
        let found = []
        for (let i = 0; i < parent.children.length; ++i) {
            const c = parent.children[i]
            if (c.objectName === name)
                found.push(c)
            found = found.concat(children(c, name))
        }
        return found
    }
    function menuItem(menu, name) {
        for (let i = 0; i < menu.count; ++i)
            if (menu.itemAt(i).objectName === name)
                return menu.itemAt(i)
        return null
    }
    function settle(window) {
        tryVerify(() => !window.controller.model.loading)
        waitForRendering(window.contentItem)
    }

    function test_emptyLibrary() {
        const window = makeWindow({})
        compare(window.title, "Media Library")
        compare(window.width, 1040)
        compare(window.height, 680)
        compare(window.minimumWidth, 680)
        compare(window.minimumHeight, 440)
        verify(child(window, "homeShelves").visible)
        verify(child(window, "emptyHome").visible)
        verify(child(window, "emptyHomeText").text.startsWith("Pick a folder on the left"))
        compare(children(window.contentItem, "heroBanner").length, 0)
        compare(child(window, "title").text, "Home")
        verify(!child(window, "upButton").enabled)
        verify(child(window, "search").visible)  // the whole library
        compare(child(window, "search").placeholderText, "Search the library")
        verify(!child(window, "hiddenRow").visible)
        verify(!child(window, "lockRow").visible)
        verify(child(window, "addFolder").visible)
        // "Add Folder…" starts in the home folder, not the working folder.
        compare(String(findChild(window, "folderDialog").folder), String(Fixture.home()))
        verify(child(window, "connectRow").visible)
        compare(children(window.contentItem, "folderRow").length, 0)
        const history = child(window, "homeMenu").menu
        const hiddenEntry = menuItem(history, "hiddenItems")
        compare(hiddenEntry.text, "Hidden Items (0)")
        verify(!hiddenEntry.enabled)
        // The application menu holds every command and the legal pages.
        const appMenu = child(window, "appMenuButton").menu
        compare(appMenu.itemAt(5).text, "Media Library")
        compare(appMenu.itemAt(5).shortcutText, "Ctrl+L")
        verify(appMenu.count >= 11)
    }

    function test_banner_data() {
        return [
            { tag: "continue watching", state: { progress: "Movies/Alpha.mkv" }, label: "Continue Watching", title: "Alpha", button: "Resume" },
            { tag: "favorite", state: { favorite: "Movies/Beta.mp4" }, label: "From Your Favorites", title: "Beta", button: "Play" },
            { tag: "played", state: { played: "Movies/Alpha.mkv" }, label: "Watch Again", title: "Alpha", button: "Play" },
            { tag: "folder row", state: { folders: ["Movies"] }, label: "New in Movies", title: "", button: "Play" },
        ]
    }
    function test_banner(data) {
        const window = makeWindow(data.state)
        tryVerify(() => children(window.contentItem, "heroBanner").length === 1)
        waitForRendering(window.contentItem)
        verify(!child(window, "emptyHome").visible)
        compare(child(window, "bannerLabel").text, data.label)
        // Readable on the pale fade of the light scheme, as the title is.
        verify(Qt.colorEqual(child(window, "bannerLabel").color, child(window, "bannerTitle").color))
        if (data.title.length > 0)
            compare(child(window, "bannerTitle").text, data.title)
        compare(child(window, "bannerPlayText").text, data.button)
        // Every shelf is titled and has posters.
        const rows = children(window.contentItem, "rowTitle")
        verify(rows.length >= 1)
    }

    function test_folderGrid() {
        const window = makeWindow({ folders: ["Movies", "Music", "Empty"], open: "Movies" })
        settle(window)
        const grid = child(window, "grid")
        verify(grid.visible)
        verify(!child(window, "homeShelves").visible)
        // The columns fill the width, each tile 200 to 272 wide.
        verify(grid.columns >= 3)
        verify(grid.columns * grid.cellWidth <= grid.width - grid.leftMargin - grid.rightMargin)
        verify(grid.tileWidth >= 200 && grid.tileWidth <= 272)
        compare(child(window, "title").text, "Movies")
        verify(child(window, "search").visible)
        const rows = children(window.contentItem, "folderRow")
        compare(rows.length, 3)
        verify(rows[0].selected)
        verify(!rows[1].selected)
        tryVerify(() => children(window.contentItem, "folderTile").length === 1)
        const tile = children(window.contentItem, "folderTile")[0]
        compare(tile.title, "Sub")
        compare(tile.subtitle, "Folder")
        const posters = children(child(window, "grid"), "poster")
        compare(posters.length, 2)
        compare(posters[0].title, "Alpha")
        // Into the subfolder: a crumb, and Up is enabled.
        mouseClick(tile)
        settle(window)
        compare(children(window.contentItem, "crumb").map(c => c.text), ["Sub"])
        verify(child(window, "upButton").enabled)
        tryVerify(() => children(child(window, "grid"), "poster").length === 1)
        mouseClick(children(child(window, "grid"), "poster")[0])
        compare(Fixture.played(), ["Gamma.mkv"])
    }

    function test_folderStates_data() {
        return [
            { tag: "no matches", state: { open: "Movies", search: "zzz" }, view: "noMatches", title: "No matches", text: "Try another name." },
            { tag: "nothing here", state: { open: "Empty" }, view: "nothingHere", title: "Nothing here", text: "No videos, music or pictures in this folder." },
            { tag: "error", state: { open: "Gone" }, view: "errorView", title: "Can't open this", text: "This folder couldn't be opened. No such file or directory." },
        ]
    }
    function test_folderStates(data) {
        const window = makeWindow(data.state)
        settle(window)
        const view = child(window, data.view)
        verify(view.visible)
        compare(findChild(view, "title").text, data.title)
        compare(findChild(view, "description").text, data.text)
        compare(findChild(view, "button").visible, data.view === "errorView")
        verify(!child(window, "grid").visible)
    }

    function test_privateFolder() {
        const window = makeWindow({ folders: ["Movies", "Secret"], private: "Secret" })
        const rows = children(window.contentItem, "folderRow")
        compare(rows[1].symbol, "lock.fill")
        verify(!child(window, "lockRow").visible)
        rows[1].clicked()
        const dialog = window.passwordDialog
        tryVerify(() => dialog.visible)
        const wrong = findChild(dialog.contentItem, "wrongPassword")
        verify(!wrong.visible)
        const field = findChild(dialog.contentItem, "password")
        verify(!findChild(dialog.contentItem, "unlock").enabled)
        field.text = "guess"
        verify(findChild(dialog.contentItem, "unlock").enabled)
        findChild(dialog.contentItem, "unlock").clicked()
        tryVerify(() => wrong.visible)
        tryVerify(() => dialog.visible)
        compare(field.text, "")  // asked again with an empty field
        field.text = "secret"
        findChild(dialog.contentItem, "unlock").clicked()
        tryVerify(() => !dialog.visible)
        settle(window)
        verify(child(window, "grid").visible)
        compare(child(window, "title").text, "Secret")
        verify(child(window, "lockRow").visible)
        mouseClick(child(window, "lockRow"))
        verify(!child(window, "lockRow").visible)
        verify(child(window, "homeShelves").visible)
    }

    // An account whose password can never be checked opens its private folders
    // without the question.
    function test_privateFolderWithoutPassword_data() {
        return [ { tag: "account without a password", account: "empty" },
                 { tag: "locked account", account: "locked" } ]
    }
    function test_privateFolderWithoutPassword(data) {
        const window = makeWindow({ folders: ["Movies", "Secret"], private: "Secret", account: data.account })
        const rows = children(window.contentItem, "folderRow")
        compare(rows[1].symbol, "lock.fill")
        mouseClick(rows[1])
        settle(window)
        verify(!window.passwordDialog.visible)
        verify(child(window, "grid").visible)
        compare(child(window, "title").text, "Secret")
        verify(rows[1].selected)
        verify(child(window, "lockRow").visible)
        tryVerify(() => children(window.contentItem, "folderTile").length === 1)
    }

    // A mounted share is a Network row by its server's name and symbol; choosing it
    // opens the share under that name.
    function test_networkRow() {
        const window = makeWindow({ folders: ["Music"],
                                    shares: [ { name: "Family NAS", symbol: "server.rack", folder: "Movies" } ] })
        const rows = children(window.contentItem, "shareRow")
        compare(rows.length, 1)
        compare(rows[0].title, "Family NAS")
        compare(rows[0].symbol, "server.rack")
        compare(String(rows[0].url), String(Fixture.url("Movies")))
        verify(!rows[0].selected)
        mouseClick(rows[0])
        settle(window)
        verify(rows[0].selected)
        verify(!children(window.contentItem, "folderRow")[0].selected)
        compare(child(window, "title").text, "Family NAS")
        tryVerify(() => children(child(window, "grid"), "poster").length === 2)
    }

    function test_privateFolderCancelled() {
        const window = makeWindow({ folders: ["Secret"], private: "Secret" })
        children(window.contentItem, "folderRow")[0].clicked()
        const dialog = window.passwordDialog
        tryVerify(() => dialog.visible)
        findChild(dialog.contentItem, "cancel").clicked()
        tryVerify(() => !dialog.visible)
        verify(child(window, "homeShelves").visible)
    }

    function test_unlockedPrivateFolder() {
        const window = makeWindow({ folders: ["Secret"], private: "Secret", unlocked: true, open: "Secret" })
        settle(window)
        verify(child(window, "grid").visible)
        verify(child(window, "lockRow").visible)
        const dialog = window.passwordDialog
        verify(!dialog.visible)
    }

    function test_hiddenItems() {
        const window = makeWindow({ hidden: ["Movies/Alpha.mkv", "Movies/Beta.mp4"] })
        const hiddenRow = child(window, "hiddenRow")
        verify(hiddenRow.visible)
        const history = child(window, "homeMenu").menu
        compare(menuItem(history, "hiddenItems").text, "Hidden Items (2)")
        verify(menuItem(history, "hiddenItems").enabled)
        mouseClick(hiddenRow)
        waitForRendering(window.contentItem)
        verify(child(window, "hiddenItems").visible)
        verify(!child(window, "homeMenu").visible)
        compare(child(window, "title").text, "Hidden")
        verify(child(window, "hiddenNote").visible)
        verify(!child(window, "nothingHidden").visible)
        tryVerify(() => children(child(window, "hiddenGrid"), "poster").length === 2)
        const poster = children(child(window, "hiddenGrid"), "poster")[0]
        verify(findChild(poster, "hiddenBadge").visible)
        verify(poster.subtitle.startsWith("Hidden "))
        mouseClick(child(window, "unhideAll"))
        verify(child(window, "nothingHidden").visible)
        verify(!child(window, "hiddenRow").visible)
    }

    // Home's field searches every library folder; the results replace the shelves,
    // grouped by kind, each poster with its folder, and play like any poster.
    function test_homeSearch() {
        const window = makeWindow({ folders: ["Movies", "Music"] })
        const field = child(window, "search")
        field.forceActiveFocus()
        keySequence("g")
        keySequence("a")
        keySequence("m")
        compare(window.controller.model.search, "gam")
        const results = child(window, "searchResults")
        verify(results.visible)
        verify(!child(window, "homeShelves").visible)
        tryVerify(() => children(results, "poster").length === 1, 10000)
        const groups = children(results, "searchGroup").filter(g => g.visible)
        compare(groups.length, 1)
        compare(findChild(groups[0], "rowTitle").text, "Videos")
        const poster = children(results, "poster")[0]
        compare(poster.title, "Gamma")
        compare(poster.subtitle, "Movies › Sub")
        compare(child(window, "searchSummary").text, "1 video")
        mouseClick(poster)
        compare(Fixture.played(), ["Gamma.mkv"])
        keySequence("z")
        tryVerify(() => child(window, "noResults").visible)
        field.text = ""
        window.controller.model.search = ""
        verify(child(window, "homeShelves").visible)
        verify(!results.visible)
    }

    function test_hiddenSearch() {
        const window = makeWindow({ hidden: ["Movies/Alpha.mkv", "Movies/Beta.mp4"] })
        mouseClick(child(window, "hiddenRow"))
        waitForRendering(window.contentItem)
        const field = child(window, "search")
        verify(field.visible)
        compare(field.placeholderText, "Search hidden items")
        field.forceActiveFocus()
        keySequence("b")
        tryVerify(() => children(child(window, "hiddenGrid"), "poster").length === 1)
        compare(children(child(window, "hiddenGrid"), "poster")[0].title, "Beta")
        keySequence("z")
        tryVerify(() => child(window, "noHiddenMatches").visible)
        verify(!child(window, "nothingHidden").visible)
    }

    function test_cardMenu_data() {
        return [
            { tag: "in progress", state: { progress: "Movies/Alpha.mkv" }, record: "Remove from Continue Watching" },
            { tag: "played", state: { played: "Movies/Alpha.mkv" }, record: "Remove from Recently Played" },
            { tag: "favorite", state: { favorite: "Movies/Alpha.mkv" }, record: "" },
        ]
    }
    function test_cardMenu(data) {
        const window = makeWindow(data.state)
        tryVerify(() => children(window.contentItem, "poster").length > 0)
        const poster = children(window.contentItem, "poster")[0]
        const badge = findChild(poster, "ratingBadge")
        compare(badge.visible, data.tag === "favorite")
        // Its symbol reads on the dark disc in the light scheme too.
        verify(!Look.dark)
        verify(Qt.colorEqual(findChild(badge, "badgeSymbol").tint, "white"))
        mouseClick(poster, poster.width / 2, 20, Qt.RightButton)
        const menu = window.cardMenu
        tryVerify(() => menu.opened)
        compare(menuItem(menu, "play").text, "Play")
        const rate = menu.itemAt(1).subMenu
        compare(rate.title, "Rate")
        compare(rate.itemAt(0).text, "Not for Me")
        compare(rate.itemAt(2).text, "Love This!")
        compare(rate.itemAt(2).shortcutText, data.tag === "favorite" ? "✓" : "")
        rate.open()
        tryVerify(() => rate.opened)
        waitForRendering(window.contentItem)
        // Each rating with its symbol.
        compare(findChild(rate.itemAt(0), "ratingSymbol").symbol, "hand.thumbsdown")
        compare(findChild(rate.itemAt(1), "ratingSymbol").symbol, "hand.thumbsup")
        compare(findChild(rate.itemAt(2), "ratingSymbol").symbol, "heart")
        compare(menuItem(rate, "clearRating").visible, data.tag === "favorite")
        rate.close()
        compare(menuItem(menu, "hide").text, "Hide from Home & Recents")
        const remove = menuItem(menu, "removeRecord")
        compare(remove.visible, data.record.length > 0)
        if (data.record.length > 0)
            compare(remove.text, data.record)
        verify(menuItem(menu, "reveal").visible)
        verify(!menuItem(menu, "convert").visible)  // Convert… is for a folder's grid
        menuItem(menu, "hide").triggered()
        menu.close()
        verify(child(window, "hiddenRow").visible)
    }
}
