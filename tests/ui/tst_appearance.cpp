// Light or dark: the wish decides over the platform palette, and every text colour
// of the palette and of the shared look reads at 4.5:1 on what it is drawn over.
#include "ui/Appearance.h"
#include "ui/QmlWindows.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// Relative luminance from 0 for black to 1 for white: each channel in 0..1 is linearised, then the
// three are weighted, with green counting most.
double luminance(const QColor &colour)
{
    // Below 0.03928 the curve is linear; above it is a 2.4 power, so a channel of 0.5 becomes
    // about 0.214.
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// Translucent text is laid over its background first.
double contrast(const QColor &text, const QColor &background)
{
    // Each channel is blended by the text's alpha: white text at 0.6 over black ends up as 0.6
    // grey, and that is measured against the background.
    const double a = text.alphaF();
    const QColor laid = QColor::fromRgbF(float(text.redF() * a + background.redF() * (1 - a)),
                                         float(text.greenF() * a + background.greenF() * (1 - a)),
                                         float(text.blueF() * a + background.blueF() * (1 - a)));
    const double l1 = luminance(laid), l2 = luminance(background);
    // The lighter value plus 0.05 over the darker plus 0.05: black on white gives 1.05 / 0.05 =
    // 21, and equal colours give 1.
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

}  // namespace

// Each _data function feeds rows to the test of the same name. lookContrast and
// sharedSetsTheApplicationPalette change the process-wide shared Appearance, so each first sets
// the wish it needs.
class TestAppearance : public QObject
{
    Q_OBJECT

private slots:
    void wishOverPlatform_data();
    void wishOverPlatform();
    void changeIsSignalledOnce();
    void paletteContrast_data();
    void paletteContrast();
    void lookContrast_data();
    void lookContrast();
    void sharedSetsTheApplicationPalette();
};

void TestAppearance::wishOverPlatform_data()
{
    QTest::addColumn<bool>("platformDark");
    QTest::addColumn<Appearance::Wish>("wish");
    QTest::addColumn<bool>("dark");
    // Each wish is paired with a platform it overrides or matches; a light wish on a light
    // platform is covered by changeIsSignalledOnce.
    QTest::newRow("no wish, light platform") << false << Appearance::Wish::none << false;
    QTest::newRow("no wish, dark platform") << true << Appearance::Wish::none << true;
    QTest::newRow("dark wish, light platform") << false << Appearance::Wish::dark << true;
    QTest::newRow("light wish, dark platform") << true << Appearance::Wish::light << false;
}

void TestAppearance::wishOverPlatform()
{
    QFETCH(bool, platformDark);
    QFETCH(Appearance::Wish, wish);
    QFETCH(bool, dark);
    // The constructor takes whether the platform is dark, and with no wish yet dark() must give
    // the same answer.
    Appearance appearance(platformDark);
    QCOMPARE(appearance.dark(), platformDark);
    appearance.setWish(wish);
    QCOMPARE(appearance.dark(), dark);
    // Taking the wish back returns to the platform's look.
    appearance.setWish(Appearance::Wish::none);
    QCOMPARE(appearance.dark(), platformDark);
}

void TestAppearance::changeIsSignalledOnce()
{
    Appearance appearance(false);
    QSignalSpy changed(&appearance, &Appearance::darkChanged);
    // A wish for the look already shown changes nothing, so nothing is signalled.
    appearance.setWish(Appearance::Wish::light);  // already light
    QCOMPARE(changed.count(), 0);
    appearance.setWish(Appearance::Wish::dark);
    // The same wish twice signals only once, so the count stays at 1.
    appearance.setWish(Appearance::Wish::dark);
    QCOMPARE(changed.count(), 1);
    // Dropping the wish goes back to the light platform, which is a real change and the second
    // signal.
    appearance.setWish(Appearance::Wish::none);
    QCOMPARE(changed.count(), 2);
}

void TestAppearance::paletteContrast_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QPalette::ColorRole>("text");
    QTest::addColumn<QPalette::ColorRole>("background");
    const struct {
        const char *name;
        QPalette::ColorRole text, background;
    } pairs[] = {
        {"window text", QPalette::WindowText, QPalette::Window},
        {"text on base", QPalette::Text, QPalette::Base},
        {"text on alternate base", QPalette::Text, QPalette::AlternateBase},
        {"button text", QPalette::ButtonText, QPalette::Button},
        {"highlighted text", QPalette::HighlightedText, QPalette::Highlight},
        {"tooltip", QPalette::ToolTipText, QPalette::ToolTipBase},
        {"placeholder", QPalette::PlaceholderText, QPalette::Base},
        {"link on base", QPalette::Link, QPalette::Base},
        {"link on window", QPalette::Link, QPalette::Window},
        {"text on window", QPalette::Text, QPalette::Window},
        {"button text on window", QPalette::ButtonText, QPalette::Window},
    };
    // Every pair is checked in both looks: 11 pairs times 2 gives 22 rows named like "dark,
    // tooltip".
    for (const bool dark : {true, false}) {
        for (const auto &pair : pairs)
            QTest::addRow("%s, %s", dark ? "dark" : "light", pair.name) << dark << pair.text << pair.background;
    }
}

void TestAppearance::paletteContrast()
{
    QFETCH(bool, dark);
    QFETCH(QPalette::ColorRole, text);
    QFETCH(QPalette::ColorRole, background);
    const QPalette palette = Appearance::palette(dark);
    // isDark must read the right answer back from the palette built for that look.
    QCOMPARE(Appearance::isDark(palette), dark);
    // Both the Active and the Inactive group are checked, since each has its own colours; Disabled
    // is not checked.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const double ratio = contrast(palette.color(group, text), palette.color(group, background));
        // The failure message carries the measured ratio to two decimals, e.g. "3.87:1".
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1:1").arg(ratio, 0, 'f', 2)));
    }
}

void TestAppearance::lookContrast_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("background");
    const char *const pairs[][2] = {
        {"text", "window"},          {"secondaryText", "window"}, {"text", "base"},
        {"secondaryText", "base"},   {"text", "menu"},            {"secondaryText", "menu"},
        {"text", "button"},          {"highlightedText", "highlight"}, {"accent", "window"},
        {"accent", "base"},          {"warning", "window"},       {"warning", "base"},
        {"success", "base"},         {"danger", "base"},          {"text", "glassOverBlack"},
        {"secondaryText", "glassOverBlack"}, {"text", "glassOverWhite"}, {"secondaryText", "glassOverWhite"},
    };
    // 18 pairs times 2 looks gives 36 rows such as "light, accent on base".
    for (const bool dark : {true, false}) {
        for (const auto &pair : pairs)
            QTest::addRow("%s, %s on %s", dark ? "dark" : "light", pair[0], pair[1]) << dark << pair[0] << pair[1];
    }
}

// The shared look's colours, read from the QML singleton as the views read them.
void TestAppearance::lookContrast()
{
    QFETCH(bool, dark);
    QFETCH(QString, text);
    QFETCH(QString, background);
    // The QML Look follows the shared Appearance, so setting its wish picks the look for this row.
    // The wish stays set after the test.
    Appearance::shared().setWish(dark ? Appearance::Wish::dark : Appearance::Wish::light);
    QQmlEngine engine;
    QmlWindows::prepare(engine);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport ZentrovaMedia.Controls\n"
                      "QtObject { readonly property var look: Look }",
                      QUrl());
    // create returns null on failure, and the check below then reports errorString; otherwise
    // unique_ptr owns the object.
    const std::unique_ptr<QObject> holder(component.create());
    QVERIFY2(holder, qPrintable(component.errorString()));
    const auto *look = holder->property("look").value<QObject *>();
    QVERIFY(look);
    // Checks that the singleton follows the wish before any colour is read from it.
    QCOMPARE(look->property("dark").toBool(), dark);
    auto colour = [look](const QString &name) {
        // Glass is translucent: over the darkest and the lightest picture behind it.
        if (name.startsWith(QLatin1String("glassOver"))) {
            const QColor glass = look->property("glass").value<QColor>();
            const QColor under = name.endsWith(QLatin1String("Black")) ? QColor(Qt::black) : QColor(Qt::white);
            const double a = glass.alphaF();
            // The glass is blended onto the opaque colour under it with its own alpha, the same
            // blend contrast applies to translucent text.
            return QColor::fromRgbF(float(glass.redF() * a + under.redF() * (1 - a)),
                                    float(glass.greenF() * a + under.greenF() * (1 - a)),
                                    float(glass.blueF() * a + under.blueF() * (1 - a)));
        }
        // Any other name is read as a Look property of that name, e.g. "secondaryText" or
        // "warning".
        return look->property(name.toLatin1()).value<QColor>();
    };
    const double ratio = contrast(colour(text), colour(background));
    QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1:1").arg(ratio, 0, 'f', 2)));
}

void TestAppearance::sharedSetsTheApplicationPalette()
{
    // shared() is the one process-wide instance, the one expected to set QGuiApplication's
    // palette.
    Appearance &shared = Appearance::shared();
    shared.setWish(Appearance::Wish::light);
    // Only the Window role is compared, as a sign that the palette for that look was installed.
    QCOMPARE(QGuiApplication::palette().color(QPalette::Window), Appearance::palette(false).color(QPalette::Window));
    shared.setWish(Appearance::Wish::dark);
    QCOMPARE(QGuiApplication::palette().color(QPalette::Window), Appearance::palette(true).color(QPalette::Window));
    // isDark must also recognise the palette as the application holds it.
    QVERIFY(Appearance::isDark(QGuiApplication::palette()));
}

QTEST_MAIN(TestAppearance)
#include "tst_appearance.moc"
