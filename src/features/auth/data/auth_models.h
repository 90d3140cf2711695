#pragma once

#include "core/utils/json.h"

#include <QString>
#include <stdexcept>
#include <string>

namespace orvel {

// The two tokens of a signed-in session.
struct AuthTokens
{
    QString accessToken;
    QString refreshToken;

    bool operator==(const AuthTokens &) const = default;
    Json toJson() const
    {
        return Json{{"accessToken", toStd(accessToken)}, {"refreshToken", toStd(refreshToken)}};
    }
};

// The login needs a one-time code. Its text never carries the challenge token.
class TwoFARequiredException : public std::runtime_error
{
public:
    TwoFARequiredException(QString challengeToken, QString email)
        : std::runtime_error("two-factor code required"),
          m_challengeToken(std::move(challengeToken)), m_email(std::move(email))
    {
    }
    const QString &challengeToken() const { return m_challengeToken; }
    // The address the user typed, not the answer's.
    const QString &email() const { return m_email; }

private:
    QString m_challengeToken;
    QString m_email;
};

// The login waits for a trusted device or an e-mailed code. Its text never carries the
// approval token.
class DeviceApprovalRequiredException : public std::runtime_error
{
public:
    DeviceApprovalRequiredException(QString approvalToken, int approverCount, bool emailAvailable,
                                    int expiresIn)
        : std::runtime_error("device approval required"), m_approvalToken(std::move(approvalToken)),
          m_approverCount(approverCount), m_emailAvailable(emailAvailable), m_expiresIn(expiresIn)
    {
    }
    const QString &approvalToken() const { return m_approvalToken; }
    int approverCount() const { return m_approverCount; }
    bool emailAvailable() const { return m_emailAvailable; }
    // Seconds.
    int expiresIn() const { return m_expiresIn; }

private:
    QString m_approvalToken;
    int m_approverCount;
    bool m_emailAvailable;
    int m_expiresIn;
};

// A sign-in step this version does not know; the user has to update.
class UnsupportedLoginStepException : public std::runtime_error
{
public:
    explicit UnsupportedLoginStepException(QString next)
        : std::runtime_error(toStd(textFor(next))), m_next(std::move(next))
    {
    }
    const QString &next() const { return m_next; }
    QString toString() const { return textFor(m_next); }

private:
    static QString textFor(const QString &next)
    {
        return QStringLiteral("This version of the app does not know the sign-in step \"") + next +
               QStringLiteral("\". Update the app to continue.");
    }
    QString m_next;
};

// A sign-in answer that arrived after a sign-out began: nothing of it was kept.
class SignInSupersededError : public std::runtime_error
{
public:
    SignInSupersededError() : std::runtime_error("sign-in overtaken by a sign-out") {}
};

// The device could not keep a sign-in: the session could not be stored, or what an earlier
// account left could not be cleared before it. Nothing of the new session was kept;
// `messageKey` is the error key the sign-in form shows.
class SessionNotStoredError : public std::runtime_error
{
public:
    SessionNotStoredError(QString messageKey, const std::string &why)
        : std::runtime_error(why), m_messageKey(std::move(messageKey))
    {
    }
    const QString &messageKey() const { return m_messageKey; }

    static inline const QString kNotStored = QStringLiteral("error.signInNotStored");
    static inline const QString kNotStoredDiskFull =
        QStringLiteral("error.signInNotStoredDiskFull");
    static inline const QString kDataLeft = QStringLiteral("error.signOutDataLeft");
    static inline const QString kDataLeftDiskFull = QStringLiteral("error.signOutDataLeftDiskFull");

private:
    QString m_messageKey;
};

} // namespace orvel
