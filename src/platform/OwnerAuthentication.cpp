#include "platform/OwnerAuthentication.h"

#include <QFileInfo>

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <pwd.h>
#include <unistd.h>

namespace {

// Answers every hidden prompt with the password and every visible one with the user
// name; messages are ignored. PAM frees what we hand it.
int converse(int count, const pam_message **messages, pam_response **responses, void *data)
{
    const auto *answers = static_cast<const std::pair<QByteArray, QByteArray> *>(data);
    auto *replies = static_cast<pam_response *>(std::calloc(size_t(count), sizeof(pam_response)));
    if (!replies)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const QByteArray *text = nullptr;
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF)
            text = &answers->second;
        else if (messages[i]->msg_style == PAM_PROMPT_ECHO_ON)
            text = &answers->first;
        if (text)
            replies[i].resp = strndup(text->constData(), size_t(text->size()));
    }
    *responses = replies;
    return PAM_SUCCESS;
}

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

bool OwnerAuthentication::canEvaluate() const
{
    const bool configured = QFileInfo::exists(QStringLiteral("/etc/pam.d/") + m_service)
        || QFileInfo::exists(QStringLiteral("/usr/lib/pam.d/") + m_service);
    return configured && !m_user.isEmpty() && hasDisplay();
}

bool OwnerAuthentication::check(const QByteArray &password) const
{
    if (m_user.isEmpty())
        return false;
    const QByteArray service = m_service.toLocal8Bit(), user = m_user.toLocal8Bit();
    std::pair<QByteArray, QByteArray> answers {user, password};
    const pam_conv conversation {&converse, &answers};
    pam_handle_t *raw = nullptr;
    int status = pam_start(service.constData(), user.constData(), &conversation, &raw);
    if (status != PAM_SUCCESS)
        return false;
    const std::unique_ptr<pam_handle_t, PamEnd> handle(raw, PamEnd {&status});
    status = pam_authenticate(handle.get(), PAM_SILENT);
    if (status == PAM_SUCCESS)
        status = pam_acct_mgmt(handle.get(), PAM_SILENT);
    answers.second.fill('\0');
    return status == PAM_SUCCESS;
}
