/*
 * Builds the application's light and dark palettes from two fixed colour sets and applies the
 * chosen one to the QGuiApplication palette and to each registered Qt Quick window's palette
 * object. One shared instance, also given to QML, keeps whether the platform started dark and a
 * user wish that can override it. update() resolves the two, pushes the application palette and
 * emits darkChanged, which repaints every window passed to paint().
 */
#include "ui/Appearance.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>

#include <utility>

namespace {

// One theme's base colours; palette() spreads them over every QPalette role for the three colour
// groups.
struct Colours {
    QColor window, base, alternateBase, button, text, secondaryText, disabledText, light, midlight, mid, dark,
        shadow, link, toolTip;
};

// Text on any of these backgrounds reads at 4.5:1 or better; the highlight takes white.
const Colours darkColours {"#1e1e1e", "#2a2a2a", "#323234", "#3a3a3c", "#ffffff", "#a5a5a5", "#6c6c6e",
                           "#4a4a4d", "#3c3c3f", "#2f2f31", "#141415", "#000000", "#4aa3ff", "#2b2b2e"};
const Colours lightColours {"#f2f2f5", "#ffffff", "#f5f5f7", "#e4e4e8", "#1d1d1f", "#5f5f64", "#9c9ca1",
                            "#ffffff", "#ececf0", "#c7c7cc", "#8e8e93", "#3c3c3f", "#0058bd", "#fbfbfd"};
const QColor highlight {"#0064d2"};

// A window's palette is a Qt Quick Palette object; its roles are properties of
// each colour group.
const std::pair<const char *, QPalette::ColorRole> roles[] = {
    {"window", QPalette::Window},
    {"windowText", QPalette::WindowText},
    {"base", QPalette::Base},
    {"alternateBase", QPalette::AlternateBase},
    {"text", QPalette::Text},
    {"placeholderText", QPalette::PlaceholderText},
    {"button", QPalette::Button},
    {"buttonText", QPalette::ButtonText},
    {"brightText", QPalette::BrightText},
    {"light", QPalette::Light},
    {"midlight", QPalette::Midlight},
    {"mid", QPalette::Mid},
    {"dark", QPalette::Dark},
    {"shadow", QPalette::Shadow},
    {"highlight", QPalette::Highlight},
    {"highlightedText", QPalette::HighlightedText},
    {"link", QPalette::Link},
    {"linkVisited", QPalette::LinkVisited},
    {"toolTipBase", QPalette::ToolTipBase},
    {"toolTipText", QPalette::ToolTipText},
};

// Copies each listed role from one colour group of the palette onto a Quick palette group, by
// property name. A missing group is skipped.
void fill(QObject *group, const QPalette &palette, QPalette::ColorGroup which)
{
    if (!group)
        return;
    for (const auto &[name, role] : roles)
        group->setProperty(name, palette.color(which, role));
}

}  // namespace

Appearance::Appearance(bool platformDark, QObject *parent)
    : QObject(parent)
    , m_platformDark(platformDark)
    , m_dark(platformDark)
{
}

// Only this instance is marked global, so only it replaces the application palette. Without a GUI
// application the platform counts as light.
Appearance &Appearance::shared()
{
    static Appearance *instance = [] {
        // Read before the first palette of ours replaces the platform's.
        const bool platformDark = qGuiApp && isDark(QGuiApplication::palette());
        auto *made = new Appearance(platformDark, QCoreApplication::instance());
        made->m_global = true;
        made->update();
        return made;
    }();
    return *instance;
}

// QML's singleton factory returns the shared instance; C++ ownership keeps the engine from
// deleting it.
Appearance *Appearance::create(QQmlEngine *, QJSEngine *)
{
    Appearance *instance = &shared();
    QQmlEngine::setObjectOwnership(instance, QQmlEngine::CppOwnership);
    return instance;
}

void Appearance::setWish(Wish wish)
{
    m_wish = wish;
    update();
}

// Wish::none follows the platform's darkness as read at start-up; any other wish is dark only when
// it is Wish::dark. The application palette is set on every call, but darkChanged fires only when
// darkness flips.
void Appearance::update()
{
    const bool dark = m_wish == Wish::none ? m_platformDark : m_wish == Wish::dark;
    const bool changed = dark != m_dark;
    m_dark = dark;
    if (m_global && qGuiApp)
        QGuiApplication::setPalette(palette(m_dark));
    if (changed)
        emit darkChanged();
}

// Applies the palette now and again on every darkChanged. The connection has the window as its
// context, so it ends when the window is destroyed. A window whose palette property is not an
// object is left alone.
void Appearance::paint(QQuickWindow *window)
{
    auto apply = [this, window] {
        QObject *quickPalette = window->property("palette").value<QObject *>();
        if (!quickPalette)
            return;
        const QPalette colours = palette(m_dark);
        fill(quickPalette->property("active").value<QObject *>(), colours, QPalette::Active);
        fill(quickPalette->property("inactive").value<QObject *>(), colours, QPalette::Inactive);
        fill(quickPalette->property("disabled").value<QObject *>(), colours, QPalette::Disabled);
    };
    apply();
    connect(this, &Appearance::darkChanged, window, apply);
}

// A palette counts as dark when its window background is less light than its window text.
bool Appearance::isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

QPalette Appearance::palette(bool dark)
{
    const Colours &c = dark ? darkColours : lightColours;
    QPalette p;
    // The disabled group gets the dimmer text colour and a muted highlight; the active and
    // inactive groups receive identical colours.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = group == QPalette::Disabled;
        const QColor text = off ? c.disabledText : c.text;
        p.setColor(group, QPalette::Window, c.window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, c.base);
        p.setColor(group, QPalette::AlternateBase, c.alternateBase);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::PlaceholderText, c.secondaryText);
        p.setColor(group, QPalette::Button, c.button);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, dark ? QColor("#ffffff") : QColor("#000000"));
        p.setColor(group, QPalette::Light, c.light);
        p.setColor(group, QPalette::Midlight, c.midlight);
        p.setColor(group, QPalette::Mid, c.mid);
        p.setColor(group, QPalette::Dark, c.dark);
        p.setColor(group, QPalette::Shadow, c.shadow);
        p.setColor(group, QPalette::Highlight, off ? c.mid : highlight);
        p.setColor(group, QPalette::HighlightedText, off ? c.disabledText : QColor("#ffffff"));
        p.setColor(group, QPalette::Link, c.link);
        p.setColor(group, QPalette::LinkVisited, c.link);
        p.setColor(group, QPalette::ToolTipBase, c.toolTip);
        // Tooltip text keeps the normal text colour, even in the disabled group.
        p.setColor(group, QPalette::ToolTipText, c.text);
    }
    return p;
}
