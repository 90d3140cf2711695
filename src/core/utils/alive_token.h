#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <stdexcept>
#include <string>

namespace orvel {

// Whether the object a coroutine or a callback belongs to still exists. Taken before a wait,
// checked after it and before any member is touched; lambdas and detached tasks capture it in
// place of a bare `this`. Made from a QObject (a QPointer to it) or from an `AliveToken`.
class AliveGuard
{
public:
    AliveGuard() = default;
    explicit AliveGuard(const QObject *object) : m_object(object), m_isObject(true) {}
    explicit AliveGuard(std::weak_ptr<const void> token) : m_token(std::move(token)) {}

    bool alive() const { return m_isObject ? !m_object.isNull() : !m_token.expired(); }
    explicit operator bool() const { return alive(); }
    // For a coroutine that owes its caller an answer: `what` names the object that ended.
    void throwIfGone(const char *what) const;

private:
    QPointer<const QObject> m_object;
    std::weak_ptr<const void> m_token;
    bool m_isObject = false;
};

// What a coroutine whose object ended during its wait throws to its caller.
class ObjectGoneError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

inline void AliveGuard::throwIfGone(const char *what) const
{
    if (!alive())
        throw ObjectGoneError(std::string(what) + " ended during the wait");
}

// The lifetime of an object that is not a QObject, as a member (declare it last, so it ends
// first). A copy of the object gets a token of its own: guards taken from the original never
// follow the copy.
class AliveToken
{
public:
    AliveToken() = default;
    AliveToken(const AliveToken &) {}
    AliveToken &operator=(const AliveToken &) { return *this; }
    ~AliveToken() = default;

    AliveGuard guard() const { return AliveGuard(std::weak_ptr<const void>(m_flag)); }
    // Ends every guard taken so far (a destructor that stops work before its members go);
    // guards taken afterwards are alive again.
    void expire() { m_flag = std::make_shared<const char>(); }

private:
    std::shared_ptr<const char> m_flag = std::make_shared<const char>();
};

} // namespace orvel
