/*
 * Checks a password for a user through PAM, and judges beforehand whether such a check can succeed
 * on this machine. canEvaluate combines the protected probes: a PAM service file, a user name, a
 * display, and the account's password state. That state is read from the shadow entry or, failing
 * that, from passwd -S for one's own account. check runs PAM authentication and account management
 * with a conversation that supplies the user name and password from memory.
 */
#include "platform/OwnerAuthentication.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <pwd.h>
#include <shadow.h>
#include <unistd.h>

namespace {

// Answers every hidden prompt with the password and every visible one with the user
// name; messages are ignored. PAM frees what we hand it.
int converse(int count, const pam_message **messages, pam_response **responses, void *data)
{
    // The pair holds the user name first and the password second, as check builds it.
    const auto *answers = static_cast<const std::pair<QByteArray, QByteArray> *>(data);
    // calloc zeroes the array, so informational messages and other prompt styles get a null
    // response.
    auto *replies = static_cast<pam_response *>(std::calloc(size_t(count), sizeof(pam_response)));
    if (!replies)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const QByteArray *text = nullptr;
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF)
            text = &answers->second;
        else if (messages[i]->msg_style == PAM_PROMPT_ECHO_ON)
            text = &answers->first;
        // Each answer is its own strndup copy because PAM frees the responses; strndup also stops
        // at an embedded zero byte.
        if (text)
            replies[i].resp = strndup(text->constData(), size_t(text->size()));
    }
    *responses = replies;
    return PAM_SUCCESS;
}

// Holds a pointer rather than a value, so pam_end receives the status as it stands when the handle
// is released, not as it was after pam_start.
struct PamEnd
{
    int *status;
    void operator()(pam_handle_t *handle) const { pam_end(handle, *status); }
};

}  // namespace

OwnerAuthentication::OwnerAuthentication(QString service, QString user)
    : m_service(std::move(service)), m_user(user.isEmpty() ? signedInUser() : std::move(user))
{}

QString OwnerAuthentication::signedInUser()
{
    if (const passwd *entry = getpwuid(getuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return {};
}

bool OwnerAuthentication::hasDisplay()
{
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

bool OwnerAuthentication::serviceConfigured() const
{
    return QFileInfo::exists(QStringLiteral("/etc/pam.d/") + m_service)
        || QFileInfo::exists(QStringLiteral("/usr/lib/pam.d/") + m_service);
}

bool OwnerAuthentication::canEvaluate() const
{
    // An unknown password state still counts as evaluable; only locked or empty ones are ruled
    // out.
    if (!serviceConfigured() || m_user.isEmpty() || !displayPresent())
        return false;
    const AccountPassword password = accountPassword();
    return password == AccountPassword::usable || password == AccountPassword::unknown;
}

OwnerAuthentication::AccountPassword OwnerAuthentication::fromShadowHash(const QByteArray &hash)
{
    if (hash.isEmpty())
        return AccountPassword::empty;
    // "!" and "*" lock; so does any field crypt() could never produce.
    if (hash.startsWith('!') || hash.startsWith('*') || hash.size() < 13)
        return AccountPassword::locked;
    return AccountPassword::usable;
}

OwnerAuthentication::AccountPassword OwnerAuthentication::fromPasswdStatus(const QByteArray &output)
{
    // "name P 2025-05-20 0 99999 7 -1": P usable, L (or LK) locked, NP none.
    const QList<QByteArray> fields = output.simplified().split(' ');
    if (fields.size() < 2)
        return AccountPassword::unknown;
    const QByteArray &status = fields.at(1);
    if (status == "P" || status == "PS")
        return AccountPassword::usable;
    if (status == "L" || status == "LK")
        return AccountPassword::locked;
    if (status == "NP")
        return AccountPassword::empty;
    return AccountPassword::unknown;
}

OwnerAuthentication::AccountPassword OwnerAuthentication::accountPassword() const
{
    const QByteArray user = m_user.toLocal8Bit();
    spwd buffer {};
    char strings[4096];
    spwd *entry = nullptr;
    // An entry whose password field is null is judged as empty; any failed lookup falls through to
    // passwd.
    if (getspnam_r(user.constData(), &buffer, strings, sizeof strings, &entry) == 0 && entry)
        return fromShadowHash(QByteArray(entry->sp_pwdp ? entry->sp_pwdp : ""));
    const QString passwd = QStandardPaths::findExecutable(QStringLiteral("passwd"));
    // passwd -S is consulted only for the signed-in user's own account.
    if (passwd.isEmpty() || m_user != signedInUser())
        return AccountPassword::unknown;  // others' entries are not ours to read
    QProcess status;
    status.setProcessChannelMode(QProcess::SeparateChannels);
    status.setProcessEnvironment([] {
        auto env = QProcessEnvironment::systemEnvironment();
        // LC_ALL=C keeps the status letters that fromPasswdStatus matches from being translated.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        return env;
    }());
    status.start(passwd, {QStringLiteral("-S"), m_user});
    // Waits up to 2 s; a passwd that hangs, crashes or exits non-zero is killed and gives unknown.
    if (!status.waitForFinished(2000) || status.exitStatus() != QProcess::NormalExit || status.exitCode() != 0) {
        status.kill();
        status.waitForFinished(500);
        return AccountPassword::unknown;
    }
    return fromPasswdStatus(status.readAllStandardOutput());
}

bool OwnerAuthentication::check(const QByteArray &password) const
{
    if (m_user.isEmpty())
        return false;
    const QByteArray service = m_service.toLocal8Bit(), user = m_user.toLocal8Bit();
    // The user name answers visible prompts and the password answers hidden ones.
    std::pair<QByteArray, QByteArray> answers {user, password};
    const pam_conv conversation {&converse, &answers};
    pam_handle_t *raw = nullptr;
    int status = pam_start(service.constData(), user.constData(), &conversation, &raw);
    if (status != PAM_SUCCESS)
        return false;
    const std::unique_ptr<pam_handle_t, PamEnd> handle(raw, PamEnd {&status});
    status = pam_authenticate(handle.get(), PAM_SILENT);
    // Account management runs only after authentication succeeds, so a correct password on an
    // account PAM refuses still fails.
    if (status == PAM_SUCCESS)
        status = pam_acct_mgmt(handle.get(), PAM_SILENT);
    // Clears the password held in answers before returning; pam_end then runs when the handle
    // leaves scope.
    answers.second.fill('\0');
    return status == PAM_SUCCESS;
}
