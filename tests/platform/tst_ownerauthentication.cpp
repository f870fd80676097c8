/*
 * Checks password confirmation through PAM and the decision whether confirmation can be offered at
 * all. As root, initTestCase creates a throwaway account with useradd and sets its password with
 * chpasswd; cleanupTestCase deletes it, and m_made tells the account-dependent tests whether to
 * run or skip. check tries PAM's "login" service with right, wrong, empty and unknown-user inputs.
 * canEvaluate and canEvaluateFollowsTheAccount change the display variables around each call and
 * restore them before comparing, while accountFields parses shadow and "passwd -S" text directly
 * and needs no account. The canEvaluateFollowsTheAccount rows change the account one after another
 * and so must run in their listed order.
 */
#include "platform/OwnerAuthentication.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QTest>

#include <unistd.h>

// The real PAM path, over a throwaway account with a known password.
class TestOwnerAuthentication : public QObject
{
    Q_OBJECT

private:
    // The process id modulo 100000 gives a suffix of at most five digits, for example pid 123456
    // gives "zmpamtest23456".
    const QString m_user = QStringLiteral("zmpamtest%1").arg(getpid() % 100000);
    // Set only once useradd has succeeded, so cleanup deletes only an account this run created.
    bool m_made = false;

private slots:
    void initTestCase()
    {
        // Without root, m_made stays false: the tests that need the account skip and cleanup
        // deletes nothing.
        if (geteuid() != 0)
            return;  // check() says why it skips
        // -M creates no home directory for the account.
        QCOMPARE(TestSupport::run(QStringLiteral("useradd"), {QStringLiteral("-M"), m_user}), 0);
        // Set before the password is written, so the account is still deleted if chpasswd fails
        // below.
        m_made = true;
        QProcess chpasswd;
        chpasswd.start(QStringLiteral("chpasswd"));
        QVERIFY(chpasswd.waitForStarted());
        // chpasswd reads "user:password" lines from standard input.
        chpasswd.write((m_user + QStringLiteral(":Zm pässword 7\n")).toUtf8());
        // Closing the channel gives chpasswd end of input, without which waitForFinished would
        // only time out.
        chpasswd.closeWriteChannel();
        QVERIFY(chpasswd.waitForFinished());
        QCOMPARE(chpasswd.exitCode(), 0);
    }
    void cleanupTestCase()
    {
        // -f deletes the account even if it is in use.
        if (m_made)
            QCOMPARE(TestSupport::run(QStringLiteral("userdel"), {QStringLiteral("-f"), m_user}), 0);
    }

    void check_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("expected");
        QTest::newRow("right password") << m_user << QByteArray("Zm pässword 7") << true;
        // Differs from the right password only in its last character.
        QTest::newRow("wrong password") << m_user << QByteArray("Zm pässword 8") << false;
        // An empty password must be refused even for an existing account.
        QTest::newRow("empty password") << m_user << QByteArray() << false;
        // The right password for a name with no account, so the failure can only come from the
        // missing user.
        QTest::newRow("no such user") << QStringLiteral("zmnosuchuser") << QByteArray("Zm pässword 7") << false;
    }
    void check()
    {
        if (!m_made)
            QSKIP("Needs root: the test makes a throwaway account with useradd and chpasswd.");
        QFETCH(QString, user);
        QFETCH(QByteArray, password);
        QFETCH(bool, expected);
        // The "login" PAM service, with the account name given at construction.
        const OwnerAuthentication authentication(QStringLiteral("login"), user);
        QCOMPARE(authentication.check(password), expected);
    }

    void canEvaluate_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<bool>("expected");
        QTest::newRow("login with a display") << "login" << QByteArray(":0") << true;
        QTest::newRow("no display") << "login" << QByteArray() << false;
        QTest::newRow("service not installed") << "zm-no-such-service" << QByteArray(":0") << false;
    }
    void canEvaluate()
    {
        QFETCH(QString, service);
        QFETCH(QByteArray, display);
        QFETCH(bool, expected);
        // Both display variables are saved so the test leaves the environment as it found it.
        const QByteArray savedDisplay = qgetenv("DISPLAY"), savedWayland = qgetenv("WAYLAND_DISPLAY");
        // Removed so that DISPLAY alone decides whether a display is present.
        qunsetenv("WAYLAND_DISPLAY");
        if (display.isEmpty())
            qunsetenv("DISPLAY");
        else
            qputenv("DISPLAY", display);
        const bool got = OwnerAuthentication(service, QStringLiteral("someone")).canEvaluate();
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave the changed environment behind.
        savedDisplay.isEmpty() ? qunsetenv("DISPLAY") : qputenv("DISPLAY", savedDisplay);
        // WAYLAND_DISPLAY was removed above, so it is put back only if it had a value.
        if (!savedWayland.isEmpty())
            qputenv("WAYLAND_DISPLAY", savedWayland);
        QCOMPARE(got, expected);
    }

    void accountFields_data()
    {
        using Account = OwnerAuthentication::AccountPassword;
        QTest::addColumn<bool>("shadow");  // a shadow field, else "passwd -S" output
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("expected");
        // A full hash is usable; a leading "!" locks it, and "*" or "!" alone also count as
        // locked.
        QTest::newRow("shadow: yescrypt") << true << QByteArray("$y$j9T$abcdefghijklmnop$0123456789012345678901234567890123456789012")
                                          << int(Account::usable);
        QTest::newRow("shadow: locked hash") << true << QByteArray("!$y$j9T$abc$def") << int(Account::locked);
        QTest::newRow("shadow: no login") << true << QByteArray("*") << int(Account::locked);
        QTest::newRow("shadow: never set") << true << QByteArray("!") << int(Account::locked);
        // An empty shadow field means no password at all, which is a different case from locked.
        QTest::newRow("shadow: empty") << true << QByteArray() << int(Account::empty);
        // For "passwd -S" the second field decides: P usable, L locked, NP no password; the
        // trailing newline must not matter.
        QTest::newRow("passwd: usable") << false << QByteArray("ann P 2025-05-20 0 99999 7 -1\n") << int(Account::usable);
        QTest::newRow("passwd: locked") << false << QByteArray("root L 2025-05-20 0 99999 7 -1\n") << int(Account::locked);
        QTest::newRow("passwd: none") << false << QByteArray("ann NP 2025-05-20 0 99999 7 -1") << int(Account::empty);
        // Empty or unrecognised output must give unknown instead of a guess.
        QTest::newRow("passwd: nothing said") << false << QByteArray() << int(Account::unknown);
        QTest::newRow("passwd: strange status") << false << QByteArray("ann ?? 2025") << int(Account::unknown);
    }
    void accountFields()
    {
        QFETCH(bool, shadow);
        QFETCH(QByteArray, text);
        QFETCH(int, expected);
        // Both parsers are static and work on text alone, so this test also runs without root.
        const auto got = shadow ? OwnerAuthentication::fromShadowHash(text) : OwnerAuthentication::fromPasswdStatus(text);
        QCOMPARE(int(got), expected);
    }

    // The throwaway account, locked, unlocked and emptied: only an account with a
    // password PAM could confirm is asked for one.
    void canEvaluateFollowsTheAccount_data()
    {
        QTest::addColumn<QStringList>("change");  // the tool's arguments before the user
        QTest::addColumn<QString>("tool");
        QTest::addColumn<bool>("expected");
        // No tool: the account is checked as initTestCase left it.
        QTest::newRow("with a password") << QStringList {} << "" << true;
        QTest::newRow("locked") << QStringList {"-L"} << "usermod" << false;
        // Depends on the row above having locked the account; run alone it would start from the
        // unlocked account.
        QTest::newRow("unlocked again") << QStringList {"-U"} << "usermod" << true;
        // passwd -d removes the password, which must stop confirmation from being offered.
        QTest::newRow("password removed") << QStringList {"-d"} << "passwd" << false;
    }
    void canEvaluateFollowsTheAccount()
    {
        if (!m_made)
            QSKIP("Needs root: the test makes a throwaway account with useradd and chpasswd.");
        QFETCH(QStringList, change);
        QFETCH(QString, tool);
        QFETCH(bool, expected);
        // Rows with a tool change the account for this row and every later one.
        if (!tool.isEmpty())
            QCOMPARE(TestSupport::run(tool, change + QStringList {m_user}), 0);
        const QByteArray savedDisplay = qgetenv("DISPLAY");
        // Without a display canEvaluate gives false (see canEvaluate_data), so one is forced here
        // to let the account state decide.
        qputenv("DISPLAY", ":0");
        const bool got = OwnerAuthentication(QStringLiteral("login"), m_user).canEvaluate();
        savedDisplay.isEmpty() ? qunsetenv("DISPLAY") : qputenv("DISPLAY", savedDisplay);
        QCOMPARE(got, expected);
    }
};

QTEST_GUILESS_MAIN(TestOwnerAuthentication)
#include "tst_ownerauthentication.moc"
